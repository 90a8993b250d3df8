// Smooths the show clock, which follows the sound device in steps, into an even frame time:
// the next value is predicted from the mean step of the last 32 passes, then moved a sixth of
// the way towards the raw value.
#pragma once

#include "base/SysObj2.h"

#include <array>
#include <cstdint>

class TFrameInterpolator : public TRefObject {
public:
    static constexpr int kRingSize = 32;
    static constexpr int kWarmUp = 16;

    TFrameInterpolator() { Reset(); }

    // True holds the output on the raw value; false ends the hold after the next value.
    void SetHold(bool hold);
    // The frame time (ms) for the raw time x (ms).
    double Interpolate(double x);

private:
    void Reset();

    double FOutput = 0;
    int32_t FWarmUp = 0;
    double FLastInput = 0;
    std::array<double, kRingSize> FDeltas{};
    int32_t FRingCount = 0;
    int32_t FRingIndex = 0;
    double FDeltaSum = 0;
    bool FHold = false;
    bool FReleasePending = false;
};
