/*
 * Checks how objects showing the same video share one extractor wrapper, from getting it out of
 * the list to giving it back. A replaced global FrameSourceFactory plays numbered frames instead
 * of decoding real video, so a test can tell exactly which frame it was handed. A wrapper is
 * fetched by sharing name, given a file directly or through its clip, given buffers, and then
 * asked for frames that are taken and released. Every GetExtractor needs its own Release, and
 * every successful TakeFrame its own ReleaseFrame.
 */
#include "show/zvVrxExtractorWrapper.h"
#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/common/DebugCapture.h"
#include "tests/common/LogToDebugOutput.h"
#include "tests/common/TempDir.h"
#include "tests/common/VideoTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <thread>

using namespace media_test;

namespace {

// Files named "*.num" of any contents play as 200 numbered frames of 4x2 at 25 fps (8 s).
TFrameSourceFactory gSavedFactory = nullptr;
TFrameSourceNameTest gSavedNameTest = nullptr;

TFrameSource* NumberSourceFactory(TStream* stream, bool ownsStream, const WideString& fileName) {
    // The length test keeps the subtraction from wrapping below zero for short names and also
    // refuses a bare ".num". For "clip.num" the last four of eight characters are compared.
    const bool number = fileName.size() > 4 && fileName.substr(fileName.size() - 4) == u".num";
    // With ownsStream set, the stream is this function's to free whether or not a source results.
    // The frames are made from numbers, so nothing is read from it.
    if (ownsStream)
        Free(stream);
    if (!stream || !number)
        return nullptr;
    TNumberSource* source = New<TNumberSource>(200);
    source->Params.CodecName = u"numbers";
    return source;
}

// Supplies the list with disk access and a project held in memory. The member initialisers run
// before the constructor body, so FProject exists when the text is loaded into it.
class TTestHost : public TExtractorHost {
public:
    explicit TTestHost(const std::string& project) { FProject->LoadFromText(TByteString(project)); }
    TFileAccessor* FileAccessor() override { return FAccessor.get(); }
    TIniSection* ProjectSection(std::u16string_view name) override { return FProject->FindSection(name); }
    TIniFile* Project() { return FProject.get(); }

private:
    TRef<TFileAccessor> FAccessor = CreateDiskFileAccessor();
    TRef<TIniFile> FProject = MakeRef<TIniFile>();
};

// The time in milliseconds at which a frame starts: at 25 fps a frame lasts 40 ms, so At(7) is
// 280.
double At(int32_t frame) {
    return frame * 40.0;
}

class ExtractorWrapper : public testing::Test {
protected:
    void SetUp() override {
        // Both hooks are global, so they are saved here and put back in TearDown; otherwise later
        // tests in the same program would play numbers too.
        gSavedFactory = FrameSourceFactory;
        gSavedNameTest = FrameSourceNameTest;
        FrameSourceFactory = NumberSourceFactory;
        FrameSourceNameTest = nullptr;
        // The files are real because the host opens them from disk. Each temporary stream closes
        // at the end of its statement, so the contents are written out before a test opens the
        // file.
        std::ofstream(FFolder.path("clip.num")) << "frames";
        std::ofstream(FFolder.path("other.num")) << "frames";
        std::ofstream(FFolder.path("clip.txt")) << "not a video";
    }
    void TearDown() override {
        FrameSourceFactory = gSavedFactory;
        FrameSourceNameTest = gSavedNameTest;
    }

    // clipKeys is placed directly before "end", so it must be empty or finish with a line break.
    // The {C1} in the block is what ties it to wrappers whose key is {C1}.
    std::string Project(const std::string& clipKeys) {
        return "[Times]\nopt_synchpos3=6000\n[Tracks]\nobject c:VideoClip\nClipGUID={C1}\nFileName=" +
               FFolder.path("clip.num") + "\n" + clipKeys + "end\n";
    }

    // Matches the callback that AddBuffers expects. Detach gives up the local reference, so the
    // image outlives this function and belongs to the caller.
    static TYUVImage* MakeTestImage(int32_t width, int32_t height, bool) { return MakeImage(width, height).Detach(); }

