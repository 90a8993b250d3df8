/*
 * Checks an extractor that decodes video frames into a small pool of images on a job's thread. A
 * request names a time, the job decodes the frame due then into a pooled image, and a taker
 * borrows the nearest image and gives it back. The fixture supplies a numbered source and two
 * images, so that it is plain which entry a decode had to reuse. Requests made through Fill wait
 * for their result; the one TakeFrame makes for the next frame does not, so its outcome may be
 * seen either pending or done.
 */
#include "imaging/VrxVideoExtractor.h"
#include "base/SysLock.h"
#include "tests/common/VideoTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace media_test;

namespace {

// Milliseconds inside frame n at 25 fps.
double At(int32_t frame) {
    return frame * 40.0;
}

class VideoExtractor : public testing::Test {
protected:
    void SetUp() override { Start(200); }
    void TearDown() override { Stop(); }

    void Start(int32_t frameCount, int images = 2) {
        FSource = MakeRef<TNumberSource>(frameCount);
        FExtractor = MakeRef<TVrxVideoExtractor>(FSource.get(), false);
        for (int i = 0; i < images; ++i) {
            TRef<TMemoryYUVImage> image = MakeImage(4, 2);
            // The raw pointer is noted before Detach hands the reference to the pool; it is valid
            // only while the pool, or a test with its own reference, keeps the image.
            FImages.push_back(image.get());
            FExtractor->AddBuffer(image.Detach());
        }
    }
    void Stop() {
        // A test may already have reset the extractor before TearDown comes here, hence the check.
        if (FExtractor)
            FExtractor->Shutdown();
        FExtractor.Reset();
        FImages.clear();
    }

    std::vector<int32_t> HeldFrames() {
        std::vector<int32_t> held;
        for (const TExtractedFrame& entry : FExtractor->Pool())
            held.push_back(entry.HeldFrame);
        // The pool's order depends on which entry was reused, so it is sorted to make comparisons
        // independent of that.
        std::sort(held.begin(), held.end());
        return held;
    }
    void Fill(std::initializer_list<int32_t> frames) {
        for (int32_t frame : frames)
            ASSERT_TRUE(FExtractor->RequestFrame(true, At(frame))) << frame;
    }

