/*
 * Builds one list of taps per axis, then walks both lists and blends four source bytes per
 * channel: across the upper row, across the lower row, then the two results downward. The taps are
 * already clipped to the destination and clamped to the source, so the pixel loop tests no bounds.
 * The two public entries check the formats and fix the bytes per pixel.
 */
#include "imaging/SysResizeRect.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

// One destination offset along an axis: the two source indexes and the 16-bit weight of the second.
struct TTap {
    int32_t Offset, I0, I1, Weight;
};

// Offsets 0..n of the destination run (dl..dr-1) that fall inside 0..destSize-1, mapped onto the
// source run sl..sr-1 cut to 0..sourceSize-1.
std::vector<TTap> AxisTaps(int32_t dl, int32_t dr, int32_t sl, int32_t sr, int32_t destSize, int32_t sourceSize) {
    std::vector<TTap> taps;
    const int64_t n = int64_t(dr) - dl - 1, m = int64_t(sr) - sl - 1;
    const int64_t last = std::min<int64_t>(sr, sourceSize) - 1;
    if (last < 0)
        return taps;
    // A run of one pixel has no second corner; scale 0 makes it take the first source pixel.
    const double scale = n <= 0 ? 0.0 : 1.0 / double(n);
    // Clips the loop but not the scale, so a rectangle partly outside keeps its proportions: with
    // dl = -3 the loop starts at x = 3.
    const int64_t from = std::max<int64_t>(0, -int64_t(dl)), to = std::min<int64_t>(n, int64_t(destSize) - dl - 1);
    for (int64_t x = from; x <= to; ++x) {
        const double f = double(x) * scale * double(m);
        const double whole = std::trunc(f);
        const int64_t i0 = std::clamp<int64_t>(int64_t(whole) + sl, 0, last);
        const int64_t i1 = std::clamp<int64_t>(i0 + 1, 0, last);
        // With 5 destination and 3 source pixels, x = 1 gives f = 0.5 and the weight
        // nearbyint(32767.5) = 32768.
        taps.push_back({int32_t(dl + x), int32_t(i0), int32_t(i1), int32_t(std::nearbyint((f - whole) * 65536 - 0.5))});
    }
    return taps;
}

int32_t Lerp(int32_t a, int32_t b, int32_t w) {
    // The division cuts toward zero, so the result leans to a: 0 to 255 at weight 32768 gives 127,
    // 255 to 0 gives 128.
    return a + int32_t(int64_t(b - a) * w / 65536);
}

template <int Bpp>
void ResizeRect(TSysBitmap* dest, TSysBitmap* source, const TRect& d, const TRect& s, const uint32_t* transparent) {
    const std::vector<TTap> xs = AxisTaps(d.Left, d.Right, s.Left, s.Right, dest->Width, source->Width);
    const std::vector<TTap> ys = AxisTaps(d.Top, d.Bottom, s.Top, s.Bottom, dest->Height, source->Height);
    for (const TTap& y : ys) {
        const uint8_t* r0 = source->Line(y.I0);
        const uint8_t* r1 = source->Line(y.I1);
        uint8_t* out = dest->Line(y.Offset);
        for (const TTap& x : xs) {
            uint8_t* p = out + x.Offset * Bpp;
            for (int ch = 0; ch < Bpp; ++ch) {
                const int32_t top = Lerp(r0[x.I0 * Bpp + ch], r0[x.I1 * Bpp + ch], x.Weight);
                const int32_t bottom = Lerp(r1[x.I0 * Bpp + ch], r1[x.I1 * Bpp + ch], x.Weight);
                p[ch] = uint8_t(Lerp(top, bottom, y.Weight));
            }
            // Only the four-byte entry passes a colour, so byte 3 exists here.
            if (transparent && p[3] == 0)
                *reinterpret_cast<TFColorA*>(p) = std::bit_cast<TFColorA>(*transparent);
        }
    }
}

} // namespace

void ResizeRect24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect) {
    ZV_ASSERT(dest->Format == PixelFormatR8G8B8 && source->Format == PixelFormatR8G8B8);
    ResizeRect<3>(dest, source, destRect, sourceRect, nullptr);
}

void ResizeRect32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect,
                  uint32_t transparentColor) {
    ZV_ASSERT(dest->Format == PixelFormatA8R8G8B8 && source->Format == PixelFormatA8R8G8B8);
    ResizeRect<4>(dest, source, destRect, sourceRect, &transparentColor);
}
