/*
 * Tests the video source on real clips while counting how often it reads and seeks. SetUp copies
 * the entries of the decoding library into a table, swaps two of them for counting wrappers,
 * registers the table as a module of its own and points FFMpegDllPath at it. A source opened
 * afterwards calls the wrappers, which count and pass the call on. The tests then ask for frames
 * as YUV, grey, BGRA or 24-bit pictures and check the pixels, the counts and the plane locks.
 */
#include "media/FFMpegVideoSource.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/VideoTestKit.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace media_test;
using namespace win::ff;

namespace {

// The decoding library with its video reads and seeks counted.
struct TCounts {
    int Reads = 0;
    int Seeks = 0;
};
// Library entries are plain function pointers with no room for an object, so the counters and the
// two real addresses have to be globals.
TCounts gCounts;
TGetNextVideoFrame gRealNext = nullptr;
TSeekFile gRealSeek = nullptr;

int64_t CountedNext(TMediaFile* file, TFrameBuffer* buffer, int32_t reserved) {
    ++gCounts.Reads;
    return gRealNext(file, buffer, reserved);
}
int32_t CountedSeek(TMediaFile* file, int32_t stream, int64_t timeStamp, int32_t flags) {
    ++gCounts.Seeks;
    return gRealSeek(file, stream, timeStamp, flags);
}

// SetUp builds its table from this list alone, so a name the binding looks up must appear here;
// with an incomplete table the binding's constructor throws.
const char* const kEntryNames[] = {
    "OpenMediaFile",
    "OpenMediaFile2",
    "CloseMediaFile",
    "AllocBuffer",
    "AllocBufferWithData",
    "FreeBuffer",
    "ConvertFrame",
    "GetNextVideoFrame",
    "SeekFile",
    "GetFormatName",
    "Flush",
    "FlushVideo",
    "GetFrameInfo",
    "GetDtsPts",
    "GetDtsPts2",
    "GetAudioInfo",
    "OpenAudioStream",
    "CloseAudioStream",
    "GetNextAudioFrame",
    "AfterAudioSeek",
    "GetCurrentPts",
    "CreateVideoFile",
    "CreateAudioFile",
    "CreateVideoAudioFile",
};

class VideoSource : public testing::Test {
protected:
    void SetUp() override {
        // A binding left by an earlier test would be kept and used again, and the wrappers would
        // then count nothing.
        UnloadFFMpegDll();
        // The built-in library's entries, two of them counted.
        FLibrary = LoadLibraryExeDirW(u"ffmpeg.dll");
        ASSERT_TRUE(FLibrary);
        for (const char* name : kEntryNames) {
            TProcEntry entry{name, reinterpret_cast<void*>(win::GetProcAddress(FLibrary, name))};
            if (std::string_view(entry.Name) == "GetNextVideoFrame") {
                // The real address has to be saved before the entry is overwritten, or the wrapper
                // would have nothing to call.
                gRealNext = reinterpret_cast<TGetNextVideoFrame>(entry.Address);
                entry.Address = reinterpret_cast<void*>(CountedNext);
            } else if (std::string_view(entry.Name) == "SeekFile") {
                gRealSeek = reinterpret_cast<TSeekFile>(entry.Address);
                entry.Address = reinterpret_cast<void*>(CountedSeek);
            }
            FEntries.push_back(entry);
        }
        RegisterBuiltinModule(u"countedffmpeg.dll", FEntries);
        // The path is global, so TearDown puts this value back for the tests of other fixtures.
        FSavedPath = FFMpegDllPath;
        FFMpegDllPath = u"countedffmpeg.dll";
        gCounts = {};
    }
    void TearDown() override {
        FFMpegDllPath = FSavedPath;
        UnregisterModule(u"countedffmpeg.dll");
        win::FreeLibrary(FLibrary);
    }

    // Passing true hands the stream to the source, which then frees it. The result is null when
    // the clip can't be opened, so callers check it before use.
    static TRef<TWinVideoSource> Open(const std::string& name) {
        TStream* stream = StreamWrapper()->Open(nullptr, FixtureName(name), {});
        EXPECT_TRUE(stream) << name;
        return TRef<TWinVideoSource>(
            static_cast<TWinVideoSource*>(CreateWinVideoSource(stream, true, FixtureName(name))));
    }

    // Reads frame n into a fresh YUV image and answers its luma plane.
    static std::vector<uint8_t> Luma(TFrameSource& source, int32_t frame) {
        auto image = MakeImage(source.Params.Width, source.Params.Height);
        EXPECT_TRUE(source.GetFrame(frame, image.get())) << frame;
        // Returns a copy of the plane, which outlives the local image and can be compared with
        // later frames.
        return image->Planes[TYUVImage::kPlaneY];
    }

