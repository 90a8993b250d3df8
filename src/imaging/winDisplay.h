// Stand-in for the display services of USER32: a virtual display with its screen metrics, work
// area and monitors (all configurable for tests). When the configuration offers the multi-monitor
// API, the module "USER32.DLL" of the built-in module registry carries "EnumDisplayMonitors" and
// "GetMonitorInfoA" over the configured monitors.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <vector>

namespace win {

using BOOL = int32_t;
using HMONITOR = uintptr_t;
struct TDeviceContext;
using HDC = TDeviceContext*;

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr uint32_t SPI_GETWORKAREA = 48;
constexpr uint32_t MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
    uint32_t cbSize = 0;
    TRect rcMonitor;
    TRect rcWork;
    uint32_t dwFlags = 0;
};

struct MONITORINFOEXA : MONITORINFO {
    char szDevice[32] = {};
};

static_assert(sizeof(MONITORINFO) == 40 && sizeof(MONITORINFOEXA) == 72);

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, TRect* rect, intptr_t data);
using TEnumDisplayMonitors = BOOL (*)(HDC dc, const TRect* clip, MONITORENUMPROC callback, intptr_t data);
using TGetMonitorInfoA = BOOL (*)(HMONITOR monitor, MONITORINFO* info);

struct TVirtualMonitor {
    TRect Bounds;
    TRect WorkArea;
    bool Primary = false;
};

struct TVirtualDisplay {
    int32_t Width = 1920;
    int32_t Height = 1080;
    int32_t RefreshRate = 60;
    int32_t BitsPerPixel = 32;
    int32_t PixelsPerInchX = 96;
    int32_t PixelsPerInchY = 96;
    TRect WorkArea = {0, 0, 1920, 1040}; // without a 40-pixel task bar
    bool WorkAreaAvailable = true;
    bool DesktopWindowAvailable = true;
    bool HasMultiMonitorApi = true;
    std::vector<TVirtualMonitor> Monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
};

// The current configuration; SetVirtualDisplay replaces it and registers "USER32.DLL" to match.
TVirtualDisplay VirtualDisplay();
void SetVirtualDisplay(const TVirtualDisplay& display);

int32_t GetSystemMetrics(int32_t index);
BOOL SystemParametersInfoA(uint32_t action, uint32_t param, void* data, uint32_t winIni);
// The rectangle of the desktop window; false when there is none.
BOOL GetDesktopWindowRect(TRect& rect);

void InitVirtualDisplay();
void DoneVirtualDisplay();

} // namespace win
