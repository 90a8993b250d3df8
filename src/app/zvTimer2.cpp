/*
 * Serves many timer events from one platform timer. Add stores an event and arms the timer when it
 * is off or set for a later time; Tick calls what is due and shortens the interval to the nearest
 * wait. The factory must be installed before the first AddTimerEvent, and the events removed
 * before DoneTimers.
 */
#include "app/zvTimer2.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"

#include <algorithm>
#include <climits>

namespace {

TTimerFactory gTimerFactory = nullptr;
TMultiTimer* gMultiTimer = nullptr;

} // namespace

TTimerFactory SetTimerFactory(TTimerFactory factory) {
    TTimerFactory old = gTimerFactory;
    gTimerFactory = factory;
    return old;
}

void TCustomWinTimer::Dispose() {
    SetEnabled(false);
    TCustomTimer::Dispose();
}

void TCustomWinTimer::SetEnabled(bool enabled) {
    if (FEnabled == enabled)
        return;
    FEnabled = enabled;
    UpdateTimer();
}

void TCustomWinTimer::SetInterval(uint32_t interval) {
    if (FInterval == interval)
        return;
    FInterval = interval;
    UpdateTimer();
}

void TCustomWinTimer::SetOnTimer(TTimerHandler handler) {
    FOnTimer = handler;
    UpdateTimer();
}

void TMultiTimer::Create() {
    ZV_ASSERT_MSG(gTimerFactory, "No timer factory installed");
    FTimer = gTimerFactory();
    FTimer->SetOnTimer(TTimerHandler::Of<&TMultiTimer::Tick>(this));
}

void TMultiTimer::Dispose() {
    ZV_ASSERT_MSG(FEvents.empty(), "Timer events left at the end");
    FreeAndNil(FTimer);
    TRefObject::Dispose();
}

TMultiTimerEvent* TMultiTimer::Add(uint32_t interval, int32_t tag, TTimerCallback callback) {
    auto* event = New<TMultiTimerEvent>(interval, tag, callback);
    event->StartTick = GetMilliseconds();
    event->NextDue = event->StartTick + interval;
    FEvents.push_back(event);
    // The signed difference stays right when the counter wraps. Armed for 1000, an event due at
    // 1050 gives -50 and leaves the timer alone; one due at 980 gives 20 and re-arms it.
    if (FTimer->GetEnabled() && int32_t(FArmedDue - event->NextDue) < 1)
        return event;
    FTimer->SetInterval(interval);
    FArmedDue = event->NextDue;
    FTimer->SetEnabled(true);
    return event;
}

bool TMultiTimer::DropUse(TMultiTimerEvent* event) {
    if (--event->UseCount > 0)
        return false;
    std::erase(FEvents, event);
    Free(event);
    if (FEvents.empty())
        FTimer->SetEnabled(false);
    return true;
}

void TMultiTimer::Remove(TMultiTimerEvent* event) {
    DropUse(event);
}

void TMultiTimer::Tick(TCustomTimer*, TMessage*) {
    uint32_t now = GetMilliseconds();
    int64_t shortest = INT_MAX;
    for (size_t i = 0; i < FEvents.size();) {
        TMultiTimerEvent* event = FEvents[i];
        // This extra use lets a callback remove its own event: the count falls, but the object
        // lives until DropUse below.
        event->UseCount++;
        int32_t wait = int32_t(event->NextDue - now);
        if (wait <= 0) {
            uint32_t count = 0;
            // Late ticks merge into one call. With interval 20, due 100 and now 145, the due time
            // moves to 160 in three steps, so MissedTicks is 2 and the wait is 15.
            do {
                event->NextDue += event->Interval;
                count++;
                wait = int32_t(event->NextDue - now);
            } while (wait <= 0);
            event->MissedTicks = count - 1;
            event->TotalTicks += count;
            try {
                event->Callback(event);
            } catch (...) {
                DropUse(event);
                throw;
            }
        }
        shortest = std::min<int64_t>(shortest, wait);
        // When the event was freed, the next one has moved into slot i.
        if (!DropUse(event))
            i++;
    }
    // The wait is at least 1 here; a longer wait leaves the shorter interval in place.
    if (shortest < int64_t(FTimer->GetInterval()))
        FTimer->SetInterval(uint32_t(shortest));
}

TTimerEvent* AddTimerEvent(uint32_t interval, int32_t tag, TTimerCallback callback) {
    // A zero interval would keep the catch-up loop in Tick from ending.
    if (interval < 1 || !callback)
        return nullptr;
    if (!gMultiTimer)
        gMultiTimer = New<TMultiTimer>();
    return gMultiTimer->Add(interval, tag, callback);
}

void RemoveTimerEvent(TTimerEvent*& event) {
    ZV_ASSERT_MSG(gMultiTimer, "No timer events were added");
    if (!event)
        return;
    gMultiTimer->Remove(static_cast<TMultiTimerEvent*>(event));
    event = nullptr;
}

TMultiTimer* MultiTimer() {
    return gMultiTimer;
}

void DoneTimers() {
    FreeAndNil(gMultiTimer);
}
