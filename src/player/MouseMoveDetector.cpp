/*
 * Compares each position with the last counted one, so slow drift adds up until it passes the
 * limit, and judges stillness by the time stamp that movements and SetIdle leave behind.
 */
#include "player/MouseMoveDetector.h"

#include "base/zpTime.h"

#include <cstdlib>

bool TMouseMoveDetector::MouseMove(int32_t x, int32_t y) {
    bool first = FMoveCount == 0;
    if (!first && std::abs(int64_t(x) - FLastX) + std::abs(int64_t(y) - FLastY) <= kJitter)
        return false;
    FLastX = x;
    FLastY = y;
    if (!first)
        FLastMoveTime = GetTime();
    ++FMoveCount;
    return !first;
}

bool TMouseMoveDetector::IsIdle() {
    uint32_t now = GetTime();
    if (FRestart) {
        FRestart = false;
        FLastMoveTime = now;
    }
    return now - FLastMoveTime > uint32_t(IdleInterval);
}

void TMouseMoveDetector::SetIdle(bool idle) {
    FRestart = !idle;
    // One more than the interval, so the strict comparison in IsIdle holds at once.
    if (idle)
        FLastMoveTime = GetTime() - uint32_t(IdleInterval) - 1;
}

uint32_t TMouseMoveDetector::GetTime() const {
    return GetMilliseconds();
}
