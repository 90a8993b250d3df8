/*
 * Checks GIF decoding along two paths, LoadGif with the frames side by side in one atlas and a
 * TGifVideoSource asked for single frames, against the same expected pictures. The files are built
 * in memory from solid rectangles, and a grey-ramp palette lets a pixel's colour tell which frame
 * drew it. Further tests cover timing, loop counts, decoding work after a seek and stream
 * ownership. The frame source hooks are global, so the last test has to register the GIF source
 * again when it is done.
 */
#include "imaging/GifVideoSource.h"

#include "imaging/SysBitmap.h"
#include "imaging/SysGifLoader.h"
#include "imaging/zvPixelFormat.h"
#include "imaging/zvTilesTag.h"
#include "tests/common/GifWriter.h"
#include "tests/imaging/LoaderTestUtils.h"

#include <gtest/gtest.h>

namespace {

using gifwriter::File;
using gifwriter::Frame;
using gifwriter::Solid;

// Index i is the colour i + 1 (0 is kept for "transparent" checks).
std::vector<uint32_t> Ramp() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = 0x010101u * (i + 1);
    return p;
}

uint32_t Pixel(TSysBitmap* b, int x, int y) {
    const TFColorA c = b->Line32(y)[x];
    return uint32_t(c.A) << 24 | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
}

TRef<TGifVideoSource> SourceOf(const File& f) {
    TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(f));
    // The stream's reference passes to the callee with ownsStream true, hence Detach. The
    // upper-case extension has to be recognised too.
    TRef<TFrameSource> source = CreateFrameSource(stream.Detach(), true, u"clip.GIF");
    return TRef<TGifVideoSource>(static_cast<TGifVideoSource*>(source.Detach()));
}

TRef<TSysBitmap> FrameOf(TGifVideoSource* source, int32_t index) {
    TRef<TSysBitmap> b(CreateSysBitmap(source->ScreenWidth, source->ScreenHeight, PixelFormatA8R8G8B8));
    EXPECT_TRUE(source->GetFrameBitmap(b.get(), index)) << index;
    return b;
}

// Frames over a 4 x 1 screen: A everywhere (kept), B on the left half (cleared afterwards), C at
// x = 3 (restored afterwards), then a frame that is transparent everywhere.
File DisposalFile() {
    File f;
    f.ScreenWidth = 4;
    f.ScreenHeight = 1;
    f.Palette = Ramp();
    f.Loop = 0;
    // Index 9 is both the fill and the transparent index, so this frame draws nothing and shows
    // what the disposal of C left behind.
    Frame clear = Solid(0, 0, 4, 1, 9);
    clear.Transparent = 9;
    Frame c = Solid(3, 0, 1, 1, 3, 3);
    // The sixth argument of Solid is the GIF disposal: 2 clears B's area, 3 puts back what C
    // covered.
    f.Frames = {Solid(0, 0, 4, 1, 1), Solid(0, 0, 2, 1, 2, 2), c, clear};
    return f;
}

const uint32_t kA = 0xFF020202, kB = 0xFF030303, kC = 0xFF040404;
// One row per frame, as shown before its own disposal. In the third, B's half is already cleared
// to 0; in the fourth, x = 3 is A again while the cleared half stays 0.
const std::vector<std::vector<uint32_t>> kDisposalPictures = {
    {kA, kA, kA, kA}, {kB, kB, kA, kA}, {0, 0, kA, kC}, {0, 0, kA, kA}};

TEST(GifLoaderTest, AtlasComposesFramesByTheirDisposal) {
    TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(DisposalFile()));
    TRef<TBitmapStore> store(LoadGif(stream.get(), u"a.gif|framesatlas", false, true, nullptr, nullptr));
    ASSERT_TRUE(store);
    TSysBitmap* atlas = BitmapAs<TSysBitmap>(store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));
    ASSERT_EQ(atlas->Width, 16);
    for (int k = 0; k < 4; ++k)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(atlas, k * 4 + x, 0), kDisposalPictures[size_t(k)][size_t(x)]) << k << "," << x;
    int32_t index = 0;
    ASSERT_TRUE(store->GetTags()->FindByClass<TTilesTag>(index));
    auto* tag = static_cast<TTilesTag*>(store->GetTags()->Get(index));
    EXPECT_EQ(tag->TileCount, 4);
    EXPECT_EQ(tag->TileWidth, 4);
    EXPECT_EQ(tag->Duration, 400);
    EXPECT_EQ(tag->LoopCount, 0);
}

TEST(GifLoaderTest, AScreenBeyondTheFilesBudgetGivesTheFirstImageOnly) {
    File f = DisposalFile();
    f.ScreenWidth = f.ScreenHeight = 10000; // 400 MB a screen from a file of some 100 bytes
    TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(f));
    TRef<TBitmapStore> store(LoadGif(stream.get(), u"a.gif|framesatlas", false, true, nullptr, nullptr));
    ASSERT_TRUE(store);
    TBitmap* picture = store->GetLevelBitmap(0);
    // The size is the image's own 4 x 1, not the screen's, and no tiles tag is set: the load falls
    // back to a still picture rather than failing.
    EXPECT_EQ(std::pair(picture->Width, picture->Height), std::pair(4, 1));
    int32_t index = 0;
    EXPECT_FALSE(store->GetTags()->FindByClass<TTilesTag>(index));
}

