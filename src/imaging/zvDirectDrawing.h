// Drawing helpers on TDirectBitmap for the themed frame controls: alpha blending of a 32-bit
// picture onto a 24-bit bitmap, clipped fills and one-pixel bevel frames.
#pragma once

#include "zvBitmap.h"

#include <cstdint>

// Straight 32-bit source onto a 24-bit destination: each channel d += truncate((s - d) x a / 256).
void BlendDirect32On24(TDirectBitmap* dest, TDirectBitmap* source, const TRect& rect, TPoint point);
// TDirectBitmap.FillRect of rect cut to clip.
void FillRectClipped(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, uint32_t color);
// Left and top edges in the first colour, right and bottom edges in the second, each cut to clip.
void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, uint32_t firstColor, const TRect& clip,
                    uint32_t secondColor);
