// Tells real mouse movement from jitter (more than 5 pixels, summed over both axes, from the
// last counted position) and how long the mouse has been still.
#pragma once

#include "base/SysObj2.h"

#include <cstdint>

class TMouseMoveDetector : public TRefObject {
public:
    static constexpr int32_t kJitter = 5;

    // True when (x, y) counts as a movement; the first position only records.
    bool MouseMove(int32_t x, int32_t y);
    // True when the mouse has been still for longer than the idle interval.
    bool IsIdle();
    // True makes the mouse idle at once; false makes the next IsIdle count it as just moved.
    void SetIdle(bool idle);
    uint32_t GetTime() const;

    int32_t IdleInterval = 0; // ms

private:
    int32_t FMoveCount = 0;
    bool FRestart = false;
    int32_t FLastX = 0, FLastY = 0;
    uint32_t FLastMoveTime = 0;
};
