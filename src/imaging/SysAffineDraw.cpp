/*
 * Paints a source picture through an affine quad onto a 24-bit bitmap, pixel by pixel along
 * clipped row spans. Both public functions first let SetupDraw check the formats and derive the
 * fixed-point steps, then hand WalkSpans a lambda that tests the source position, samples and
 * blends. Nearest drawing mixes straight colours, while the bilinear path carries premultiplied
 * colours from Bilinear to BlendBilinear, so the two blend functions cannot be exchanged. No state
 * is kept between calls.
 */
#include "imaging/SysAffineDraw.h"

#include "base/zpAssertions.h"

#include <algorithm>

namespace {

// Du and Dv are the source steps for one destination pixel to the right in 16.16, and Y0 to Y1 is
// the half-open range of rows left after clipping.
struct TSpanSetup {
    int64_t Du = 0, Dv = 0;
    int32_t Opacity = 0;
    int32_t Y0 = 0, Y1 = 0;
};

// False when nothing is to be drawn.
bool SetupDraw(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, int32_t opacity, const TRect& clip,
               TSpanSetup& setup) {
    ZV_ASSERT(dest->BytesPerPixel() == 3);
    ZV_ASSERT((source->BytesPerPixel() == 3 || source->BytesPerPixel() == 4) && source->Width >= quad.Width &&
              source->Height >= quad.Height);
    if (opacity <= 0 || quad.Width <= 0 || quad.Height <= 0)
        return false;
    setup.Opacity = std::min(opacity, 255);
    const TFloatPoint o = quad.Frame.Origin;
    // The step is the difference of two mapped points, which cancels whatever source position the
    // quad's origin maps to.
    const TFloatPoint a = WorldToFrame2D(quad.Frame, {o.X + 1, o.Y});
    const TFloatPoint b = WorldToFrame2D(quad.Frame, o);
    PointToFixed({a.X - b.X, a.Y - b.Y}, setup.Du, setup.Dv);
    setup.Y0 = std::max({quad.Bounds.Top, clip.Top, 0});
    setup.Y1 = std::min({quad.Bounds.Bottom, clip.Bottom, dest->Height});
    return true;
}

// Calls draw(x, y, u, v) for every pixel of every clipped row span, (u, v) the pixel centre's
// source position in 16.16.
template <class F>
void WalkSpans(const TAffineQuad& quad, TSysBitmap* dest, const TRect& clip, const TSpanSetup& s, F draw) {
    for (int32_t y = s.Y0; y < s.Y1; ++y) {
        int32_t right, left;
        if (!RowSpan(quad, y, y + 1, right, left))
            continue;
        left = std::max({left, clip.Left, 0});
        right = std::min({right, clip.Right - 1, dest->Width - 1});
        if (left > right)
            continue;
        // Mapping the first pixel centre anew for each row keeps the rounding of the steps from
        // adding up down the picture.
        const TFloatPoint uv = WorldToFrame2D(quad.Frame, {float(left) + 0.5f, float(y) + 0.5f});
        int64_t u, v;
        PointToFixed(uv, u, v);
        for (int32_t x = left; x <= right; ++x, u += s.Du, v += s.Dv)
            draw(x, y, u, v);
    }
}

bool Inside(int64_t u, int64_t v, int32_t width, int32_t height) {
    return u >= 0 && v >= 0 && (u >> 16) < width && (v >> 16) < height;
}

// The premultiplied colour and alpha of a source pixel.
struct TSample {
    int32_t B = 0, G = 0, R = 0, A = 255;
};

// Colours come out as stored, not multiplied by alpha: BlendNearest weighs them itself and
// Bilinear multiplies before it averages.
TSample SourcePixel(TSysBitmap* source, int32_t x, int32_t y) {
    if (source->BytesPerPixel() == 3) {
        const TFColor c = source->Line24(y)[x];
        return {c.B, c.G, c.R, 255};
    }
    const TFColorA c = source->Line32(y)[x];
    return {c.B, c.G, c.R, c.A};
}

void BlendNearest(TFColor& d, const TSample& s, int32_t opacity) {
    uint8_t* dc = &d.B;
    const int32_t sc[3] = {s.B, s.G, s.R};
    if (s.A == 255) {
        for (int i = 0; i < 3; ++i)
            dc[i] = opacity == 255 ? uint8_t(sc[i]) : uint8_t(dc[i] + (sc[i] - dc[i]) * opacity / 256);
        return;
    }
    // k is the share of the source in 65536ths: alpha 128 at opacity 128 gives 16384, so 100 moves
    // towards 200 by a quarter, to 125.
    const int32_t k = opacity == 255 ? s.A * 256 : s.A * opacity;
    for (int i = 0; i < 3; ++i)
        dc[i] = uint8_t(dc[i] + k * (sc[i] - dc[i]) / 65536);
}

// The bilinear sample at the 16.16 position (already moved back by half a pixel), neighbours
// clamped to the source; colours premultiplied by alpha for 32-bit sources.
TSample Bilinear(TSysBitmap* source, int64_t u, int64_t v) {
    // For negative positions the shift below floors and the mask still yields a fraction from 0
    // up: u = -0x8000 gives column -1 and half a pixel, and clamping then blends column 0 with
    // itself.
    const int32_t fu = int32_t(u & 0xFFFF), fv = int32_t(v & 0xFFFF);
    const int64_t iu = u >> 16, iv = v >> 16;
    auto clampX = [&](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, source->Width - 1)); };
    auto clampY = [&](int64_t y) { return int32_t(std::clamp<int64_t>(y, 0, source->Height - 1)); };
    const int32_t x0 = clampX(iu), x1 = clampX(iu + 1), y0 = clampY(iv), y1 = clampY(iv + 1);
    const int64_t w11 = int64_t(fu) * fv >> 16, w10 = fu - w11, w01 = fv - w11, w00 = 65536 - fu - fv + w11;
    const TSample p[4] = {SourcePixel(source, x0, y0), SourcePixel(source, x1, y0), SourcePixel(source, x0, y1),
                          SourcePixel(source, x1, y1)};
    const int64_t w[4] = {w00, w10, w01, w11};
    int64_t b = 0, g = 0, r = 0, a = 0;
    for (int i = 0; i < 4; ++i) {
        // Multiplying by alpha before the sum keeps the colour of transparent neighbours out: half
        // 200 opaque and half fully transparent gives 100 with alpha 127.
        b += w[i] * p[i].B * p[i].A / 255;
        g += w[i] * p[i].G * p[i].A / 255;
        r += w[i] * p[i].R * p[i].A / 255;
        a += w[i] * p[i].A;
    }
    return {int32_t(b >> 16), int32_t(g >> 16), int32_t(r >> 16), int32_t(a >> 16)};
}

