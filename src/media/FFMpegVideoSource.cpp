/*
 * Plays a video clip as a source of single frames, decoded through the shared decoding library.
 * Create opens the clip and allocates buffers by pixel format: planar YUV and BGRA clips decode
 * straight into FrameBuffer, while others decode into NativeBuffer and are converted. GetFrame
 * decodes for the drawing side's image and hands over to one of three plane writers; GetFrame24
 * fills a 24-bit bitmap instead. Both skip decoding when LastFrame already equals the requested
 * number. Creation goes through a factory pointer that is swapped in at start-up and put back at
 * shutdown.
 */
#include "media/FFMpegVideoSource.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColors.h"

#include <cstring>

using namespace win::ff;

namespace {

TFrameSourceFactory PreviousFactory = nullptr;

// Guards every conversion, and the RGB copy in GetFrame24, against a buffer that has no picture or
// whose first plane is unset.
bool HoldsPicture(const TFFMpegDll::TFrameBuffer* buffer) {
    return buffer && buffer->Picture && buffer->Picture->Data[0];
}

WideString CodecName(int32_t codec) {
    switch (codec) {
    case kCodecMpeg2:
        return u"MPEG2";
    case kCodecMpeg4:
        return u"MPEG4";
    case kCodecH264:
        return u"H264";
    case kCodecXvid:
        return u"XVID";
    default:
        return u"OTHER";
    }
}

uint8_t AspectKind(TAspectKind kind) {
    switch (kind) {
    case ak16x9:
        return 2;
    case ak4x3:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// A clip that fails to open leaves MediaFile null and no buffers allocated. CreateWinVideoSource
// tests that field, and Dispose copes with this half-built state.
void TWinVideoSource::Create(TStream* stream, const WideString& fileName, bool ownsStream) {
    ZV_ASSERT(stream);
    Stream = ownsStream ? TRef<TStream>(stream) : TRef<TStream>::Share(stream);
    OwnsStream = ownsStream;
    FileName = fileName;
    Binding = GetFFMpegDll();
    MediaFile = Binding->OpenFile(fileName, stream);
    if (!MediaFile)
        return;
    // Must come before the buffers are chosen, because Params.RGBSource decides whether a second
    // buffer is needed.
    FillParams();
    const int32_t format = PixelFormat();
    if (format == kPixYUV420P || Params.RGBSource) {
        FrameBuffer = Binding->AllocBuffer(MediaFile, format, false);
    } else {
        // The last argument is true for buffers that ConvertFrame fills and false for those
        // GoToFrame decodes into.
        FrameBuffer = Binding->AllocBuffer(MediaFile, kPixYUV420P, true);
        NativeBuffer = Binding->AllocBuffer(MediaFile, format, false);
    }
    MakeGreyTable();
    LastFrame = -1;
}

void TWinVideoSource::FillParams() {
    const TFFMpegDll::TMediaFile& file = *MediaFile;
    Params.RGBSource = file.PixelFormat == kPixBGRAAlias || file.PixelFormat == kPixBGRA;
    Params.Width = file.Width;
    Params.Height = file.Height;
    // A zero denominator gives a rate of 0 instead of a division by zero. The cast keeps
    // fractions: 30000/1001 becomes about 29.97.
    Params.FrameRate = file.FrameRate.Den ? double(file.FrameRate.Num) / file.FrameRate.Den : 0;
    Params.FrameCount = int32_t(file.FrameCount);
    Params.LoopDuration = 0;
    Params.AspectKind = AspectKind(Binding->GetAspectKind(MediaFile));
    // Starts at 1 so that BottomFieldFirst stays false unless the library stores 0 here.
    int32_t topFieldFirst = 1;
    Params.Interlaced = Binding->GetInterlacing(MediaFile, topFieldFirst);
    Params.BottomFieldFirst = topFieldFirst == 0;
    Params.CodecName = CodecName(file.VideoCodec);
}

// Luma 16..235 as R5G6B5 grey; the factor is 219/255.
void TWinVideoSource::MakeGreyTable() {
    for (int32_t i = 0; i < 256; ++i) {
        // Truncates to whole levels: i = 128 gives 125.9, so e = 125.
        const int32_t e = int32_t(static_cast<long double>(i) * 0.8588235294117647L + 16);
        // Scales e to 6 bits for green (times 32 shifts it by 5) and to 5 bits for red and blue
        // together (2049 is 2048 + 1). For e = 125 that is 31 * 32 + 15 * 2049 = 31727, or 0x7BEF.
        GreyTable[size_t(i)] = uint16_t((e * 64 / 256) * 32 + (e * 32 / 256) * 2049);
    }
}

// The order matters: the file and buffers are released through Binding, so the library is let go
// after them, and the stream is dropped only once the file opened on it is closed. Clearing the
// pointers makes a second call skip the library part.
void TWinVideoSource::Dispose() {
    if (Binding) {
        if (MediaFile)
            Binding->CloseFile(MediaFile);
        MediaFile = nullptr;
        for (TFFMpegDll::TFrameBuffer** buffer : {&FrameBuffer, &NativeBuffer, &RgbBuffer}) {
            if (*buffer)
                Binding->FreeBuffer(*buffer);
            *buffer = nullptr;
        }
        Binding = nullptr;
        ReleaseFFMpegDll();
    }
    Stream.Reset();
    TFrameSource::Dispose();
}

// Must run before DecodeForRgb for any clip that is not already RGB24, since the conversion there
// writes into RgbBuffer.
void TWinVideoSource::EnsureRgbBuffer() {
    ZV_ASSERT(Binding && MediaFile);
    if (!RgbBuffer)
        RgbBuffer = Binding->AllocBuffer(MediaFile, kPixRGB24, true);
}

int32_t TWinVideoSource::DecodeForYuv(int32_t frame) {
    if (!NativeBuffer)
        return Binding->GoToFrame(MediaFile, frame, FrameBuffer);
    const int32_t result = Binding->GoToFrame(MediaFile, frame, NativeBuffer);
    // The conversion depends on the picture, not on the result, so callers must still check for a
    // negative return.
    if (HoldsPicture(NativeBuffer))
        Binding->ConvertFrame(MediaFile, NativeBuffer, FrameBuffer, PixelFormat(), kPixYUV420P);
    return result;
}

// Decodes into the same buffer DecodeForYuv uses, but converts to RGB24. An RGB24 clip needs no
// conversion and stays in NativeBuffer, where GetFrame24 picks it up.
int32_t TWinVideoSource::DecodeForRgb(int32_t frame) {
    TFFMpegDll::TFrameBuffer* decoded = NativeBuffer ? NativeBuffer : FrameBuffer;
    const int32_t result = Binding->GoToFrame(MediaFile, frame, decoded);
    if (PixelFormat() != kPixRGB24 && HoldsPicture(decoded))
        Binding->ConvertFrame(MediaFile, decoded, RgbBuffer, PixelFormat(), kPixRGB24);
    return result;
}

bool TWinVideoSource::GetFrame(int32_t frame, TYUVImage* image) {
    ZV_ASSERT(Binding && FrameBuffer && MediaFile);
    if (frame != LastFrame) {
        const int32_t result = DecodeForYuv(frame);
        if (result < 0) {
            GetLog()->WriteInt(u"GetFrame " + IntToStr(frame) + u" of file " + FileName + u" Error= ", result);
            return false;
        }
        // Set only after a successful decode, so a frame that failed is decoded again at the next
        // request.
        LastFrame = frame;
    }
    if (image->RGBA)
        return WriteRgba(image);
    const TPicture* picture = FrameBuffer->Picture;
    // Tested here for both writers below, which then dereference the picture without checks of
    // their own.
    if (!picture || !picture->Data[0] || !picture->Data[1] || !picture->Data[2]) {
        GetLog()->Write(u"YUV data not found");
        return false;
    }
    return image->Grey ? WriteGrey(image) : WriteYuv(image);
}

bool TWinVideoSource::WriteRgba(TYUVImage* image) {
    const TPicture* picture = FrameBuffer->Picture;
    if (!picture || !picture->Data[0]) {
        GetLog()->Write(u"RGBA data not found");
        return false;
    }
    TSysBitmap* plane = image->LockPlane(TYUVImage::kPlaneRGBA);
    if (!plane)
        return false;
    // Copied row by row because the decoder's stride may be wider than the visible four bytes per
    // pixel. The size comes from the image, so it must not exceed the decoded picture.
    const size_t rowBytes = size_t(image->Width) * 4;
    for (int32_t y = 0; y < image->Height; ++y)
        std::memcpy(plane->Line(y), picture->Data[0] + ptrdiff_t(y) * picture->Stride[0], rowBytes);
    image->UnlockPlane(TYUVImage::kPlaneRGBA, plane);
    image->Preload();
    return true;
}

bool TWinVideoSource::WriteGrey(TYUVImage* image) {
    const TPicture& picture = *FrameBuffer->Picture;
    TSysBitmap* plane = image->LockPlane(TYUVImage::kPlaneGrey);
    if (!plane)
        return false;
    for (int32_t y = 0; y < image->Height; ++y) {
        const uint8_t* luma = picture.Data[0] + ptrdiff_t(y) * picture.Stride[0];
        uint16_t* row = plane->Line16(y);
        // Grey needs only the luma plane; each byte is looked up in the table built by Create.
        for (int32_t x = 0; x < image->Width; ++x)
            row[x] = GreyTable[luma[x]];
    }
    image->UnlockPlane(TYUVImage::kPlaneGrey, plane);
    image->Preload();
    return true;
}

bool TWinVideoSource::WriteYuv(TYUVImage* image) {
    const TPicture& picture = *FrameBuffer->Picture;
    const uint8_t kPlanes[] = {TYUVImage::kPlaneY, TYUVImage::kPlaneU, TYUVImage::kPlaneV};
    TSysBitmap* locks[3] = {};
    bool locked = true;
    // Stops at the first plane that cannot be locked; the remaining entries stay null, which the
    // unlock loop relies on.
    for (int i = 0; i < 3 && locked; ++i)
        locked = (locks[i] = image->LockPlane(kPlanes[i])) != nullptr;
    if (locked) {
        // Chroma has half the width and half the rows of luma, so each pass copies two luma rows
        // and one row each of U and V.
        const size_t width = size_t(image->Width), half = width / 2;
        const uint8_t* y = picture.Data[0];
        const uint8_t* u = picture.Data[1];
        const uint8_t* v = picture.Data[2];
        // Row pairs: an odd height leaves the last luma row unwritten.
        for (int32_t i = 0; i < image->Height - 1; i += 2) {
            std::memcpy(locks[0]->Line(i), y, width);
            std::memcpy(locks[1]->Line(i / 2), u, half);
            std::memcpy(locks[2]->Line(i / 2), v, half);
            std::memcpy(locks[0]->Line(i + 1), y + picture.Stride[0], width);
            y += 2 * ptrdiff_t(picture.Stride[0]);
            u += picture.Stride[1];
            v += picture.Stride[2];
        }
    }
    // Runs on failure too, so planes locked before the failing one are released again.
    for (int i = 0; i < 3; ++i)
        if (locks[i])
            image->UnlockPlane(kPlanes[i], locks[i]);
    if (locked)
        image->Preload();
    return locked;
}

bool TWinVideoSource::GetFrame24(int32_t frame, TSysBitmap* bitmap) {
    ZV_ASSERT(Binding && FrameBuffer && MediaFile);
    // NativeBuffer is the right target only for RGB24 clips, for which Create has allocated it.
    TFFMpegDll::TFrameBuffer* target = NativeBuffer;
    if (PixelFormat() != kPixRGB24) {
        EnsureRgbBuffer();
        target = RgbBuffer;
    }
    if (frame != LastFrame) {
        if (DecodeForRgb(frame) < 0) {
            GetLog()->Write(u"GetFrame24 Error");
            return false;
        }
        LastFrame = frame;
    }
    if (!HoldsPicture(target)) {
        GetLog()->Write(u"RGB data not found");
        return false;
    }
    const TPicture& picture = *target->Picture;
    // The loop covers the clip's size, not the bitmap's, so the bitmap must be at least
    // Params.Width by Params.Height.
    for (int32_t y = 0; y < Params.Height; ++y) {
        const uint8_t* source = picture.Data[0] + ptrdiff_t(y) * picture.Stride[0];
        TFColor* row = bitmap->Line24(y);
        for (int32_t x = 0; x < Params.Width; ++x, source += 3)
            row[x] = MakeFColor(source[0], source[1], source[2]);
    }
    return true;
}

TFrameSource* CreateWinVideoSource(TStream* stream, bool ownsStream, const WideString& fileName) {
    if (!stream)
        return nullptr;
    try {
        // The arguments follow the order of Create, which differs from this function's own
        // parameters.
        TRef<TWinVideoSource> source = MakeRef<TWinVideoSource>(stream, fileName, ownsStream);
        if (!source->MediaFile)
            return nullptr;
        // Detach hands the reference to the caller; on the other paths the local reference
        // releases the source.
        return source.Detach();
    } catch (...) {
        LogCurrentException("Video source failed for " + WideToOSText(fileName));
        return nullptr;
    }
}

void InitFFMpegVideoSource() {
    // Call once: a second call would save this unit's own factory as the previous one.
    PreviousFactory = FrameSourceFactory;
    FrameSourceFactory = CreateWinVideoSource;
}

void DoneFFMpegVideoSource() {
    FrameSourceFactory = PreviousFactory;
}
