/*
 * Answers display queries from a stored description instead of real hardware. Each query works on
 * its own copy from Current, so the lock is held just for the copy and a monitor callback may call
 * back into these functions. SetVirtualDisplay replaces the description and then registers the
 * USER32 entries to match, which makes the multi-monitor functions appear or disappear for code
 * that looks them up by name.
 */
#include "imaging/winDisplay.h"

#include "base/zpLibrary.h"
#include "imaging/zvGeometry.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace win {

namespace {

std::mutex DisplayLock;
TVirtualDisplay Display;

TVirtualDisplay Current() {
    std::lock_guard lock(DisplayLock);
    return Display;
}

BOOL VirtualEnumDisplayMonitors(HDC dc, const TRect* clip, MONITORENUMPROC callback, intptr_t data) {
    if (!callback)
        return false;
    const TVirtualDisplay display = Current();
    for (size_t i = 0; i < display.Monitors.size(); ++i) {
        TRect r = display.Monitors[i].Bounds;
        if (clip)
            r = IntersectIntRect(r, *clip);
        if (IsRectEmpty(r))
            continue;
        // Handles are the index plus one, so 0 never stands for a monitor; VirtualGetMonitorInfoA
        // subtracts the one again.
        if (!callback(HMONITOR(i + 1), dc, &r, data))
            break;
    }
    return true;
}

BOOL VirtualGetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    const TVirtualDisplay display = Current();
    if (!info || monitor < 1 || monitor > display.Monitors.size() || info->cbSize < sizeof(MONITORINFO))
        return false;
    const TVirtualMonitor& m = display.Monitors[monitor - 1];
    info->rcMonitor = m.Bounds;
    info->rcWork = m.WorkArea;
    info->dwFlags = m.Primary ? MONITORINFOF_PRIMARY : 0;
    // The caller's cbSize tells which structure it passed; the name is written just when there is
    // room for it.
    if (info->cbSize >= sizeof(MONITORINFOEXA))
        std::strcpy(static_cast<MONITORINFOEXA*>(info)->szDevice, "\\\\.\\DISPLAY1");
    return true;
}

const TProcEntry kUser32Entries[] = {
    {"EnumDisplayMonitors", reinterpret_cast<void*>(&VirtualEnumDisplayMonitors)},
    {"GetMonitorInfoA", reinterpret_cast<void*>(&VirtualGetMonitorInfoA)},
};

void RegisterUser32(bool multiMonitor) {
    RegisterBuiltinModule(u"USER32.DLL",
                          multiMonitor ? std::span<const TProcEntry>(kUser32Entries) : std::span<const TProcEntry>());
}

} // namespace

TVirtualDisplay VirtualDisplay() {
    return Current();
}

void SetVirtualDisplay(const TVirtualDisplay& display) {
    {
        // The inner scope ends the lock before the module registry is called.
        std::lock_guard lock(DisplayLock);
        Display = display;
    }
    RegisterUser32(display.HasMultiMonitorApi);
}

int32_t GetSystemMetrics(int32_t index) {
    const TVirtualDisplay display = Current();
    // An index other than the two screen sizes gives 0.
    return index == SM_CXSCREEN ? display.Width : index == SM_CYSCREEN ? display.Height : 0;
}

BOOL SystemParametersInfoA(uint32_t action, uint32_t, void* data, uint32_t) {
    const TVirtualDisplay display = Current();
    if (action != SPI_GETWORKAREA || !data || !display.WorkAreaAvailable)
        return false;
    std::memcpy(data, &display.WorkArea, sizeof(TRect));
    return true;
}

BOOL GetDesktopWindowRect(TRect& rect) {
    const TVirtualDisplay display = Current();
    if (!display.DesktopWindowAvailable)
        return false;
    rect = {0, 0, display.Width, display.Height};
    return true;
}

void InitVirtualDisplay() {
    SetVirtualDisplay(TVirtualDisplay{});
}

void DoneVirtualDisplay() {
    UnregisterModule(u"USER32.DLL");
}

} // namespace win
