// The display model: the monitors, where they lie and their work areas, with the depth, refresh
// rate and pixels per inch of the screen. The window backend feeds it (the null backend a fixed,
// test-configurable display, SDL its display list); the window layer's metrics, the screen DC,
// the multi-monitor functions and the 3D adapters all read it here.
//
// When the system offers the multi-monitor API, the module "USER32.DLL" of the built-in module
// registry carries "EnumDisplayMonitors" and "GetMonitorInfoA", and monitor i of the model has
// the handle i + 1. Without it, the primary monitor alone is known, by the handle of the
// single-display model.
#pragma once

#include "platform/winDef.h"

#include <cstdint>
#include <string>
#include <vector>

namespace win {

constexpr uint32_t MONITORINFOF_PRIMARY = 1;
// The monitor handle of the single-display model, where the multi-monitor API is missing.
constexpr HMONITOR kSingleDisplayMonitor = 0x12340042;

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

struct TDisplayMonitor {
    TRect Bounds;
    TRect WorkArea;
    bool Primary = false;
};

struct TDisplay {
    int32_t RefreshRate = 60;
    int32_t BitsPerPixel = 32;
    int32_t PixelsPerInchX = 96;
    int32_t PixelsPerInchY = 96;
    bool WorkAreaAvailable = true;
    bool DesktopWindowAvailable = true;
    // A 1920 x 1080 screen with a 40-pixel task bar at the bottom.
    std::vector<TDisplayMonitor> Monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};

    // The primary monitor (the first when none is marked); a zero screen when there are none.
    TDisplayMonitor Primary() const;
};

// The display of the window backend in use.
TDisplay CurrentDisplay();

// Whether the system offers the multi-monitor API; setting it registers "USER32.DLL" to match.
bool HasMultiMonitorApi();
void SetMultiMonitorApi(bool available);

// The rectangle of the desktop window (the primary screen); false when there is none.
BOOL GetDesktopWindowRect(TRect& rect);

// The monitors as adapters: the primary first, then the others in the model's order; only the
// primary without the multi-monitor API. False for an adapter past the last.
struct TDisplayAdapter {
    HMONITOR Monitor = 0;
    TRect Bounds;
    std::string DeviceName;
};
uint32_t DisplayAdapterCount();
bool GetDisplayAdapter(uint32_t adapter, TDisplayAdapter& result);

void InitDisplay();
void DoneDisplay();

} // namespace win
