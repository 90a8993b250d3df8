// Stand-ins for the Win32 thread services the library uses: wait results, mutex objects that
// know when their owner thread ended, and scheduling priorities.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace win {

constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_ABANDONED = 0x80;
constexpr uint32_t WAIT_TIMEOUT = 258;

constexpr uint32_t NORMAL_PRIORITY_CLASS = 0x20;
constexpr uint32_t HIGH_PRIORITY_CLASS = 0x80;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

// An unnamed mutex, created not owned. Re-entrant for its owner. When the owner thread ends
// while holding it, the next wait takes it and answers WAIT_ABANDONED.
class TMutexObject {
public:
    TMutexObject() = default;
    ~TMutexObject();
    TMutexObject(const TMutexObject&) = delete;
    TMutexObject& operator=(const TMutexObject&) = delete;

    // WAIT_OBJECT_0 or WAIT_ABANDONED (the caller now owns the mutex), or WAIT_TIMEOUT.
    uint32_t Wait(uint32_t milliseconds);
    // False when the calling thread does not own the mutex.
    bool Release();

private:
    friend struct THeldMutexes;
    void OwnerEnded();

    std::mutex FLock;
    std::condition_variable FReleased;
    std::thread::id FOwner;
    uint32_t FDepth = 0;
    bool FOwnerDied = false;
};

// Scheduling priorities are best effort: raising them needs privileges a user rarely has.
// The thread is named by its kernel id (gettid).
bool SetThreadPriority(int64_t threadId, int priority);
// The priority class last set for the process; it is applied to the calling thread's nice value.
bool SetPriorityClass(uint32_t priorityClass);
uint32_t GetPriorityClass();

} // namespace win
