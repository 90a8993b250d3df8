// Drawing helpers for the themed frame controls: alpha blending of a 32-bit picture onto a 24-bit
// bitmap, clipped fills, one-pixel bevel and patterned frames, pictures repeated over a rectangle
// and a hit test on a picture's alpha. A picture here is its level 0 bitmap; the tiles of a
// repeated picture are aligned to the origin point.
#pragma once

#include "imaging/SysBitmap.h"
#include "imaging/winDib.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvImage.h"

#include <cstdint>

// Straight 32-bit source onto a 24-bit destination: each channel d += truncate((s - d) x a / 256).
void BlendDirect32On24(TDirectBitmap* dest, TDirectBitmap* source, const TRect& rect, TPoint point);
// TDirectBitmap.FillRect of rect cut to clip.
void FillRectClipped(TDirectBitmap* bitmap, const TRect& rect, const TRect& clip, uint32_t color);
// Left and top edges in the first colour, right and bottom edges in the second, each cut to clip.
void DrawBevelFrame(TDirectBitmap* bitmap, const TRect& rect, uint32_t firstColor, const TRect& clip,
                    uint32_t secondColor);

// Fills rect with the picture repeated. A picture without alpha, or any picture with forceCopy, is
// copied (converted to the destination's format); otherwise it is composited onto the destination.
void DrawImageTiled(TSysBitmap* dest, const TRect& rect, TSysBitmap* picture, bool forceCopy, TPoint origin);
// A one-pixel outline of frame, each edge cut to clip and drawn with DrawImageTiled from the
// frame's top-left.
void DrawPatternFrame(TSysBitmap* dest, const TRect& frame, TSysBitmap* picture, const TRect& clip);
// DrawImageTiled on a TDirectBitmap: an "A8R8G8B8" picture onto an "R8G8B8" destination is blended,
// anything else copied with PutPixels.
void DrawImageTiledDirect(TDirectBitmap* dest, const TRect& rect, TBitmap* picture, TPoint origin);
void DrawPatternFrameDirect(TDirectBitmap* dest, const TRect& frame, TBitmap* picture, const TRect& clip);
// False outside the picture; true for a picture without alpha; else whether pixel (x, y) has alpha.
bool ImageHitTest(TBitmap* picture, int32_t x, int32_t y);

// The same for pictures of an image store, through their level 0 in the format each needs.
void DrawImageTiled(TDibBitmap* dest, const TRect& rect, TImage* picture, bool forceCopy, TPoint origin);
void DrawPatternFrame(TDibBitmap* dest, const TRect& frame, TImage* picture, const TRect& clip);
void DrawImageTiledDirect(TDirectBitmap* dest, const TRect& rect, TImage* picture, TPoint origin);
void DrawPatternFrameDirect(TDirectBitmap* dest, const TRect& frame, TImage* picture, const TRect& clip);
bool ImageHitTest(TImage* picture, int32_t x, int32_t y);
