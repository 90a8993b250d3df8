// The lock pool: the plain mutexes behind the process-wide locks of the renderer, the decoders
// and the window layer, the count of threads that have COM initialised, and the library's
// start time. The unit starts first and ends last: at its end it waits for running thread
// bodies and closes the pool.
#pragma once

#include "base/winThreads.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

using TSysLockHandle = win::TMutexObject*;

class TSysLockPool {
public:
    static constexpr uint32_t kClosingTimeout = 5000;

    TSysLockHandle Create();
    int Count();
    int Capacity();

    // False once the pool is closing: the calling thread body then does no work.
    bool CoInitialize();
    void CoUninitialize();
    int32_t CoCount() const { return FCoCount; }
    bool Closing() const { return FClosing; }

    // Stops new thread bodies, waits up to the time-out for running ones, then closes every
    // pooled handle. False on a time-out (the handles stay open).
    bool Close(uint32_t timeout);

private:
    std::mutex FLock;
    std::vector<std::unique_ptr<win::TMutexObject>> FHandles;
    std::atomic<bool> FClosing{false};
    std::atomic<int32_t> FCoCount{0};
};

// The process-wide pool.
TSysLockPool& SysLockPool();

void CreateSysLock(TSysLockHandle& handle);
void EnterSysLock(TSysLockHandle handle);
void LeaveSysLock(TSysLockHandle handle);
bool SysCoInitialize();
void SysCoUninitialize();
bool CloseSysLocks(uint32_t timeout);

// Milliseconds since the unit started (the program clock's base, wrapping at 2^32).
uint32_t SysMilliseconds();
void SysSleep(uint32_t milliseconds);

void InitSysLock();
void DoneSysLock();
