/*
 * Cuts a picture into nine cells by its margins and composites them onto a bitmap of another size.
 * NinePatchInit makes the private copy and notes whether its centre has one colour; NinePatchDraw
 * then cuts the source and the destination by the same rule and pairs the cells. Each visible cell
 * is filled, copied or scaled, whichever is the cheapest that fits. All three ways end in the same
 * per-pixel compositing, so translucent pictures blend alike in every cell.
 */
#include "player/zvNinePatchUtils.h"

#include "base/zpAssertions.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvColors.h"
#include "imaging/zvGeometry.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace {

// The four boundaries of a span split by its two margins; margins that together exceed the span
// meet at its middle.
std::array<int32_t, 4> SplitAxis(int32_t start, int32_t end, int32_t m1, int32_t m2) {
    // The meeting point is halfway between the two cuts. A span 0 to 100 with margins 10 and 20
    // has cuts at 10 and 80, which stay: 0, 10, 80, 100. A span 0 to 10 with margins 8 and 6 has
    // crossed cuts at 8 and 4, so both move to 6: 0, 6, 6, 10. The sums are 64-bit so that large
    // margins cannot overflow, and the clamp keeps the point inside the span.
    const int64_t mid = std::clamp<int64_t>((int64_t(start) + m1 + end - m2) / 2, start, end);
    return {start, int32_t(std::min<int64_t>(int64_t(start) + m1, mid)),
            int32_t(std::max<int64_t>(int64_t(end) - m2, mid)), end};
}

uint32_t PixelAt(const TDirectBitmap& picture, int32_t x, int32_t y) {
    return std::bit_cast<uint32_t>(picture.Rows32[size_t(y)][size_t(x)]);
}

// Straight-alpha compositing of one pixel (the shared rule). Onto an opaque destination it adds
// alpha x (colour - destination) shifted right by 8: the division rounds toward minus infinity,
// so a darker colour moves the destination by at least one step at any alpha above 0 while a
// lighter one may not move it; the result always lies between destination and colour.
void Composite(TSysBitmap* dest, int32_t x, int32_t y, uint32_t colour) {
    BlendColorOnto(&dest->Line32(y)[x], colour);
}

// The cell must not be empty, since its first pixel is read before any bound is tested;
// NinePatchInit checks that first.
bool SingleColour(const TDirectBitmap& picture, const TRect& cell) {
    const uint32_t first = PixelAt(picture, cell.Left, cell.Top);
    for (int32_t y = cell.Top; y < cell.Bottom; ++y)
        for (int32_t x = cell.Left; x < cell.Right; ++x)
            if (PixelAt(picture, x, y) != first)
                return false;
    return true;
}

// The colour is composited and not stored, so a translucent centre still shows what lies under it.
// At alpha 0 there is nothing to add and the loops are skipped.
void FillCell(TSysBitmap* dest, const TRect& area, uint32_t colour) {
    if (colour >> 24 == 0)
        return;
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        for (int32_t x = area.Left; x < area.Right; ++x)
            Composite(dest, x, y, colour);
}

// Equal sizes: source pixel (s.Left + x - d.Left, s.Top + y - d.Top) onto each pixel of the area,
// the area already cut to the destination cell, the clip and the destination.
void CopyCell(TSysBitmap* dest, const TRect& d, const TRect& area, const TDirectBitmap& picture, const TRect& s) {
    const int32_t dx = s.Left - d.Left, dy = s.Top - d.Top;
    // The picture's bounds, moved into destination coordinates, limit the area so that x + dx and
    // y + dy stay inside the picture.
    const TRect r = IntersectIntRect(area, {-dx, -dy, picture.Width - dx, picture.Height - dy});
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x)
            Composite(dest, x, y, PixelAt(picture, x + dx, y + dy));
}

// One axis of the bilinear lookup: the two source indexes and the 16.16 weight of the second.
struct TSample {
    int32_t I0 = 0, I1 = 0;
    uint32_t Weight = 0;
};

