/*
 * Checks the load callback, whose mode decides whether loading goes on, whether it yields and
 * which process priority it runs at. A test sets a mode, calls the callback and reads back the
 * result, the yield time or the priority. Time comes from gNow through a hook, so the tests move
 * the clock by hand.
 */
#include "base/zpLoadCallBack.h"

#include "base/winThreads.h"
#include "base/zpExceptions.h"
#include "base/zpTime.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<uint32_t> gNow{0};
uint32_t TestClock() {
    return gNow;
}

class LoadCallBackTest : public testing::Test {
protected:
    void SetUp() override { FOldClock = SetMillisecondsHook(TestClock); }
    void TearDown() override {
        // Resets the mode first, because leaving mode 2 changes the priority itself.
        SetLoadCallBackMode(0);
        win::SetPriorityClass(win::NORMAL_PRIORITY_CLASS);
        SetMillisecondsHook(FOldClock);
    }
    static bool Call() { return LoadCallBack()(nullptr, 0); }

private:
    TMillisecondsHook FOldClock = nullptr;
};

TEST_F(LoadCallBackTest, ModesContinueOrStop) {
    const struct {
        uint8_t mode;
        // Mode 3 alone stops loading, and the last row shows that going back to 0 lets it
        // continue.
        bool result;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {0, true}};
    for (auto c : cases) {
        SetLoadCallBackMode(c.mode);
        EXPECT_EQ(LoadCallBackMode(), c.mode);
        EXPECT_EQ(Call(), c.result) << int(c.mode);
    }
}

TEST_F(LoadCallBackTest, YieldsOnlyAfterMoreThanFiveMilliseconds) {
    gNow = 100;
    SetLoadCallBackMode(1);
    EXPECT_EQ(LoadCallBackYieldTime(), 100u);
    const struct {
        uint32_t now;
        uint32_t yieldTime;
    } calls[] = {{103, 100}, {105, 100}, {106, 106}, {111, 106}, {112, 112}};
    for (auto c : calls) {
        gNow = c.now;
        EXPECT_TRUE(Call());
        EXPECT_EQ(LoadCallBackYieldTime(), c.yieldTime) << "at " << c.now;
    }
    gNow = 200;
    SetLoadCallBackMode(1); // the current mode again: the yield time stays
    EXPECT_EQ(LoadCallBackYieldTime(), 112u);
}

TEST_F(LoadCallBackTest, HighPriorityLastsWhileModeTwoIsSet) {
    SetLoadCallBackMode(1);
    EXPECT_EQ(win::GetPriorityClass(), win::NORMAL_PRIORITY_CLASS);
    SetLoadCallBackMode(2);
    EXPECT_EQ(win::GetPriorityClass(), win::HIGH_PRIORITY_CLASS);
    SetLoadCallBackMode(3);
    EXPECT_EQ(win::GetPriorityClass(), win::NORMAL_PRIORITY_CLASS);

    SetLoadCallBackMode(1);
    // Raised by hand this time, not through mode 2.
    win::SetPriorityClass(win::HIGH_PRIORITY_CLASS);
    SetLoadCallBackMode(3); // leaving mode 1 leaves the priority alone
    EXPECT_EQ(win::GetPriorityClass(), win::HIGH_PRIORITY_CLASS);
}

TEST_F(LoadCallBackTest, ModeAboveThreeIsAnAssertion) {
    SetLoadCallBackMode(1);
    DebugCapture capture;
    EXPECT_THROW(SetLoadCallBackMode(4), EAbort);
    // A refused mode leaves the previous one in force.
    EXPECT_EQ(LoadCallBackMode(), 1);
}

} // namespace
