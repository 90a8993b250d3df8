// Whole-bitmap pixel loops on row addresses: bilinear stretching, the 1-2-1 half-size reduction
// behind every mip level, turns, alpha compositing of rectangles, tiling and small tone helpers.
// Two-bitmap operations take a destination rectangle and a source point and clip both alike.
#pragma once

#include "imaging/SysBitmap.h"

#include <algorithm>
#include <cstdint>

void StretchBilinear24(TSysBitmap* source, TSysBitmap* dest);
void StretchBilinear32(TSysBitmap* source, TSysBitmap* dest);

void HalveBitmap24(TSysBitmap* source, TSysBitmap* dest);
void HalveBitmap32(TSysBitmap* source, TSysBitmap* dest);

bool RotateHalfTurn24(TSysBitmap* bitmap);
bool RotateHalfTurn32(TSysBitmap* bitmap);
// dest (x, y) = source (y, source height - 1 - x).
void RotateClockwise24(TSysBitmap* source, TSysBitmap* dest);
void RotateClockwise32(TSysBitmap* source, TSysBitmap* dest);
// dest (x, y) = source (source width - 1 - y, x).
void RotateCounterClockwise24(TSysBitmap* source, TSysBitmap* dest);
void RotateCounterClockwise32(TSysBitmap* source, TSysBitmap* dest);

// Straight 32-bit source onto a 24-bit destination: d += truncate((s - d) x a / 256).
void AlphaBlendRect24(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point);
// Premultiplied 32-bit source onto a 24-bit destination.
void AlphaBlendRect24Premul(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point);
// Straight-alpha over-compositing of 32-bit pixels (the rule of BlendColorOnto).
void BlendRect32(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point);

// One entry of the 256 x 256 blend table, indexed by destination alpha x 256 + source alpha.
struct TBlendEntry {
    int32_t OutAlpha;
    int32_t DestWeight;
    float InvAlpha;
    int32_t Scale; // 2^20 / OutAlpha
};
const TBlendEntry* BlendTable();
// Straight-alpha over-compositing through the blend table; false when clipping leaves nothing.
bool BlendBitmapOver(TSysBitmap* dest, int32_t dx, int32_t dy, int32_t width, int32_t height, TSysBitmap* source,
                     int32_t sx, int32_t sy);

void SetAlphaRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha);
bool IsBitmapOpaque(TSysBitmap* bitmap);
void LuminanceToAlpha(TSysBitmap* bitmap);
void MakeGrayscale(TSysBitmap* bitmap);
void MakeDisabledLook(TSysBitmap* bitmap);

// Calls draw(piece, tileX, tileY) for each tile of a tileWidth x tileHeight grid with a corner at
// (anchorX, anchorY) that meets rect: piece is the part of rect the tile covers, (tileX, tileY) the
// tile's pixel at the piece's top-left.
template <class F>
void ForEachTile(const TRect& rect, int64_t anchorX, int64_t anchorY, int64_t tileWidth, int64_t tileHeight, F draw) {
    if (tileWidth <= 0 || tileHeight <= 0 || IsRectEmpty(rect))
        return;
    auto mod = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
    const int64_t x0 = rect.Left - mod(rect.Left - anchorX, tileWidth);
    const int64_t y0 = rect.Top - mod(rect.Top - anchorY, tileHeight);
    for (int64_t ty = y0; ty < rect.Bottom; ty += tileHeight)
        for (int64_t tx = x0; tx < rect.Right; tx += tileWidth) {
            const TRect piece = {int32_t(std::max<int64_t>(tx, rect.Left)), int32_t(std::max<int64_t>(ty, rect.Top)),
                                 int32_t(std::min<int64_t>(tx + tileWidth, rect.Right)),
                                 int32_t(std::min<int64_t>(ty + tileHeight, rect.Bottom))};
            draw(piece, int32_t(piece.Left - tx), int32_t(piece.Top - ty));
        }
}

// Repeats sourceRect over rect; destination (x, y) takes the tile pixel
// ((x - rect.Left - origin.X) mod tile width, (y - rect.Top - origin.Y) mod tile height).
void TileRect(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint origin, const TRect& sourceRect);
// TileRect over anchor cut to clip, the tiles aligned to anchor's top-left.
void TileRectClipped(TSysBitmap* dest, TSysBitmap* source, const TRect& anchor, const TRect& sourceRect,
                     const TRect& clip);
