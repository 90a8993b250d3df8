/*
 * Checks the screen unit against made-up displays, with and without the multi-monitor functions.
 * Each test describes a display, and Use installs it and rebinds the unit, so whatever GetScreen
 * and the monitor hooks report can be compared with known rectangles. The display is global state,
 * which is why TearDown puts the default one back. The last test reads the same display through
 * Direct3D adapters and expects both views to agree.
 */
#include "imaging/winScreen.h"
#include "platform/winBackend.h"
#include "platform/winD3D9Control.h"
#include "platform/winGdi.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Each test starts from its own display and a freshly bound screen unit.
class Screen : public testing::Test {
protected:
    void Use(const win::TDisplay& display, bool multiMonitorApi = true) {
        win::SetNullDisplay(display);
        win::SetMultiMonitorApi(multiMonitorApi);
        // The display and the function switch are set before the unit is torn down and started
        // again, so that InitScreen binds to the new values and nothing read from the previous
        // display survives.
        DoneScreen();
        InitScreen();
    }
    void TearDown() override { Use(win::TDisplay{}); }
};

TEST_F(Screen, DisplayModelDefaults) {
    Use(win::TDisplay{});
    TScreen* screen = GetScreen();
    EXPECT_EQ(screen, GetScreen());
    ASSERT_EQ(screen->MonitorCount(), 1);
    EXPECT_EQ(GetMonitorBounds(screen->GetMonitor(0)), (TRect{0, 0, 1920, 1080}));
    EXPECT_TRUE(IsPrimaryMonitor(screen->GetMonitor(0)));
    EXPECT_EQ(screen->GetMonitor(1), nullptr);
    EXPECT_EQ(screen->GetScreenSize(), (TSize{1920, 1080}));
    EXPECT_EQ(screen->GetRefreshRate(), 60);
    EXPECT_EQ(screen->ColorDepth(), 32);
    EXPECT_EQ(screen->GetPixelsPerInch(), (TPoint{96, 96}));
    TRect work;
    ASSERT_TRUE(screen->GetWorkArea(work));
    EXPECT_EQ(work, (TRect{0, 0, 1920, 1040}));
}

TEST_F(Screen, SingleDisplayModelWithoutTheMultiMonitorFunctions) {
    win::TDisplay display;
    // Bounds, work area, primary flag. The work area starts at 20, so a result that merely copied
    // the bounds would be noticed.
    display.Monitors = {{{0, 0, 800, 600}, {0, 20, 800, 600}, true}};
    Use(display, false);
    TScreen* screen = GetScreen();
    ASSERT_EQ(screen->MonitorCount(), 1);
    const winScreen::TMonitor* monitor = screen->GetMonitor(0);
    EXPECT_EQ(monitor->Handle, kFallbackMonitor);
    EXPECT_EQ(GetMonitorBounds(monitor), (TRect{0, 0, 800, 600}));
    EXPECT_TRUE(IsPrimaryMonitor(monitor));
    win::MONITORINFOEXA info;
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoHook(kFallbackMonitor, &info));
    EXPECT_EQ(info.rcWork, (TRect{0, 20, 800, 600}));
    EXPECT_STREQ(info.szDevice, "DISPLAY");
    EXPECT_EQ(GetMonitorRect(7), TRect{});
    // One byte less than the 40 bytes of a plain MONITORINFO, so the structure is too small to
    // fill.
    info.cbSize = 39;
    EXPECT_FALSE(GetMonitorInfoHook(kFallbackMonitor, &info));
}

TEST_F(Screen, FallbackEnumerationCutsToTheContext) {
    Use(win::TDisplay{}, false);
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::BITMAPINFO info{};
    info.bmiHeader = {40, 100, 50, 1, 32, win::BI_RGB, 0, 0, 0, 0, 0};
    win::HBITMAP bitmap = win::CreateDIBSection(dc, &info, win::DIB_RGB_COLORS, nullptr, nullptr, 0);
    win::SelectObject(dc, bitmap);
    TRect seen;
    auto record = [](win::HMONITOR, win::HDC, TRect* r, intptr_t data) -> win::BOOL {
        *reinterpret_cast<TRect*>(data) = *r;
        return true;
    };
    EXPECT_TRUE(EnumDisplayMonitorsHook(dc, nullptr, record, reinterpret_cast<intptr_t>(&seen)));
    // The 1920 x 1080 display is cut to the clip box of the context, which the selected 100 x 50
    // bitmap determines.
    EXPECT_EQ(seen, (TRect{0, 0, 100, 50}));
    const TRect outside = {200, 0, 300, 10};
    // With data 0 the callback would write through a null pointer, so this call and the next also
    // depend on it not being run. Here x 200 to 300 misses the context's 0 to 100, and the result
    // is false because the clip box itself is not empty.
    EXPECT_FALSE(EnumDisplayMonitorsHook(dc, &outside, record, 0)); // empty cut: whether the clip box was empty
    const TRect offScreen = {5000, 0, 6000, 10};
    EXPECT_TRUE(EnumDisplayMonitorsHook(nullptr, &offScreen, record, 0)); // nothing enumerated, no failure
    EXPECT_FALSE(EnumDisplayMonitorsHook(nullptr, nullptr, nullptr, 0));
    win::SelectObject(dc, nullptr);
    win::DeleteObject(bitmap);
    win::DeleteDC(dc);
}

