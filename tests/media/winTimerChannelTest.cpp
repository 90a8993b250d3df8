/*
 * Checks how a timer channel derives its time from the sound card's play cursor and a manual
 * clock. FClock.Advance moves the clock without the card and PumpSound moves the card without the
 * clock, so a test can let the two drift apart. The fixture makes a new channel for each test.
 */
#include "tests/media/SoundTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace win;
using namespace win::ds;

namespace {

class TimerChannelTest : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        FTimer = FDevice->CreateTimerChannel();
    }
    void TearDown() override {
        // The channel came from FDevice, so it is released before the base fixture is torn down.
        FTimer.Reset();
        SoundTest::TearDown();
    }

    TRef<TTimerChannel> FTimer;
};

TEST_F(TimerChannelTest, ReadsZeroUntilTheCursorLeavesItsStartThenCountsFromTheStoredTime) {
    FTimer->SetTime(5000);
    FTimer->Start();
    EXPECT_TRUE(FTimer->IsRunning());
    EXPECT_EQ(FTimer->GetTime(), 0);
    FClock.Advance(30);
    EXPECT_EQ(FTimer->GetTime(), 0) << "the silent buffer has not played yet";
    // The first pass reads 5000 and the thirtieth 5290, so the time trails the 10 ms steps played
    // by one step.
    for (int step = 0; step < 30; ++step) {
        Play(10);
        EXPECT_EQ(FTimer->GetTime(), 5000 + 10 * step);
    }
}

TEST_F(TimerChannelTest, ATimerFasterThanTheCardIsPulledBackOneMillisecondPerPoll) {
    FTimer->Start();
    PumpSound(441);
    FClock.Advance(10);
    ASSERT_EQ(FTimer->GetTime(), 0);
    // The card plays 9.5 ms while the timer counts 10.
    int32_t last = 0;
    int slowSteps = 0;
    for (int step = 1; step <= 300; ++step) {
        // 420 frames last 9.52 ms, so 300 steps play 2857 ms against 3000 on the clock. The
        // difference of 143 ms has to be absorbed by polls that gain 9 ms instead of 10.
        PumpSound(420);
        FClock.Advance(10);
        int32_t time = FTimer->GetTime();
        ASSERT_GE(time - last, 9) << "at most 1 ms less per poll, step " << step;
        ASSERT_LE(time - last, 11) << "step " << step;
        slowSteps += time - last == 9;
        last = time;
    }
    EXPECT_GT(slowSteps, 0);
    const double played = 300 * 420 / 44.1;
    EXPECT_NEAR(last, played, 12.0) << "the clock follows the card, not the timer (3000 ms)";
}

TEST_F(TimerChannelTest, StopHoldsTheAudioTimeAndStartContinuesFromIt) {
    FTimer->Start();
    Play(210);
    FTimer->Stop();
    EXPECT_FALSE(FTimer->IsRunning());
    FClock.Advance(500);
    FTimer->Start();
    EXPECT_EQ(FTimer->GetTime(), 0);
    Play(10);
    // The audio stood at 210 ms (21 x 441 frames) when the clock stopped.
    EXPECT_EQ(FTimer->GetTime(), 210);
    Play(100);
    EXPECT_EQ(FTimer->GetTime(), 310);
}

} // namespace
