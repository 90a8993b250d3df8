/*
 * Interpolate passes the raw time through while held, for 16 warm-up calls and for the 32 calls
 * that fill the ring, then smooths; SetHold only sets flags that Interpolate reads.
 */
#include "player/FrameInterpolator.h"

void TFrameInterpolator::Reset() {
    FWarmUp = kWarmUp;
    FRingCount = 0;
    FRingIndex = 0;
    FDeltaSum = 0;
}

void TFrameInterpolator::SetHold(bool hold) {
    if (hold) {
        FHold = true;
        FReleasePending = false;
    } else if (FHold) {
        FReleasePending = true;
    }
}

double TFrameInterpolator::Interpolate(double x) {
    if (FHold || FWarmUp > 0) {
        if (!FHold)
            --FWarmUp;
        FOutput = x;
    } else {
        ++FRingCount;
        // Once the ring is full, FRingIndex points at the oldest step, which must leave the sum
        // before it is overwritten.
        if (FRingCount > kRingSize)
            FDeltaSum -= FDeltas[FRingIndex];
        double delta = x - FLastInput;
        FDeltaSum += delta;
        FDeltas[FRingIndex] = delta;
        FRingIndex = (FRingIndex + 1) % kRingSize;
        if (FRingCount <= kRingSize) {
            FOutput = x;
        } else {
            double predicted = FOutput + FDeltaSum / kRingSize;
            FOutput = double(predicted + (long double)(x - predicted) / 6.0L);
        }
    }
    FLastInput = x;
    if (FReleasePending) {
        FReleasePending = false;
        FHold = false;
    }
    return FOutput;
}
