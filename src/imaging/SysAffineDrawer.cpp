/*
 * Cuts the destination area of a transformed source into tiles and sorts them by how much checking
 * their pixels need. SetTransform resets the state, asks the subclass's Prepare for the source
 * area, inner regions and routines, then builds the rows of tiles; Draw later hands them to the
 * routines. Tile sizes, source and opacity therefore have to be set before SetTransform, and a
 * later change of them calls for SetTransform again.
 */
#include "imaging/SysAffineDrawer.h"

#include "base/zpAssertions.h"
#include "imaging/zvAffineUtils.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>

void TAffineDrawer::Create(int32_t tileWidth, int32_t tileHeight) {
    ZV_ASSERT(tileWidth > 0 && tileHeight > 0);
    TileWidth = tileWidth;
    TileHeight = tileHeight;
}

void TAffineDrawer::SetTransform(const TRect& destRect, const TFloatPoint& origin, const TFloatPoint& axisU,
                                 const TFloatPoint& axisV) {
    Rows.clear();
    Extent = {};
    if (!InitFrame2D(Frame, origin, axisU, axisV))
        return;
    PointToFixed(WorldToFrame2D(Frame, {origin.X + 1, origin.Y}), StepXU, StepXV);
    PointToFixed(WorldToFrame2D(Frame, {origin.X, origin.Y + 1}), StepYU, StepYV);
    // Cleared before Prepare, so a Prepare that returns early leaves an empty source and no tiles.
    SourceRect = {};
    Inner[0] = Inner[1] = {};
    Prepare();
    TAffineQuad quad;
    if (SourceRect.Right <= SourceRect.Left || SourceRect.Bottom <= SourceRect.Top ||
        !InitAffineQuad(quad, SourceRect.Right, SourceRect.Bottom, origin, axisU, axisV))
        return;
    Extent = IntersectIntRect(quad.Bounds, destRect);
    for (int32_t y = Extent.Top; y < Extent.Bottom; y += TileHeight) {
        const int32_t y1 = std::min(y + TileHeight, Extent.Bottom);
        int32_t right, left;
        TTileRow row;
        if (RowSpan(quad, y, y1, right, left)) {
            left = std::max(left, Extent.Left);
            right = std::min(right, Extent.Right - 1);
            row.FirstColumn = left;
            // Tiles start at the span's left end, not on a fixed grid: with left 10, right 50 and
            // width 16 they cover 10 to 26, 26 to 42 and 42 to 51, ends excluded.
            for (int32_t x = left; x <= right; x += TileWidth) {
                TTile tile;
                tile.Dest = {x, y, std::min(x + TileWidth, right + 1), y1};
                const TFloatPoint uv = WorldToFrame2D(Frame, {float(x) + 0.5f, float(y) + 0.5f});
                tile.U = uv.X - 0.5f;
                tile.V = uv.Y - 0.5f;
                tile.FU = SingleToFixed(tile.U);
                tile.FV = SingleToFixed(tile.V);
                tile.Kind = 1;
                row.Tiles.push_back(tile);
            }
        }
        // A band that the quad misses still gets its empty row, so row indices keep matching y.
        Rows.push_back(std::move(row));
    }
    // A tile inside both regions ends up as kind 3, because the second pass overwrites the first.
    for (uint8_t k = 0; k < 2; ++k)
        if (Inner[k].Right > Inner[k].Left && Inner[k].Bottom > Inner[k].Top)
            MarkInnerTiles(Inner[k], uint8_t(k + 2));
}

// A tile lies wholly inside when the sample positions of its four corner pixels do: the mapping
// is affine, so every position between them is inside as well.
void TAffineDrawer::MarkInnerTiles(const TRect& region, uint8_t kind) {
    auto inside = [&](int64_t u, int64_t v) {
        return u >= int64_t(region.Left) << 16 && v >= int64_t(region.Top) << 16 && (u >> 16) < region.Right &&
               (v >> 16) < region.Bottom;
    };
    for (TTileRow& row : Rows)
        for (TTile& tile : row.Tiles) {
            // These are offsets to the last pixel, not past it. The sums below are the same
            // integers that WalkTile steps through, so rounding cannot put a sample of a marked
            // tile outside the region.
            const int64_t w = tile.Dest.Right - tile.Dest.Left - 1, h = tile.Dest.Bottom - tile.Dest.Top - 1;
            bool all = true;
            for (int64_t cx : {int64_t(0), w})
                for (int64_t cy : {int64_t(0), h})
                    all = all && inside(tile.FU + cx * StepXU + cy * StepYU, tile.FV + cx * StepXV + cy * StepYV);
            if (all)
                tile.Kind = kind;
        }
}

void TAffineDrawer::Draw(TSysBitmap* dest) {
    for (const TTileRow& row : Rows)
        for (const TTile& tile : row.Tiles) {
            if (tile.Kind == 0)
                continue;
            ZV_ASSERT(tile.Kind <= 3 && Routines[tile.Kind - 1]);
            Routines[tile.Kind - 1](*this, tile, dest);
        }
}

void TImageDrawer::SetSource(TSysBitmap* bitmap) {
    ZV_ASSERT_MSG(bitmap && (bitmap->Format == PixelFormatR8G8B8 || bitmap->Format == PixelFormatA8R8G8B8),
                  "Unsupported PixelFormat");
    Source = TRef<TSysBitmap>::Share(bitmap);
    SourceSize = bitmap->Size();
}
