/*
 * Feeds clock values to the frame interpolator one pass at a time and checks what comes back: raw
 * values at the start, smoothed ones afterwards, and raw ones again during a hold. Settle takes an
 * interpolator past the start phase, so the jump and hold tests begin from steady 10 ms steps and
 * a known last value.
 */
#include "player/FrameInterpolator.h"

#include <gtest/gtest.h>

namespace {

// Warm-up and ring filling follow one another, so their lengths add up; the pass with this index
// is the first smoothed one.
constexpr int kPassThrough = TFrameInterpolator::kWarmUp + TFrameInterpolator::kRingSize;

// Feeds steps of 10 ms from 0 until the interpolator smooths; returns the last raw time.
double Settle(TFrameInterpolator& interpolator, int passes = kPassThrough + 10) {
    double x = 0;
    for (int i = 0; i < passes; ++i, x += 10)
        interpolator.Interpolate(x);
    // The loop leaves x one step beyond the last value fed: three passes feed 0, 10 and 20, end
    // with x at 30 and return 20.
    return x - 10;
}

TEST(FrameInterpolator, ConstantStepsComeOutExactlyBeforeAndAfterTheRingFills) {
    TFrameInterpolator interpolator;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(interpolator.Interpolate(i * 16.0), i * 16.0) << "pass " << i;
}

TEST(FrameInterpolator, ValuesPassThroughUntilWarmUpAndRingAreDone) {
    TFrameInterpolator interpolator;
    // Irregular steps pass through unchanged while warming up and filling the ring.
    for (int i = 0; i < kPassThrough; ++i) {
        // Gives 0, 14, 28, 30, 44: steps of 14, 14 and 2, uneven enough for smoothing to show.
        double x = i * 10.0 + (i % 3) * 4.0;
        ASSERT_EQ(interpolator.Interpolate(x), x) << "pass " << i;
    }
    EXPECT_NE(interpolator.Interpolate(kPassThrough * 10.0 + 7), kPassThrough * 10.0 + 7);
}

TEST(FrameInterpolator, AJumpIsApproachedASixthOfTheGapPerPassWithARaisedMeanStep) {
    TFrameInterpolator interpolator;
    double x = Settle(interpolator);
    double out = x;
    x += 10 + 320; // the clock jumps by 320 ms
    // 640 / 32 = 20, twice the regular step. The prediction is then 20 past the last output and
    // 310 short of the clock, so the first pass moves 20 + 310 / 6, about 71.7 ms.
    double mean = (31 * 10.0 + 330) / 32;
    double predicted = out + mean;
    double first = interpolator.Interpolate(x);
    EXPECT_NEAR(first, predicted + (x - predicted) / 6, 1e-9);

    // The raised mean keeps adding until the jump leaves the ring, then the output meets the clock.
    out = first;
    for (int i = 1; i < 32; ++i) {
        x += 10;
        predicted = out + mean;
        out = interpolator.Interpolate(x);
        ASSERT_NEAR(out, predicted + (x - predicted) / 6, 1e-9) << "pass " << i;
    }
    // With the mean back at 10, each pass leaves five sixths of the gap, so 300 passes shrink it
    // far below the tolerance.
    for (int i = 0; i < 300; ++i)
        out = interpolator.Interpolate(x += 10);
    EXPECT_NEAR(out, x, 1e-6);
}

TEST(FrameInterpolator, HoldPassesValuesAndEndsOneValueAfterTheRelease) {
    TFrameInterpolator interpolator;
    double x = Settle(interpolator);
    interpolator.SetHold(true);
    EXPECT_EQ(interpolator.Interpolate(x + 500), x + 500);
    EXPECT_EQ(interpolator.Interpolate(x + 503), x + 503);
    interpolator.SetHold(false);
    EXPECT_EQ(interpolator.Interpolate(x + 507), x + 507) << "the value after the release still passes through";
    EXPECT_NE(interpolator.Interpolate(x + 600), x + 600);
}

TEST(FrameInterpolator, HoldAgainBeforeTheReleaseTookEffectCancelsIt) {
    TFrameInterpolator interpolator;
    double x = Settle(interpolator);
    interpolator.SetHold(true);
    interpolator.SetHold(false);
    interpolator.SetHold(true);
    EXPECT_EQ(interpolator.Interpolate(x + 500), x + 500);
    // A release still pending from the earlier SetHold(false) would have ended after the previous
    // value, and this one would come out smoothed.
    EXPECT_EQ(interpolator.Interpolate(x + 900), x + 900);
}

TEST(FrameInterpolator, ReleasingWhenNotHeldChangesNothing) {
    TFrameInterpolator held, plain;
    double x = Settle(held);
    // Both have the same history, so exact equality shows that the extra release left no state
    // behind.
    Settle(plain);
    held.SetHold(false);
    EXPECT_EQ(held.Interpolate(x + 77), plain.Interpolate(x + 77));
}

} // namespace
