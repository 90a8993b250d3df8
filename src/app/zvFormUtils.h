// The mouse monitor: watches the cursor over one form, whether it is inside the client area
// (enter and leave callbacks) and whether the mouse has rested for a given time (a callback when
// the idle state changes). It learns about the form through the form's events and polls the
// cursor every 20 ms while the cursor is inside. GUI thread only.
#pragma once

#include "app/zvTimer2.h"
#include "base/zvEventList.h"
#include "base/zvMethodRef.h"

#include <cstdint>

class TZvForm;
class TMouseMonitor;

using TMouseMonitorEvent = TMethodRef<TMouseMonitor*>;

class TMouseMonitor : public TRefObject {
public:
    static constexpr uint32_t kPollInterval = 20; // ms
    static constexpr int32_t kMoveThreshold = 4;  // pixels on one axis that still count as rest

    // A nil form fails an assertion. With freeWithForm the monitor frees itself when the form goes.
    void Create(TZvForm* form, bool freeWithForm);
    void Dispose() override;

    void SetOnEnter(TMouseMonitorEvent handler) { FOnEnter = handler; }
    // Also polls at once when the cursor is inside, so that Inside starts right.
    void SetOnLeave(TMouseMonitorEvent handler);
    void SetOnIdleChanged(TMouseMonitorEvent handler) { FOnIdleChanged = handler; }
    void SetOnPoll(TMouseMonitorEvent handler) { FOnPoll = handler; }
    // Negative counts as 0 (no idle timing); a change restarts the activity time.
    void SetHideDelay(int32_t delay);
    // Restarts the activity time at the cursor's position; a change of state runs the callback.
    void SetIdle(bool idle);
    bool IsCursorInside();
    void Poll();

    TZvForm* Form() const { return FForm; }
    bool Inside() const { return FInside; }
    bool Idle() const { return FIdle; }
    int32_t HideDelay() const { return FHideDelay; }
    bool Polling() const { return FPollTimer != nullptr; }

private:
    void FormEvent(TRefObject* sender, int32_t eventId, TRefObject* data);
    TEventHandler Handler() { return TEventHandler::Of<&TMouseMonitor::FormEvent>(this); }
    void PollTick(TTimerEvent*) { Poll(); }
    void Detach();
    void StopPolling();
    void CheckMove();

    TZvForm* FForm = nullptr;
    bool FFreeWithForm = false;
    TTimerEvent* FPollTimer = nullptr;
    bool FInside = false;
    TMouseMonitorEvent FOnEnter, FOnLeave;
    int32_t FHideDelay = 0;
    bool FIdle = false;
    int32_t FLastX = -2147483647, FLastY = -2147483647;
    uint32_t FLastActivity = 0;
    TMouseMonitorEvent FOnIdleChanged, FOnPoll;
};
