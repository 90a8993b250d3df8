/*
 * Checks the rules TFFMpegDll applies on top of a decoding library: repairing what an opened file
 * reports, turning time stamps into frame numbers, and choosing between reading on and seeking. A
 * table of plain functions is registered as the module fakeffmpeg.dll, and the binding is built on
 * that name. Those functions and the tests meet in one global record: a test prepares it, calls
 * the binding, then looks at the logged seeks, reads and steps. The fixture resets the record
 * before each test and unregisters the module afterwards.
 */
#include "media/FFMpegDll.h"
#include "base/zpExceptions.h"
#include "tests/media/MediaTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace media_test;
using namespace win::ff;

namespace {

// A decoding library that answers from a record the test prepares; video time stamps count frames.
struct TFakeLibrary {
    // Each successful open returns the address of this one object, so whatever the binding writes
    // into an opened file is still here at the next open.
    TMediaFile File;
    std::string FormatName = "avi";
    bool OpenFails = false;
    int Closed = 0;
    int64_t NextTimeStamp = 0;
    // A video seek lands on the nearest multiple of this at or below its target: 100 / 8 * 8 gives
    // 96.
    int KeyFrameEvery = 8;
    int Reads = 0;
    struct TSeek {
        int32_t Stream;
        int64_t TimeStamp;
        int32_t Flags;
    };
    std::vector<TSeek> Seeks;
    // Returned by each seek. The position moves even when this is negative, so a row can report
    // failure without changing where the fake lands.
    int32_t SeekResult = 0;
    int64_t AudioPts = 0;
    int64_t AudioOvershoot = 0; // added to the landing of a default-stream seek
    std::vector<int32_t> PtsAsked;
    std::vector<int32_t> Steps;
};
TFakeLibrary gFake;

TMediaFile* FakeOpen(const char*, void*, const win::TStreamCallbacks*) {
    return gFake.OpenFails ? nullptr : &gFake.File;
}
void FakeClose(TMediaFile*) {
    ++gFake.Closed;
}
TFrameBuffer* FakeAllocBuffer(TMediaFile*, int32_t) {
    static TFrameBuffer buffer;
    return &buffer;
}
void FakeFreeBuffer(TFrameBuffer*) {}
void FakeConvert(TMediaFile*, TFrameBuffer*, TFrameBuffer*, int32_t, int32_t) {}
// Answers the current stamp and then advances it, so NextTimeStamp - 1 is the frame read last.
// FakeCurrentPts relies on that.
int64_t FakeNextVideo(TMediaFile*, TFrameBuffer*, int32_t) {
    ++gFake.Reads;
    return gFake.NextTimeStamp++;
}
// Logs the request, then moves either the video or the audio position. With no overshoot, 5000000
// on stream -1 and 5000 on the audio stream both put AudioPts at 5000.
int32_t FakeSeek(TMediaFile*, int32_t stream, int64_t timeStamp, int32_t flags) {
    gFake.Seeks.push_back({stream, timeStamp, flags});
    if (stream == gFake.File.VideoStream)
        gFake.NextTimeStamp = timeStamp / gFake.KeyFrameEvery * gFake.KeyFrameEvery;
    else if (stream == -1) // microseconds; the audio time base is 1/1000
        gFake.AudioPts = timeStamp / 1000 + gFake.AudioOvershoot;
    else
        gFake.AudioPts = timeStamp;
    return gFake.SeekResult;
}
// Answers the full length without the terminating zero, even for a null buffer, so a caller can
// ask for the size first and then allocate one more byte.
int32_t FakeFormatName(TMediaFile*, char* buffer, int32_t size, int32_t) {
    if (buffer)
        std::snprintf(buffer, size_t(size), "%s", gFake.FormatName.c_str());
    return int32_t(gFake.FormatName.size());
}
void FakeFlush(TMediaFile*) {}
void FakeFrameInfo(TFrameBuffer*) {}
void FakeAudioInfo(TMediaFile*, int32_t, TAudioInfo* info) {
    *info = {22050, 1, 16};
}
int32_t FakeOpenAudio(TMediaFile*, int32_t) {
    return 1;
}
void FakeCloseAudio(TMediaFile*) {}
int32_t FakeNextAudio(TMediaFile*, uint8_t*, int32_t* count) {
    *count = 0;
    return 0;
}
// Moves the audio on by 20 whatever step is asked for; the step itself is just logged.
void FakeAfterSeek(TMediaFile*, int32_t step) {
    gFake.Steps.push_back(step);
    gFake.AudioPts += 20;
}
int64_t FakeCurrentPts(TMediaFile*, int32_t stream) {
    gFake.PtsAsked.push_back(stream);
    return stream == gFake.File.AudioStream ? gFake.AudioPts : gFake.NextTimeStamp - 1;
}
// Fills the entries whose behaviour these tests don't need. They must still have an address,
// because the binding's constructor throws on an incomplete table.
intptr_t FakeUnused() {
    return 0;
}

// F is deduced as a function pointer, so one helper takes each signature in the table. The cast
// drops the type: a fake whose parameters stop matching the binding's type for that entry would
// still compile.
template <class F> void* Address(F function) {
    return reinterpret_cast<void*>(function);
}

const TProcEntry kFakeEntries[] = {
    {"OpenMediaFile", Address(FakeOpen)},
    {"OpenMediaFile2", Address(FakeUnused)},
    {"CloseMediaFile", Address(FakeClose)},
    {"AllocBuffer", Address(FakeAllocBuffer)},
    {"AllocBufferWithData", Address(FakeAllocBuffer)},
    {"FreeBuffer", Address(FakeFreeBuffer)},
    {"ConvertFrame", Address(FakeConvert)},
    {"GetNextVideoFrame", Address(FakeNextVideo)},
    {"SeekFile", Address(FakeSeek)},
    {"GetFormatName", Address(FakeFormatName)},
    {"Flush", Address(FakeFlush)},
    {"FlushVideo", Address(FakeFlush)},
    {"GetFrameInfo", Address(FakeFrameInfo)},
    {"GetDtsPts", Address(FakeUnused)},
    {"GetDtsPts2", Address(FakeUnused)},
    {"GetAudioInfo", Address(FakeAudioInfo)},
    {"OpenAudioStream", Address(FakeOpenAudio)},
    {"CloseAudioStream", Address(FakeCloseAudio)},
    {"GetNextAudioFrame", Address(FakeNextAudio)},
    {"AfterAudioSeek", Address(FakeAfterSeek)},
    {"GetCurrentPts", Address(FakeCurrentPts)},
    {"CreateVideoFile", Address(FakeUnused)},
    {"CreateAudioFile", Address(FakeUnused)},
    {"CreateVideoAudioFile", Address(FakeUnused)},
};

class FFMpegBinding : public testing::Test {
protected:
    // AudioSeekMethodFollowsTheContainer also calls this by hand for each row, so it has to set
    // everything a row depends on.
    void SetUp() override {
        gFake = TFakeLibrary();
        TMediaFile& file = gFake.File;
        file.VideoStream = 0;
        file.AudioStream = 1;
        file.AudioStreamCount = 1;
        file.Width = 720;
        file.Height = 576;
        file.FrameRate = {30, 1};
        file.RealFrameRate = {30, 1};
        file.VideoTimeBase = {1, 30};
        file.AudioTimeBase = {1, 1000};
        // Ten seconds in microseconds, the unit the start time uses too.
        file.Duration = 10000000;
        RegisterBuiltinModule(u"fakeffmpeg.dll", kFakeEntries);
    }
    void TearDown() override { UnregisterModule(u"fakeffmpeg.dll"); }