TEST_F(Screen, DesktopIsTheUnionOfTheMonitors) {
    win::TDisplay display;
    display.Monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true},
                        {{1920, -200, 3200, 824}, {1920, -200, 3200, 824}, false}};
    Use(display);
    TScreen* screen = GetScreen();
    screen->UpdateMonitors();
    ASSERT_EQ(screen->MonitorCount(), 2);
    EXPECT_FALSE(IsPrimaryMonitor(screen->GetMonitor(1)));
    EXPECT_EQ(screen->GetMonitor(1)->Index, 1);
    TRect desktop = EmptyIntRect;
    screen->GetDesktopRect(desktop);
    // The second monitor starts above the first and ends higher, so the top comes from it (-200)
    // while the bottom comes from the first (1080, not 824).
    EXPECT_EQ(desktop, (TRect{0, -200, 3200, 1080}));
    // No monitor gives an inside-out rectangle. It is neutral in a union: taking minimums of left
    // and top and maximums of right and bottom with a real rectangle returns that rectangle.
    EXPECT_EQ(GetMonitorBounds(nullptr), (TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
}

TEST_F(Screen, CenteringTruncatesTowardZero) {
    Use(win::TDisplay{});
    TScreen* screen = GetScreen();
    EXPECT_EQ(screen->CenterInWorkArea(1000, 600), (TRect{460, 220, 1460, 820}));
    // Larger than the 1920 x 1040 work area: (1920 - 1925) / 2 = -2.5 becomes -2 and (1040 - 1043)
    // / 2 = -1.5 becomes -1. Halving with a right shift would give -3 and -2.
    EXPECT_EQ(screen->CenterInWorkArea(1925, 1043), (TRect{-2, -1, 1923, 1042}));
}

// The 3D adapters and the screen unit read one display model: each adapter's monitor is known
// to the monitor functions, and its rectangle has the adapter's display mode.
TEST_F(Screen, AdapterMonitorsAreTheScreensMonitors) {
    using namespace win::d3d;
    win::TDisplay secondPrimary;
    secondPrimary.Monitors = {{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, false},
                              {{0, 0, 2560, 1440}, {0, 0, 2560, 1400}, true},
                              {{2560, 0, 3840, 720}, {2560, 0, 3840, 720}, false}};
    const struct {
        const char* Name;
        win::TDisplay Display;
        bool MultiMonitorApi;
        uint32_t Adapters;
    } cases[] = {
        {"default display", win::TDisplay{}, true, 1},
        {"primary second", secondPrimary, true, 3},
        {"primary second, single-display model", secondPrimary, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Use(c.Display, c.MultiMonitorApi);
        IDirect3D9* d3d = CreateDirect3D9(TD3DBackend::Recording, nullptr, nullptr);
        ASSERT_EQ(d3d->GetAdapterCount(), c.Adapters);
        for (uint32_t adapter = 0; adapter < c.Adapters; ++adapter) {
            win::MONITORINFOEXA info;
            info.cbSize = sizeof(info);
            ASSERT_TRUE(GetMonitorInfoHook(d3d->GetAdapterMonitor(adapter), &info)) << adapter;
            D3DDISPLAYMODE mode;
            ASSERT_EQ(d3d->GetAdapterDisplayMode(adapter, &mode), D3D_OK);
            EXPECT_EQ(info.rcMonitor.Right - info.rcMonitor.Left, int32_t(mode.Width)) << adapter;
            EXPECT_EQ(info.rcMonitor.Bottom - info.rcMonitor.Top, int32_t(mode.Height)) << adapter;
            // Adapter 0 has to be the primary monitor even where the display lists another one
            // first, so adapter numbers are not positions in Monitors.
            EXPECT_EQ(bool(info.dwFlags & win::MONITORINFOF_PRIMARY), adapter == 0) << adapter;
        }
        // One past the last adapter yields a zero handle.
        EXPECT_EQ(d3d->GetAdapterMonitor(c.Adapters), 0u);
        d3d->Release();
    }
}

} // namespace