    win::HMODULE FLibrary = nullptr;
    std::vector<TProcEntry> FEntries;
    WideString FSavedPath;
};

TEST_F(VideoSource, DescribesEachClip) {
    // A FrameCount of 0 in a row means that the count isn't checked.
    struct TCase {
        const char* Name;
        int32_t Width, Height, FrameCount;
        double Rate;
        uint8_t Aspect;
        bool Interlaced, BottomFirst, Rgb;
        const char16_t* Codec;
    };
    const TCase cases[] = {
        {"count.mp4", 64, 48, 125, 25, 1, false, false, false, u"H264"},
        {"wide.mkv", 64, 48, 25, 25, 2, false, false, false, u"MPEG4"},
        {"comment.mkv", 64, 48, 30, 30, 1, true, true, false, u"MPEG4"},
        {"interlaced.mpg", 64, 48, 0, 25, 1, true, false, false, u"MPEG2"},
        {"odd.mkv", 64, 47, 25, 25, 0, false, false, false, u"OTHER"},
        {"bgra.avi", 64, 48, 25, 25, 1, false, false, true, u"OTHER"},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TRef<TWinVideoSource> source = Open(row.Name);
        ASSERT_TRUE(source);
        const TVideoParams& p = source->Params;
        EXPECT_EQ(p.Width, row.Width);
        EXPECT_EQ(p.Height, row.Height);
        if (row.FrameCount) { // a program stream's count is only an estimate
            EXPECT_NEAR(p.FrameCount, row.FrameCount, 1);
        }
        EXPECT_DOUBLE_EQ(p.FrameRate, row.Rate);
        EXPECT_EQ(p.AspectKind, row.Aspect);
        EXPECT_EQ(p.Interlaced, row.Interlaced);
        EXPECT_EQ(p.BottomFieldFirst, row.BottomFirst);
        EXPECT_EQ(p.RGBSource, row.Rgb);
        EXPECT_EQ(p.LoopDuration, 0);
        EXPECT_EQ(p.CodecName, row.Codec);
    }
}

TEST_F(VideoSource, NoSourceForANilStreamOrAnUnreadableClip) {
    EXPECT_EQ(CreateWinVideoSource(nullptr, true, u"none.mp4"), nullptr);
    TRef<TMemoryStream> garbage = MemoryStream(std::string(4096, 'x'));
    // Brings the count to two: one reference for the factory, which must give it up even when it
    // fails, and one kept here so that the count can still be read.
    garbage->AddRef(); // the reference handed over with ownership
    EXPECT_EQ(CreateWinVideoSource(garbage.get(), true, u"garbage.mp4"), nullptr);
    EXPECT_EQ(garbage->RefCount(), 1) << "the owned stream is freed";
}

TEST_F(VideoSource, FactoryChainKeepsGifNamesForThePictureSide) {
    TStream* clip = StreamWrapper()->Open(nullptr, FixtureName("count.mp4"), {});
    TRef<TFrameSource> video = CreateFrameSource(clip, true, u"count.mp4");
    EXPECT_TRUE(dynamic_cast<TWinVideoSource*>(video.get()));
    // The content is the same as in the clip above and just the name differs, so a refusal can
    // only come from the .gif ending.
    TStream* notGif = StreamWrapper()->Open(nullptr, FixtureName("count.mp4"), {});
    EXPECT_FALSE(CreateFrameSource(notGif, true, u"count.gif")) << "a .gif name never reaches the decoding library";
}

// Luma makes a new image on each call, so a repeat without reads shows that the source keeps its
// last decoded frame, not that the image was reused.
TEST_F(VideoSource, DecodesEachFrameOnceAndSeeksFarAhead) {
    TRef<TWinVideoSource> source = Open("count.mp4");
    ASSERT_TRUE(source);
    const std::vector<uint8_t> frame10 = Luma(*source, 10);
    gCounts = {};
    EXPECT_EQ(Luma(*source, 10), frame10);
    EXPECT_EQ(gCounts.Reads, 0) << "the same frame twice decodes once";
    for (int32_t frame : {11, 12}) {
        gCounts = {};
        EXPECT_NE(Luma(*source, frame), frame10);
        EXPECT_EQ(gCounts.Reads, 1) << frame;
        EXPECT_EQ(gCounts.Seeks, 0) << frame;
    }
    gCounts = {};
    const std::vector<uint8_t> sought = Luma(*source, 100);
    EXPECT_GT(gCounts.Seeks, 0);
    // Going on from frame 12 to frame 100 would take 88 reads, so any smaller number shows that
    // decoding started nearer the target.
    EXPECT_LT(gCounts.Reads, 88) << "read from the key frame, not from frame 12";

    TRef<TWinVideoSource> walker = Open("count.mp4");
    for (int32_t frame = 0; frame < 100; frame += 20)
        Luma(*walker, frame);
    // Reaches frame 100 by another route, in jumps of 20. Both routes must give the same bytes;
    // pictures left over from an earlier position would show up as a difference.
    EXPECT_EQ(Luma(*walker, 100), sought);
}

TEST_F(VideoSource, GreyImagesTakeLumaInTheVideoRange) {
    TRef<TWinVideoSource> source = Open("count.mp4");
    ASSERT_TRUE(source);
    // Red and blue take the level's top 5 bits, green its top 6.
    const struct { int luma, level; } levels[] = {{0, 16}, {128, 125}, {255, 235}};
    for (const auto& row : levels) {
        // The level 125 for luma 128 becomes 125 >> 3 = 15 for red and blue, and 125 >> 2 = 31 for
        // green.
        const uint16_t pixel = source->GreyTable[size_t(row.luma)];
        EXPECT_EQ(pixel >> 11, row.level >> 3) << row.luma;
        EXPECT_EQ((pixel >> 5) & 63, row.level >> 2) << row.luma;
        EXPECT_EQ(pixel & 31, row.level >> 3) << row.luma;
    }
    const std::vector<uint8_t> luma = Luma(*source, 3);
    auto grey = MakeImage(64, 48, true);
    ASSERT_TRUE(source->GetFrame(3, grey.get()));
    const auto* pixels = reinterpret_cast<const uint16_t*>(grey->Planes[TYUVImage::kPlaneGrey].data());
    for (size_t i = 0; i < luma.size(); ++i)
        ASSERT_EQ(pixels[i], source->GreyTable[luma[i]]) << i;
    // A delivered frame is preloaded once. The failed lock test expects 0, so an incomplete
    // picture is not passed on.
    EXPECT_EQ(grey->Preloads, 1);
}

// Luma rows are written in pairs, one pair for each chroma row. Height 47 gives 23 whole pairs, so
// luma ends at row 45 and chroma at row 22, and row 46 keeps its fill value.
TEST_F(VideoSource, YuvPlanesOfAnOddHeightLeaveTheLastLumaRowUnwritten) {
    TRef<TWinVideoSource> source = Open("odd.mkv");
    ASSERT_TRUE(source);
    auto image = MakeImage(64, 47);
    ASSERT_TRUE(source->GetFrame(0, image.get()));
    auto written = [&](uint8_t plane, int32_t y) {
        const uint8_t* row = image->Row(plane, y);
        // One byte that differs from the fill value is enough to count the row as written.
        return std::any_of(row, row + image->RowBytes(plane),
                           [](uint8_t b) { return b != TMemoryYUVImage::kUnwritten; });
    };
    EXPECT_TRUE(written(TYUVImage::kPlaneY, 45));
    EXPECT_FALSE(written(TYUVImage::kPlaneY, 46));
    EXPECT_TRUE(written(TYUVImage::kPlaneU, 22));
    EXPECT_TRUE(written(TYUVImage::kPlaneV, 22));
    EXPECT_EQ(image->Locks, 3);
    EXPECT_EQ(image->Unlocks, 3);
}

// Y and U are locked before V fails, so exactly two locks have to be undone. Leaving early without
// unlocking would keep those planes locked.
TEST_F(VideoSource, AFailedPlaneLockUnlocksTheOthersAndReportsFalse) {
    TRef<TWinVideoSource> source = Open("count.mp4");
    ASSERT_TRUE(source);
    auto image = MakeImage(64, 48);
    image->FailPlane = TYUVImage::kPlaneV;
    EXPECT_FALSE(source->GetFrame(0, image.get()));
    EXPECT_EQ(image->Locks, 2);
    EXPECT_EQ(image->Unlocks, 2);
    EXPECT_EQ(image->Preloads, 0);
}

// Both clips hold the same pictures, so frame 5 of one can be checked against frame 5 of the
// other, the first through GetFrame and the second through GetFrame24.
TEST_F(VideoSource, RgbClipsComeAsBlueGreenRedAlphaAndAs24Bit) {
    TRef<TWinVideoSource> bgra = Open("bgra.avi");
    TRef<TWinVideoSource> rgb24 = Open("rgb24.nut");
    ASSERT_TRUE(bgra && rgb24);
    auto image = MakeImage(64, 48, false, true);
    ASSERT_TRUE(bgra->GetFrame(5, image.get()));
    TRef<TSysBitmap> bitmap(CreateSysBitmap(64, 48, PixelFormatB8G8R8));
    ASSERT_TRUE(rgb24->GetFrame24(5, bitmap.get()));
    EXPECT_EQ(rgb24->RgbBuffer, nullptr) << "a 24-bit clip needs no conversion";
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* rgba = image->Row(TYUVImage::kPlaneRGBA, y) + 4 * x;
            const TFColor pixel = bitmap->Line24(y)[x];
            // The RGBA plane stores blue first, so its bytes are compared with B, G and R in that
            // order. The fourth byte is not compared.
            ASSERT_EQ((std::array<int, 3>{rgba[0], rgba[1], rgba[2]}), (std::array<int, 3>{pixel.B, pixel.G, pixel.R}))
                << x << "," << y;
        }
    TRef<TSysBitmap> converted(CreateSysBitmap(64, 48, PixelFormatB8G8R8));
    ASSERT_TRUE(bgra->GetFrame24(6, converted.get()));
    // A 32-bit clip can't be copied straight into a 24-bit bitmap, so the buffer for the
    // conversion exists once such a frame has been asked for.
    EXPECT_NE(bgra->RgbBuffer, nullptr);
}

} // namespace