    // FakeOpen ignores the stream, so a single byte of content will do.
    TMediaFile* Open(TFFMpegDll& binding) {
        auto stream = MemoryStream("x");
        return binding.OpenFile(u"qwe.avi", stream.get());
    }
};

// The two terms are compared one by one, so 50/2 is not the same answer as 25/1 although both mean
// 25 frames a second. It comes from the real rate 50/1 with two ticks per frame, which go into the
// denominator.
TEST_F(FFMpegBinding, FrameRatesAreRepairedOnlyWhenTheyCanBeTrusted) {
    struct TCase {
        const char* Name;
        const char* Format;
        int32_t Codec;
        TRational Rate, Real;
        int32_t Ticks;
        TRational Expected;
    };
    TCase cases[] = {
        {"29.97 as 2997/100 stays", "mov,mp4,m4a,3gp,3g2,mj2", kCodecH264, {2997, 100}, {2997, 100}, 0, {2997, 100}},
        {"the real NTSC rate wins", "mov,mp4,m4a,3gp,3g2,mj2", kCodecH264, {25, 1}, {30000, 1001}, 0, {30000, 1001}},
        {"the real film rate over ticks", "mpeg", kCodecMpeg2, {25, 1}, {48000, 1001}, 2, {24000, 1001}},
        {"program streams take the real rate", "mpeg", kCodecMpeg2, {25, 1}, {50, 1}, 2, {50, 2}},
        {"but not above 130", "mpegts", kCodecMpeg2, {25, 1}, {200, 1}, 0, {25, 1}},
        {"other containers keep theirs", "avi", kCodecMpeg2, {25, 1}, {50, 1}, 0, {25, 1}},
        {"MS-MPEG4 rates are not trusted", "asf", kCodecMsMpeg4V3, {25, 1}, {30000, 1001}, 0, {25, 1}},
        {"nor rates above 100", "mov,mp4,m4a,3gp,3g2,mj2", kCodecH264, {1000, 1}, {30000, 1001}, 0, {1000, 1}},
        {"nor MPEG-4 in AVI", "avi", kCodecMpeg4, {25, 1}, {30000, 1001}, 0, {25, 1}},
        {"nor fast H.264 in transport streams", "mpegts", kCodecH264, {25, 1}, {60000, 1001}, 0, {25, 1}},
    };
    TFFMpegDll binding(u"fakeffmpeg.dll");
    for (const TCase& row : cases) {
        gFake.FormatName = row.Format;
        gFake.File.VideoCodec = row.Codec;
        // The binding repairs the rate in the shared file object itself, so each row has to set
        // both rates again before it opens the file.
        gFake.File.FrameRate = row.Rate;
        gFake.File.RealFrameRate = row.Real;
        gFake.File.TicksPerFrame = row.Ticks;
        TMediaFile* file = Open(binding);
        ASSERT_EQ(file, &gFake.File) << row.Name;
        EXPECT_EQ(file->FrameRate.Num, row.Expected.Num) << row.Name;
        EXPECT_EQ(file->FrameRate.Den, row.Expected.Den) << row.Name;
        binding.CloseFile(file);
    }
}

TEST_F(FFMpegBinding, OpeningFixesHeightFrameCountAndStart) {
    // Video coded in blocks of 16 lines stores a 1080-line picture as 1088 lines, and opening
    // takes the eight surplus lines off.
    gFake.File.Height = 1088;
    gFake.File.FrameRate = {30000, 1001};
    gFake.File.StartTime = kNoTimeStamp;
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Height, 1080);
    // 10 s * 30000 / 1001 is 299.7 frames, which is rounded to 300.
    EXPECT_EQ(file->FrameCount, 300);
    EXPECT_EQ(file->StartTime, 0);
    EXPECT_EQ(file->VideoData->ContainerKind, ckAvi);
    EXPECT_EQ(binding.GetFormatName(file), u"avi");
    binding.CloseFile(file);
    // The file object belongs to the global record, not to the binding, so it can still be
    // examined after closing.
    EXPECT_EQ(file->VideoData, nullptr);
}

