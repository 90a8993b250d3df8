/*
 * Works directly on the rows of 24-bit and 32-bit bitmaps to resample, turn, blend, tile and
 * change alpha or tone. Thin public functions pick the pixel type for the stretching, halving and
 * turning templates, which assert the pixel size. Blends clip their rectangle first and then touch
 * only pixels inside both bitmaps. Several loops ask DoProgress before a row and give up when it
 * answers false, leaving the earlier rows changed. Destinations must already have their final
 * size, since nothing here allocates one.
 */
#include "imaging/SysBitmapUtils.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

template <class P> P* Row(TSysBitmap* bitmap, int32_t y) {
    return reinterpret_cast<P*>(bitmap->Line(y));
}

int32_t Clamp(int32_t v, int32_t last) {
    return std::clamp(v, 0, last);
}

// Maps each destination pixel to a 16.16 fixed-point source position and mixes four neighbours by
// its fractions. The step of (source - 1) / destination plus half a pixel keeps the first
// neighbour inside the source, so only the second needs a clamp. Going from 4 columns to 8, the
// step is 24576 and column 7 lands at 204800: source column 3, fraction 8192.
template <int Bpp> void StretchBilinear(TSysBitmap* source, TSysBitmap* dest) {
    ZV_ASSERT(source->BytesPerPixel() == Bpp && dest->BytesPerPixel() == Bpp);
    const int32_t sw = source->Width, sh = source->Height, dw = dest->Width, dh = dest->Height;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const int64_t xstep = (int64_t(sw - 1) << 16) / dw, ystep = (int64_t(sh - 1) << 16) / dh;
    // Per column: byte offsets of the two source columns and the 16-bit fraction; the clamp of
    // the right edge lives in the table, so the inner loop has none.
    const size_t columns = size_t(dw);
    std::vector<uint32_t> left(columns), right(columns), frac(columns);
    for (int32_t x = 0; x < dw; ++x) {
        int64_t sx = 0x8000 + x * xstep;
        int32_t x0 = int32_t(sx >> 16);
        left[size_t(x)] = uint32_t(x0 * Bpp);
        right[size_t(x)] = uint32_t(std::min(x0 + 1, sw - 1) * Bpp);
        frac[size_t(x)] = uint32_t(sx & 0xFFFF);
    }
    for (int32_t y = 0; y < dh; ++y) {
        int64_t sy = 0x8000 + y * ystep;
        int32_t y0 = int32_t(sy >> 16);
        const uint32_t fy = uint32_t(sy & 0xFFFF);
        const uint8_t* r0 = source->Line(y0);
        const uint8_t* r1 = source->Line(std::min(y0 + 1, sh - 1));
        uint8_t* out = dest->Line(y);
        // The row weights sum to 65537, yet 255 x 65537 shr 16 is still 255, so white stays white
        // and no channel leaves the byte range. The weight products, at most 65535 x 65536, fit 32
        // bits.
        const uint32_t top = 65536 - fy, bottom = fy + 1;
        for (int32_t x = 0; x < dw; ++x) {
            const uint32_t fx = frac[size_t(x)];
            const uint32_t w01 = (fx * top) >> 16, w00 = top - w01;
            const uint32_t w11 = (fx * bottom) >> 16, w10 = bottom - w11;
            const uint8_t *a = r0 + left[size_t(x)], *b = r0 + right[size_t(x)];
            const uint8_t *c = r1 + left[size_t(x)], *d = r1 + right[size_t(x)];
            for (int ch = 0; ch < Bpp; ++ch)
                out[x * Bpp + ch] = uint8_t((a[ch] * w00 + b[ch] * w01 + c[ch] * w10 + d[ch] * w11) >> 16);
        }
    }
}