    TempDir FFolder;
};

TEST_F(ExtractorWrapper, OneWrapperPerSharingNameLeavesTheListAtItsLastRelease) {
    TTestHost host(Project(""));
    // The list is given a pointer to the host, so the host is declared first and destroyed last.
    // The other tests keep the same order.
    TExtractorList list(&host);
    TExtractorWrapper* first = list.GetExtractor(u"0:{C1}");
    TExtractorWrapper* second = list.GetExtractor(u"0:{C1}");
    // The part before the colon separates passes: the same clip in pass 1 gets a wrapper of its
    // own, although the key after the colon is equal.
    TExtractorWrapper* laterPass = list.GetExtractor(u"1:{C1}");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, laterPass);
    EXPECT_EQ(first->Key(), u"{C1}");
    // Count tells the number of wrappers, not of holders: three requests so far, two wrappers.
    // That is why the first Release below leaves it at 2.
    EXPECT_EQ(list.Count(), 2);
    list.Release(second);
    EXPECT_EQ(list.Count(), 2);
    list.Release(first);
    EXPECT_EQ(list.Count(), 1);
    list.Release(laterPass);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ExtractorWrapper, BindingAndReleasingOnTwoThreadsNeverReachesAWrapperOnItsWayOut) {
    TTestHost host(Project(""));
    TExtractorList list(&host);
    auto bindAndRelease = [&] {
        for (int i = 0; i < 2000; ++i) {
            TExtractorWrapper* wrapper = list.GetExtractor(u"0:{C1}");
            // Using the wrapper between getting and releasing it is the point of the test. If the
            // other thread's last Release could still destroy a wrapper just handed out, this call
            // would touch freed memory.
            wrapper->FindOrAddClip();
            list.Release(wrapper);
        }
    };
    std::thread loader(bindAndRelease);
    bindAndRelease();
    loader.join();
    // Both threads pair each GetExtractor with a Release, so a count other than 0 means a hold was
    // lost or counted twice.
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ExtractorWrapper, OpenStatesOfFoundUnplayableAndMissingFilesAndTheirLogLines) {
    TTestHost host(Project(""));
    TExtractorList list(&host);
    TExtractorWrapper* wrapper = list.GetExtractor(u"0:{X}");
    const struct {
        std::string Name;
        uint8_t State;
        double Duration;
        std::string Log;
    } cases[] = {{"clip.num", TExtractorWrapper::kOpen, 8000, "Video opened: %s (numbers, 4x2, 25 fps, 8000 ms)"},
                 {"clip.txt", TExtractorWrapper::kNoSource, 0, "Video not playable: %s"},
                 {"missing.num", TExtractorWrapper::kNoStream, 0, "Video not found: %s"}};
    // One wrapper goes through all three files, so the second row also shows that the source
    // opened by the first is dropped. The capture and log are made anew per row, which keeps one
    // row's lines out of the next.
    for (const auto& row : cases) {
        DebugCapture capture;
        LogToDebugOutput log;
        // A second object showing the same file asks again: nothing more is logged.
        for (int ask = 0; ask < 2; ++ask)
            wrapper->SetFileName(FFolder.wide(row.Name));
        EXPECT_EQ(wrapper->OpenState(), row.State) << row.Name;
        EXPECT_EQ(wrapper->GetDuration(), row.Duration) << row.Name;
        EXPECT_EQ(wrapper->Source() != nullptr, row.State == TExtractorWrapper::kOpen) << row.Name;
        std::string line = row.Log;
        // Swaps the two characters of "%s" for the full path, since the log names the whole path
        // and the temporary folder differs from run to run.
        line.replace(line.find("%s"), 2, FFolder.path(row.Name));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{line});
    }
    list.Release(wrapper);
}

TEST_F(ExtractorWrapper, AllTakersOfAPassShareOneFrameUntilEachReleasesIt) {
    TTestHost host(Project(""));
    TExtractorList list(&host);
    TExtractorWrapper* wrapper = list.GetExtractor(u"0:{X}");
    wrapper->SetFileName(FFolder.wide("clip.num"));
    EXPECT_TRUE(wrapper->AddBuffers(MakeTestImage));
    EXPECT_FALSE(wrapper->AddBuffers(MakeTestImage)) << "the pool holds exactly two buffers";
    // Announces frame 7 ahead of the take. Decoding may still be under way when TakeFrame is
    // called, and the take then waits for it.
    wrapper->Request(false, At(7));
    const TExtractedFrame first = wrapper->TakeFrame(60, At(7));
    // Frame 9 is asked for while the first taker still holds frame 7, so this call gets the same
    // image and adds a second hold.
    const TExtractedFrame second = wrapper->TakeFrame(60, At(9));
    ASSERT_NE(first.Image, nullptr);
    EXPECT_EQ(first.HeldFrame, 7) << "a frame not yet decoded is waited for";
    EXPECT_EQ(first.Image, second.Image);
    EXPECT_EQ(second.HeldFrame, 7) << "the first taker of the pass picks the frame";
    EXPECT_EQ(wrapper->HoldCount(), 2);
    // Both holds have to go before another frame can be picked; with one left, the next take would
    // still share frame 7.
    wrapper->ReleaseFrame();
    wrapper->ReleaseFrame();
    const TExtractedFrame next = wrapper->TakeFrame(60, At(8));
    EXPECT_EQ(next.WantedFrame, 8);
    EXPECT_TRUE(next.HeldFrame == 7 || next.HeldFrame == 8) << "the nearest decoded frame, also while 8 decodes";
    wrapper->ReleaseFrame();
    list.Release(wrapper);
}