// A library may open a file that has neither video nor audio. The binding then has to give it back
// through CloseMediaFile before answering null, or the library's file would leak.
TEST_F(FFMpegBinding, AFileWithoutStreamsIsClosedAgain) {
    gFake.File.VideoStream = -1;
    gFake.File.AudioStreamCount = 0;
    TFFMpegDll binding(u"fakeffmpeg.dll");
    EXPECT_EQ(Open(binding), nullptr);
    EXPECT_EQ(gFake.Closed, 1);
    gFake.OpenFails = true;
    EXPECT_EQ(Open(binding), nullptr);
}

// The display aspect is width * sample / height: 720 * 64 / (576 * 45) is exactly 16/9. Some rows
// miss the exact ratio and are still recognised, such as 720x480 at 10/11, which gives 15/11.
// 1440x1080 without a sample aspect counts as 16:9, though its bare ratio is 4:3.
TEST_F(FFMpegBinding, AspectKindFromTheDisplayAspectOrTheSampleAspect) {
    struct TCase {
        int32_t Width, Height;
        TRational Sample;
        TAspectKind Expected;
    };
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    for (TCase row :
         {TCase{720, 576, {64, 45}, ak16x9}, TCase{720, 576, {16, 15}, ak4x3}, TCase{1440, 1080, {0, 1}, ak16x9},
          TCase{720, 576, {1, 1}, akNoAspect}, TCase{720, 480, {10, 11}, ak4x3}, TCase{720, 576, {118, 81}, ak16x9},
          TCase{720, 576, {0, 1}, akNoAspect}}) {
        // The aspect is worked out from the fields at each call, so one open file can serve all
        // the rows.
        file->Width = row.Width;
        file->Height = row.Height;
        file->SampleAspect = row.Sample;
        EXPECT_EQ(binding.GetAspectKind(file), row.Expected)
            << row.Width << "x" << row.Height << " " << row.Sample.Num << "/" << row.Sample.Den;
    }
    binding.CloseFile(file);
}