// The 1-2-1 filter is separable and exact in integers: each destination row first sums its three
// source rows (1 2 1) into a 16-bit row, then each pixel sums three columns of that row.
template <int Bpp> void HalveBitmap(TSysBitmap* source, TSysBitmap* dest) {
    ZV_ASSERT(source->BytesPerPixel() == Bpp && dest->BytesPerPixel() == Bpp);
    const int32_t sw = source->Width, sh = source->Height, dw = dest->Width, dh = dest->Height;
    if (sw < 1 || sh < 1 || dw < 1 || dh < 1)
        return;
    const size_t rowBytes = size_t(sw) * Bpp;
    std::vector<uint16_t> sums(rowBytes);
    // Below this column 2x - 1, 2x and 2x + 1 all lie inside the row, so the main loop needs no
    // clamp. With 5 source and 3 destination columns inner is 2: column 1 reads 1, 2, 3, and
    // column 2 goes through edge and reads 3, 4, 4.
    const int32_t inner = std::min(dw, sw / 2);
    const float step = 1.0f / float(dh + std::min(dh, sh / 2));
    for (int32_t y = 0; y < dh; ++y) {
        if (!source->DoProgress(float(y) * step))
            return;
        const uint8_t* a = source->Line(Clamp(2 * y - 1, sh - 1));
        const uint8_t* b = source->Line(Clamp(2 * y, sh - 1));
        const uint8_t* c = source->Line(Clamp(2 * y + 1, sh - 1));
        uint16_t* s = sums.data();
        // A sum reaches at most 4 x 255 = 1020, which fits 16 bits. The second pass brings the
        // total weight to 16, hence the shift by 4, which rounds down.
        for (size_t i = 0; i < rowBytes; ++i)
            s[i] = uint16_t(a[i] + 2 * b[i] + c[i]);
        uint8_t* out = dest->Line(y);
        for (int32_t x = 1; x < inner; ++x) {
            const uint16_t* p = s + (2 * x - 1) * Bpp;
            for (int ch = 0; ch < Bpp; ++ch)
                out[x * Bpp + ch] = uint8_t((p[ch] + 2 * p[Bpp + ch] + p[2 * Bpp + ch]) >> 4);
        }
        auto edge = [&](int32_t x) {
            const uint16_t* l = s + Clamp(2 * x - 1, sw - 1) * Bpp;
            const uint16_t* m = s + Clamp(2 * x, sw - 1) * Bpp;
            const uint16_t* r = s + Clamp(2 * x + 1, sw - 1) * Bpp;
            for (int ch = 0; ch < Bpp; ++ch)
                out[x * Bpp + ch] = uint8_t((l[ch] + 2 * m[ch] + r[ch]) >> 4);
        };
        edge(0);
        for (int32_t x = std::max(inner, 1); x < dw; ++x)
            edge(x);
    }
    source->DoProgress(1);
}

// Turns in place by swapping pixel pairs from the outer rows inwards, so no second bitmap is
// needed. A stop returns false with the outer rows already turned and the inner ones not.
template <class P> bool RotateHalfTurn(TSysBitmap* bitmap) {
    ZV_ASSERT(bitmap->BytesPerPixel() == int32_t(sizeof(P)));
    const int32_t w = bitmap->Width, h = bitmap->Height;
    const float step = 2.0f / float(std::max(h, 1));
    for (int32_t top = 0, bottom = h - 1; top <= bottom; ++top, --bottom) {
        if (!bitmap->DoProgress(float(top) * step))
            return false;
        P* t = Row<P>(bitmap, top);
        P* b = Row<P>(bitmap, bottom);
        // With an odd height the middle row is its own partner: swapping across its full width
        // would exchange each pair twice and undo the turn.
        if (top == bottom)
            std::reverse(t, t + w);
        else
            for (int32_t x = 0; x < w; ++x)
                std::swap(t[x], b[w - 1 - x]);
    }
    return bitmap->DoProgress(1);
}

// Writes each source row as a destination column, so the two must be different bitmaps with width
// and height exchanged. In a 3 x 2 source, pixel (0, 0) goes to (1, 0) clockwise and to (0, 2)
// counter-clockwise.
template <class P, bool Clockwise> void RotateQuarter(TSysBitmap* source, TSysBitmap* dest) {
    ZV_ASSERT(source->BytesPerPixel() == int32_t(sizeof(P)) && dest->BytesPerPixel() == int32_t(sizeof(P)));
    ZV_ASSERT(dest->Width == source->Height && dest->Height == source->Width);
    const int32_t sw = source->Width, sh = source->Height;
    for (int32_t sy = 0; sy < sh; ++sy) {
        if (!source->DoProgress(float(sy) / float(sh)))
            return;
        const P* row = Row<P>(source, sy);
        for (int32_t sx = 0; sx < sw; ++sx) {
            if constexpr (Clockwise)
                Row<P>(dest, sx)[sh - 1 - sy] = row[sx];
            else
                Row<P>(dest, sw - 1 - sx)[sy] = row[sx];
        }
    }
    source->DoProgress(1);
}

