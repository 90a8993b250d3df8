#include "base/zpThreads2.h"

#include "base/SysLock.h"
#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "base/zpExceptions.h"
#include "base/zvLog.h"

#include <chrono>
#include <system_error>
#include <vector>

namespace {

// The TThread whose body runs on the current thread.
thread_local TThread* tCurrentThread = nullptr;

std::mutex gDetachedLock;
// Objects of threads left running by Dispose; those whose bodies have ended are freed when the
// units end. Never destroyed itself, since a detached body may outlive static destruction.
std::vector<TThread*>& Detached() {
    static auto* detached = new std::vector<TThread*>;
    return *detached;
}

void ReportThreadException() {
    try {
        const void* address = CurrentExceptAddr();
        DebugOutputThread(FormatStr("Thread Exception at: %.8X", {uint32_t(reinterpret_cast<uintptr_t>(address))}));
        ShowException(CurrentExceptObject(), address);
    } catch (...) {
        // The report must not end the process.
    }
}

} // namespace

void TSafeCriticalSection::Enter() {
    uint32_t result = FMutex.Wait(win::INFINITE);
    if (result == win::WAIT_ABANDONED)
        FAbandoned = true;
    else
        ZV_ASSERT_MSG(result == win::WAIT_OBJECT_0, "Error: TSafeCriticalSection.Enter");
}

void TSafeCriticalSection::Leave() {
    FMutex.Release();
}

bool TEvent::SetEvent() {
    std::lock_guard lock(FLock);
    FSignalled = true;
    FSignal.notify_all();
    return true;
}

bool TEvent::ResetEvent() {
    std::lock_guard lock(FLock);
    FSignalled = false;
    return true;
}

bool TEvent::WaitFor(uint32_t milliseconds) {
    std::unique_lock lock(FLock);
    auto signalled = [this] { return FSignalled; };
    if (milliseconds == win::INFINITE) {
        FSignal.wait(lock, signalled);
        return true;
    }
    return FSignal.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled);
}

bool TMutex::WaitFor(uint32_t milliseconds, bool& abandoned) {
    bool taken = false;
    if (!FAbandoned) {
        uint32_t result = FMutex.Wait(milliseconds);
        if (result == win::WAIT_ABANDONED) {
            FAbandoned = true;
            FMutex.Release();
        }
        taken = result == win::WAIT_OBJECT_0;
    }
    abandoned = FAbandoned;
    return taken;
}

void TThread::Terminate() {
    FTerminated = true;
}

bool TThread::Start() {
    if (IsRunning())
        return false;
    if (FHandle.joinable())
        FHandle.join(); // the previous body has ended
    Free(FMutex);
    FMutex = New<TMutex>();
    FTerminated = false;
    Free(FStartEvent);
    FStartEvent = New<TEvent>();
    FBodyState = kRunning;
    FThreadId = 0;
    try {
        std::lock_guard lock(FHandleLock);
        FHandle = std::thread(&TThread::Body, this);
        return true;
    } catch (const std::system_error&) {
        LogCurrentException("Starting the thread " + ClassName());
        FreeAndNil(FMutex);
        FBodyState = kFinished;
        return false;
    }
}

bool TThread::IsRunning() {
    if (!FMutex)
        return false;
    if (tCurrentThread == this)
        return true;
    bool abandoned;
    if (FMutex->WaitFor(0, abandoned)) {
        // Free mutex: the body has not reached it yet, unless it gave up before taking it.
        bool pending = !FStartEvent->WaitFor(0);
        FMutex->Release();
        return pending;
    }
    return !abandoned;
}

bool TThread::WaitFor(uint32_t milliseconds) {
    if (!FMutex)
        return true;
    if (tCurrentThread == this)
        return false;
    if (!FStartEvent->WaitFor(milliseconds))
        return false;
    bool abandoned;
    if (FMutex->WaitFor(milliseconds, abandoned)) {
        FMutex->Release();
        return true;
    }
    return abandoned;
}

bool TThread::SetPriority(int priority) {
    FPriority = priority;
    int64_t id = FThreadId;
    return id == 0 || win::SetThreadPriority(id, priority);
}

void TThread::Dispose() {
    Terminate();
    if (tCurrentThread == this) {
        // Disposed from inside its own body: the body frees the object when Execute returns.
        FBodyState = kSelfDisposed;
        LetGo();
        return;
    }
    if (!WaitFor(FStopTimeout)) {
        int expected = kRunning;
        if (FBodyState.compare_exchange_strong(expected, kDetached)) {
            if (TLog* log = GetLog())
                log->Write(OSTextToWide(
                    FormatStr("Thread %s did not stop within %u ms and is left running", {ClassName(), FStopTimeout})));
            {
                std::lock_guard lock(gDetachedLock);
                Detached().push_back(this);
            }
            LetGo();
            return;
        }
    }
    if (FHandle.joinable())
        FHandle.join();
    FreeAndNil(FMutex);
    FreeAndNil(FStartEvent);
    TRefObject::Dispose();
}

// Hands the object to its still running body: the memory stays (one reference is taken back)
// and the body's end releases what the thread used.
void TThread::LetGo() {
    {
        std::lock_guard lock(FHandleLock);
        FHandle.detach();
    }
    AddRef();
    TRefObject::Dispose();
}

void TThread::Body(TThread* thread) {
    tCurrentThread = thread;
    bool working = SysCoInitialize();
    if (working)
        thread->Run();
    thread->FinishBody();
    tCurrentThread = nullptr;
    if (working)
        SysCoUninitialize();
}

void TThread::Run() {
    try {
        bool abandoned;
        if (!FMutex->Acquire(abandoned))
            throw EMutexTakeOwnershipError();
        FThreadId = int64_t(CurrentThreadId());
        if (int priority = FPriority; priority != win::THREAD_PRIORITY_NORMAL)
            win::SetThreadPriority(FThreadId, priority);
        FStartEvent->SetEvent();
        Execute();
    } catch (...) {
        ReportThreadException();
    }
}

void TThread::FinishBody() {
    // Set also when the body gave up before taking its mutex, so that no waiter hangs on it.
    FStartEvent->SetEvent();
    int state = kRunning;
    if (FBodyState.compare_exchange_strong(state, kFinished))
        return; // the owner keeps the object; it learns of the end through the abandoned mutex
    FMutex->Release();
    FreeAndNil(FMutex);
    FreeAndNil(FStartEvent);
    if (state == kSelfDisposed)
        delete this;
    else
        FBodyState = kDetachedEnded; // the last touch: the object may be freed from now on
}

// Runs when the units end, so that no Dispose of a detached thread is still on its way out.
void DoneThreads() {
    std::lock_guard lock(gDetachedLock);
    std::erase_if(Detached(), [](TThread* thread) {
        if (thread->FBodyState != TThread::kDetachedEnded)
            return false;
        delete thread;
        return true;
    });
}
