#include "platform/winClock.h"

#include "base/winThreads.h"
#include "base/zpTime.h"
#include "base/zvLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace win {

namespace {

// A wait in progress; Busy points at the waiting clock thread's busy flag (nullptr for another thread).
struct TWaiter {
    std::initializer_list<TClockEvent*> Events;
    bool* Busy;
};

// Every clock wait, every event and the manual clock share one lock and one condition: events
// are set rarely, and a manual step must see all waiters at once.
struct THub {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Manual = false;
    uint64_t Generation = 0; // counts the installs and removals of manual clocks
    std::atomic<uint64_t> Now{0};
    std::multiset<uint64_t> Deadlines; // of the timed waits pending on the manual clock
    std::vector<TWaiter*> Waiters;
    int32_t Busy = 0; // clock threads running between two of their waits
    TMillisecondsHook OldHook = nullptr;
};

THub& Hub() {
    static THub hub;
    return hub;
}

thread_local bool gClockThread = false;
thread_local bool gBusy = false;

void Settle(THub& hub) {
    if (!gBusy)
        return;
    gBusy = false;
    --hub.Busy;
    hub.Changed.notify_all();
}

void MarkBusy(THub& hub, bool* busy) {
    if (!busy || *busy)
        return;
    *busy = true;
    ++hub.Busy;
}

int32_t TakeSignalled(std::initializer_list<TClockEvent*> events, bool (*take)(TClockEvent*)) {
    int32_t index = 0;
    for (TClockEvent* event : events) {
        if (take(event))
            return index;
        ++index;
    }
    return -1;
}

uint32_t ManualNow() {
    return uint32_t(Hub().Now.load());
}

// A manual step waits this long (real time) for a busy clock thread before it goes on regardless.
constexpr auto kSettleBound = std::chrono::seconds(10);

} // namespace

uint32_t timeGetTime() {
    return GetMilliseconds();
}

void TClockEvent::Set() {
    THub& hub = Hub();
    std::lock_guard lock(hub.Lock);
    FSignalled = true;
    // The clock thread that this wakes is busy from now on, so that a manual step waits for it.
    for (TWaiter* waiter : hub.Waiters)
        if (std::find(waiter->Events.begin(), waiter->Events.end(), this) != waiter->Events.end())
            MarkBusy(hub, waiter->Busy);
    hub.Changed.notify_all();
}

uint32_t WaitForClockEvents(std::initializer_list<TClockEvent*> events, uint32_t timeout) {
    THub& hub = Hub();
    std::unique_lock lock(hub.Lock);
    Settle(hub);
    TWaiter self{events, gClockThread ? &gBusy : nullptr};
    auto take = [](TClockEvent* event) { return std::exchange(event->FSignalled, false); };
    const bool timed = timeout != INFINITE;
    const uint64_t generation = hub.Generation;
    const uint64_t manualDeadline = hub.Now.load() + timeout;
    const auto systemDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timed ? timeout : 0);
    for (;;) {
        if (int32_t index = TakeSignalled(events, take); index >= 0) {
            MarkBusy(hub, self.Busy);
            return uint32_t(index);
        }
        // A timed wait ends when its time has come, and when the clock it was measured on goes.
        if (timed && (hub.Generation != generation || (hub.Manual && hub.Now.load() >= manualDeadline))) {
            MarkBusy(hub, self.Busy);
            return WAIT_TIMEOUT;
        }
        // Marked by a Set whose event another waiter took.
        Settle(hub);
        hub.Waiters.push_back(&self);
        bool timedOut = false;
        if (hub.Manual) {
            auto entry = timed ? hub.Deadlines.insert(manualDeadline) : hub.Deadlines.end();
            hub.Changed.wait(lock);
            if (timed)
                hub.Deadlines.erase(entry);
        } else if (!timed) {
            hub.Changed.wait(lock);
        } else {
            timedOut = hub.Changed.wait_until(lock, systemDeadline) == std::cv_status::timeout;
        }
        std::erase(hub.Waiters, &self);
        if (timedOut) {
            int32_t index = TakeSignalled(events, take);
            MarkBusy(hub, self.Busy);
            return index >= 0 ? uint32_t(index) : WAIT_TIMEOUT;
        }
    }
}

std::thread StartClockThread(std::function<void()> body) {
    THub& hub = Hub();
    {
        std::lock_guard lock(hub.Lock);
        ++hub.Busy;
    }
    try {
        return std::thread([body = std::move(body)] {
            gClockThread = true;
            gBusy = true;
            body();
            THub& hub = Hub();
            std::lock_guard lock(hub.Lock);
            Settle(hub);
        });
    } catch (...) {
        std::lock_guard lock(hub.Lock);
        --hub.Busy;
        hub.Changed.notify_all();
        throw;
    }
}

TManualClock::TManualClock(uint32_t start) {
    THub& hub = Hub();
    std::lock_guard lock(hub.Lock);
    hub.Manual = true;
    ++hub.Generation;
    hub.Now = start;
    hub.OldHook = SetMillisecondsHook(ManualNow);
    hub.Changed.notify_all();
}

TManualClock::~TManualClock() {
    THub& hub = Hub();
    std::lock_guard lock(hub.Lock);
    hub.Manual = false;
    ++hub.Generation;
    SetMillisecondsHook(hub.OldHook);
    hub.Changed.notify_all();
}

uint32_t TManualClock::Now() const {
    return ManualNow();
}

void TManualClock::Advance(uint32_t milliseconds) {
    THub& hub = Hub();
    std::unique_lock lock(hub.Lock);
    Settle(hub);
    const uint64_t target = hub.Now.load() + milliseconds;
    auto settled = [&] { return hub.Busy == 0 && (hub.Deadlines.empty() || *hub.Deadlines.begin() > hub.Now.load()); };
    for (;;) {
        if (!hub.Changed.wait_for(lock, kSettleBound, settled)) {
            GetLog()->Write(u"Manual clock: a clock thread did not come back to its wait in time");
            break;
        }
        if (hub.Deadlines.empty() || *hub.Deadlines.begin() > target)
            break;
        hub.Now = *hub.Deadlines.begin();
        hub.Changed.notify_all();
    }
    hub.Now = target;
}

} // namespace win
