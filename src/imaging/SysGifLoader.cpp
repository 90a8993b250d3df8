/*
 * Turns a GIF stream into a bitmap store that holds either the first image or a strip of composed
 * frames. LoadGif guards the stream around LoadGifAtlas, which reads the first image, decides
 * whether an atlas is affordable and falls back to that image when it is not. For an atlas,
 * ReadAtlasFrames first collects the raw frames and their delays, then BuildAtlas composes them
 * strictly in order, because each frame is drawn over the canvas that DisposeGifFrame made from
 * the one before.
 */
#include "imaging/SysGifLoader.h"

#include "base/zpExceptions.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/zvPixelFormat.h"
#include "imaging/zvTilesTag.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// One frame while an atlas is built.
struct TImgStore {
    // Descriptor and Control are copies taken while the reader stands on this frame; composing
    // starts only after the last frame is read.
    TGifImageDescriptor Descriptor;
    TGifGraphicsControlExtension Control;
    // Released by BuildAtlas as soon as the frame is composed.
    TRef<TDirectBitmap> Image;
};

// Copies without clipping, so the atlas must be at least x + picture->Width wide and as tall as
// the picture. BuildAtlas meets this because each composed picture has the screen's size.
void CopyInto(TDirectBitmap* atlas, TDirectBitmap* picture, int32_t x) {
    for (int32_t y = 0; y < picture->Height; ++y)
        std::memcpy(atlas->Rows32[size_t(y)].data() + x, picture->Rows32[size_t(y)].data(),
                    size_t(picture->Width) * sizeof(TFColorA));
}

TRef<TDirectBitmap> BuildAtlas(const TGifHeader& header, std::vector<TImgStore>& frames) {
    const int32_t tileWidth = header.ScreenWidth;
    TRef<TDirectBitmap> atlas = MakeRef<TDirectBitmap>();
    // The limit passed is never below one screen, since the first frame is kept without a test
    // against the cap: a single 8000 x 8000 screen has 64000000 pixels, more than
    // kGifAtlasMaxPixels.
    atlas->CreateStrip(tileWidth * int32_t(frames.size()), header.ScreenHeight, PixelFormatA8R8G8B8,
                       std::max(kGifAtlasMaxPixels, int64_t(tileWidth) * header.ScreenHeight));
    TRef<TDirectBitmap> canvas = NewGifCanvas(header);
    for (size_t k = 0; k < frames.size(); ++k) {
        TImgStore& frame = frames[k];
        TRef<TDirectBitmap> picture =
            ComposeGifFrame(canvas.get(), frame.Image.get(), frame.Descriptor.Left, frame.Descriptor.Top);
        frame.Image.Reset();
        // With a screen 100 pixels wide, frame 2 starts at column 200.
        CopyInto(atlas.get(), picture.get(), int32_t(k) * tileWidth);
        // Needs both the canvas the frame was drawn over and the result, so it runs last and gives
        // the canvas for the next round.
        canvas = DisposeGifFrame(frame.Control.Disposal(), GifFrameRect(frame.Descriptor), canvas.get(), picture.get());
    }
    return atlas;
}

// Reads the images after the first while the atlas stays within its pixel cap.
void ReadAtlasFrames(TFPReaderGif* reader, TStream* stream, TRef<TDirectBitmap> first, std::vector<TImgStore>& frames,
                     TTilesTag& tag) {
    const int64_t screen = int64_t(reader->Header.ScreenWidth) * reader->Header.ScreenHeight;
    // The budget is in bytes; dividing by 4 turns it into 32-bit pixels.
    const int64_t cap = std::min(kGifAtlasMaxPixels, PictureBudget(stream->GetSize(), kGifBytesPerFileByte) / 4);
    TRef<TDirectBitmap> image = std::move(first);
    std::string delays;
    while (image) {
        frames.push_back({reader->ImageDescriptor, reader->ControlExtension, std::move(image)});
        const int32_t delay = GifFrameDelay(reader->ControlExtension);
        tag.Duration += delay;
        delays += (delays.empty() ? "" : ",") + std::to_string(delay);
        // Tests the room for one more frame before decoding it. With a 10000000 pixel screen and a
        // cap of 26214400, two frames are kept, as a third would need 30000000.
        if (screen * int64_t(frames.size() + 1) > cap)
            break;
        try {
            reader->ReadNextImage(stream, image);
        } catch (const Exception& e) {
            GetLog()->Write(u"GIF frame not read: " + UTF8ToWide(e.what()));
            // A frame that cannot be read ends the loop; the frames before it still make an atlas.
            image.Reset();
        }
    }
    // Delays of 0 and 10 hundredths give "50,100".
    tag.Delays = TByteString(delays);
}

