/*
 * Drives a mouse movement detector with a hand-set clock to pin down when a move counts and when
 * the pointer is taken as idle. The fixture hooks the millisecond source to gNow, so time passes
 * only where a test adds to it. The detector carries its reference position and quiet time from
 * call to call, so the order of calls within a test matters.
 */
#include "player/MouseMoveDetector.h"
#include "base/zpTime.h"

#include <gtest/gtest.h>

namespace {

uint32_t gNow = 0;
uint32_t TestNow() {
    return gNow;
}

class MouseMoveDetectorTest : public testing::Test {
protected:
    void SetUp() override {
        gNow = 1000;
        // The old hook is kept so that TearDown can put it back; otherwise later tests in the
        // process would run on the stopped clock.
        previous = SetMillisecondsHook(&TestNow);
        detector = MakeRef<TMouseMoveDetector>();
    }
    void TearDown() override { SetMillisecondsHook(previous); }
    TMillisecondsHook previous = nullptr;
    TRef<TMouseMoveDetector> detector;
};

TEST_F(MouseMoveDetectorTest, TheFirstPositionNeverCountsHoweverFar) {
    EXPECT_FALSE(detector->MouseMove(5000, -3000));
    EXPECT_TRUE(detector->MouseMove(5000, -3010));
}

TEST_F(MouseMoveDetectorTest, MovesCountAboveFivePixelsSummedFromTheLastCountedPosition) {
    struct Case {
        int32_t X, Y;
        bool Moved;
    };
    const Case cases[] = {
        {105, 100, false}, // 5 in one direction
        {103, 103, true},  // 3 right and 3 down: 6
        {106, 103, false}, // 3 from the last counted position
        {109, 103, true},  // 3 from the previous event, 6 from the last counted one
    };
    detector->MouseMove(100, 100);
    for (const Case& c : cases)
        EXPECT_EQ(detector->MouseMove(c.X, c.Y), c.Moved) << c.X << "," << c.Y;
}

TEST_F(MouseMoveDetectorTest, IdleCountsFromTheLastCountedMove) {
    detector->IdleInterval = 2000;
    detector->MouseMove(0, 0);
    detector->MouseMove(50, 0);
    gNow += 2000;
    // Exactly 2000 elapsed is not yet idle: the interval must be exceeded, as by the 2001 reached
    // below.
    EXPECT_FALSE(detector->IsIdle());
    detector->MouseMove(52, 0); // jitter does not restart the quiet time
    gNow += 1;
    EXPECT_TRUE(detector->IsIdle());
}

TEST_F(MouseMoveDetectorTest, AZeroIntervalIsIdleFromTheNextMillisecond) {
    detector->MouseMove(0, 0);
    detector->MouseMove(10, 10);
    EXPECT_FALSE(detector->IsIdle());
    gNow += 1;
    EXPECT_TRUE(detector->IsIdle());
}

TEST_F(MouseMoveDetectorTest, SetIdleMakesIdleAtOnceOrRestartsTheQuietTime) {
    detector->IdleInterval = 500;
    detector->SetIdle(true);
    EXPECT_TRUE(detector->IsIdle());
    gNow += 10000;
    detector->SetIdle(false);
    EXPECT_FALSE(detector->IsIdle());
    gNow += 501;
    EXPECT_TRUE(detector->IsIdle());
}

TEST_F(MouseMoveDetectorTest, TheQuietTimeSurvivesTheClockWrapping) {
    gNow = 0xFFFFFF00u;
    detector->IdleInterval = 1000;
    detector->MouseMove(0, 0);
    detector->MouseMove(0, 10);
    gNow += 0x200; // wraps past zero
    // 0xFFFFFF00 + 0x200 wraps to 0x100, but the unsigned difference is still 512, below 1000; the
    // next step makes it 1512.
    EXPECT_FALSE(detector->IsIdle());
    gNow += 1000;
    EXPECT_TRUE(detector->IsIdle());
}

} // namespace
