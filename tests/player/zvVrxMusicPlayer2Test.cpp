/*
 * Tests the show's music player together with its loader, covering seeking, looping, slide
 * comments, end times and the show clock. Show texts are built in memory, loaded as projects and
 * given to the player. Most tests run both message loops by hand on a fake device whose time they
 * set, so a request moves from player to loader and back within one Pump. Others use no device,
 * real threads, or a manual sound card with a manual clock. The player gets its device through the
 * global MusicPlayerFactory, so that must be set before a player is made and restored afterwards.
 */
#include "player/zvVrxMusicPlayer2.h"

#include "platform/winClock.h"
#include "platform/winSoundBackend.h"
#include "show/zvVrxFileAccessor2.h"
#include "tests/common/TempDir.h"
#include "tests/player/FakeMusicPlayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// The factory takes no arguments, so the fixture passes its device through this global. It holds
// no reference of its own.
TFakeMusicPlayer* gDevice = nullptr;

TRef<TMusicPlayer> FakeFactory() {
    // Shared rather than adopted, because the fixture goes on owning the same device.
    return TRef<TMusicPlayer>::Share(gDevice);
}

TRef<TMusicPlayer> NoDevice() {
    return {};
}

// Slides ending at the given times; bodies holds the text of some slide
// sections.
std::string ShowText(const std::vector<int>& ends, const std::string& main,
                     const std::map<int, std::string>& bodies = {}) {
    // The ends are running times in milliseconds, not slide lengths: {5000, 30000} writes a slide
    // count of 2, opt_synchpos1=5000 and opt_synchpos2=30000. A non-empty main must end with a
    // line break, since the [Times] header follows it directly.
    std::string text = "[Main]\n" + main + "[Times]\nopt_slidescount=" + std::to_string(ends.size()) + "\n";
    for (size_t i = 0; i < ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(ends[i]) + "\n";
    // Slide sections and the keys of bodies count from 1, and a slide without a body still gets
    // its header.
    for (int i = 1; i <= int(ends.size()); ++i)
        text += "[Slide" + std::to_string(i) + "]\n" + (bodies.contains(i) ? bodies.at(i) : "");
    return text;
}

std::string Music(int duration) {
    // Ends with a line break, so it can close the main part or be joined after option lines.
    return "object Music:Music\n  object i:TMusicItem\n    FileName=song.mp3\n   "
           " Duration=" +
           std::to_string(duration) + "\n  end\nend\n";
}

std::string Comment(int duration) {
    // Meant for a slide's section, where it belongs to that slide, unlike the music list in the
    // main part.
    return "object Music:Music\n  object c:TSoundComment\n    "
           "FileName=talk.mp3\n    Duration=" +
           std::to_string(duration) + "\n  end\nend\n";
}

// Drives the player and its loader pass by pass on the test thread, with the
// device clock in the test's hand.
class MusicPlayerTest : public testing::Test {
protected:
    MusicPlayerTest() : FSavedFactory(MusicPlayerFactory) {
        FDevice = MakeRef<TFakeMusicPlayer>();
        gDevice = FDevice.get();
        MusicPlayerFactory = FakeFactory;
    }
    ~MusicPlayerTest() override {
        // The player goes first, while the device and the factory it was made with are still in
        // place.
        FPlayer.Reset();
        MusicPlayerFactory = FSavedFactory;
        gDevice = nullptr;
    }

    TVrxMusicPlayer& Open(const std::string& text) {
        FProject = MakeRef<TIniFile>();
        FProject->LoadFromText(TByteString(text));
        FShow = MakeRef<TVrxSource>(GlobalFileAccessor(), FProject.get());
        FPlayer = MakeRef<TVrxMusicPlayer>(FShow.get(), false);
        // The player's thread is not started, so this first round does the opening work before a
        // test looks at the result.
        Pump();
        return *FPlayer;
    }

    // One pass of the player after the loader answered everything asked of it so
    // far.
    void Pump() {
        // The first pass sends the loader its requests, the inbox call answers them on this
        // thread, and the second pass takes in the answers.
        FPlayer->Pass();
        FPlayer->Loader->Inbox()->ProcessMessages();
        FPlayer->Pass();
    }
    // SetTime sends and waits for the player's thread; here the test is that thread, so it posts.
    void Seek(double time, double end = -1) {
        // A seek to a real time leaves the player paused, so a test must call Run(true) before
        // time moves again.
        if (time >= 0)
            FPlayer->Running = false;
        // Cleared before posting, so a true value afterwards can only come from this seek.
        FPlayer->Ready = false;
        FPlayer->Inbox()->Post(TVrxMusicPlayer::kPlayerSetTime, New<TTimeData>(time, end));
        Pump();
    }
    void Run(bool run) {
        FPlayer->SetRunning(run);
        Pump();
    }
    void AdvanceTo(double deviceTime) {
        // This is the device's absolute time, not a step: going from 2000 to 2100 moves the show
        // by 100 ms.
        FDevice->Time = deviceTime;
        Pump();
    }
    // The channels opened for a file, in order.
    std::vector<TFakeMusicPlayer::Opened> OpenedFor(const WideString& name) const {
        // The entries are copies, but their Channel pointers lead to the live fake channels, so a
        // result taken earlier still shows later playing states.
        std::vector<TFakeMusicPlayer::Opened> found;
        for (const auto& opened : FDevice->Channels)
            if (opened.FileName == name)
                found.push_back(opened);
        return found;
    }

    TMusicPlayerFactory FSavedFactory;
    TRef<TFakeMusicPlayer> FDevice;
    TRef<TIniFile> FProject;
    TRef<TVrxSource> FShow;
    TRef<TVrxMusicPlayer> FPlayer;
};

TEST_F(MusicPlayerTest, SeekWithoutSyncKeepsTheMusicAndRestartsTheCommentAtItsOffset) {
    TVrxMusicPlayer& player =
        Open(ShowText({5000, 30000}, "opt_fullyplaysound=1\n" + Music(60000), {{1, Comment(8000)}}));
    // The names are read back from the loaded show, so they match what the device is asked to open
    // even if loading changes the written form.
    const WideString music = player.MusicSource->PlayList->Items[0].FileName;
    // SlideInfo counts from 0, so this is the slide written as Slide1.
    const WideString comment = player.MusicSource->SlideInfo(0)->Comment;
    EXPECT_TRUE(player.Ready);
    Run(true);
    AdvanceTo(2000);
    ASSERT_EQ(OpenedFor(music).size(), 1u);
    TFakeChannel* song = OpenedFor(music)[0].Channel;
    EXPECT_TRUE(song->Playing);
    ASSERT_EQ(OpenedFor(comment).size(), 1u);
    EXPECT_TRUE(OpenedFor(comment)[0].Channel->Playing);

    Seek(6000);
    EXPECT_TRUE(song->Playing) << "the music runs on through a seek";
    ASSERT_EQ(OpenedFor(comment).size(), 2u);
    // The comment starts with the show and lasts 8000 ms, past its slide's end at 5000, so at 6000
    // it has 2000 ms left and is reopened at that offset.
    EXPECT_EQ(OpenedFor(comment)[1].Start, 6000);
    EXPECT_FALSE(OpenedFor(comment)[0].Channel->Playing) << "the first comment stopped";
    EXPECT_TRUE(player.Ready);
    Run(true);
    AdvanceTo(2100);
    EXPECT_TRUE(OpenedFor(comment)[1].Channel->Playing);
    // Still one opening for the music, so the seek neither reopened nor moved it.
    EXPECT_EQ(OpenedFor(music).size(), 1u);
}

TEST_F(MusicPlayerTest, SyncSeekIntoTheSecondLoopStartsTheMusicAtTheLoopOffset) {
    TVrxMusicPlayer& player = Open(ShowText({4000, 10000}, "opt_syncmode=1\n" + Music(8000)));
    const WideString music = player.MusicSource->PlayList->Items[0].FileName;
    Seek(13000);
    const auto opened = OpenedFor(music);
    ASSERT_FALSE(opened.empty());
    // The show lasts 10000 ms, so 13000 lies 3000 into its second round. The offset follows the
    // show's loop: repeating the 8000 ms song by itself would give 5000.
    EXPECT_EQ(opened.back().Start, 3000);
    Run(true);
    AdvanceTo(100);
    EXPECT_TRUE(opened.back().Channel->Playing);
}

TEST_F(MusicPlayerTest, CommentJoinsALaterSeekOnlyWhenItMayOutlastItsSlide) {
    for (const bool full : {true, false}) {
        FDevice->Channels.clear();
        TVrxMusicPlayer& player =
            Open(ShowText({5000, 30000}, full ? "opt_fullyplaysound=1\n" : "", {{1, Comment(10000)}}));
        const WideString comment = player.MusicSource->SlideInfo(0)->Comment;
        // Drops what Open itself requested, so the list holds only what the seek caused.
        FDevice->Channels.clear();
        // At 9000 the first slide has been over for 4000 ms, while its 10000 ms comment would
        // still have 1000 ms to go.
        Seek(9000);
        const auto opened = OpenedFor(comment);
        if (full) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].Start, 9000);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(MusicPlayerTest, ClockStopsExactlyAtTheEndTime) {
    TVrxMusicPlayer& player = Open(ShowText({10000}, ""));
    Seek(0, 3000);
    Run(true);
    AdvanceTo(2500);
    EXPECT_EQ(player.GetTime(), 2500);
    AdvanceTo(5000);
    // The device has moved 5000 ms, but the show time is held at the end given to Seek, and
    // pausing does not change it.
    EXPECT_EQ(player.GetTime(), 3000);
    Run(false);
    EXPECT_EQ(player.GetTime(), 3000);
}

TEST_F(MusicPlayerTest, UnplayableMusicCountsAsReady) {
    FDevice->FailAll = true;
    TVrxMusicPlayer& player = Open(ShowText({10000}, "opt_syncmode=1\n" + Music(5000), {{1, Comment(3000)}}));
    Seek(1000);
    // Shows that opening was really tried, so being ready is not just a lack of requests.
    ASSERT_FALSE(FDevice->Channels.empty());
    EXPECT_TRUE(player.Ready);
    Run(true);
    AdvanceTo(500);
    // The seek position of 1000 plus 500 ms of device time: the clock runs although nothing can be
    // heard.
    EXPECT_EQ(player.GetTime(), 1500);
}

TEST(MusicPlayerWithoutDeviceTest, ClockRunsOnTheTickCounter) {
    const TMusicPlayerFactory saved = MusicPlayerFactory;
    MusicPlayerFactory = NoDevice;
    {
        // The inner scope destroys the player and this clock before the factory is restored.
        win::TManualClock clock(1000);
        TRef<TIniFile> project = MakeRef<TIniFile>();
        project->LoadFromText(TByteString(ShowText({10000}, Music(5000), {{1, Comment(3000)}})));
        TRef<TVrxSource> show = MakeRef<TVrxSource>(GlobalFileAccessor(), project.get());
        TRef<TVrxMusicPlayer> player = MakeRef<TVrxMusicPlayer>(show.get(), false);
        EXPECT_FALSE(player->Device);
        player->Pass();
        player->Loader->Inbox()->ProcessMessages();
        player->Pass();
        EXPECT_TRUE(player->Ready) << "items without a device count as ready";
        player->SetRunning(true);
        player->Pass();
        clock.Advance(1500);
        // Time counts from when running began, not from the clock's own value of 1000, so the
        // answer is 1500 and not 2500.
        EXPECT_EQ(player->GetTime(), 1500);
    }
    MusicPlayerFactory = saved;
}

} // namespace

