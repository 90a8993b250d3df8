/*
 * Holds the process-wide callback that loops poll, picked by mode number from a fixed table. A
 * mode change publishes the callback and restarts the yield clock, which the two yielding
 * callbacks share across threads.
 */
#include "base/zpLoadCallBack.h"

#include "base/SysLock.h"
#include "base/winThreads.h"
#include "base/zpAssertions.h"
#include "base/zpTime.h"

#include <atomic>

namespace {

constexpr uint32_t kYieldInterval = 5;
constexpr uint8_t kHighPriorityMode = 2;

std::atomic<uint8_t> gMode{0};
std::atomic<uint32_t> gLastYield{0};

// The callbacks of the four modes.
struct TDefCallBack {
    static bool Continue(TRefObject*, int32_t) { return true; }
    static bool YieldTimeSlice(TRefObject*, int32_t) { return YieldAfterWork(0); }
    static bool SleepOneMs(TRefObject*, int32_t) { return YieldAfterWork(1); }
    static bool Stop(TRefObject*, int32_t) { return false; }

    static bool YieldAfterWork(uint32_t sleepMs) {
        uint32_t now = GetMilliseconds();
        // Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps
        // past 2^32.
        if (now - gLastYield > kYieldInterval) {
            SysSleep(sleepMs);
            // The time stored was read before the sleep, so the sleep itself counts towards the
            // next interval.
            gLastYield = now;
        }
        return true;
    }
};

constexpr TLoadCallBack kCallBacks[] = {TDefCallBack::Continue, TDefCallBack::YieldTimeSlice, TDefCallBack::SleepOneMs,
                                        TDefCallBack::Stop};

std::atomic<TLoadCallBack> gCallBack{TDefCallBack::Continue};

} // namespace

void SetLoadCallBackMode(uint8_t mode) {
    ZV_ASSERT(mode < std::size(kCallBacks));
    uint8_t old = gMode;
    if (mode == old)
        return;
    gMode = mode;
    gLastYield = GetMilliseconds();
    gCallBack = kCallBacks[mode];
    // The priority class changes only on entering or leaving mode 2; going from 0 to 1 leaves it
    // alone.
    if (mode == kHighPriorityMode)
        win::SetPriorityClass(win::HIGH_PRIORITY_CLASS);
    else if (old == kHighPriorityMode)
        win::SetPriorityClass(win::NORMAL_PRIORITY_CLASS);
}

uint8_t LoadCallBackMode() {
    return gMode;
}

TLoadCallBack LoadCallBack() {
    return gCallBack;
}

uint32_t LoadCallBackYieldTime() {
    return gLastYield;
}