    TRef<TNumberSource> FSource;
    TRef<TVrxVideoExtractor> FExtractor;
    std::vector<TMemoryYUVImage*> FImages; // owned by the pool
};

TEST_F(VideoExtractor, FrameAtTimeRoundsHalfToEvenWithinTheClip) {
    const struct {
        double Time;
        int32_t Frame;
    } cases[] = {{-500, 0}, {0, 0}, {19.9, 0}, {20, 0}, {60, 2}, {440, 11}, {7980, 199}, {1e9, 199}};
    for (const auto& row : cases)
        EXPECT_EQ(FExtractor->FrameAtTime(row.Time), row.Frame) << row.Time;
    double start, end;
    FExtractor->GetFrameTimes(11, start, end);
    // Frame 11 is centred on 440 ms and reaches 20 ms to either side.
    EXPECT_DOUBLE_EQ(start, 420);
    EXPECT_DOUBLE_EQ(end, 460);
}

TEST_F(VideoExtractor, AWaitedRequestDecodesThatFrameOnce) {
    Fill({10, 12});
    EXPECT_EQ(HeldFrames(), (std::vector<int32_t>{10, 12}));
    Fill({12});
    EXPECT_EQ(FSource->Decoded(), (std::vector<int32_t>{10, 12})) << "a pooled frame is never decoded again";
}

TEST_F(VideoExtractor, ADecodeReusesTheFarthestEntryAndOfTwoTheOneAbove) {
    Fill({10, 12, 11});
    // Frames 10 and 12 are equally far from 11; the upper one gives way.
    EXPECT_EQ(HeldFrames(), (std::vector<int32_t>{10, 11}));
}

TEST_F(VideoExtractor, TakeChoosesTheNearestAndOfTwoTheOneAtOrBelow) {
    Fill({10, 12});
    TExtractedFrame record;
    // False reports that the picture is not the wanted one, yet the record is filled and must be
    // returned all the same.
    EXPECT_FALSE(FExtractor->TakeFrame(record, 0, At(11))) << "frame 10 is not the one due";
    EXPECT_EQ(record.HeldFrame, 10);
    EXPECT_EQ(record.WantedFrame, 11);
    EXPECT_EQ(static_cast<TMemoryYUVImage*>(record.Image)->Planes[TYUVImage::kPlaneY][0], 10);
    EXPECT_EQ(FExtractor->Requested(), TExtractedFrame::kNone) << "the next frame, 12, is pooled";
    FExtractor->ReturnFrame(record);
    EXPECT_EQ(record.Image, nullptr);
    EXPECT_EQ(record.HeldFrame, TExtractedFrame::kNone);
    EXPECT_TRUE(FExtractor->TakeFrame(record, 0, At(12)));
    EXPECT_EQ(record.HeldFrame, 12);
    FExtractor->ReturnFrame(record);
}

TEST_F(VideoExtractor, TakeAsksForTheFrameOfTheNextDrawnFrame) {
    Fill({20});
    const struct {
        double Rate;
        int32_t Next;
    } cases[] = {{0, 21}, {60, 21}, {10, 22}};
    for (const auto& row : cases) {
        TExtractedFrame record;
        EXPECT_TRUE(FExtractor->TakeFrame(record, row.Rate, At(20)));
        // Read while the record is still out, before ReturnFrame can change the pool.
        const int32_t requested = FExtractor->Requested();
        FExtractor->ReturnFrame(record);
        // The job may have decoded it already.
        const std::vector<int32_t> held = HeldFrames();
        EXPECT_TRUE(requested == row.Next || std::count(held.begin(), held.end(), row.Next)) << row.Rate;
        // Brings frame 20 back if a decode has replaced it, since the next round expects to take
        // exactly that one.
        Fill({20});
    }
}

TEST_F(VideoExtractor, AStaleImageIsMarkedLostAndReusedFirst) {
    Fill({10, 12});
    const auto pool = FExtractor->Pool();
    TYUVImage* holding10 = pool[0].HeldFrame == 10 ? pool[0].Image : pool[1].Image;
    // Without the flag the tie between 10 and 12 would cost 12, so losing 10 proves that the stale
    // entry goes first.
    holding10->Stale = true;
    Fill({11});
    EXPECT_EQ(HeldFrames(), (std::vector<int32_t>{11, 12}));
    EXPECT_FALSE(holding10->Stale) << "a successful decode clears the stale flag";
}

TEST_F(VideoExtractor, AWaitedRequestOnAnEmptyPoolReturnsAtItsBound) {
    Stop();
    Start(200, 0);
    FExtractor->RequestWait = 50;
    const uint32_t start = SysMilliseconds();
    EXPECT_FALSE(FExtractor->RequestFrame(true, At(5)));
    // The unsigned difference stays right even if the millisecond counter wraps in between.
    EXPECT_GE(SysMilliseconds() - start, 50u);
    TExtractedFrame record;
    EXPECT_FALSE(FExtractor->TakeFrame(record, 60, At(5)));
    EXPECT_EQ(record.Image, nullptr);
}

TEST_F(VideoExtractor, AClipWithoutFramesAsksForNothing) {
    Stop();
    Start(0);
    EXPECT_EQ(FExtractor->FrameAtTime(1000), -1);
    // With no frame to decode the request counts as met at once, unlike the one on an empty pool.
    EXPECT_TRUE(FExtractor->RequestFrame(true, 1000));
    EXPECT_EQ(FExtractor->Requested(), TExtractedFrame::kNone);
}

TEST_F(VideoExtractor, ShutdownReleasesThePoolAndTakesNothingAfterwards) {
    Fill({3});
    TMemoryYUVImage* kept = FImages[0];
    // This extra reference keeps the image readable after the pool is gone; a count of 1 at the
    // end means that the extractor gave up its own.
    kept->AddRef();
    TExtractedFrame record;
    FExtractor->TakeFrame(record, 0, At(3));
    FExtractor->Shutdown();
    TExtractedFrame after;
    EXPECT_FALSE(FExtractor->TakeFrame(after, 0, At(3)));
    EXPECT_EQ(after.Image, nullptr);
    FExtractor->ReturnFrame(record); // a frame a taker still held comes back and goes with the extractor
    FExtractor.Reset();
    // The job's thread may hold the last reference a moment longer; the extractor goes with it.
    ASSERT_EQ(WaitActiveThreads(TVrxVideoExtractor::kStopWait), 0);
    EXPECT_EQ(kept->RefCount(), 1);
    Free(kept);
}

} // namespace
