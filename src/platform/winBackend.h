// The backend of the window layer: what shows top-level windows and delivers input. The
// window layer never names a backend; one is chosen once at start, before windows exist.
// The null backend shows nothing, has a fixed display (tests may set another) and lets tests
// inject input.
#pragma once

#include "platform/winDisplay.h"
#include "platform/winUser.h"

#include <string>

namespace win {

struct TWindowBackend {
    const char* Name;
    // Both run on the GUI thread; Start answers false when the backend cannot serve.
    bool (*Start)();
    void (*Stop)();
    // A window of the GUI thread was created or changed (shown, moved, renamed, restyled).
    void (*WindowChanged)(HWND window);
    void (*WindowDestroyed)(HWND window);
    // On the GUI thread: waits up to the time-out (0: only looks) for native events and turns
    // them into input. nullptr: the layer waits on its own.
    void (*Pump)(uint32_t timeout);
    // Any thread: ends a Pump early.
    void (*Wake)();
    void (*CursorChanged)(HCURSOR cursor);
    // Any thread: the displays the backend shows on.
    void (*GetDisplay)(TDisplay& display);
    // GUI thread: the system's text clipboard in UTF-8; nullptr when the backend has none.
    bool (*SetClipboardText)(const std::string& text) = nullptr;
    bool (*GetClipboardText)(std::string& text) = nullptr;
    // GUI thread: a paint drew into the top-level window or one of its children, so that what
    // the window shows (GetWindowPixels) changed. nullptr: the backend shows no window pixels.
    void (*WindowPainted)(HWND topLevel) = nullptr;
    // Any thread: whether the desktop's screen saver may start; nullptr when the backend has none.
    void (*SetScreenSaverAllowed)(bool allowed) = nullptr;
};

const TWindowBackend& NullWindowBackend();
// The display of the null backend: the TDisplay defaults until a test sets another.
void SetNullDisplay(const TDisplay& display);
// Starts the backend on the calling thread, which becomes its GUI thread; false (and the null
// backend stays) when it cannot start.
bool SetWindowBackend(const TWindowBackend& backend);
const TWindowBackend& WindowBackend();
// Stops the backend in use and goes back to the null backend.
void ResetWindowBackend();
// The thread whose waits go through the backend's Pump.
DWORD BackendThread();

// What a backend reports about its native windows; none of these calls the backend back, except
// that a resize whose rectangle the window changes (WM_SIZING) is given back to the native window.
void BackendWindowMoved(HWND window, const RECT& clientOnScreen);
void BackendWindowStateChanged(HWND window, UINT showCmd);
void BackendWindowActivated(HWND window, bool active);
void BackendWindowExposed(HWND window);

} // namespace win
