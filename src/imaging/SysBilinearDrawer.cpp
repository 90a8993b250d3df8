/*
 * Draws the tiles that TAffineDrawer has laid out, with bilinear sampling onto a 24-bit bitmap.
 * Prepare, called from SetTransform, chooses the routines for the tile kinds by source format and
 * opacity, and Draw then calls them. The routines share WalkTile for the stepping and Sample for
 * the averaging, and differ in the position test, the clamping and the blend. Interior routines
 * leave out test and clamping and so depend on the inner regions set in Prepare.
 */
#include "imaging/SysBilinearDrawer.h"

#include "base/zpAssertions.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>

namespace {

// Colour (B, G, R) and alpha, each interpolated from the neighbours' straight values.
struct TSample {
    int32_t C[3] = {};
    int32_t A = 255;
};

// u and v arrive half a pixel back, so their whole part is the left or upper neighbour. Without
// clamp the caller has to guarantee that both neighbours exist in each direction.
template <int Bytes> TSample Sample(TSysBitmap* source, int64_t u, int64_t v, bool clamp) {
    const int32_t fu = int32_t(u & 0xFFFF), fv = int32_t(v & 0xFFFF);
    int64_t x0 = u >> 16, y0 = v >> 16, x1 = x0 + 1, y1 = y0 + 1;
    if (clamp) {
        const int64_t w = source->Width - 1, h = source->Height - 1;
        x0 = std::clamp<int64_t>(x0, 0, w), x1 = std::clamp<int64_t>(x1, 0, w);
        y0 = std::clamp<int64_t>(y0, 0, h), y1 = std::clamp<int64_t>(y1, 0, h);
    }
    const int64_t w11 = int64_t(fu) * fv >> 16, w10 = fu - w11, w01 = fv - w11, w00 = 65536 - fu - fv + w11;
    const uint8_t* r0 = source->Line(int32_t(y0));
    const uint8_t* r1 = source->Line(int32_t(y1));
    const uint8_t* p[4] = {r0 + x0 * Bytes, r0 + x1 * Bytes, r1 + x0 * Bytes, r1 + x1 * Bytes};
    const int64_t w[4] = {w00, w10, w01, w11};
    TSample s;
    for (int c = 0; c < Bytes; ++c) {
        int64_t sum = 0;
        for (int i = 0; i < 4; ++i)
            sum += w[i] * p[i][c];
        (c < 3 ? s.C[c] : s.A) = int32_t(sum >> 16);
    }
    return s;
}

// The source positions of the tile's pixels, row by row.
template <class F> void WalkTile(const TAffineDrawer& d, const TAffineDrawer::TTile& tile, TSysBitmap* dest, F pixel) {
    ZV_ASSERT(dest->BytesPerPixel() == 3);
    const int32_t x0 = std::max(tile.Dest.Left, 0), x1 = std::min(tile.Dest.Right, dest->Width);
    const int32_t y0 = std::max(tile.Dest.Top, 0), y1 = std::min(tile.Dest.Bottom, dest->Height);
    for (int32_t y = y0; y < y1; ++y) {
        // Offsets count from the tile's own corner, so clipping at the bitmap's edge does not
        // shift the picture: a tile starting at -5 begins with dx = 5.
        const int64_t dy = y - tile.Dest.Top, dx = x0 - tile.Dest.Left;
        int64_t u = tile.FU + dy * d.StepYU + dx * d.StepXU;
        int64_t v = tile.FV + dy * d.StepYV + dx * d.StepXV;
        TFColor* row = dest->Line24(y);
        for (int32_t x = x0; x < x1; ++x, u += d.StepXU, v += d.StepXV)
            pixel(row[x], u, v);
    }
}

// Adding 0x8000 undoes the half-pixel shift, so the pixel centre itself is tested: u = -0x8000
// rounds to column 0 and passes, one less gives -1 and fails.
bool RoundedInside(const TAffineDrawer& d, int64_t u, int64_t v) {
    const int64_t ru = (u + 0x8000) >> 16, rv = (v + 0x8000) >> 16;
    return ru >= 0 && rv >= 0 && ru < d.SourceSize.Width && rv < d.SourceSize.Height;
}

// A k of 255 still falls short of a full copy (0 towards 255 gives 254), so opaque pixels at full
// opacity are copied instead of coming here.
void Blend(TFColor& dest, const TSample& s, int32_t k) {
    uint8_t* d = &dest.B;
    for (int i = 0; i < 3; ++i)
        d[i] = uint8_t(d[i] + (((s.C[i] - d[i]) * k) >> 8));
}

void Edge24(const TAffineDrawer& d, const TAffineDrawer::TTile& tile, TSysBitmap* dest) {
    const int32_t o = d.Opacity;
    if (o <= 0)
        return;
    TSysBitmap* source = static_cast<const TImageDrawer&>(d).Source.get();
    WalkTile(d, tile, dest, [&](TFColor& px, int64_t u, int64_t v) {
        if (!RoundedInside(d, u, v))
            return;
        const TSample s = Sample<3>(source, u, v, true);
        uint8_t* c = &px.B;
        for (int i = 0; i < 3; ++i)
            c[i] = o >= 255 ? uint8_t(s.C[i]) : uint8_t(c[i] + (s.C[i] - c[i]) * o / 256);
    });
}

void InteriorOpaque(const TAffineDrawer& d, const TAffineDrawer::TTile& tile, TSysBitmap* dest) {
    TSysBitmap* source = static_cast<const TImageDrawer&>(d).Source.get();
    WalkTile(d, tile, dest, [&](TFColor& px, int64_t u, int64_t v) {
        const TSample s = Sample<3>(source, u, v, false);
        px = {uint8_t(s.C[0]), uint8_t(s.C[1]), uint8_t(s.C[2])};
    });
}

void InteriorBlended(const TAffineDrawer& d, const TAffineDrawer::TTile& tile, TSysBitmap* dest) {
    TSysBitmap* source = static_cast<const TImageDrawer&>(d).Source.get();
    WalkTile(d, tile, dest,
             [&](TFColor& px, int64_t u, int64_t v) { Blend(px, Sample<3>(source, u, v, false), d.Opacity); });
}

template <bool Edge> void Draw32(const TAffineDrawer& d, const TAffineDrawer::TTile& tile, TSysBitmap* dest) {
    const int32_t o = d.Opacity;
    if (o <= 0)
        return;
    TSysBitmap* source = static_cast<const TImageDrawer&>(d).Source.get();
    WalkTile(d, tile, dest, [&](TFColor& px, int64_t u, int64_t v) {
        if (Edge && !RoundedInside(d, u, v))
            return;
        const TSample s = Sample<4>(source, u, v, Edge);
        if (s.A == 0)
            return;
        // Alpha 255 takes the opacity unchanged, since 255 x 128 >> 8 would lose one and give 127;
        // alpha 128 at opacity 128 gives k = 64, a quarter.
        if (o >= 255 && s.A == 255)
            px = {uint8_t(s.C[0]), uint8_t(s.C[1]), uint8_t(s.C[2])};
        else
            Blend(px, s, o >= 255 ? s.A : (s.A == 255 ? o : (s.A * o) >> 8));
    });
}

} // namespace

void TBilinearDrawer::Prepare() {
    if (!Source || SourceSize.Width <= 0 || SourceSize.Height <= 0)
        return;
    SourceRect = {0, 0, SourceSize.Width, SourceSize.Height};
    // Without the last column and row, the neighbour at + 1 exists: width 10 allows columns 0 to
    // 8. A source one pixel wide or high has no inner region, so its tiles stay kind 1.
    Inner[0] = {0, 0, SourceSize.Width - 1, SourceSize.Height - 1};
    if (Source->Format == PixelFormatR8G8B8) {
        Inner[1] = Opacity >= 255 ? Inner[0] : TRect{};
        Routines[0] = Edge24;
        Routines[1] = Routines[2] = Opacity >= 255 ? InteriorOpaque : InteriorBlended;
    } else {
        ZV_ASSERT_MSG(Source->Format == PixelFormatA8R8G8B8, "Unsupported PixelFormat");
        Inner[1] = {};
        Routines[0] = Draw32<true>;
        Routines[1] = Draw32<false>;
        // No tile becomes kind 3 while Inner[1] is empty, so Draw does not reach this entry.
        Routines[2] = nullptr;
    }
}
