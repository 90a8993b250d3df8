// Where the show's window goes: the monitor (or the whole desktop) it is centred on, its border
// and its size, the client keeping the show's aspect when the area is too small.
#pragma once

#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"

#include <cstdint>

class TCommandsStorage;

// Window modes of the engine's window-mode report.
constexpr int32_t kWindowFullScreen = 0;
constexpr int32_t kWindowBordered = 1;
constexpr int32_t kWindowBorderless = 2;

struct TWindowPlacement {
    uint8_t BorderStyle = 0;
    TRect Window; // screen coordinates
    TRect Client; // from (0, 0)
    bool FullScreen = false;
};

// The switches "desktopalign" and "resize"; "display" N counts monitors from 1, else the primary.
bool HasDesktopAlignSwitch(TCommandsStorage* store);
bool HasResizeSwitch(TCommandsStorage* store);
int32_t GetDisplayIndex(TCommandsStorage* store);
// The union of all monitors with "desktopalign", else the chosen monitor.
TRect GetWindowArea(TCommandsStorage* store);

// Border style 1 (sizable) or 5 (fixed) for a bordered window, 0 otherwise.
uint8_t WindowBorderStyle(int32_t mode, bool resizable);
// The window for a show of width x height in the mode, inside the area; frame is the non-client
// size of the border style (used only for a bordered window).
TWindowPlacement PlaceShowWindow(int32_t width, int32_t height, int32_t mode, bool resizable, const TRect& area,
                                 TSize frame);