// Calls blend(destination pixel, source pixel) over the clipped run.
template <class D, class F>
void BlendRun(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point, F blend) {
    TBlitRun run;
    if (!ClipBlit(rect, point.X, point.Y, dest->Size(), source->Size(), run))
        return;
    for (int32_t row = 0; row < run.H; ++row) {
        D* d = Row<D>(dest, run.Y + row) + run.X;
        const TFColorA* s = Row<TFColorA>(source, run.PY + row) + run.PX;
        for (int32_t i = 0; i < run.W; ++i)
            blend(d[i], s[i]);
    }
}

// Here i is the destination alpha and j the source alpha. OutAlpha rounds up and DestWeight rounds
// down, so DestWeight + j never exceeds OutAlpha and a scaled channel stays within 255. For i = j
// = 128, OutAlpha is 192, DestWeight 63 and Scale 5461.
std::vector<TBlendEntry> MakeBlendTable() {
    std::vector<TBlendEntry> table(256 * 256);
    for (int32_t i = 0; i < 256; ++i)
        for (int32_t j = 0; j < 256; ++j) {
            TBlendEntry& e = table[size_t(i * 256 + j)];
            e.OutAlpha = 255 - ((255 - j) * (255 - i)) / 255;
            e.DestWeight = (i * (255 - j)) / 255;
            e.InvAlpha = 0;
            e.Scale = 0;
            // Only i = j = 0 gives OutAlpha 0; its reciprocals stay 0 instead of dividing by zero.
            if (e.OutAlpha != 0) {
                e.InvAlpha = 1.0f / float(e.OutAlpha);
                e.Scale = int32_t(std::lround(double(1 << 20) / e.OutAlpha));
                // 65025 x 4112 shr 20 is 254, while 65025 x 4113 shr 20 is 255.
                if (e.Scale == 4112)
                    e.Scale = 4113; // full-weight sums then reach 255
            }
        }
    return table;
}

bool HasAlphaByte3(const TCommonPixelFormat* format) {
    return format->BytesPerPixel == 4 && format->Parts.Count == 4 && format->Parts.Parts[3].Channel == kChannelA &&
           format->Parts.Parts[3].Width == 8;
}

} // namespace

void StretchBilinear24(TSysBitmap* source, TSysBitmap* dest) {
    StretchBilinear<3>(source, dest);
}

void StretchBilinear32(TSysBitmap* source, TSysBitmap* dest) {
    StretchBilinear<4>(source, dest);
}

void HalveBitmap24(TSysBitmap* source, TSysBitmap* dest) {
    HalveBitmap<3>(source, dest);
}

void HalveBitmap32(TSysBitmap* source, TSysBitmap* dest) {
    HalveBitmap<4>(source, dest);
}

bool RotateHalfTurn24(TSysBitmap* bitmap) {
    return RotateHalfTurn<TFColor>(bitmap);
}

bool RotateHalfTurn32(TSysBitmap* bitmap) {
    return RotateHalfTurn<TFColorA>(bitmap);
}

void RotateClockwise24(TSysBitmap* source, TSysBitmap* dest) {
    RotateQuarter<TFColor, true>(source, dest);
}

void RotateClockwise32(TSysBitmap* source, TSysBitmap* dest) {
    RotateQuarter<TFColorA, true>(source, dest);
}

void RotateCounterClockwise24(TSysBitmap* source, TSysBitmap* dest) {
    RotateQuarter<TFColor, false>(source, dest);
}

void RotateCounterClockwise32(TSysBitmap* source, TSysBitmap* dest) {
    RotateQuarter<TFColorA, false>(source, dest);
}

void AlphaBlendRect24(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point) {
    ZV_ASSERT(dest->Format->BitsPerPixel == 24 && source->Format->BitsPerPixel == 32 && !source->Format->Premultiplied);
    BlendRun<TFColor>(dest, source, rect, point, [](TFColor& d, const TFColorA& s) {
        const int32_t a = s.A;
        // The difference is signed and the division truncates toward zero, so the result lies
        // between the old and the source value: at alpha 128, both 100 towards 200 and 200 towards
        // 100 give 150.
        d.B = uint8_t(d.B + (s.B - d.B) * a / 256);
        d.G = uint8_t(d.G + (s.G - d.G) * a / 256);
        d.R = uint8_t(d.R + (s.R - d.R) * a / 256);
    });
}