TBitmapStore* LoadGifAtlas(TStream* stream, const WideString& name, bool atlas, TLoadHookFactory factory,
                           void* factoryData) {
    TRef<TFPReaderGif> reader = MakeRef<TFPReaderGif>();
    if (!reader->InternalCheck(stream))
        return nullptr;
    TRef<TDirectBitmap> first;
    // An exception is only logged here: what counts is whether an image was stored in first before
    // it.
    try {
        reader->InternalRead(stream, first);
    } catch (const Exception& e) {
        GetLog()->Write(u"GIF not read: " + UTF8ToWide(e.what()));
    }
    if (!first)
        return nullptr;
    const TGifHeader& header = reader->Header;
    // One screen of the atlas, its canvas and a composed frame must fit the file's budget: a few
    // bytes may name a screen of a hundred million pixels.
    const int64_t screenBytes = int64_t(header.ScreenWidth) * header.ScreenHeight * 4;
    if (atlas && reader->Animated &&
        (!IsPictureSizeAllowed(header.ScreenWidth, header.ScreenHeight) ||
         3 * screenBytes > PictureBudget(stream->GetSize(), kGifBytesPerFileByte))) {
        GetLog()->Write(u"GIF screen size out of range, first image only: " + name);
        atlas = false;
    }
    // A GIF with no animation gives the plain picture even when an atlas was asked for. Detach
    // hands the reference to the store, which is told to own it.
    if (!atlas || !reader->Animated)
        return New<TWrapperBitmapStore>(name, factory, factoryData, true, first.Detach());

    TRef<TTilesTag> tag = MakeRef<TTilesTag>(nullptr);
    std::vector<TImgStore> frames;
    ReadAtlasFrames(reader.get(), stream, std::move(first), frames, *tag);
    TRef<TDirectBitmap> strip = BuildAtlas(reader->Header, frames);
    TBitmapStore* store = New<TWrapperBitmapStore>(name, factory, factoryData, true, strip.Detach());
    // There is at least one frame, because first is not null and is always pushed, so the average
    // below never divides by zero.
    tag->TileCount = tag->Columns = int32_t(frames.size());
    tag->Rows = 1;
    tag->TileWidth = reader->Header.ScreenWidth;
    tag->TileHeight = reader->Header.ScreenHeight;
    // Whole milliseconds, rounded down: delays of 50, 100 and 100 give 250 / 3 = 83.
    tag->AverageDelay = tag->Duration / tag->TileCount;
    tag->LoopCount = reader->LoopCount;
    store->GetTags()->Add(tag.Detach());
    return store;
}

TBitmapStore* LoadGifPicture(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                             void* factoryData) {
    return LoadGif(stream, name, ownsStream, false, factory, factoryData);
}

TBitmapStore* LoadGifFrameAtlas(TStream* stream, const WideString& name, bool ownsStream, TLoadHookFactory factory,
                                void* factoryData) {
    return LoadGif(stream, name, ownsStream, true, factory, factoryData);
}

} // namespace

TRect GifFrameRect(const TGifImageDescriptor& d) {
    return {d.Left, d.Top, d.Left + d.Width, d.Top + d.Height};
}

int32_t GifFrameDelay(const TGifGraphicsControlExtension& control) {
    return control.DelayTime == 0 ? 50 : control.DelayTime * 10;
}

TRef<TDirectBitmap> NewGifCanvas(const TGifHeader& header) {
    return MakeRef<TDirectBitmap>(int32_t(header.ScreenWidth), int32_t(header.ScreenHeight), PixelFormatA8R8G8B8);
}

TRef<TDirectBitmap> ComposeGifFrame(TDirectBitmap* canvas, TDirectBitmap* image, int32_t left, int32_t top) {
    // Draws on a clone because disposal 3 needs the canvas as it was before the frame.
    TRef<TDirectBitmap> picture(BitmapAs<TDirectBitmap>(canvas->Clone()));
    // A 20 pixel wide image at left 90 on a 100 pixel canvas is drawn in columns 90 to 99 only.
    const int32_t x0 = std::max(0, left);
    const int32_t x1 = std::min(canvas->Width, left + image->Width);
    const int32_t y1 = std::min(canvas->Height, top + image->Height);
    for (int32_t y = std::max(0, top); y < y1; ++y) {
        const TFColorA* src = image->Rows32[size_t(y - top)].data() - left;
        TFColorA* dst = picture->Rows32[size_t(y)].data();
        for (int32_t x = x0; x < x1; ++x)
            if (src[x].A != 0)
                dst[x] = src[x];
    }
    return picture;
}

TRef<TDirectBitmap> DisposeGifFrame(int32_t disposal, const TRect& frameRect, TDirectBitmap* before,
                                    TDirectBitmap* picture) {
    // Sharing is enough for a canvas that is kept, since ComposeGifFrame never draws on the canvas
    // it is given.
    if (disposal == 3)
        return TRef<TDirectBitmap>::Share(before);
    if (disposal != 2)
        return TRef<TDirectBitmap>::Share(picture);
    TRef<TDirectBitmap> canvas(BitmapAs<TDirectBitmap>(picture->Clone()));
    canvas->FillRect(frameRect, 0);
    return canvas;
}

TBitmapStore* LoadGif(TStream* stream, const WideString& name, bool ownsStream, bool atlas, TLoadHookFactory factory,
                      void* factoryData) {
    // Taken before any read, so a refusal can set the stream back.
    const int64_t start = stream->GetPosition();
    TBitmapStore* store = nullptr;
    try {
        store = LoadGifAtlas(stream, name, atlas, factory, factoryData);
    } catch (const Exception& e) {
        GetLog()->Write(u"GIF picture not made: " + UTF8ToWide(e.what()));
    }
    if (!store) {
        stream->SetPosition(start);
        return nullptr;
    }
    // An owned stream is freed only on success; after a refusal the caller still has it, at its
    // starting position.
    if (ownsStream)
        Free(stream);
    return store;
}

void InitGifLoader() {
    RegisterImageLoader(LoadGifPicture, {u".gif", u".gif_first_frame"});
    RegisterImageLoader(LoadGifFrameAtlas, {u".gif|framesatlas"});
}