TEST(GifLoaderTest, FrameSourceComposesLikeTheAtlas) {
    TRef<TGifVideoSource> source = SourceOf(DisposalFile());
    ASSERT_TRUE(source);
    // The order mixes steps forward with jumps back, so a picture must not depend on which frame
    // was asked for before.
    for (int32_t k : {3, 0, 2, 1, 3}) {
        TRef<TSysBitmap> b = FrameOf(source.get(), k);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(Pixel(b.get(), x, 0), kDisposalPictures[size_t(k)][size_t(x)]) << k << "," << x;
    }
}

TEST(GifLoaderTest, PictureLoadersGiveTheFirstImageAtItsOwnSize) {
    File f;
    f.ScreenWidth = 10;
    f.ScreenHeight = 8;
    f.Palette = Ramp();
    // Offset and size differ from the 10 x 8 screen, so a loader that composed onto the screen
    // would return the wrong size.
    f.Frames = {Solid(2, 1, 3, 2, 5)};
    for (bool animated : {false, true}) {
        if (animated)
            f.Frames.push_back(Solid(0, 0, 10, 8, 6));
        for (const char16_t* name : {u"x.gif", u"x.gif_first_frame"}) {
            TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(f));
            TRef<TImage> image(LoadImage(stream.get(), name, false));
            ASSERT_TRUE(image) << animated;
            EXPECT_EQ(image->Params.Width, 3);
            EXPECT_EQ(image->Params.Height, 2);
        }
    }
}

TEST(GifLoaderTest, StillGifIsNoFrameSource) {
    File f;
    f.ScreenWidth = f.ScreenHeight = 2;
    f.Palette = Ramp();
    f.Frames = {Solid(0, 0, 2, 2, 1)};
    EXPECT_FALSE(SourceOf(f));
    TRef<TMemoryStream> notGif = StreamOf({1, 2, 3, 4});
    // Without ownership the refused stream keeps its one reference, so the caller still holds it.
    EXPECT_FALSE(CreateFrameSource(notGif.get(), false, u"clip.gif"));
    EXPECT_EQ(notGif->RefCount(), 1);
}

TEST(GifLoaderTest, ZeroDelayCountsAsFiftyMilliseconds) {
    File f;
    f.ScreenWidth = f.ScreenHeight = 1;
    f.Palette = Ramp();
    // Delays are in hundredths of a second: 100 ms, 0 taken as 50 ms, and 200 ms, which makes 350
    // ms.
    f.Frames = {Solid(0, 0, 1, 1, 1, 1, 10), Solid(0, 0, 1, 1, 2, 1, 0), Solid(0, 0, 1, 1, 3, 1, 20)};
    TRef<TGifVideoSource> source = SourceOf(f);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->Params.LoopDuration, 350);
    // A step of 50 ms gives 1000 / 50 = 20 frames a second and 350 / 50 = 7 frames in the loop.
    EXPECT_DOUBLE_EQ(source->Params.FrameRate, 20);
    EXPECT_EQ(source->Params.FrameCount, 7);
    EXPECT_EQ(source->Params.CodecName, u"GIF");
    EXPECT_EQ(source->FrameIndexAtTime(99), 0);
    // At exactly 100 ms the second frame already shows; a time past the end keeps the last one.
    EXPECT_EQ(source->FrameIndexAtTime(100), 1);
    EXPECT_EQ(source->FrameIndexAtTime(349), 2);
    EXPECT_EQ(source->FrameIndexAtTime(5000), 2);
}

// Ten frames of 100 ms, frame i drawn in colour i + 2.
File TenFrames(int loop) {
    File f;
    f.ScreenWidth = f.ScreenHeight = 1;
    f.Palette = Ramp();
    f.Loop = loop;
    for (int i = 0; i < 10; ++i)
        f.Frames.push_back(Solid(0, 0, 1, 1, uint8_t(i + 1)));
    return f;
}

TEST(GifLoaderTest, LoopCountDecidesWhatLaterFrameNumbersShow) {
    // Loop 2 plays 20 frames in all, so number 15 wraps to 5 and from 20 on the last frame stays.
    // Loop 0 repeats without end, 23 giving 3; -1 plays once, so 15 already shows frame 9.
    const struct {
        int Loop;
        int32_t FrameNumber; // at 10 frames per second
        uint32_t Shown;      // frame index
    } cases[] = {{2, 15, 5}, {2, 20, 9}, {2, 35, 9}, {0, 15, 5}, {0, 23, 3}, {-1, 15, 9}};
    for (const auto& c : cases) {
        TRef<TGifVideoSource> source = SourceOf(TenFrames(c.Loop));
        ASSERT_TRUE(source);
        TRef<TSysBitmap> b(CreateSysBitmap(1, 1, PixelFormatR8G8B8));
        ASSERT_TRUE(source->GetFrame24(c.FrameNumber, b.get()));
        // Frame i is drawn with index i + 1 and the ramp adds one more, hence + 2.
        EXPECT_EQ(b->Line24(0)[0].R, c.Shown + 2) << c.Loop << " " << c.FrameNumber;
    }
    EXPECT_EQ(SourceOf(TenFrames(2))->Params.FrameCount, 20);
    EXPECT_EQ(SourceOf(TenFrames(0))->Params.FrameCount, 1000000);
}

