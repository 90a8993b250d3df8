// What the font layer and the window layer read and change of a device context: its text state,
// the pixels of the bitmap selected into it and the paint contexts of windows.
#pragma once

#include "platform/winGdi.h"
#include "platform/winGdiFonts.h"

#include <cstdint>
#include <vector>

namespace win {

struct TDcText {
    HFONT Font = nullptr;
    COLORREF TextColor = 0;
    COLORREF BkColor = 0xFFFFFF;
    int32_t BkMode = OPAQUE;
};

// The selected bitmap's rows, top row first; only 24- and 32-bit pixels.
struct TDcPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bits = 0;
    bool BottomUp = true;
    size_t RowBytes = 0;
    uint8_t* Base = nullptr;

    uint8_t* Row(int32_t y) const { return Base + size_t(BottomUp ? Height - 1 - y : y) * RowBytes; }
};

// nullptr for a null context.
TDcText* DcText(HDC dc);
// The pixels to draw on (the context counts as drawn); false without a selected bitmap of 24 or
// 32 bits.
bool DcPixels(HDC dc, TDcPixels& pixels);
// The pixels of a 24- or 32-bit bitmap, to read.
bool BitmapPixels(HBITMAP bitmap, TDcPixels& pixels);

// The memory context of a window's paint: the window's surface is asked for only when the
// context first draws, so a paint that draws nothing costs no pixels. Freed with DeleteDC, which
// leaves the surface alone.
[[nodiscard]] HDC CreatePaintDC(HWND window, HBITMAP (*surface)(HWND window));
// True once anything was drawn through the context.
bool DcDrawn(HDC dc);

// Region arithmetic on rectangle lists; every answer is in the canonical form of regions.
std::vector<RECT> RegionUnion(std::vector<RECT> rects);
std::vector<RECT> RegionSubtract(const std::vector<RECT>& region, const std::vector<RECT>& removed);
std::vector<RECT> RegionIntersect(const std::vector<RECT>& region, const RECT& clip);
// The canonical rectangles of a region; empty for no region.
std::vector<RECT> RegionRects(HRGN region);
// Makes the region hold exactly these rectangles; false for no region.
bool SetRegionRects(HRGN region, std::vector<RECT> rects);

} // namespace win
