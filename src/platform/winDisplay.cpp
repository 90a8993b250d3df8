/*
 * Answers questions about monitors from the backend's display model. CurrentDisplay fetches a
 * fresh copy on each call, so a function that needs several facts takes one copy and works on
 * that. Monitors are reached in two ways: through user32-style entries in the module registry, and
 * through a list of adapters with the primary one first. One switch, MultiMonitorApi, governs
 * both: when it is off, the registry entries are withheld and the adapter list shrinks to one.
 */
#include "platform/winDisplay.h"

#include "base/zpLibrary.h"
#include "platform/winBackend.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace win {

namespace {

std::atomic<bool> MultiMonitorApi{true};

// The model's index of a monitor handle under the multi-monitor API, or -1.
int64_t IndexOf(const TDisplay& display, HMONITOR monitor) {
    return monitor >= 1 && monitor <= display.Monitors.size() ? int64_t(monitor - 1) : -1;
}

std::string DeviceNameOf(size_t index) {
    return "\\\\.\\DISPLAY" + std::to_string(index + 1);
}

BOOL ModelEnumDisplayMonitors(HDC dc, const TRect* clip, MONITORENUMPROC callback, intptr_t data) {
    if (!callback)
        return false;
    const TDisplay display = CurrentDisplay();
    for (size_t i = 0; i < display.Monitors.size(); ++i) {
        TRect r = display.Monitors[i].Bounds;
        // The callback gets the part of the monitor inside the clip: bounds 0..1920 with a clip of
        // 1900..2000 give 1900..1920. A monitor wholly outside comes out empty and is skipped.
        if (clip)
            r = {std::max(r.Left, clip->Left), std::max(r.Top, clip->Top), std::min(r.Right, clip->Right),
                 std::min(r.Bottom, clip->Bottom)};
        if (IsRectEmpty(r))
            continue;
        if (!callback(HMONITOR(i + 1), dc, &r, data))
            break;
    }
    return true;
}

BOOL ModelGetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    const TDisplay display = CurrentDisplay();
    const int64_t index = IndexOf(display, monitor);
    if (!info || index < 0 || info->cbSize < sizeof(MONITORINFO))
        return false;
    const TDisplayMonitor& m = display.Monitors[size_t(index)];
    info->rcMonitor = m.Bounds;
    info->rcWork = m.WorkArea;
    info->dwFlags = m.Primary ? MONITORINFOF_PRIMARY : 0;
    // The caller's cbSize tells which structure stands behind the pointer; the device name may be
    // written only if it is the larger one.
    if (info->cbSize >= sizeof(MONITORINFOEXA))
        std::strcpy(static_cast<MONITORINFOEXA*>(info)->szDevice, DeviceNameOf(size_t(index)).c_str());
    return true;
}

const TProcEntry kUser32Entries[] = {
    {"EnumDisplayMonitors", reinterpret_cast<void*>(&ModelEnumDisplayMonitors)},
    {"GetMonitorInfoA", reinterpret_cast<void*>(&ModelGetMonitorInfoA)},
};

// When switched off, the module is registered with no entries rather than left out, so only the
// lookup of the functions fails.
void RegisterUser32(bool multiMonitor) {
    RegisterBuiltinModule(u"USER32.DLL",
                          multiMonitor ? std::span<const TProcEntry>(kUser32Entries) : std::span<const TProcEntry>());
}

// The model's indices of the monitors in adapter order.
std::vector<size_t> AdapterOrder(const TDisplay& display) {
    std::vector<size_t> order;
    size_t primary = 0;
    for (size_t i = 0; i < display.Monitors.size(); ++i)
        if (display.Monitors[i].Primary) {
            primary = i;
            break;
        }
    if (display.Monitors.empty())
        return order;
    order.push_back(primary);
    if (HasMultiMonitorApi())
        for (size_t i = 0; i < display.Monitors.size(); ++i)
            if (i != primary)
                order.push_back(i);
    return order;
}

} // namespace

TDisplayMonitor TDisplay::Primary() const {
    for (const TDisplayMonitor& monitor : Monitors)
        if (monitor.Primary)
            return monitor;
    return Monitors.empty() ? TDisplayMonitor{} : Monitors.front();
}

TDisplay CurrentDisplay() {
    TDisplay display;
    WindowBackend().GetDisplay(display);
    return display;
}

bool HasMultiMonitorApi() {
    return MultiMonitorApi;
}

// Flag and registry change together, so that the adapter list and the entries tell the program the
// same story.
void SetMultiMonitorApi(bool available) {
    MultiMonitorApi = available;
    RegisterUser32(available);
}

BOOL GetDesktopWindowRect(TRect& rect) {
    const TDisplay display = CurrentDisplay();
    if (!display.DesktopWindowAvailable)
        return false;
    rect = display.Primary().Bounds;
    return true;
}

uint32_t DisplayAdapterCount() {
    return uint32_t(AdapterOrder(CurrentDisplay()).size());
}

// Past the last adapter the result is left untouched. The handle and name follow the model's
// index, not the adapter number: if monitor 1 is primary, adapter 0 gets handle 2 and the name
// ending in DISPLAY2, which IndexOf maps back correctly.
bool GetDisplayAdapter(uint32_t adapter, TDisplayAdapter& result) {
    const TDisplay display = CurrentDisplay();
    const std::vector<size_t> order = AdapterOrder(display);
    if (adapter >= order.size())
        return false;
    const size_t index = order[adapter];
    result.Monitor = HasMultiMonitorApi() ? HMONITOR(index + 1) : kSingleDisplayMonitor;
    result.Bounds = display.Monitors[index].Bounds;
    result.DeviceName = DeviceNameOf(index);
    return true;
}

void InitDisplay() {
    SetMultiMonitorApi(true);
}

void DoneDisplay() {
    UnregisterModule(u"USER32.DLL");
}

} // namespace win
