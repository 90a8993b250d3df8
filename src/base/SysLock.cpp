/*
 * Hands out mutexes that the pool owns until it is closed, counts the running thread bodies and
 * measures time from InitSysLock. Thread bodies bracket their work with SysCoInitialize and
 * SysCoUninitialize, and closing waits for that count to reach zero before it destroys a mutex.
 * InitSysLock has to run before SysMilliseconds is used, or times count from the raw clock's zero.
 */
#include "base/SysLock.h"

#include "base/zpAssertions.h"
#include "base/zpTime.h"

#include <thread>

namespace {

uint32_t gStartTime = 0;

} // namespace

TSysLockHandle TSysLockPool::Create() {
    std::lock_guard lock(FLock);
    if (FHandles.size() == FHandles.capacity())
        FHandles.reserve(FHandles.empty() ? 16 : 2 * FHandles.capacity());
    // Each mutex has its own heap block, so handles given out earlier stay valid when the vector
    // grows from 16 to 32 entries.
    FHandles.push_back(std::make_unique<win::TMutexObject>());
    return FHandles.back().get();
}

int TSysLockPool::Count() {
    std::lock_guard lock(FLock);
    return int(FHandles.size());
}

int TSysLockPool::Capacity() {
    std::lock_guard lock(FLock);
    return int(FHandles.capacity());
}

bool TSysLockPool::CoInitialize() {
    // Counted before the closing flag is read, so that Close either sees this body or stops it.
    ++FCoCount;
    if (!FClosing)
        return true;
    --FCoCount;
    return false;
}

void TSysLockPool::CoUninitialize() {
    --FCoCount;
}

bool TSysLockPool::Close(uint32_t timeout) {
    const uint32_t start = SysMilliseconds();
    // The flag is not cleared again, even after a time-out, so later CoInitialize calls answer
    // false.
    FClosing = true;
    while (FCoCount > 0) {
        SysSleep(0);
        // Unsigned subtraction keeps the elapsed time right across the wrap: start 0xFFFFFFF0 and
        // now 0x10 give 32.
        if (SysMilliseconds() - start > timeout)
            return false;
    }
    try {
        std::lock_guard lock(FLock);
        while (!FHandles.empty())
            FHandles.pop_back();
        FHandles.shrink_to_fit();
        return true;
    } catch (...) {
        return false;
    }
}

TSysLockPool& SysLockPool() {
    // Never destroyed: a detached thread body may still count itself out after static destruction began.
    static TSysLockPool* pool = new TSysLockPool;
    return *pool;
}

void CreateSysLock(TSysLockHandle& handle) {
    handle = SysLockPool().Create();
}

void EnterSysLock(TSysLockHandle handle) {
    ZV_ASSERT(handle != nullptr);
    handle->Wait(win::INFINITE);
}

void LeaveSysLock(TSysLockHandle handle) {
    if (handle)
        handle->Release();
}

bool SysCoInitialize() {
    return SysLockPool().CoInitialize();
}

void SysCoUninitialize() {
    SysLockPool().CoUninitialize();
}

bool CloseSysLocks(uint32_t timeout) {
    return SysLockPool().Close(timeout);
}

uint32_t SysMilliseconds() {
    return GetMilliseconds() - gStartTime;
}

void SysSleep(uint32_t milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield(); // gives up the rest of the time slice
    else
        SleepMs(milliseconds);
}

void InitSysLock() {
    gStartTime = GetMilliseconds();
}

void DoneSysLock() {
    CloseSysLocks(TSysLockPool::kClosingTimeout);
}
