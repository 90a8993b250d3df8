/*
 * Turns form events and a short repeating timer into enter, leave and idle callbacks for one form.
 * Visibility and mouse events call Poll, which compares the cursor with the client area and runs
 * the timer while it is inside; each tick calls Poll again. SetIdle stores the time and cursor
 * position that Poll and CheckMove measure from.
 */
#include "app/zvFormUtils.h"

#include "app/zvForms.h"
#include "base/zpAssertions.h"
#include "base/zpTime.h"
#include "platform/winUser.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kMonitorEvents[] = {feDestroy, feCapture, feVisible, feMouse};

} // namespace

void TMouseMonitor::Create(TZvForm* form, bool freeWithForm) {
    ZV_ASSERT(form != nullptr);
    FForm = form;
    FFreeWithForm = freeWithForm;
    FLastActivity = GetMilliseconds();
    SubscribeEvents(form->Events(), kMonitorEvents, Handler());
}

void TMouseMonitor::Dispose() {
    // Cleared first, or Detach would free the object that is already being disposed.
    FFreeWithForm = false;
    Detach();
    StopPolling();
    TRefObject::Dispose();
}

void TMouseMonitor::Detach() {
    if (!FForm)
        return;
    UnsubscribeEvents(FForm->Events(), kMonitorEvents, Handler());
    // With no form IsCursorInside answers false, so this last Poll can report the leave and stops
    // the timer.
    FForm = nullptr;
    Poll();
    if (FFreeWithForm)
        Free(this);
}

void TMouseMonitor::SetOnLeave(TMouseMonitorEvent handler) {
    FOnLeave = handler;
    if (IsCursorInside())
        Poll();
}

void TMouseMonitor::SetHideDelay(int32_t delay) {
    delay = std::max(delay, 0);
    if (delay == FHideDelay)
        return;
    FHideDelay = delay;
    // Passing the current state restarts the time without running the callback.
    SetIdle(FIdle);
}

void TMouseMonitor::SetIdle(bool idle) {
    FLastActivity = GetMilliseconds();
    win::POINT cursor{};
    win::GetCursorPos(cursor);
    FLastX = cursor.x;
    FLastY = cursor.y;
    if (idle == FIdle)
        return;
    FIdle = idle;
    if (FOnIdleChanged)
        FOnIdleChanged(this);
}

bool TMouseMonitor::IsCursorInside() {
    if (!FForm || !FForm->Visible())
        return false;
    win::POINT cursor{};
    if (!win::GetCursorPos(cursor))
        return false;
    const TPoint client = FForm->ScreenToClient({cursor.x, cursor.y});
    TRect rect;
    FForm->GetClientRect(rect);
    return client.X >= rect.Left && client.X < rect.Right && client.Y >= rect.Top && client.Y < rect.Bottom;
}

void TMouseMonitor::Poll() {
    if (FOnPoll)
        FOnPoll(this);
    // Without an enter or leave handler this stays false, so no timer runs.
    bool inside = false;
    if (FOnEnter || FOnLeave) {
        inside = IsCursorInside();
        if (inside != FInside) {
            FInside = inside;
            if (TMouseMonitorEvent& handler = inside ? FOnEnter : FOnLeave; handler)
                handler(this);
        }
    }
    if (inside && FForm) {
        if (!FPollTimer)
            FPollTimer = AddTimerEvent(kPollInterval, 0, TTimerCallback::Of<&TMouseMonitor::PollTick>(this));
    } else {
        StopPolling();
    }
    // The unsigned difference stays right when the millisecond counter wraps.
    if (FHideDelay >= 1 && GetMilliseconds() - FLastActivity > uint32_t(FHideDelay))
        SetIdle(true);
}

void TMouseMonitor::StopPolling() {
    if (FPollTimer)
        RemoveTimerEvent(FPollTimer);
}

void TMouseMonitor::CheckMove() {
    if (FHideDelay == 0)
        return;
    win::POINT cursor{};
    win::GetCursorPos(cursor);
    // Measured from the position SetIdle stored, not from the last event, so slow drift adds up:
    // three moves of 2 pixels give 6, above the limit of 4.
    if (std::abs(cursor.x - FLastX) > kMoveThreshold || std::abs(cursor.y - FLastY) > kMoveThreshold)
        SetIdle(false);
}

void TMouseMonitor::FormEvent(TRefObject*, int32_t eventId, TRefObject*) {
    switch (eventId) {
    case feDestroy:
        Detach();
        break;
    case feCapture:
        break;
    case feVisible:
        Poll();
        break;
    case feMouse:
        Poll();
        CheckMove();
        break;
    default:
        ZV_ASSERT(false);
    }
}
