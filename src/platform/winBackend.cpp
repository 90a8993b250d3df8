#include "platform/winBackend.h"

#include <atomic>

namespace win {

namespace {

bool NullStart() {
    return true;
}
void NullStop() {}
void NullWindow(HWND) {}
void NullWake() {}
void NullCursor(HCURSOR) {}

// A fixed 1920 x 1080 screen with a 40-pixel task bar at the bottom.
void NullScreen(RECT& screen, RECT& workArea) {
    screen = {0, 0, 1920, 1080};
    workArea = {0, 0, 1920, 1040};
}

const TWindowBackend kNullBackend{"null",  NullStart, NullStop,   NullWindow, NullWindow,
                                  nullptr, NullWake,  NullCursor, NullScreen};

std::atomic<const TWindowBackend*> gBackend{&kNullBackend};
std::atomic<DWORD> gBackendThread{0};

} // namespace

const TWindowBackend& NullWindowBackend() {
    return kNullBackend;
}

bool SetWindowBackend(const TWindowBackend& backend) {
    if (!backend.Start())
        return false;
    ResetWindowBackend();
    gBackendThread = GetCurrentThreadId();
    gBackend = &backend;
    return true;
}

const TWindowBackend& WindowBackend() {
    return *gBackend.load();
}

void ResetWindowBackend() {
    const TWindowBackend* old = gBackend.exchange(&kNullBackend);
    gBackendThread = 0;
    old->Stop();
}

DWORD BackendThread() {
    return gBackendThread;
}

} // namespace win
