/*
 * Plays an animated GIF as a video source. Scan composes the first image and walks the file once,
 * noting each frame's delay and stream position. Later a frame number is turned into a time, the
 * time into a GIF frame, and that frame is composed over the ones before it. Pictures stored at
 * key frames and the last one shown shorten that chain. InitGifVideoSource puts this source in
 * front of the installed factory and name test, and DoneGifVideoSource puts those back.
 */
#include "imaging/GifVideoSource.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvLog.h"
#include "base/zvPictureLimits.h"
#include "base/zvUTF8.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysGifLoader.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"

#include <cmath>

namespace {

TFrameSourceFactory PreviousFactory = nullptr;
TFrameSourceNameTest PreviousNameTest = nullptr;

bool IsGifName(const WideString& fileName) {
    return LowerCase(ImageNameExtension(fileName)) == u".gif";
}

bool GifNameTest(const WideString& fileName) {
    // Other names go to the earlier test; when there is none, every name is accepted.
    return IsGifName(fileName) || !PreviousNameTest || PreviousNameTest(fileName);
}

TFrameSource* GifSourceFactory(TStream* stream, bool ownsStream, const WideString& fileName) {
    if (!IsGifName(fileName)) {
        if (PreviousFactory)
            return PreviousFactory(stream, ownsStream, fileName);
        // Ownership came with the call, so a stream that no factory takes has to be freed here.
        if (ownsStream)
            Free(stream);
        return nullptr;
    }
    if (!stream)
        return nullptr;
    // The local reference releases the source on the failure paths; Detach hands it to the caller
    // on success.
    TRef<TGifVideoSource> source = MakeRef<TGifVideoSource>(stream, fileName, ownsStream);
    if (!source->IsGif || !source->Scan())
        return nullptr;
    return source.Detach();
}

} // namespace

void TGifVideoSource::Create(TStream* stream, const WideString& name, bool ownsStream) {
    // An owned stream's reference is taken over, while a borrowed one gets an additional
    // reference, so the Reset in Dispose suits both cases.
    Stream = ownsStream ? TRef<TStream>(stream) : TRef<TStream>::Share(stream);
    OwnsStream = ownsStream;
    Name = name;
    IsGif = Reader->InternalCheck(stream);
}

void TGifVideoSource::Dispose() {
    Frames.clear();
    LastPicture.Reset();
    FLastNext.Reset();
    Reader.Reset();
    Stream.Reset();
    TFrameSource::Dispose();
}

bool TGifVideoSource::Scan() {
    TRef<TDirectBitmap> first;
    try {
        Reader->InternalRead(Stream.get(), first);
        if (!first || !Reader->Animated)
            return false;
        // Both limits are tested before this class allocates anything of screen size. Three
        // canvases at 4 bytes a pixel make the 12 below.
        CheckPictureSize(Reader->Header.ScreenWidth, Reader->Header.ScreenHeight);
        // The canvases of the last picture, the running one and the next one.
        CheckPictureBudget(Reader->Header.ScreenWidth, Reader->Header.ScreenHeight, 12,
                           PictureBudget(Stream->GetSize(), kGifBytesPerFileByte));
    } catch (const Exception& e) {
        GetLog()->Write(u"GIF animation not read: " + UTF8ToWide(e.what()) + u" at " + Name);
        return false;
    }
    ScreenWidth = Reader->Header.ScreenWidth;
    ScreenHeight = Reader->Header.ScreenHeight;
    LoopCount = Reader->LoopCount;
    // Starting at 1000 keeps the frame rate at one per second or more, even if every delay is
    // longer.
    int32_t shortest = 1000;
    int32_t duration = 0;
    for (bool more = true; more;) {
        const int32_t index = int32_t(Frames.size());
        // The reader has just passed this frame's image, so the position stored is where the next
        // frame's data begins; DecodeFrame seeks there.
        Frames.push_back({Reader->ImageDescriptor,
                          Reader->ControlExtension,
                          index % kKeyInterval == 0,
                          Stream->GetPosition(),
                          {},
                          {}});
        const int32_t delay = GifFrameDelay(Reader->ControlExtension);
        duration += delay;
        shortest = std::min(shortest, delay);
        try {
            more = Reader->SkipNextImage(Stream.get());
        } catch (const Exception& e) {
            // A damaged tail only ends the index, and the frames found so far stay playable.
            GetLog()->Write(u"GIF frame index ends: " + UTF8ToWide(e.what()) + u" at " + Name);
            more = false;
        }
    }
    // Frame 0 is composed on a new canvas and stored at once. The backward search in
    // ComposePicture relies on it to stop.
    TComposed state{{}, NewGifCanvas(Reader->Header)};
    ComposeOver(0, first.get(), state);
    Frames[0].Bitmap = state.Picture;
    Frames[0].NextCanvas = state.Next;

    Params.Width = ScreenWidth;
    Params.Height = ScreenHeight;
    // The shortest delay sets the rate, so no GIF frame is stepped over. Delays of 100 and 50 ms
    // give 20 frames a second and a loop of 150 ms; three passes then count 9 frames.
    Params.FrameRate = 1000.0 / shortest;
    Params.RGBSource = true;
    Params.LoopDuration = duration;
    // Every pass of a counted loop is played; an endless one has no end.
    const double passes = LoopCount == 0 ? 0 : LoopCount;
    Params.FrameCount = LoopCount == 0 ? 1000000 : int32_t(std::nearbyint(passes * duration / shortest));
    Params.CodecName = u"GIF";
    LastPicture = MakeRef<TDirectBitmap>(ScreenWidth, ScreenHeight, PixelFormatA8R8G8B8);
    return true;
}