// Maps the first destination pixel to the first source pixel and the last to the last: stretching
// 3 pixels to 5 puts i = 1 at position 0.5 and i = 4 at position 2. A destination of one pixel
// takes the first source pixel, which also avoids a division by zero.
TSample SampleAt(int32_t i, int32_t destSize, int32_t sourceSize, int32_t sourceStart, int32_t limit) {
    const double position = destSize > 1 ? double(i) * (sourceSize - 1) / (destSize - 1) : 0.0;
    const double whole = std::floor(position);
    TSample sample;
    sample.I0 = std::clamp(int32_t(whole) + sourceStart, 0, limit - 1);
    // The second index is limited by the picture and not by the cell, so it may point into the
    // next cell. At the cell's last pixel the position is whole and the weight 0, so that
    // neighbour adds nothing.
    sample.I1 = std::clamp(sample.I0 + 1, 0, limit - 1);
    sample.Weight = uint32_t(std::max(0.0, std::nearbyint((position - whole) * 65536 - 0.5)));
    return sample;
}

uint32_t Lerp(uint32_t a, uint32_t b, uint32_t weight) {
    // The two weights add up to 65536. With channels up to 255 the sum is at most 255 x 65536,
    // which fits in 32 bits.
    return (a * (65536 - weight) + b * weight) >> 16;
}

// Blends the four neighbours first along x and then along y, one byte at a time. Alpha is blended
// as a channel of its own and the colours are not weighted by it.
uint32_t Interpolate(const TDirectBitmap& picture, const TSample& sx, const TSample& sy) {
    const uint32_t p00 = PixelAt(picture, sx.I0, sy.I0), p10 = PixelAt(picture, sx.I1, sy.I0);
    const uint32_t p01 = PixelAt(picture, sx.I0, sy.I1), p11 = PixelAt(picture, sx.I1, sy.I1);
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto channel = [shift](uint32_t p) { return (p >> shift) & 0xFF; };
        const uint32_t top = Lerp(channel(p00), channel(p10), sx.Weight);
        const uint32_t bottom = Lerp(channel(p01), channel(p11), sx.Weight);
        result |= Lerp(top, bottom, sy.Weight) << shift;
    }
    return result;
}

void ScaleCell(TSysBitmap* dest, const TRect& d, const TRect& area, const TDirectBitmap& picture, const TRect& s) {
    const int32_t dw = d.Right - d.Left, dh = d.Bottom - d.Top;
    const int32_t sw = s.Right - s.Left, sh = s.Bottom - s.Top;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        // Positions count from the cell's own edge and not from the clipped area, so a partial
        // redraw gives the same pixels as a full one. The row's sample is the same for all its
        // columns and is made once.
        const TSample sy = SampleAt(y - d.Top, dh, sh, s.Top, picture.Height);
        for (int32_t x = area.Left; x < area.Right; ++x)
            Composite(dest, x, y, Interpolate(picture, SampleAt(x - d.Left, dw, sw, s.Left, picture.Width), sy));
    }
}

bool SameSize(const TRect& a, const TRect& b) {
    return a.Right - a.Left == b.Right - b.Left && a.Bottom - a.Top == b.Bottom - b.Top;
}

} // namespace

// Neighbouring cells share a boundary value, so they leave no gap and never overlap; this matters
// because a pixel composited twice would come out too strong.
TRect NinePatchCell(const TRect& rect, const TRect& margins, int32_t column, int32_t row) {
    const auto xs = SplitAxis(rect.Left, rect.Right, margins.Left, margins.Right);
    const auto ys = SplitAxis(rect.Top, rect.Bottom, margins.Top, margins.Bottom);
    return {xs[size_t(column)], ys[size_t(row)], xs[size_t(column) + 1], ys[size_t(row) + 1]};
}

void NinePatchClear(TNinePatch& patch) {
    patch = TNinePatch{};
}