void AlphaBlendRect24Premul(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point) {
    ZV_ASSERT(dest->Format->BitsPerPixel == 24 && source->Format->BitsPerPixel == 32 && source->Format->Premultiplied);
    BlendRun<TFColor>(dest, source, rect, point, [](TFColor& d, const TFColorA& s) {
        const uint32_t a = s.A;
        // More than a shortcut: at alpha 0 the formula below would darken the destination, since
        // 200 x 255 shr 8 is 199.
        if (a == 0)
            return;
        if (a == 255) {
            d = {s.B, s.G, s.R};
            return;
        }
        // Relies on premultiplied colours being no larger than their alpha, so that the sum fits a
        // byte. For d = 200, a = 128 and s = 100 it is 99 + 100 = 199.
        d.B = uint8_t(((d.B * (255 - a)) >> 8) + s.B);
        d.G = uint8_t(((d.G * (255 - a)) >> 8) + s.G);
        d.R = uint8_t(((d.R * (255 - a)) >> 8) + s.R);
    });
}

void BlendRect32(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint point) {
    ZV_ASSERT(dest->Format->BitsPerPixel == 32 && source->Format->BitsPerPixel == 32 && !source->Format->Premultiplied);
    BlendRun<TFColorA>(dest, source, rect, point,
                       [](TFColorA& d, const TFColorA& s) { BlendColorOnto(&d, std::bit_cast<uint32_t>(s)); });
}

// The table is not written again once built, so callers may keep the pointer and several threads
// may read it without a lock.
const TBlendEntry* BlendTable() {
    // Built once, on first use, by whichever thread comes first; the others wait.
    static const std::vector<TBlendEntry> table = MakeBlendTable();
    return table.data();
}

bool BlendBitmapOver(TSysBitmap* dest, int32_t dx, int32_t dy, int32_t width, int32_t height, TSysBitmap* source,
                     int32_t sx, int32_t sy) {
    ZV_ASSERT(dest->BytesPerPixel() == 4 && source->BytesPerPixel() == 4);
    if (!ClipBlitRect(dx, dy, width, height, sx, sy, dest->Size(), source->Size()))
        return false;
    const TBlendEntry* table = BlendTable();
    for (int32_t row = 0; row < height; ++row) {
        TFColorA* d = Row<TFColorA>(dest, dy + row) + dx;
        const TFColorA* s = Row<TFColorA>(source, sy + row) + sx;
        for (int32_t i = 0; i < width; ++i) {
            const uint32_t a = s[i].A;
            // This test comes first so that a clear source leaves the destination's colour alone
            // even where the destination is clear too; the copy below would overwrite it.
            if (a == 0)
                continue;
            if (a == 255 || d[i].A == 0) {
                d[i] = s[i];
                continue;
            }
            // Both colours are weighted by alpha and divided by OutAlpha through the 20-bit scale.
            // A 200 at alpha 128 over a 100 at alpha 128 gives (63 x 100 + 128 x 200) x 5461 shr
            // 20 = 166, with alpha 192.
            const TBlendEntry& e = table[d[i].A * 256 + a];
            const uint32_t w = uint32_t(e.DestWeight), scale = uint32_t(e.Scale);
            d[i] = {uint8_t(((w * d[i].B + s[i].B * a) * scale) >> 20),
                    uint8_t(((w * d[i].G + s[i].G * a) * scale) >> 20),
                    uint8_t(((w * d[i].R + s[i].R * a) * scale) >> 20), uint8_t(e.OutAlpha)};
        }
    }
    return true;
}

void SetAlphaRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha) {
    ZV_ASSERT(bitmap->BytesPerPixel() == 4);
    TRect r;
    if (!ClipRectToSize(rect, bitmap->Size(), r))
        return;
    const int32_t rows = r.Bottom - r.Top;
    for (int32_t row = 0; row < rows; ++row) {
        if (!bitmap->DoProgress(float(row) / float(rows)))
            return;
        TFColorA* p = bitmap->Line32(r.Top + row);
        for (int32_t x = r.Left; x < r.Right; ++x)
            p[x].A = alpha;
    }
}