int32_t TGifVideoSource::FrameIndexAtTime(double ms) const {
    double sum = 0;
    for (size_t i = 0; i < Frames.size(); ++i) {
        sum += GifFrameDelay(Frames[i].Control);
        // A frame is shown from its start up to, but not including, its end. With delays of 100
        // and 50 ms, 99 gives frame 0 and 100 gives frame 1; 150 or more falls through to the last
        // frame.
        if (sum > ms)
            return int32_t(i);
    }
    return int32_t(Frames.size()) - 1;
}

// The time shown at a frame number: within the loop while passes remain, else the end.
double TGifVideoSource::FrameTime(int32_t frame) const {
    const double duration = Params.LoopDuration;
    double t = frame / Params.FrameRate * 1000;
    // With a 150 ms loop at 20 frames a second, frame 4 stands at 200 ms and shows what was at 50
    // ms. Once the counted passes are used up, the time stays at the loop's end and the last frame
    // remains.
    if (LoopCount < 1 || LoopCount > t / duration) {
        if (t > duration) {
            t = std::fmod(t, duration);
            // An exact multiple of the duration belongs to the end of a pass, just as the first
            // pass ends at duration itself, so it shows the last frame rather than the first.
            if (t == 0)
                t = duration;
        }
    } else {
        t = duration;
    }
    return t;
}

bool TGifVideoSource::GetFrame(int32_t frame, TYUVImage* image) {
    TSysBitmap* plane = image->LockPlane(TYUVImage::kPlaneRGBA);
    if (!plane)
        return false;
    const bool done = GetFrameBitmap(plane, FrameIndexAtTime(FrameTime(frame)));
    // The plane is unlocked whether or not the frame could be composed.
    image->UnlockPlane(TYUVImage::kPlaneRGBA, plane);
    if (done)
        image->Preload();
    return done;
}

bool TGifVideoSource::GetFrame24(int32_t frame, TSysBitmap* bitmap) {
    return GetFrameBitmap(bitmap, FrameIndexAtTime(FrameTime(frame)));
}

TRef<TDirectBitmap> TGifVideoSource::DecodeFrame(int32_t index) {
    // Frame 0 has no predecessor to take a position from and isn't decoded again; Scan has stored
    // its picture.
    if (index <= 0 || index >= int32_t(Frames.size()))
        return {};
    TRef<TDirectBitmap> image;
    try {
        // Seeking first makes decoding independent of where the previous read left the shared
        // stream.
        Stream->SetPosition(Frames[size_t(index) - 1].EndPosition);
        Reader->ReadNextImage(Stream.get(), image);
    } catch (const Exception& e) {
        GetLog()->Write(u"GIF frame " + IntToStr(index) + u" not decoded: " + UTF8ToWide(e.what()) + u" at " + Name);
        return {};
    }
    ++DecodedImages;
    return image;
}

