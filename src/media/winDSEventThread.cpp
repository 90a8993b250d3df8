/*
 * Runs a start procedure and then a refill loop on a thread of its own until the owner goes away.
 * Owner and thread share TShared, whose events carry the stop, the refill request and the end of
 * the run.
 */
#include "media/winDSEventThread.h"

#include "base/winThreads.h"
#include "base/zpAssertions.h"
#include "platform/winClock.h"

using namespace win;

namespace {

constexpr uint32_t kStartRetry = 10;

} // namespace

struct TDSEventThread::TShared {
    TStartProc StartProc;
    TRefillProc RefillProc;
    uint32_t Interval;
    TClockEvent StopEvent;
    TClockEvent RefillEvent;
    TClockEvent Ended;

    void Run() {
        if (StartProc)
            while (!StartProc())
                if (WaitForClockEvents({&StopEvent}, kStartRetry) == 0)
                    return;
        // StopEvent stands first, so 0 means stop; the refill event and the timeout both lead to a
        // refill.
        while (WaitForClockEvents({&StopEvent, &RefillEvent}, Interval) != 0)
            RefillProc();
    }
};

TDSEventThread::TDSEventThread(TStartProc startProc, TRefillProc refillProc, uint32_t interval)
    : FShared(std::make_shared<TShared>()) {
    FShared->StartProc = std::move(startProc);
    FShared->RefillProc = std::move(refillProc);
    FShared->Interval = interval;
}

TDSEventThread::~TDSEventThread() {
    if (!FThread.joinable())
        return;
    FShared->StopEvent.Set();
    // join has no time limit, so Ended is awaited first. A proc must not destroy its own thread
    // object, because Ended is set only after the proc has returned.
    if (WaitForClockEvents({&FShared->Ended}, kStopTimeout) == 0) {
        FThread.join();
        return;
    }
    ReportAssertion("A sound thread did not stop within 1000 ms; it is left to end on its own", __FILE__, __LINE__);
    FThread.detach();
}

void TDSEventThread::Resume() {
    if (FThread.joinable())
        return;
    // The copied pointer keeps the events and procs alive for a thread that the destructor had to
    // detach.
    FThread = StartClockThread([shared = FShared] {
        shared->Run();
        shared->Ended.Set();
    });
}

void TDSEventThread::SignalRefill() {
    FShared->RefillEvent.Set();
}
