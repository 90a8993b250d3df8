// Nine-patch pictures: a skin picture cut by fixed left, top, right and bottom margins into a
// 3 x 3 grid, drawn at any size with the corners kept, the edges stretched in one direction and
// the centre in both.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "imaging/zvBitmap.h"

#include <cstdint>

class TSysBitmap;

// Flag bit: the centre cell is one single colour, filled instead of scaled.
constexpr int32_t kNinePatchSolidCentre = 1;

// A plain record; copies share the picture.
struct TNinePatch {
    TRef<TDirectBitmap> Picture; // A8R8G8B8, a private copy of the source area
    TRect SourceRect;            // (0, 0, width, height) of the copy
    TRect Margins;               // widths of the fixed borders: left, top, right, bottom
    int32_t Flags = 0;
};

// Copies the source rectangle (cut to the source) into the patch's own picture and stores the
// margins; a nil source or an empty rectangle leaves the patch empty.
void NinePatchInit(TNinePatch& patch, TBitmap* source, const TRect& sourceRect, int32_t left, int32_t top,
                   int32_t right, int32_t bottom);
void NinePatchInitWhole(TNinePatch& patch, TBitmap* source, int32_t left, int32_t top, int32_t right, int32_t bottom);
void NinePatchClear(TNinePatch& patch);

// Cell (column, row), each 0..2, of a rectangle split by the margins. Margins that together
// exceed a side meet in the middle of that side.
TRect NinePatchCell(const TRect& rect, const TRect& margins, int32_t column, int32_t row);

// Composites the patch stretched onto the destination rectangle, inside the clip rectangle.
// The destination and the patch must be A8R8G8B8; an empty patch draws nothing.
void NinePatchDraw(TSysBitmap* dest, const TRect& destRect, const TRect& clip, const TNinePatch& patch);
void NinePatchDrawAll(TSysBitmap* dest, const TRect& destRect, const TNinePatch& patch);