TEST(ReduceRational, KeepsBothTermsWithinTheLimit) {
    int64_t num = 0, den = 0;
    // The common divisor is 2880, so the terms become 16 and 9 exactly and the limit plays no
    // part. The next case can't be reduced that far and gets the close fraction 355/113, with both
    // terms under 1000.
    ReduceRational(46080, 25920, 1048576, num, den);
    EXPECT_EQ(num, 16);
    EXPECT_EQ(den, 9);
    ReduceRational(3141592653, 1000000000, 1000, num, den);
    EXPECT_EQ(num, 355);
    EXPECT_EQ(den, 113);
    ReduceRational(-6, 4, 100, num, den);
    EXPECT_EQ(num, -3);
    EXPECT_EQ(den, 2);
}

// Stamps start at 0, so reaching frame 10 takes the reads of frames 0 to 10, eleven in all.
TEST_F(FFMpegBinding, AFreshFileReachesAFrameAheadOfTheStart) {
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    TFrameBuffer buffer;
    EXPECT_EQ(binding.GoToFrame(file, 10, &buffer), 10);
    EXPECT_EQ(gFake.Reads, 11);
    EXPECT_TRUE(gFake.Seeks.empty());
}

TEST_F(FFMpegBinding, NearbyFramesAreReadAndFarOnesSought) {
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    TFrameBuffer buffer;
    EXPECT_EQ(binding.GoToFrame(file, 0, &buffer), 0);
    EXPECT_EQ(binding.GoToFrame(file, 9, &buffer), 9);
    for (int32_t frame : {10, 11, 12}) {
        int reads = gFake.Reads;
        EXPECT_EQ(binding.GoToFrame(file, frame, &buffer), frame);
        EXPECT_EQ(gFake.Reads, reads + 1) << frame;
    }
    EXPECT_TRUE(gFake.Seeks.empty());
    int reads = gFake.Reads;
    // Frame 12 was the last one read. Going on from there would take 88 reads, while the seek
    // lands on 96 and needs five, for frames 96 to 100.
    EXPECT_EQ(binding.GoToFrame(file, 100, &buffer), 100);
    ASSERT_EQ(gFake.Seeks.size(), 1u);
    EXPECT_EQ(gFake.Seeks[0].Stream, 0);
    EXPECT_EQ(gFake.Seeks[0].TimeStamp, 100);
    EXPECT_EQ(gFake.Seeks[0].Flags, kSeekVideoBackward);
    EXPECT_EQ(gFake.Reads, reads + 5) << "from the key frame at 96";
    binding.CloseFile(file);
}

TEST_F(FFMpegBinding, FrameNumbersComeFromTimeStampsAfterTheStart) {
    gFake.File.StartTime = 1000000;
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    // Stamp 45 at 1/30 s is 1.5 s. Taking off the start of 1 s leaves 0.5 s, which is frame 15 at
    // 30 frames a second.
    EXPECT_EQ(binding.FrameNumber(file, 45), 15);
    EXPECT_EQ(binding.FrameNumber(file, kNoTimeStamp), -1);
    // A zero denominator gives no usable time base, so the answer is -1, as for a missing time
    // stamp, and not a division by zero.
    file->VideoTimeBase.Den = 0;
    EXPECT_EQ(binding.FrameNumber(file, 45), -1);
    binding.CloseFile(file);
}