TEST(GifLoaderTest, BackwardSeekDecodesFromTheNearestKeyFrame) {
    File f;
    f.ScreenWidth = 30;
    f.ScreenHeight = 2;
    f.Palette = Ramp();
    f.Loop = 0;
    // Each frame paints one pixel in its own column and the disposals cycle through 1, 2 and 3, so
    // a wrong starting state shows up as a wrong pixel.
    for (int i = 0; i < 30; ++i)
        f.Frames.push_back(Solid(i, i % 2, 1, 1, uint8_t(i + 1), i % 3 + 1));
    TRef<TGifVideoSource> source = SourceOf(f);
    ASSERT_TRUE(source);
    TRef<TMemoryStream> stream = StreamOf(gifwriter::Write(f));
    TRef<TBitmapStore> store(LoadGif(stream.get(), u"a.gif|framesatlas", false, true, nullptr, nullptr));
    TSysBitmap* atlas = BitmapAs<TSysBitmap>(store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TSysBitmap::ClassInfo));

    FrameOf(source.get(), 29);
    EXPECT_EQ(source->DecodedImages, 29);
    source->DecodedImages = 0;
    TRef<TSysBitmap> b = FrameOf(source.get(), 25);
    // Replaying from the start would take 26 images for frame 25; five show that decoding resumed
    // from a nearer point. Stepping on to 26 costs one more.
    EXPECT_EQ(source->DecodedImages, 5);
    FrameOf(source.get(), 26);
    EXPECT_EQ(source->DecodedImages, 6);
    for (int32_t k : {25, 7, 20, 13}) {
        b = FrameOf(source.get(), k);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ(Pixel(b.get(), x, y), Pixel(atlas, k * 30 + x, y)) << k << ":" << x << "," << y;
    }
}

// A frame image with an RGBA plane, or none.
class TTestImage : public TYUVImage {
public:
    TRef<TSysBitmap> Plane;
    int Locks = 0, Unlocks = 0, Preloads = 0;
    TTestImage(int32_t w, int32_t h, bool hasPlane) : TYUVImage(w, h) {
        if (hasPlane)
            Plane.Reset(CreateSysBitmap(w, h, PixelFormatA8R8G8B8));
    }
    TSysBitmap* LockPlane(uint8_t plane) override {
        ++Locks;
        return plane == kPlaneRGBA ? Plane.get() : nullptr;
    }
    bool UnlockPlane(uint8_t, TSysBitmap*) override { return ++Unlocks > 0; }
    void Preload() override { ++Preloads; }
};

TEST(GifLoaderTest, GetFrameFillsTheRgbaPlane) {
    TRef<TGifVideoSource> source = SourceOf(TenFrames(0));
    TRef<TTestImage> image = MakeRef<TTestImage>(1, 1, true);
    ASSERT_TRUE(source->GetFrame(4, image.get()));
    EXPECT_EQ(Pixel(image->Plane.get(), 0, 0), 0xFF060606u);
    EXPECT_EQ(image->Unlocks, 1);
    EXPECT_EQ(image->Preloads, 1);
    TRef<TTestImage> planeless = MakeRef<TTestImage>(1, 1, false);
    EXPECT_FALSE(source->GetFrame(4, planeless.get()));
}

// Keeps the factory's ownership rule: an owned stream is released even when no source is made.
TFrameSource* RecordingFactory(TStream* stream, bool ownsStream, const WideString&) {
    if (ownsStream)
        Free(stream);
    return nullptr;
}

TEST(GifLoaderTest, OtherNamesGoToTheFactoryBefore) {
    // InitGifVideoSource chains to the hooks in place when it runs, so the GIF source is taken out
    // first and put back on top of these two.
    DoneGifVideoSource();
    FrameSourceFactory = RecordingFactory;
    FrameSourceNameTest = [](const WideString& name) { return name == u"ok.mp4"; };
    InitGifVideoSource();
    EXPECT_TRUE(FrameSourceNameTest(u"a.GiF"));
    EXPECT_TRUE(FrameSourceNameTest(u"ok.mp4"));
    EXPECT_FALSE(FrameSourceNameTest(u"no.mp4"));
    TRef<TMemoryStream> stream = StreamOf({1});
    // The second reference is the one given away; a count back at 1 shows that it was released
    // exactly once.
    stream->AddRef();
    EXPECT_FALSE(CreateFrameSource(stream.get(), true, u"no.mp4"));
    EXPECT_EQ(stream->RefCount(), 1);
    DoneGifVideoSource();
    FrameSourceFactory = nullptr;
    FrameSourceNameTest = nullptr;
    InitGifVideoSource();
}

} // namespace
