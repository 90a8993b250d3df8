// The thread of a streaming buffer (and of the clock's polling): StartProc first, again every
// 10 ms while it answers false; then RefillProc whenever the refill event is signalled and at
// least once per interval, until stopped. Waits run on the program clock and every one of them
// also ends on the stop event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class TDSEventThread {
public:
    // False: not done yet, try again in 10 ms.
    using TStartProc = std::function<bool()>;
    using TRefillProc = std::function<void()>;

    static constexpr uint32_t kRefillInterval = 100;
    static constexpr uint32_t kStopTimeout = 1000;

    // Made suspended; the procs and what they hold live as long as the thread runs.
    TDSEventThread(TStartProc startProc, TRefillProc refillProc, uint32_t interval = kRefillInterval);
    // Stops the thread: signals it and waits up to kStopTimeout; a thread that does not end by
    // then is reported and left to end on its own, keeping its procs.
    ~TDSEventThread();
    TDSEventThread(const TDSEventThread&) = delete;
    TDSEventThread& operator=(const TDSEventThread&) = delete;

    void Resume();
    void SignalRefill();

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::thread FThread;
};
