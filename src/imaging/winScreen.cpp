/*
 * Answers questions about the screen and its monitors through two hooks that work with or without
 * the multi-monitor API. InitScreen points the hooks at fallbacks; the first call through each
 * looks up the real USER32 function and, if found, redirects the hook to it, otherwise the
 * fallback reports one monitor made from the primary screen metrics. TScreen keeps the enumerated
 * monitors in a list. InitScreen must run before GetScreen or the monitor functions, since the
 * hooks are null until then and again after DoneScreen.
 */
#include "imaging/winScreen.h"

#include "base/zpLibrary.h"
#include "platform/winGdi.h"
#include "platform/winUser.h"

#include <algorithm>
#include <cstring>
#include <mutex>

win::TEnumDisplayMonitors EnumDisplayMonitorsHook = nullptr;
win::TGetMonitorInfoA GetMonitorInfoHook = nullptr;

namespace {

win::HMODULE User32 = nullptr;
std::mutex BindLock;
bool EnumLookedUp = false;
bool InfoLookedUp = false;

// Held while GetScreen creates the screen, which enumerates monitors and may take BindLock. Code
// holding BindLock must therefore not take this one.
std::mutex ScreenLock;
TScreen* Screen = nullptr;

TRect PrimaryScreenRect() {
    return {0, 0, win::GetSystemMetrics(win::SM_CXSCREEN), win::GetSystemMetrics(win::SM_CYSCREEN)};
}

win::BOOL FallbackEnumDisplayMonitors(win::HDC dc, const TRect* clip, win::MONITORENUMPROC callback, intptr_t data);
win::BOOL FallbackGetMonitorInfoA(win::HMONITOR monitor, win::MONITORINFO* info);

// Looks the real function up once; when USER32 has it, the hook moves to it.
template <class F> F Bind(F& hook, F fallback, bool& lookedUp, const char* name) {
    std::lock_guard lock(BindLock);
    if (!lookedUp) {
        // Set before the lookup, so a missing function is not searched for on later calls.
        lookedUp = true;
        if (auto real = reinterpret_cast<F>(win::GetProcAddress(User32, name)))
            hook = real;
    }
    // nullptr tells the fallback to do the work itself; returning the hook while it still is the
    // fallback would recurse without end.
    return hook == fallback ? nullptr : hook;
}

win::BOOL FallbackEnumDisplayMonitors(win::HDC dc, const TRect* clip, win::MONITORENUMPROC callback, intptr_t data) {
    if (auto real = Bind(EnumDisplayMonitorsHook, &FallbackEnumDisplayMonitors, EnumLookedUp, "EnumDisplayMonitors"))
        return real(dc, clip, callback, data);
    if (!callback)
        return false;
    TRect r = PrimaryScreenRect();
    int32_t region = win::SIMPLEREGION;
    if (dc) {
        win::POINT origin;
        if (!win::GetDCOrgEx(dc, &origin))
            return false;
        // Moves the screen rectangle into the context's own coordinates, the ones its clip box
        // uses.
        MoveRect(r, -origin.x, -origin.y);
        TRect box;
        region = win::GetClipBox(dc, &box);
        r = IntersectIntRect(r, box);
    }
    if (clip)
        r = IntersectIntRect(r, *clip);
    // With nothing visible the callback is not called. Without a context that is still success;
    // with one it is success only if the context's clip region is itself empty.
    if (IsRectEmpty(r))
        return dc ? region == win::NULLREGION : true;
    return callback(kFallbackMonitor, dc, &r, data);
}

win::BOOL FallbackGetMonitorInfoA(win::HMONITOR monitor, win::MONITORINFO* info) {
    if (auto real = Bind(GetMonitorInfoHook, &FallbackGetMonitorInfoA, InfoLookedUp, "GetMonitorInfoA"))
        return real(monitor, info);
    // The caller must set cbSize first, as it tells how much of the structure may be written.
    if (monitor != kFallbackMonitor || !info || info->cbSize < sizeof(win::MONITORINFO))
        return false;
    info->rcMonitor = PrimaryScreenRect();
    if (!win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &info->rcWork, 0))
        return false;
    info->dwFlags = win::MONITORINFOF_PRIMARY;
    // MONITORINFOEXA is 72 bytes, so only a caller that passed at least that size has room for the
    // device name.
    if (info->cbSize > 71)
        std::strcpy(static_cast<win::MONITORINFOEXA*>(info)->szDevice, "DISPLAY");
    return true;
}

win::BOOL AddMonitor(win::HMONITOR monitor, win::HDC, TRect*, intptr_t data) {
    TList* list = reinterpret_cast<TList*>(data);
    // The count before the addition serves as the index, so monitors are numbered from 0 in
    // enumeration order.
    list->Add(New<winScreen::TMonitor>(monitor, list->Count()));
    return true;
}

// Grows the rectangle behind data to cover each monitor: {0, 0, 1920, 1080} with {1920, 0, 3200,
// 1024} gives {0, 0, 3200, 1080}. Empty rectangles are skipped, so they cannot pull the union
// towards the origin. Returning true keeps the enumeration going.
win::BOOL UniteMonitor(win::HMONITOR, win::HDC, TRect* rect, intptr_t data) {
    TRect& u = *reinterpret_cast<TRect*>(data);
    if (IsRectEmpty(u))
        u = IsRectEmpty(*rect) ? EmptyIntRect : *rect;
    else if (!IsRectEmpty(*rect))
        u = {std::min(u.Left, rect->Left), std::min(u.Top, rect->Top), std::max(u.Right, rect->Right),
             std::max(u.Bottom, rect->Bottom)};
    return true;
}

} // namespace

