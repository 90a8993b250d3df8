/*
 * Keeps the window backend in use and the id of its GUI thread in atomics that any thread may
 * read. A backend that does nothing fills the place whenever no other is set, so WindowBackend()
 * has an object to return at all times.
 */
#include "platform/winBackend.h"

#include <atomic>
#include <mutex>

namespace win {

namespace {

bool NullStart() {
    return true;
}
void NullStop() {}
void NullWindow(HWND) {}
void NullWake() {}
void NullCursor(HCURSOR) {}

std::mutex NullDisplayLock;
TDisplay NullDisplay;

void GetNullDisplay(TDisplay& display) {
    std::lock_guard lock(NullDisplayLock);
    display = NullDisplay;
}

const TWindowBackend kNullBackend{"null",  NullStart, NullStop,   NullWindow,    NullWindow,
                                  nullptr, NullWake,  NullCursor, GetNullDisplay};

std::atomic<const TWindowBackend*> gBackend{&kNullBackend};
std::atomic<DWORD> gBackendThread{0};

} // namespace

const TWindowBackend& NullWindowBackend() {
    return kNullBackend;
}

void SetNullDisplay(const TDisplay& display) {
    std::lock_guard lock(NullDisplayLock);
    NullDisplay = display;
}

bool SetWindowBackend(const TWindowBackend& backend) {
    if (!backend.Start())
        return false;
    // Reached only after the new backend started, so a failed start leaves the old one running.
    // The reset zeroes the thread id, hence both values are stored after it.
    ResetWindowBackend();
    gBackendThread = GetCurrentThreadId();
    gBackend = &backend;
    return true;
}

const TWindowBackend& WindowBackend() {
    return *gBackend.load();
}

void ResetWindowBackend() {
    // Swapped out before Stop, so calls made meanwhile through WindowBackend() reach the null
    // backend.
    const TWindowBackend* old = gBackend.exchange(&kNullBackend);
    gBackendThread = 0;
    old->Stop();
}

DWORD BackendThread() {
    return gBackendThread;
}

} // namespace win
