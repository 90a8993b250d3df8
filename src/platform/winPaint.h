// The pixels of windows: a window's paints (BeginPaint and EndPaint) draw into pixels of its own,
// kept at its client size until the window goes. What a window shows is its pixels with those of
// its visible children laid over them in creation order; backends show that, and tests on the null
// backend read it.
#pragma once

#include "platform/winGdi.h"
#include "platform/winUser.h"

#include <cstdint>
#include <vector>

namespace win {

struct TWindowPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels; // 0x00RRGGBB, top row first; black where nothing drew

    uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// The clip of a paint context (its window's update region at BeginPaint) copied into region: 1;
// 0 for a context without clip; -1 for no region.
int32_t GetClipRgn(HDC dc, HRGN region);

// A frame presented for the window (a 3D device's swap chain; A8R8G8B8 rows, top row first)
// becomes part of the window's pixels: laid at dest of its client area, scaled to the nearest
// pixel when the sizes differ. It stays what the window shows until a paint or the next frame
// draws over it, so that a repaint shows it again without a new frame. Any thread.
bool KeepPresentedFrame(HWND window, const RECT& dest, const uint32_t* frame, int32_t width, int32_t height);

// The client area as shown; false when neither the window nor a visible descendant has drawn.
bool GetWindowPixels(HWND window, TWindowPixels& pixels);

} // namespace win