void TScreen::Create() {
    Monitors = New<TList>();
    UpdateMonitors();
}

void TScreen::Dispose() {
    // The list may be missing if creation failed early.
    if (Monitors)
        Monitors->ClearAndFree();
    FreeAndNil(Monitors);
    TRefObject::Dispose();
}

void TScreen::UpdateMonitors() {
    // Emptied first so that a refresh does not list monitors twice; pointers obtained from
    // GetMonitor earlier must not be used afterwards.
    Monitors->ClearAndFree();
    EnumDisplayMonitorsHook(nullptr, nullptr, AddMonitor, reinterpret_cast<intptr_t>(Monitors));
}

int32_t TScreen::MonitorCount() const {
    return Monitors->Count();
}

winScreen::TMonitor* TScreen::GetMonitor(int32_t index) const {
    return static_cast<winScreen::TMonitor*>(Monitors->Get(index));
}

TSize TScreen::GetScreenSize() const {
    return {win::GetSystemMetrics(win::SM_CXSCREEN), win::GetSystemMetrics(win::SM_CYSCREEN)};
}

int32_t TScreen::GetRefreshRate() const {
    win::HDC dc = win::GetDC(nullptr);
    int32_t rate = win::GetDeviceCaps(dc, win::VREFRESH);
    win::ReleaseDC(nullptr, dc);
    return rate;
}

bool TScreen::GetWorkArea(TRect& rect) const {
    return win::SystemParametersInfoA(win::SPI_GETWORKAREA, 0, &rect, 0);
}

// An 800 x 600 window in a work area of {0, 0, 1920, 1040} lands at {560, 220, 1360, 820}. A
// window larger than the area sticks out on both sides: width 2000 gives left -40.
TRect TScreen::CenterInWorkArea(int32_t width, int32_t height) const {
    TRect work;
    GetWorkArea(work);
    const int32_t left = work.Left + (work.Right - work.Left - width) / 2;
    const int32_t top = work.Top + (work.Bottom - work.Top - height) / 2;
    return {left, top, left + width, top + height};
}

void TScreen::GetDesktopRect(TRect& rect) const {
    if (EnumDisplayMonitorsHook(nullptr, nullptr, UniteMonitor, reinterpret_cast<intptr_t>(&rect)))
        return;
    // If enumeration fails, the desktop window stands in, and without one the result is empty.
    if (!win::GetDesktopWindowRect(rect))
        rect = {};
}

TPoint TScreen::GetPixelsPerInch() const {
    win::HDC dc = win::GetDC(nullptr);
    TPoint ppi = {win::GetDeviceCaps(dc, win::LOGPIXELSX), win::GetDeviceCaps(dc, win::LOGPIXELSY)};
    win::ReleaseDC(nullptr, dc);
    return ppi;
}

int32_t TScreen::ColorDepth() const {
    win::HDC dc = win::CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    int32_t depth = win::GetDeviceCaps(dc, win::BITSPIXEL);
    // A context from CreateDCA belongs to the caller and is deleted, unlike those from GetDC,
    // which are released.
    win::DeleteDC(dc);
    return depth;
}

TScreen* GetScreen() {
    std::lock_guard lock(ScreenLock);
    if (!Screen)
        Screen = New<TScreen>();
    return Screen;
}

TRect GetMonitorRect(win::HMONITOR monitor) {
    win::MONITORINFOEXA info;
    // The extended size asks for the device name too; a failed query yields a default rectangle.
    info.cbSize = sizeof(info);
    return GetMonitorInfoHook(monitor, &info) ? info.rcMonitor : TRect{};
}

TRect GetMonitorBounds(const winScreen::TMonitor* monitor) {
    return monitor ? GetMonitorRect(monitor->Handle) : EmptyIntRect;
}

bool IsPrimaryMonitor(const winScreen::TMonitor* monitor) {
    win::MONITORINFO info;
    info.cbSize = sizeof(info);
    return monitor && GetMonitorInfoHook(monitor->Handle, &info) && (info.dwFlags & win::MONITORINFOF_PRIMARY);
}

void InitScreen() {
    User32 = LoadLibraryExeDirA("USER32.DLL");
    std::lock_guard lock(BindLock);
    // Allows a fresh lookup after DoneScreen and another InitScreen, because the module handle may
    // have changed.
    EnumLookedUp = InfoLookedUp = false;
    EnumDisplayMonitorsHook = FallbackEnumDisplayMonitors;
    GetMonitorInfoHook = FallbackGetMonitorInfoA;
}

void DoneScreen() {
    {
        // The screen goes before the library and hooks, so they remain usable while it is
        // disposed.
        std::lock_guard lock(ScreenLock);
        try {
            FreeAndNil(Screen);
        } catch (...) {
            // Shutdown goes on whatever the screen's clean-up raised.
        }
    }
    if (User32)
        win::FreeLibrary(User32);
    User32 = nullptr;
    EnumDisplayMonitorsHook = nullptr;
    GetMonitorInfoHook = nullptr;
}