void BlendBilinear(TFColor& d, const TSample& s, int32_t opacity, bool interior, bool opaqueSource) {
    uint8_t* dc = &d.B;
    const int32_t sc[3] = {s.B, s.G, s.R};
    if (s.A == 0)
        return;
    if (interior && opaqueSource) {
        for (int i = 0; i < 3; ++i)
            dc[i] = opacity == 255 ? uint8_t(sc[i]) : uint8_t(sc[i] + (((255 - opacity) * (dc[i] - sc[i])) >> 8));
        return;
    }
    // Premultiplied composition with the opacity applied to colour and alpha alike.
    const int32_t k = opacity * s.A; // up to 65025
    for (int i = 0; i < 3; ++i) {
        const int32_t c = sc[i] * opacity / 255;
        // With k at 65025 the destination still keeps 511/65536 of itself, at most 1, so a colour
        // of 255 could reach 256 without the limit.
        dc[i] = uint8_t(std::min<int64_t>(255, c + int64_t(dc[i]) * (65536 - k) / 65536));
    }
}

} // namespace

void AffineDrawNearest(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, int32_t opacity,
                       const TRect& clip) {
    TSpanSetup s;
    if (!SetupDraw(quad, dest, source, opacity, clip, s))
        return;
    WalkSpans(quad, dest, clip, s, [&](int32_t x, int32_t y, int64_t u, int64_t v) {
        if (Inside(u, v, quad.Width, quad.Height))
            BlendNearest(dest->Line24(y)[x], SourcePixel(source, int32_t(u >> 16), int32_t(v >> 16)), s.Opacity);
    });
}

void AffineDrawBilinear(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, int32_t opacity,
                        const TRect& clip) {
    TSpanSetup s;
    if (!SetupDraw(quad, dest, source, opacity, clip, s))
        return;
    const bool opaqueSource = source->BytesPerPixel() == 3;
    WalkSpans(quad, dest, clip, s, [&](int32_t x, int32_t y, int64_t u, int64_t v) {
        if (!Inside(u, v, quad.Width, quad.Height))
            return;
        // Pixel centres lie at .5, so taking off half a pixel makes u = 0.5 fall exactly on column
        // 0 with no share of column 1.
        const int64_t su = u - 0x8000, sv = v - 0x8000;
        // The last column and row do not count as interior, since their right or lower neighbour
        // lies outside the quad's source size.
        const bool interior = su >= 0 && sv >= 0 && (su >> 16) < quad.Width - 1 && (sv >> 16) < quad.Height - 1;
        BlendBilinear(dest->Line24(y)[x], Bilinear(source, su, sv), s.Opacity, interior, opaqueSource);
    });
}
