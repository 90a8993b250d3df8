/*
 * Lets threads share a re-entrant lock and wait on it until another thread has come in. The
 * underlying lock is held once however deep the owner nests, so a waiter gives it up with one
 * release and restores its depth later. Taking the monitor sets an event, and that ends a wait.
 * The active monitor builds on this: Start hands a job to a worker, the worker moves the state on
 * to done, and Enter and WaitFor wait for that state to change.
 */
#include "base/zvMonitors.h"

#include "base/SysLock.h"
#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zvLog.h"

namespace {

// Rises when Start succeeds and falls when the monitor is disposed, not when the job ends.
std::atomic<int32_t> gActiveWorkers{0};
TAppPostman* gPostman = nullptr;
constexpr uint32_t kActiveThreadsTimeout = 10000;

} // namespace

TMonitor::TMonitor()
    : FLock(New<TSafeCriticalSection>()), FWaiterSection(New<TCriticalSection>()), FEvent(New<TEvent>()) {}

void TMonitor::Dispose() {
    FreeAndNil(FLock);
    FreeAndNil(FWaiterSection);
    FreeAndNil(FEvent);
    TRefObject::Dispose();
}

void TMonitor::Acquire() {
    FLock->Enter();
    const std::thread::id self = std::this_thread::get_id();
    try {
        if (FOwner != self) {
            FOwner = self;
            FDepth = 0;
        }
        // At depth 2 the lock has been entered twice, so the extra hold goes back; GiveUp relies
        // on a single release being enough.
        if (++FDepth > 1)
            FLock->Leave(); // the lock stays held exactly once
        FEvent->SetEvent();
    } catch (...) {
        if (--FDepth == 0) {
            FOwner = std::thread::id();
            FLock->Leave();
        }
        throw;
    }
}

void TMonitor::Leave() {
    if (--FDepth == 0) {
        FOwner = std::thread::id();
        FLock->Leave();
    }
}

void TMonitor::GiveUp(int32_t& depth) {
    depth = FDepth;
    FDepth = 0;
    FOwner = std::thread::id();
    FLock->Leave();
}

void TMonitor::TakeBack(int32_t depth) {
    FLock->Enter();
    FOwner = std::this_thread::get_id();
    FDepth = depth;
    // Taking the monitor back counts as an entry too and can end another thread's wait.
    FEvent->SetEvent();
}

void TMonitor::Wait() {
    WaitAtMost(win::INFINITE);
}

bool TMonitor::WaitAtMost(uint32_t milliseconds) {
    int32_t depth;
    bool entered;
    FWaiterSection->Enter();
    // Reset while the monitor is still held: no other thread can enter before GiveUp, so an entry
    // that follows it is not lost.
    FEvent->ResetEvent();
    GiveUp(depth);
    try {
        SysSleep(0);
        entered = FEvent->WaitFor(milliseconds);
    } catch (...) {
        FWaiterSection->Leave();
        TakeBack(depth);
        throw;
    }
    // The waiter section goes first: the thread now holding the monitor may want to wait too.
    FWaiterSection->Leave();
    TakeBack(depth);
    return entered;
}

void TMonitor::SleepUnlocked(uint32_t milliseconds) {
    int32_t depth;
    GiveUp(depth);
    SysSleep(milliseconds);
    TakeBack(depth);
}

void TActiveMonitor::Dispose() {
    if (FWorker) {
        // Execute clears its link before it releases its reference, so a finished worker passes
        // this check.
        ZV_ASSERT_MSG(!FWorker->ReferencesMonitor(), "Active monitor disposed while its job runs");
        FreeAndNil(FWorker);
        --gActiveWorkers;
    }
    TMonitor::Dispose();
}

void TActiveMonitor::Enter() {
    TMonitor::Enter();
    // A caller that gets in ahead of the worker steps back until the worker has taken the monitor.
    while (FState == kJobPending)
        Wait();
}

void TActiveMonitor::Terminate() {
    Enter();
    FTerminate = true;
    Leave();
}

bool TActiveMonitor::Start(bool takeMonitorFirst, TActiveJob job) {
    ZV_ASSERT(job);
    // The worker stays linked after its job, so a monitor runs one job in its life.
    if (FWorker)
        return false;
    // Set before the thread starts, because Execute reads it to decide whether to take the
    // monitor.
    FState = takeMonitorFirst ? kJobPending : kJobRunning;
    auto* worker = New<TActiveThread>(job);
    if (worker->Run(this)) {
        ++gActiveWorkers;
        return true;
    }
    Free(worker);
    FState = 0; // no job will end the wait of WaitFor
    return false;
}

void TActiveMonitor::WaitFor() {
    Enter();
    try {
        // The worker's Acquire at the end of the job wakes this wait; TakeBack then blocks until
        // the worker leaves, when the state is already done. Other entries wake it too, hence the
        // loop.
        while (FState == kJobRunning)
            Wait();
    } catch (...) {
        Leave();
        throw;
    }
    Leave();
}

bool TActiveThread::Run(TActiveMonitor* monitor) {
    ZV_ASSERT(monitor && monitor->RefCount() > 0);
    if (!FJob)
        return false;
    // The reference and both links are in place before Start, as Execute may run at once; a failed
    // start undoes them.
    monitor->AddRef();
    FMonitor = monitor;
    monitor->FWorker = this;
    if (Start())
        return true;
    monitor->FWorker = nullptr;
    FMonitor = nullptr;
    Free(monitor);
    return false;
}

void TActiveThread::Execute() {
    TActiveMonitor* monitor = FMonitor;
    if (!monitor)
        return;
    bool holds = false;
    try {
        if (monitor->FState == TActiveMonitor::kJobPending) {
            // Acquire, not Enter: Enter would wait for the end of the pending state, which this
            // thread itself must bring about.
            monitor->Acquire();
            holds = true;
            monitor->FState = TActiveMonitor::kJobRunning;
        }
        FJob();
    } catch (...) {
        // A failing job still ends as done; whoever waits for it is released.
        LogCurrentException("Active monitor job failed");
    }
    if (!holds)
        monitor->Acquire();
    monitor->FState = TActiveMonitor::kJobDone;
    // Cleared before Free, since disposing the monitor asserts that its worker no longer refers to
    // it.
    FMonitor = nullptr;
    monitor->Leave();
    Free(monitor); // may be the last reference: the monitor then goes on this thread, and with it this worker
}

int32_t WaitActiveThreads(uint32_t milliseconds) {
    const uint32_t start = SysMilliseconds();
    while (gActiveWorkers > 0 && SysMilliseconds() - start < milliseconds)
        SysSleep(10);
    return gActiveWorkers;
}

void TAppPostman::Dispose() {
    // Read before the list is freed; leftover messages are reported, and disposal goes on.
    bool valid = FMessages && FMessages->Count() == 0;
    FreeAndNil(FMessages);
    if (!valid)
        DebugOutput(AssertionText("Invalid Messages List at " + ClassName() + ".Dispose", __FILE__, __LINE__));
    TMonitor::Dispose();
}

TAppPostman* AppPostman() {
    return gPostman;
}

void InitMonitors() {
    gPostman = New<TAppPostman>();
}

void DoneMonitors() {
    WaitActiveThreads(kActiveThreadsTimeout);
    FreeAndNil(gPostman);
}