namespace {

TEST_F(MusicPlayerTest, ThreadsTakeATimeSentFromAnotherThread) {
    FProject = MakeRef<TIniFile>();
    FProject->LoadFromText(TByteString(ShowText({5000, 30000}, Music(60000), {{1, Comment(8000)}})));
    FShow = MakeRef<TVrxSource>(GlobalFileAccessor(), FProject.get());
    FPlayer = MakeRef<TVrxMusicPlayer>(FShow.get(), false);
    ASSERT_TRUE(FPlayer->Start());
    // The checks below show the end coming first and the time second, the reverse of the TTimeData
    // made in Seek.
    FPlayer->SetTime(20000, 4000);
    EXPECT_EQ(FPlayer->GetTime(), 4000);
    EXPECT_EQ(FPlayer->RequestedEnd, 20000);
    FPlayer->SetEndTime(3000);
    // The new end lies before the current 4000, so the time is pulled back to it.
    EXPECT_EQ(FPlayer->GetTime(), 3000);
    FPlayer->Stop();
    // Stopping the thread also lets go of the sound device.
    EXPECT_FALSE(FPlayer->Device);
}

} // namespace

namespace {

// A PCM WAVE file, 44100 Hz stereo 16-bit, every sample one value.
std::string ConstantWaveFile(uint32_t frames, int16_t value) {
    std::string file;
    // Bytes are appended as they lie in memory, which gives the little-endian order WAVE needs on
    // a little-endian machine.
    auto put16 = [&](uint16_t v) { file.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    file += "RIFF";
    // The size counts what follows this field: 36 header bytes, then 4 bytes for each stereo
    // frame.
    put32(36 + frames * 4);
    file += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    file += "data";
    put32(frames * 4);
    // Two samples for each frame, left and right, which matches the frames * 4 bytes announced
    // above.
    for (uint32_t i = 0; i < frames * 2; ++i)
        put16(uint16_t(value));
    return file;
}

// The real audio player on the manual sound card and clock: the test's thread is the player's,
// and the loader's passes run on a clock thread, since releasing a channel waits for the channel
// killer, which runs on the clock.
class SoundtrackThroughTheCardTest : public testing::Test {
protected:
    // The manual backend must be in place before a test creates its player, which looks for a
    // sound device on construction.
    void SetUp() override { ASSERT_TRUE(win::ds::SetSoundBackend(win::ds::ManualSoundBackend())); }
    void TearDown() override { win::ds::ResetSoundBackend(); }

    // One 10 ms step of the card and the clock, then a pass of the player.
    std::vector<int16_t> Step(TVrxMusicPlayer* player) {
        // 441 frames at 44100 Hz are exactly 10 ms, so the card and the clock advance by the same
        // amount.
        std::vector<int16_t> out = win::ds::PumpSound(441);
        Clock.Advance(10);
        player->Pass();
        return out;
    }
    // Runs body on a clock thread while the card and the clock step.
    void WhilePlaying(TVrxMusicPlayer* player, const std::function<void()>& body) {
        // Set by the worker when body returns. Until then this thread keeps card, clock and player
        // moving, because body may be waiting for any of them; 1000 steps make 10 seconds of
        // manual time.
        std::atomic<bool> done{false};
        std::thread worker = win::StartClockThread([&] {
            body();
            done = true;
        });
        for (int step = 0; !done && step < 1000; ++step) {
            win::ds::PumpSound(441);
            Clock.Advance(10);
            // The player is null when body itself destroys it, so this thread must not touch it
            // then.
            if (player)
                player->Pass();
        }
        worker.join();
    }

    win::TManualClock Clock{1000};
    TempDir Dir;
};

TEST_F(SoundtrackThroughTheCardTest, AShowsMusicPlaysInStepWithTheShowClock) {
    constexpr int16_t level = 8000;
    const std::string path = Dir.path("tone.wav");
    // Three seconds of sound match the Duration below and outlast the one second that is played.
    Dir.write("tone.wav", ConstantWaveFile(3 * 44100, level));
    const std::string music =
        "object Music:Music\n  object i:TMusicItem\n    FileName=" + path + "\n    Duration=3000\n  end\nend\n";
    TRef<TIniFile> project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString(ShowText({10000}, music)));
    TRef<TVrxSource> show = MakeRef<TVrxSource>(GlobalFileAccessor(), project.get());
    TRef<TVrxMusicPlayer> player = MakeRef<TVrxMusicPlayer>(show.get(), false);
    ASSERT_TRUE(player->Device) << "the manual card is a sound device";

    std::atomic<bool> stop{false};
    TRef<TMusicLoader> musicLoader = player->Loader; // outlives the player here
    std::thread loader = win::StartClockThread([&] {
        while (!stop) {
            musicLoader->Inbox()->ProcessMessages();
            // Waits on the manual clock, so the loader's loop goes on only as the test advances
            // time.
            win::WaitForClockEvents({}, 10);
        }
    });
    for (int i = 0; i < 5 && !player->Ready; ++i)
        Step(player.get());
    ASSERT_TRUE(player->Ready) << "the music's channel is open";
    player->SetRunning(true);
    std::vector<int16_t> heard;
    const double start = player->GetTime();
    // 100 steps of 10 ms should move the show by 1000 ms; the check allows 20 ms either way.
    for (int i = 0; i < 100; ++i) {
        std::vector<int16_t> out = Step(player.get());
        heard.insert(heard.end(), out.begin(), out.end());
    }
    EXPECT_NEAR(player->GetTime() - start, 1000, 20) << "the show clock follows the card";
    // Samples alternate left and right, so the last two are the final frame's channels.
    EXPECT_EQ(heard[heard.size() - 2], level) << "the music plays at full level, left";
    EXPECT_EQ(heard[heard.size() - 1], level) << "and right";

    // Called from the worker, so this thread stays free to run the player's passes while the call
    // is under way.
    WhilePlaying(player.get(), [&] { player->SetRunning(false); });
    WhilePlaying(nullptr, [&] {
        player.Reset();
        // Set only after the player is gone, so the loader keeps answering while the player shuts
        // down.
        stop = true;
    });
    Clock.Advance(10); // the loader's last wait ends
    loader.join();
    // The last use of the loader's inbox ended with the join, so the reference can go now.
    musicLoader.Reset();
}

} // namespace
