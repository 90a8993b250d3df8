/*
 * Checks the clock that time reads and timed waits share, first under manual control and then on
 * the system clock. While a TManualClock exists, time moves by Advance, which lets waiting threads
 * reach their deadlines, so wake times can be compared exactly. The event tests cover which index
 * a wait returns and when an event is reset.
 */
#include "platform/winClock.h"
#include "base/winThreads.h"
#include "base/zpTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace win;

namespace {

TEST(ClockTest, AManualClockIsWhatGetMillisecondsAndTheTimerRead) {
    {
        TManualClock clock(5000);
        EXPECT_EQ(GetMilliseconds(), 5000u);
        EXPECT_EQ(timeGetTime(), 5000u);
        clock.Advance(25);
        EXPECT_EQ(timeGetTime(), 5025u);
    }
    uint32_t before = GetMilliseconds();
    EXPECT_GE(timeGetTime(), before);
}

// A thread that wakes every 10 ms of the clock, noting the time of each wake, until stopped.
struct Ticker {
    TClockEvent Stop;
    std::mutex Lock;
    std::vector<uint32_t> Wakes;
    std::thread Thread;

    void Start() {
        Thread = StartClockThread([this] {
            while (WaitForClockEvents({&Stop}, 10) == WAIT_TIMEOUT) {
                std::lock_guard lock(Lock);
                Wakes.push_back(timeGetTime());
            }
        });
    }
    ~Ticker() {
        // Setting Stop makes the wait return index 0 instead of WAIT_TIMEOUT, which ends the loop;
        // without it the join would block.
        Stop.Set();
        Thread.join();
    }
    std::vector<uint32_t> Seen() {
        std::lock_guard lock(Lock);
        return Wakes;
    }
};

TEST(ClockTest, AdvanceWakesEachTimedWaitAtItsOwnMomentAndWaitsForItsThread) {
    // Declared before the ticker, so the thread is joined while the clock still exists.
    TManualClock clock(100);
    Ticker ticker;
    ticker.Start();
    clock.Advance(0);
    EXPECT_TRUE(ticker.Seen().empty());
    clock.Advance(35);
    // The clock now stands at 135, so the next wake is due at 140, which the further 5 ms reach.
    EXPECT_EQ(ticker.Seen(), (std::vector<uint32_t>{110, 120, 130}));
    clock.Advance(5);
    EXPECT_EQ(ticker.Seen().size(), 4u);
}

TEST(ClockTest, AnEventEndsTheWaitWithItsIndexAndResets) {
    TClockEvent first, second;
    second.Set();
    EXPECT_EQ(WaitForClockEvents({&first, &second}, INFINITE), 1u);
    first.Set();
    second.Set();
    EXPECT_EQ(WaitForClockEvents({&first, &second}, 0), 0u);
    // With both set, the lower index won and only that event was reset, so the second is still
    // pending.
    EXPECT_EQ(WaitForClockEvents({&first, &second}, 0), 1u);
    EXPECT_EQ(WaitForClockEvents({&first, &second}, 0), WAIT_TIMEOUT);
}

TEST(ClockTest, OnTheSystemClockATimedWaitEnds) {
    TClockEvent never;
    uint32_t start = timeGetTime();
    EXPECT_EQ(WaitForClockEvents({&never}, 20), WAIT_TIMEOUT);
    EXPECT_GE(timeGetTime() - start, 19u);
}

} // namespace
