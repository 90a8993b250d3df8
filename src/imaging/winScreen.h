// The displays: the monitors and where they lie, the primary screen's size, work area, refresh
// rate, colour depth and pixels per inch, and the rectangle of the whole desktop. The multi-monitor
// functions of USER32 are bound on first use; without them a single-display model stands in.
#pragma once

#include "base/SysObj2.h"
#include "base/zvLists.h"
#include "imaging/zvGeometry.h"
#include "platform/winDisplay.h"

#include <cstdint>

namespace winScreen {

// One monitor of the enumeration (not the thread monitor of the base library).
class TMonitor : public TRefObject {
public:
    TMonitor(win::HMONITOR handle, int32_t index) : Handle(handle), Index(index) {}
    win::HMONITOR Handle;
    int32_t Index;
};

} // namespace winScreen

// The handle of the single monitor of the single-display model.
constexpr win::HMONITOR kFallbackMonitor = win::kSingleDisplayMonitor;

extern win::TEnumDisplayMonitors EnumDisplayMonitorsHook;
extern win::TGetMonitorInfoA GetMonitorInfoHook;

class TScreen : public TRefObject {
public:
    TList* Monitors = nullptr; // of winScreen::TMonitor, owned

    void Create();
    void Dispose() override;

    void UpdateMonitors();
    int32_t MonitorCount() const;
    winScreen::TMonitor* GetMonitor(int32_t index) const;
    TSize GetScreenSize() const;
    int32_t GetRefreshRate() const;
    bool GetWorkArea(TRect& rect) const;
    TRect CenterInWorkArea(int32_t width, int32_t height) const;
    // The union of all monitor rectangles and rect (callers pass EmptyIntRect).
    void GetDesktopRect(TRect& rect) const;
    TPoint GetPixelsPerInch() const;
    int32_t ColorDepth() const;
};

// The global screen, made on the first call.
TScreen* GetScreen();

TRect GetMonitorRect(win::HMONITOR monitor);
// EmptyIntRect for nullptr.
TRect GetMonitorBounds(const winScreen::TMonitor* monitor);
bool IsPrimaryMonitor(const winScreen::TMonitor* monitor);

void InitScreen();
void DoneScreen();
