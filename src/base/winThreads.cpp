/*
 * Builds owner-aware, re-entrant mutexes from a standard mutex and a condition variable, and maps
 * Windows-style priorities to nice values. FLock guards only the bookkeeping; ownership itself is
 * the thread id in FOwner, where an empty id means free. Each thread also lists the mutexes it
 * owns, and the destruction of that list at thread end hands them on as abandoned.
 */
#include "base/winThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace win {

// The mutexes the current thread holds. When the thread ends, each of them is marked as
// abandoned, so that the next waiter learns of the owner's end at once.
struct THeldMutexes {
    std::vector<TMutexObject*> Items;

    ~THeldMutexes() {
        for (TMutexObject* mutex : Items)
            mutex->OwnerEnded();
    }
    void Remove(TMutexObject* mutex) {
        auto it = std::find(Items.begin(), Items.end(), mutex);
        if (it != Items.end())
            Items.erase(it);
    }
};

namespace {

thread_local THeldMutexes tHeld;

int NiceOfPriority(int priority) {
    if (priority <= THREAD_PRIORITY_IDLE)
        return 19;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        return -20;
    // Normal 0 gives nice 0, highest 2 gives -10 and lowest -2 gives 10; values between idle and
    // lowest, such as -5, count as lowest.
    return -5 * std::clamp(priority, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_HIGHEST);
}

std::atomic<uint32_t> gPriorityClass{NORMAL_PRIORITY_CLASS};

} // namespace

TMutexObject::~TMutexObject() {
    std::lock_guard lock(FLock);
    // Takes the mutex off the list, or the thread's end would call OwnerEnded on a destroyed
    // object.
    if (FOwner == std::this_thread::get_id())
        tHeld.Remove(this);
}

uint32_t TMutexObject::Wait(uint32_t milliseconds) {
    std::unique_lock lock(FLock);
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner == self) {
        // A second Wait by the owner raises the depth to 2, so two Release calls are needed to
        // free it.
        ++FDepth;
        return WAIT_OBJECT_0;
    }
    auto isFree = [this] { return FOwner == std::thread::id(); };
    if (milliseconds == INFINITE)
        FReleased.wait(lock, isFree);
    else if (!FReleased.wait_for(lock, std::chrono::milliseconds(milliseconds), isFree))
        return WAIT_TIMEOUT;
    FOwner = self;
    FDepth = 1;
    tHeld.Items.push_back(this);
    // Reading clears the mark, so only the first owner after the abandonment is told.
    return std::exchange(FOwnerDied, false) ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

bool TMutexObject::Release() {
    std::lock_guard lock(FLock);
    if (FOwner != std::this_thread::get_id())
        return false;
    if (--FDepth == 0) {
        FOwner = std::thread::id();
        tHeld.Remove(this);
        // Every waiter re-checks: one whose timed wait ends at this moment must not swallow the wake-up.
        FReleased.notify_all();
    }
    return true;
}

void TMutexObject::OwnerEnded() {
    std::lock_guard lock(FLock);
    // tHeld is left alone, because its destructor is iterating over the list during this call.
    FOwner = std::thread::id();
    FDepth = 0;
    FOwnerDied = true;
    FReleased.notify_all();
}

bool SetThreadPriority(int64_t threadId, int priority) {
    return setpriority(PRIO_PROCESS, id_t(threadId), NiceOfPriority(priority)) == 0;
}

bool SetPriorityClass(uint32_t priorityClass) {
    gPriorityClass = priorityClass;
    setpriority(PRIO_PROCESS, 0, priorityClass == HIGH_PRIORITY_CLASS ? -5 : 0);
    return true;
}

uint32_t GetPriorityClass() {
    return gPriorityClass;
}

} // namespace win
