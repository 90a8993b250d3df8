// The program clock of the sound layer: the multimedia timer, GetMilliseconds and the time-outs
// of the sound threads' waits all read one monotonic millisecond clock. It is the system's
// clock unless a test installs a manual clock, which moves only when the test advances it and
// then keeps the sound threads in step with it.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <thread>

namespace win {

// Milliseconds of the program clock (wraps after 2^32 ms); the same reading as GetMilliseconds.
uint32_t timeGetTime();

// An auto-reset event, created not signalled, whose waits time out on the program clock.
class TClockEvent {
public:
    TClockEvent() = default;
    TClockEvent(const TClockEvent&) = delete;
    TClockEvent& operator=(const TClockEvent&) = delete;

    void Set();

private:
    friend uint32_t WaitForClockEvents(std::initializer_list<TClockEvent*> events, uint32_t timeout);
    bool FSignalled = false;
};

// Waits until one of the events is set, resets it and answers its index (the first one when
// several are set), or answers WAIT_TIMEOUT once timeout ms of the program clock have passed.
// INFINITE waits for an event only.
uint32_t WaitForClockEvents(std::initializer_list<TClockEvent*> events, uint32_t timeout);

// Starts a thread that takes part in a manual clock's steps: it counts as busy from its start
// until its first clock wait, and from the moment a wait of its times out or its event is set
// until its next clock wait (or its end).
[[nodiscard]] std::thread StartClockThread(std::function<void()> body);

// The test backend of the clock: installs itself for its lifetime (GetMilliseconds reads it too)
// and moves only through Advance. One at a time.
class TManualClock {
public:
    explicit TManualClock(uint32_t start = 0);
    ~TManualClock();
    TManualClock(const TManualClock&) = delete;
    TManualClock& operator=(const TManualClock&) = delete;

    uint32_t Now() const;
    // Waits until no clock thread is busy, then moves the clock forward step by step: at each
    // moment where clock waits time out, those waits return and the clock waits until their
    // threads are busy no more (waiting again or ended) before it goes on. Advance(0) only
    // waits for the busy threads.
    void Advance(uint32_t milliseconds);
};

} // namespace win
