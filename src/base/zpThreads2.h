// Worker threads and the synchronisation objects used everywhere.
//
// A TThread's end is detected through a mutex that the running thread takes and never
// releases: when the thread ends, for whatever reason, the mutex becomes abandoned and every
// waiter learns of it at once. No thread is ever killed: Dispose asks the thread to stop and
// waits a bounded time; a thread that does not stop is left running detached and reported.
#pragma once

#include "base/SysObj2.h"
#include "base/winThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Re-entrant on one thread; lock and unlock make it usable with std::lock_guard.
class TCriticalSection : public TRefObject {
public:
    void Enter() { FSection.lock(); }
    void Leave() { FSection.unlock(); }
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex FSection;
};

// A lock built on a mutex: re-entrant for the owning thread (as many Leave as Enter calls), and
// still usable after an owner thread died holding it.
class TSafeCriticalSection : public TRefObject {
public:
    void Enter();
    void Leave();
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool Abandoned() const { return FAbandoned; }

private:
    win::TMutexObject FMutex;
    std::atomic<bool> FAbandoned{false};
};

// A manual-reset event, created not signalled.
class TEvent : public TRefObject {
public:
    bool SetEvent();
    bool ResetEvent();
    // True only when the event was signalled within the time-out.
    bool WaitFor(uint32_t milliseconds);
    bool WaitInfinite() { return WaitFor(win::INFINITE); }

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    bool FSignalled = false;
};

// A mutex whose abandonment, once seen, stays: every later wait fails at once.
class TMutex : public TRefObject {
public:
    // True when taken (the caller now owns it); an abandonment is noted, the mutex released
    // at once and False returned. abandoned receives the abandoned flag in every case.
    bool WaitFor(uint32_t milliseconds, bool& abandoned);
    bool Acquire(bool& abandoned) { return WaitFor(win::INFINITE, abandoned); }
    bool Release() { return FMutex.Release(); }
    bool Abandoned() const { return FAbandoned; }

private:
    win::TMutexObject FMutex;
    std::atomic<bool> FAbandoned{false};
};

class TInterlockedCounter : public TRefObject {
public:
    explicit TInterlockedCounter(int32_t initial = 0) : FValue(initial) {}
    int32_t Increment() { return ++FValue; }
    int32_t Value() const { return FValue; }

private:
    std::atomic<int32_t> FValue;
};

class TThread : public TRefObject {
public:
    static constexpr uint32_t kStopTimeout = 3000;

    // Asks the thread to stop and waits for it (bounded); then the inherited Dispose.
    // A subclass whose Execute uses its own members stops the thread before freeing them.
    void Dispose() override;
    virtual void Execute() = 0;
    // Only sets the terminated flag; Execute polls it and returns.
    virtual void Terminate();

    // False while the thread runs; otherwise starts it anew. True when the system thread was created.
    bool Start();
    bool IsRunning();
    // True when the thread has ended (or never started) within the time-out.
    bool WaitFor(uint32_t milliseconds);
    bool WaitInfinite() { return WaitFor(win::INFINITE); }

    // Win32 priority steps, applied as best effort.
    int GetPriority() const { return FPriority; }
    bool SetPriority(int priority);

    bool Terminated() const { return FTerminated; }

protected:
    // How long Dispose waits for Execute to return.
    uint32_t FStopTimeout = kStopTimeout;

private:
    friend void DoneThreads();
    enum TBodyState { kRunning, kFinished, kDetached, kSelfDisposed, kDetachedEnded };

    static void Body(TThread* thread);
    void Run();
    void FinishBody();
    void LetGo();

    TMutex* FMutex = nullptr;
    std::mutex FHandleLock; // a body that disposes its own object detaches the handle Start is storing
    std::thread FHandle;
    std::atomic<bool> FTerminated{false};
    TEvent* FStartEvent = nullptr;
    std::atomic<int> FBodyState{kFinished};
    std::atomic<int> FPriority{win::THREAD_PRIORITY_NORMAL};
    std::atomic<int64_t> FThreadId{0};
};

// Frees the objects of detached threads whose bodies have ended since.
void DoneThreads();