TEST_F(ExtractorWrapper, AFrameThatCannotBeDecodedInTimeCostsThePassItsFrame) {
    TTestHost host(Project(""));
    TExtractorList list(&host);
    TExtractorWrapper* wrapper = list.GetExtractor(u"0:{X}");
    wrapper->SetFileName(FFolder.wide("clip.num"));
    // No buffers: the waited request runs into its bound.
    wrapper->Extractor()->RequestWait = 20;
    const TExtractedFrame frame = wrapper->TakeFrame(60, At(3));
    EXPECT_EQ(frame.Image, nullptr);
    // A take that yields no image leaves no hold, so no ReleaseFrame follows it.
    EXPECT_EQ(wrapper->HoldCount(), 0);
    list.Release(wrapper);
}

TEST_F(ExtractorWrapper, AClipReadsItsBlockAndClampsWhatItIsGiven) {
    TTestHost host(Project("Duration=5000\nStartVideoTime=250\nStartVRXTime=100\nFPSMultiplier=2\n"
                           "ClipCaption=Intro\nStartSlideIdx=3\nMute=1\nMasterID=M\n"));
    TExtractorList list(&host);
    TExtractorWrapper* wrapper = list.GetExtractor(u"0:{C1}");
    // The clip is filled from the project block whose ClipGUID equals the wrapper's key, and its
    // FileName is opened on the way, which is why the wrapper is open without a SetFileName here.
    TVideoClip2* clip = wrapper->FindOrAddClip();
    EXPECT_EQ(wrapper->FindOrAddClip(), clip) << "a wrapper serves one clip";
    EXPECT_EQ(wrapper->OpenState(), TExtractorWrapper::kOpen);
    EXPECT_EQ(clip->Duration, 5000);
    EXPECT_EQ(clip->StartVideoTime, 250);
    EXPECT_EQ(clip->StartVRXTime, 100);
    EXPECT_EQ(clip->FPSMultiplier, 2);
    EXPECT_EQ(clip->ClipCaption, u"Intro");
    EXPECT_TRUE(clip->Mute);
    EXPECT_EQ(clip->MasterID, u"M");
    // The start comes from the slide, not from a key of the clip: StartSlideIdx=3 leads to
    // opt_synchpos3, which is 6000.
    EXPECT_EQ(clip->ClipStartTime, 6000);

    const struct {
        double Given, Duration, Start;
    } cases[] = {{3000, 3000, 3000}, {9000, 8000, 0}, {-1, 8000, 0}, {std::nan(""), 8000, 0}};
    // The video lasts 8000 ms. A duration that is too long, negative or not a number becomes the
    // whole length, while a start outside the video goes back to 0 and not to the end: 9000 gives
    // 8000 and 0.
    for (const auto& row : cases) {
        clip->SetDuration(row.Given);
        clip->SetStartVideoTime(row.Given);
        EXPECT_EQ(clip->Duration, row.Duration) << row.Given;
        EXPECT_EQ(clip->StartVideoTime, row.Start) << row.Given;
    }
    const TIniObject* block = host.Project()->FindSection(u"Tracks")->FirstObject();
    // The last row gave NaN, so 8000 here shows that the corrected value is stored in the text,
    // not the one passed in.
    EXPECT_EQ(TIniItem::GetFloat(block->FindItem(u"Duration"), 0), 8000) << "written back to the project text";

    clip->SetFileName(FFolder.wide("other.num"));
    EXPECT_EQ(TIniItem::GetString(block->FindItem(u"FileName")), FFolder.wide("other.num"));
    list.Release(wrapper);
}

} // namespace
