/*
 * Turns the command-line switches and the show's size into a window rectangle. The switches choose
 * an area, one monitor or the whole desktop, and that area is then the argument by which the
 * window is centred and, if need be, shrunk. Nothing is kept between calls, so a later call sees
 * the monitors as they are then.
 */
#include "player/VrxWindowPlacement.h"

#include "base/zpStringUtils.h"
#include "base/zvCommandLine.h"
#include "imaging/winScreen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint8_t kStyleNone = 0;
constexpr uint8_t kStyleSizable = 1;
constexpr uint8_t kStyleFixed = 5;

} // namespace

bool HasDesktopAlignSwitch(TCommandsStorage* store) {
    return store && store->FindCommand(u"desktopalign");
}

bool HasResizeSwitch(TCommandsStorage* store) {
    return store && store->FindCommand(u"resize");
}

// "display 2" gives index 1. A number below 1 or above the monitor count is ignored and the
// primary monitor is looked for instead.
int32_t GetDisplayIndex(TCommandsStorage* store) {
    TScreen* screen = GetScreen();
    TCommand* command = store ? store->FindCommand(u"display") : nullptr;
    if (TCommandItem* item = command ? command->GetItem(0) : nullptr) {
        const int32_t index = item->GetInteger(0) - 1;
        if (index >= 0 && index < screen->MonitorCount())
            return index;
    }
    // Index 0 needs no test, because it is the answer anyway when no other monitor is the primary
    // one.
    for (int32_t i = screen->MonitorCount() - 1; i >= 1; --i)
        if (IsPrimaryMonitor(screen->GetMonitor(i)))
            return i;
    return 0;
}

TRect GetWindowArea(TCommandsStorage* store) {
    TScreen* screen = GetScreen();
    if (HasDesktopAlignSwitch(store)) {
        TRect rect = EmptyIntRect;
        screen->GetDesktopRect(rect);
        return rect;
    }
    return GetMonitorBounds(screen->GetMonitor(GetDisplayIndex(store)));
}

uint8_t WindowBorderStyle(int32_t mode, bool resizable) {
    if (mode != kWindowBordered)
        return kStyleNone;
    return resizable ? kStyleSizable : kStyleFixed;
}

TWindowPlacement PlaceShowWindow(int32_t width, int32_t height, int32_t mode, bool resizable, const TRect& area,
                                 TSize frame) {
    const int32_t areaWidth = area.Right - area.Left;
    const int32_t areaHeight = area.Bottom - area.Top;
    const TSize client = mode == kWindowFullScreen ? TSize{areaWidth, areaHeight} : TSize{width, height};
    if (mode != kWindowBordered)
        frame = {0, 0};
    TSize outer{client.Width + frame.Width, client.Height + frame.Height};
    // A show of 1920 x 1080 with a 16 x 39 frame in a 1280 x 1024 area: the scale is min(1264 /
    // 1920, 985 / 1080) = 0.658, the client 1264 x 711 and the outer size 1280 x 750. The frame
    // never scales, so it is taken off before the division and added back after it. The client
    // test keeps a zero size out of the divisor.
    if ((areaWidth < outer.Width || areaHeight < outer.Height) && client.Width > 0 && client.Height > 0) {
        const double scale =
            std::min(double(areaWidth - frame.Width) / client.Width, double(areaHeight - frame.Height) / client.Height);
        outer = {int32_t(std::nearbyint(client.Width * scale)) + frame.Width,
                 int32_t(std::nearbyint(client.Height * scale)) + frame.Height};
    }
    TWindowPlacement placement;
    placement.BorderStyle = WindowBorderStyle(mode, resizable);
    // Adding both edges also centres on a monitor with negative coordinates: -1920 to 0 with an
    // outer width of 1280 gives left -1600.
    const int32_t left = (area.Left + area.Right - outer.Width) / 2;
    const int32_t top = (area.Top + area.Bottom - outer.Height) / 2;
    placement.Window = {left, top, left + outer.Width, top + outer.Height};
    placement.Client = {0, 0, outer.Width - frame.Width, outer.Height - frame.Height};
    placement.FullScreen = mode == kWindowFullScreen;
    return placement;
}