// Stops at the first pixel whose alpha is not 255. A null bitmap counts as not opaque; a format
// without alpha counts as opaque without any pixel being read.
bool IsBitmapOpaque(TSysBitmap* bitmap) {
    if (!bitmap)
        return false;
    if (!bitmap->Format->HasAlpha)
        return true;
    // Other layouts are read through the converter to "A8R8G8B8".
    TConvertOperator* converter =
        HasAlphaByte3(bitmap->Format) ? nullptr : ConverterHook(PixelFormatA8R8G8B8, bitmap->Format);
    TFColorALine line(converter ? size_t(bitmap->Width) : 0);
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        const TFColorA* p = bitmap->Line32(y);
        if (converter) {
            converter->ConvertLine(line.data(), bitmap->Line(y), bitmap->Width);
            p = line.data();
        }
        for (int32_t x = 0; x < bitmap->Width; ++x)
            if (p[x].A != 255)
                return false;
    }
    return true;
}

// Alpha becomes the largest of the three channels and the old alpha is lost. A grey pixel turns
// white and keeps its brightness in alpha alone: grey 100 becomes 255, 255, 255 with alpha 100.
void LuminanceToAlpha(TSysBitmap* bitmap) {
    ZV_ASSERT(bitmap->Format == PixelFormatA8R8G8B8);
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        if (!bitmap->DoProgress(float(y) / float(bitmap->Height)))
            return;
        TFColorA* p = bitmap->Line32(y);
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            const int32_t b = p[x].B, g = p[x].G, r = p[x].R;
            p[x].A = uint8_t(std::max({b, g, r}));
            if (b == g && g == r) {
                p[x].B = p[x].G = p[x].R = 255;
                continue;
            }
            // Each factor falls from 255 to 0 as two channels drift apart, and 16581375 is 255
            // cubed, so the share of the way to white runs from 1 to 0. Red 200, green 200, blue
            // 100 give m = 6126375: blue moves to 157, red and green to 220. Pure red gives 0 and
            // keeps its colour.
            const uint64_t m =
                uint64_t(255 - std::abs(r - b)) * uint64_t(255 - std::abs(b - g)) * uint64_t(255 - std::abs(g - r));
            auto push = [m](uint8_t& c) { c = uint8_t(c + m * (255 - c) / 16581375); };
            push(p[x].B);
            push(p[x].G);
            push(p[x].R);
        }
    }
    bitmap->DoProgress(1);
}

namespace {

// Replaces the colours by their plain average, rounded down: 10, 20, 60 become 30. The disabled
// look also quarters alpha, 255 to 63. A null bitmap or another pixel size is ignored, not
// asserted.
void Greyen(TSysBitmap* bitmap, bool disabled) {
    if (!bitmap || bitmap->BytesPerPixel() != 4)
        return;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        TFColorA* p = bitmap->Line32(y);
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            const uint8_t grey = uint8_t((p[x].B + p[x].G + p[x].R) / 3);
            p[x] = {grey, grey, grey, disabled ? uint8_t(p[x].A >> 2) : p[x].A};
        }
    }
}

} // namespace

void MakeGrayscale(TSysBitmap* bitmap) {
    Greyen(bitmap, false);
}

void MakeDisabledLook(TSysBitmap* bitmap) {
    Greyen(bitmap, true);
}

// The sums and differences are taken in 64 bits, so extreme coordinates cannot overflow.
// ForEachTile draws nothing when sourceRect is empty.
void TileRect(TSysBitmap* dest, TSysBitmap* source, const TRect& rect, TPoint origin, const TRect& sourceRect) {
    ZV_ASSERT(dest->BytesPerPixel() == 4 && source->BytesPerPixel() == 4);
    ForEachTile(rect, int64_t(rect.Left) + origin.X, int64_t(rect.Top) + origin.Y,
                int64_t(sourceRect.Right) - sourceRect.Left, int64_t(sourceRect.Bottom) - sourceRect.Top,
                [&](const TRect& piece, int32_t u, int32_t v) {
                    dest->Draw(piece, source, sourceRect.Left + u, sourceRect.Top + v, 0);
                });
}

void TileRectClipped(TSysBitmap* dest, TSysBitmap* source, const TRect& anchor, const TRect& sourceRect,
                     const TRect& clip) {
    const TRect r = IntersectIntRect(anchor, clip);
    if (IsRectEmpty(r))
        return;
    // The origin moves back by what the clip cut off, which keeps the pattern fixed to anchor.
    // With anchor.Left 10, a clip starting at 25 and tiles 8 wide, origin.X is -15 and the first
    // column shows tile column 7.
    TileRect(dest, source, r, {anchor.Left - r.Left, anchor.Top - r.Top}, sourceRect);
}