// Frame index drawn over state.Next; state then holds its picture and the canvas after it.
bool TGifVideoSource::ComposeFrame(int32_t index, TComposed& state) {
    TRef<TDirectBitmap> image = DecodeFrame(index);
    if (!image)
        return false;
    ComposeOver(index, image.get(), state);
    return true;
}

void TGifVideoSource::ComposeOver(int32_t index, TDirectBitmap* image, TComposed& state) {
    const TGifFrameData& frame = Frames[size_t(index)];
    TRef<TDirectBitmap> picture = ComposeGifFrame(state.Next.get(), image, frame.Descriptor.Left, frame.Descriptor.Top);
    // Depending on the disposal method, the next canvas can be the new picture, that picture with
    // the frame's area cleared, or the canvas from before the frame. Both therefore go in, and
    // state.Next may be replaced only now.
    state.Next =
        DisposeGifFrame(frame.Control.Disposal(), GifFrameRect(frame.Descriptor), state.Next.get(), picture.get());
    state.Picture = std::move(picture);
}

bool TGifVideoSource::ComposePicture(int32_t index, TComposed& state) {
    TGifFrameData& target = Frames[size_t(index)];
    // Three routes, cheapest first: a stored picture, one step on from the last picture shown, or
    // a rebuild from an earlier stored frame.
    if (target.Bitmap) {
        state = {target.Bitmap, target.NextCanvas};
        return true;
    }
    if (index == LastIndex + 1 && LastIndex >= 0) {
        state = {LastPicture, FLastNext};
        return ComposeFrame(index, state);
    }
    // Looks for a stored picture rather than the IsKey mark, because a key frame holds one only
    // after ComposeKeyFrames has passed it.
    int32_t start = index;
    while (!Frames[size_t(start)].Bitmap)
        --start;
    return ComposeKeyFrames(start, index, state);
}

bool TGifVideoSource::ComposeKeyFrames(int32_t from, int32_t to, TComposed& state) {
    state = {Frames[size_t(from)].Bitmap, Frames[size_t(from)].NextCanvas};
    for (int32_t i = from + 1; i <= to; ++i) {
        if (!ComposeFrame(i, state))
            return false;
        // Keys met on the way are stored along with the canvas that follows them, so later seeks
        // can start there. They remain valid if a later frame fails.
        if (Frames[size_t(i)].IsKey) {
            Frames[size_t(i)].Bitmap = state.Picture;
            Frames[size_t(i)].NextCanvas = state.Next;
        }
    }
    return true;
}

bool TGifVideoSource::GetFrameBitmap(TSysBitmap* bitmap, int32_t index) {
    if (index < 0 || index >= int32_t(Frames.size()))
        return false;
    TComposed state;
    if (!ComposePicture(index, state))
        return false;
    bitmap->Draw({0, 0, ScreenWidth, ScreenHeight}, state.Picture.get(), 0, 0, 0);
    // Updated only after success, so a failed request leaves the picture, canvas and index
    // matching each other for the next forward step.
    LastPicture = state.Picture;
    FLastNext = state.Next;
    LastIndex = index;
    return true;
}

void InitGifVideoSource() {
    // The earlier hooks are saved before being replaced, since GifNameTest and GifSourceFactory
    // pass other names on to them.
    PreviousNameTest = FrameSourceNameTest;
    FrameSourceNameTest = GifNameTest;
    PreviousFactory = FrameSourceFactory;
    FrameSourceFactory = GifSourceFactory;
}

void DoneGifVideoSource() {
    // Restores what was saved at Init, which also removes hooks installed since then; modules that
    // chain in later must be undone first.
    FrameSourceNameTest = PreviousNameTest;
    FrameSourceFactory = PreviousFactory;
    PreviousNameTest = nullptr;
    PreviousFactory = nullptr;
}
