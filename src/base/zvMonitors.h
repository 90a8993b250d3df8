// Monitors: a re-entrant lock with a wait that gives the lock up until another thread has
// entered it; the active monitor adds one worker thread that runs a single job.
#pragma once

#include "base/zpThreads2.h"
#include "base/zvLists.h"
#include "base/zvMethodRef.h"

#include <atomic>
#include <cstdint>
#include <thread>

class TMonitor : public TRefObject {
public:
    TMonitor();
    void Dispose() override;

    virtual void Enter() { Acquire(); }
    void Acquire();
    void Leave();
    // Gives the monitor up at any depth, waits until another thread has entered it, then takes
    // it back at the same depth. Only the owner calls it.
    void Wait();
    // The same, giving up after the time-out; false when no other thread entered in time.
    bool WaitAtMost(uint32_t milliseconds);
    void SleepUnlocked(uint32_t milliseconds);

    // How many times the owner has entered; read by the owner.
    int32_t Depth() const { return FDepth; }

private:
    void GiveUp(int32_t& depth);
    void TakeBack(int32_t depth);

    TSafeCriticalSection* FLock;
    TCriticalSection* FWaiterSection; // one waiter at a time gives the monitor up
    int32_t FDepth = 0;
    std::thread::id FOwner; // a new owner after a dead one starts from depth 0
    TEvent* FEvent;         // set whenever a thread takes the monitor
};

// Holds the monitor for a scope.
class TMonitorLock {
public:
    explicit TMonitorLock(TMonitor& monitor) : FMonitor(monitor) { FMonitor.Enter(); }
    ~TMonitorLock() { FMonitor.Leave(); }
    TMonitorLock(const TMonitorLock&) = delete;
    TMonitorLock& operator=(const TMonitorLock&) = delete;

private:
    TMonitor& FMonitor;
};

using TActiveJob = TMethodRef<>;
class TActiveThread;

class TActiveMonitor : public TMonitor {
public:
    static constexpr int kJobPending = 1; // the job waits for the monitor before it starts
    static constexpr int kJobRunning = 2;
    static constexpr int kJobDone = 3;

    void Dispose() override;
    // Enters and, while the job waits to take the monitor first, waits.
    void Enter() override;
    // Sets the terminate flag inside the monitor for the job to see.
    virtual void Terminate();

    // Runs the job once on a new worker; with takeMonitorFirst the job runs holding the monitor.
    // False when a worker exists or could not start.
    bool Start(bool takeMonitorFirst, TActiveJob job);
    // Returns once the job is done.
    void WaitFor();

    int State() const { return FState; }
    bool Terminated() const { return FTerminate; }

private:
    friend class TActiveThread;

    TActiveThread* FWorker = nullptr;
    std::atomic<int> FState{0};
    std::atomic<bool> FTerminate{false};
};

class TActiveThread : public TThread {
public:
    explicit TActiveThread(TActiveJob job) : FJob(job) {}
    void Execute() override;
    // Links the thread and the monitor (the thread holds a reference while the job runs) and starts it.
    bool Run(TActiveMonitor* monitor);
    bool ReferencesMonitor() const { return FMonitor != nullptr; }

private:
    std::atomic<TActiveMonitor*> FMonitor{nullptr};
    TActiveJob FJob;
};

// Waits in steps of 10 ms while active-monitor workers run; returns how many still run.
int32_t WaitActiveThreads(uint32_t milliseconds);

// A monitor with a message list; one global instance exists while the unit runs.
class TAppPostman : public TMonitor {
public:
    void Dispose() override;

private:
    TList* FMessages = New<TList>();
};

TAppPostman* AppPostman();

void InitMonitors();
void DoneMonitors();