void NinePatchInit(TNinePatch& patch, TBitmap* source, const TRect& sourceRect, int32_t left, int32_t top,
                   int32_t right, int32_t bottom) {
    // Clearing first means that an early return leaves an empty patch and not the previous
    // picture.
    NinePatchClear(patch);
    if (!source)
        return;
    // The margins are counted from the edges of this cut rectangle, not from those of the
    // rectangle asked for.
    const TRect r = IntersectIntRect(sourceRect, {0, 0, source->Width, source->Height});
    if (IsRectEmpty(r))
        return;
    patch.Picture = MakeRef<TDirectBitmap>();
    patch.Picture->Create(r.Right - r.Left, r.Bottom - r.Top, PixelFormatA8R8G8B8);
    patch.Picture->PutPixels({0, 0, patch.Picture->Width, patch.Picture->Height}, source, r.Left, r.Top);
    patch.SourceRect = {0, 0, patch.Picture->Width, patch.Picture->Height};
    // A negative margin would reach outside the rectangle it cuts.
    patch.Margins = {std::max(left, 0), std::max(top, 0), std::max(right, 0), std::max(bottom, 0)};
    // The flag is worked out once here, so that drawing need not scan the centre each time.
    const TRect centre = NinePatchCell(patch.SourceRect, patch.Margins, 1, 1);
    if (!IsRectEmpty(centre) && SingleColour(*patch.Picture, centre))
        patch.Flags |= kNinePatchSolidCentre;
}

void NinePatchInitWhole(TNinePatch& patch, TBitmap* source, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const TRect whole = source ? TRect{0, 0, source->Width, source->Height} : TRect{};
    NinePatchInit(patch, source, whole, left, top, right, bottom);
}

void NinePatchDraw(TSysBitmap* dest, const TRect& destRect, const TRect& clip, const TNinePatch& patch) {
    if (!dest || dest->Format != PixelFormatA8R8G8B8) {
        ReportAssertion("A nine-patch drawn onto a picture that is not A8R8G8B8", __FILE__, __LINE__);
        return;
    }
    if (!patch.Picture)
        return;
    if (patch.Picture->Format != PixelFormatA8R8G8B8) {
        ReportAssertion("A nine-patch whose picture is not A8R8G8B8", __FILE__, __LINE__);
        return;
    }
    const TRect area = IntersectIntRect(IntersectIntRect(destRect, clip), {0, 0, dest->Width, dest->Height});
    if (IsRectEmpty(area))
        return;
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column) {
            const TRect d = NinePatchCell(destRect, patch.Margins, column, row);
            const TRect s = NinePatchCell(patch.SourceRect, patch.Margins, column, row);
            // A margin of 0 makes the source cells on that side empty, and margins that meet make
            // the middle ones empty. There is nothing to read or to cover then.
            if (IsRectEmpty(d) || IsRectEmpty(s))
                continue;
            const TRect cellArea = IntersectIntRect(d, area);
            if (IsRectEmpty(cellArea))
                continue;
            // One colour looks the same at any size, so the fill is tried first. Corners normally
            // have equal sizes and are copied. When the destination is too small for both margins
            // they shrink and are scaled: margins 8 and 6 in a width of 10 leave corners 6 and 4
            // wide.
            if (column == 1 && row == 1 && (patch.Flags & kNinePatchSolidCentre))
                FillCell(dest, cellArea, PixelAt(*patch.Picture, s.Left, s.Top));
            else if (SameSize(d, s))
                CopyCell(dest, d, cellArea, *patch.Picture, s);
            else
                ScaleCell(dest, d, cellArea, *patch.Picture, s);
        }
}

void NinePatchDrawAll(TSysBitmap* dest, const TRect& destRect, const TNinePatch& patch) {
    // A null destination gets an empty clip here and is reported by NinePatchDraw.
    const TRect whole = dest ? TRect{0, 0, dest->Width, dest->Height} : TRect{};
    NinePatchDraw(dest, destRect, whole, patch);
}