TEST_F(FFMpegBinding, AudioSeekMethodFollowsTheContainer) {
    struct TCase {
        const char* Format;
        int32_t ProbeResult;
        uint8_t Method;
    };
    for (TCase row : {TCase{"avi", 0, 1}, TCase{"avi", -1, 2}, TCase{"matroska,webm", 0, 2}, TCase{"asf", 0, 3}}) {
        SetUp();
        gFake.FormatName = row.Format;
        gFake.SeekResult = row.ProbeResult;
        TFFMpegDll binding(u"fakeffmpeg.dll");
        TMediaFile* file = Open(binding);
        ASSERT_GT(binding.OpenAudio(file, 0), 0);
        // Opening may seek as well, so the log is emptied to leave just the requests SeekAudio
        // makes.
        gFake.Seeks.clear();
        binding.SeekAudio(file, 2000);
        EXPECT_EQ(file->VideoData->AudioSeekMethod, row.Method) << row.Format;
        ASSERT_FALSE(gFake.Seeks.empty());
        // Method 2 addresses stream -1, which counts microseconds. The others address the audio
        // stream, whose time base of 1/1000 makes 2000 ms the stamp 2000.
        if (row.Method == 2) {
            EXPECT_EQ(gFake.Seeks.back().Stream, -1);
            EXPECT_EQ(gFake.Seeks.back().Flags, kSeekDefault);
        } else {
            EXPECT_EQ(gFake.Seeks.back().Stream, 1);
            EXPECT_EQ(gFake.Seeks.back().TimeStamp, 2000);
            EXPECT_EQ(gFake.Seeks.back().Flags, kSeekAudio);
        }
        ASSERT_NE(file->SampleBuffer, nullptr);
        binding.CloseAudio(file);
        EXPECT_EQ(file->SampleBuffer, nullptr);
        binding.CloseFile(file);
    }
}

TEST_F(FFMpegBinding, SteppingSeekComparesAudioTimeStampsWithAudioTimeStamps) {
    gFake.FormatName = "matroska,webm";
    gFake.AudioOvershoot = 150;
    TFFMpegDll binding(u"fakeffmpeg.dll");
    TMediaFile* file = Open(binding);
    ASSERT_GT(binding.OpenAudio(file, 0), 0);
    gFake.Seeks.clear();
    gFake.PtsAsked.clear();
    gFake.Steps.clear();
    binding.SeekAudio(file, 5000);
    // Each try lands 150 ms late until 0.99^n of the time makes up for it, then steps of 20 ms.
    ASSERT_GE(gFake.Seeks.size(), 2u);
    EXPECT_LE(gFake.Seeks.back().TimeStamp / 1000 + 150, 5000);
    // The video position counts frames and the audio position milliseconds, so comparing one with
    // the other would stop the stepping at the wrong place.
    for (int32_t stream : gFake.PtsAsked)
        EXPECT_EQ(stream, 1);
    EXPECT_FALSE(gFake.Steps.empty());
    // 0.99^4 of 5000 is about 4802, which lands at 4952; three steps of 20 then reach 5012. The
    // upper bound allows less than one step beyond the target.
    EXPECT_GE(gFake.AudioPts, 4999);
    EXPECT_LT(gFake.AudioPts, 5020);
    binding.CloseAudio(file);
    binding.CloseFile(file);
}

TEST_F(FFMpegBinding, AMissingLibraryOrEntryRaises) {
    EXPECT_THROW(TFFMpegDll(u"nothere.dll"), Exception);
    static const TProcEntry kOne[] = {{"OpenMediaFile", Address(FakeOpen)}};
    // The fixture's TearDown doesn't know this module, so the test has to unregister it itself.
    RegisterBuiltinModule(u"partial.dll", kOne);
    EXPECT_THROW(TFFMpegDll(u"partial.dll"), Exception);
    UnregisterModule(u"partial.dll");
}

TEST_F(FFMpegBinding, TheProgramHoldsOneBindingWhenItCanBeMade) {
    // The binding is shared by the whole process, and one left by an earlier test would make the
    // first load below succeed.
    UnloadFFMpegDll();
    EXPECT_FALSE(LoadFFMpegDll(u"nothere.dll"));
    EXPECT_EQ(ProgramFFMpegDll(), nullptr);
    EXPECT_TRUE(LoadFFMpegDll(u"fakeffmpeg.dll"));
    TFFMpegDll* held = ProgramFFMpegDll();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(GetFFMpegDll(), held);
    ReleaseFFMpegDll();
    // This name failed above while nothing was held. It succeeds now because an existing binding
    // is kept and the new name isn't needed, which also shows that ReleaseFFMpegDll did not drop
    // the binding.
    EXPECT_TRUE(LoadFFMpegDll(u"nothere.dll")) << "the binding is kept";
    UnloadFFMpegDll();
    EXPECT_EQ(ProgramFFMpegDll(), nullptr);
}

} // namespace
