/*
 * Converts, mixes and parses 32-bit colours and shifts the hue, saturation and lightness of bitmap
 * pixels. Packed colours are taken apart into bytes, worked on as signed integers or doubles, and
 * narrowed back to bytes. The bitmap adjustment turns its degrees and percents into offsets once,
 * then sends each pixel through RGBToHSL, the offsets and HSLToRGB, which pass their results back
 * in their own arguments.
 */
#include "imaging/zvColors.h"

#include "base/zpLoadCallBack.h"
#include "base/zvByteStringLists.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t ByteOf(uint32_t color, int shift) {
    return uint8_t(color >> shift);
}

// Applies op to each of the four bytes of two colours and packs the results.
template <class Op> uint32_t PerByte(uint32_t a, uint32_t b, Op op) {
    // Each byte is computed on its own, so no carry or borrow reaches its neighbour; alpha is
    // treated like the colour channels.
    uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8)
        result |= uint32_t(uint8_t(op(int32_t(ByteOf(a, shift)), int32_t(ByteOf(b, shift))))) << shift;
    return result;
}

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 127.5 gives 128.
int32_t RoundHalfEven(double value) {
    return int32_t(std::nearbyint(value));
}

// One RGB channel of an HSL colour at hue h, between the levels m1 and m2 (0..1).
int32_t HueChannel(double m1, double m2, double h) {
    // The full circle is 255 units, so a sixth is 42.5. Callers pass a hue of 0..255 shifted by at
    // most 85, so one correction is enough: 340 becomes 85.
    if (h > 255)
        h -= 255;
    else if (h < 0)
        h += 255;
    double v;
    if (h < 42.5)
        v = m1 + (m2 - m1) * h / 42.5;
    else if (h < 127.5)
        v = m2;
    else if (h < 170)
        v = m1 + (m2 - m1) * (170 - h) / 42.5;
    else
        v = m1;
    return RoundHalfEven(v * 255);
}

// A colour field: "#" and hexadecimal digits, else decimal; defaultValue when it does not read.
int32_t ColorFieldValue(const TCommaList& fields, int i, int32_t defaultValue) {
    int start, count;
    if (!fields.FieldRange(i, start, count))
        return defaultValue;
    const TByteString& text = fields.Text();
    if (text.ByteAt(start) == '#')
        return text.HexToIntDef(defaultValue, start + 1, count - 1);
    return text.ToIntDef(defaultValue, start, count);
}

uint8_t LowByte(int32_t value) {
    return uint8_t(value);
}

// Percent (or degrees of 360) on the 256-unit scale, truncated toward zero. Beyond a whole
// scale the channels clamp anyway.
int32_t ScaleTo256(int64_t amount, int64_t whole) {
    // The 64-bit product cannot overflow for 32-bit amounts. 30 percent gives 76 (from 76.8), and
    // -90 degrees of 360 gives -64.
    return int32_t(std::clamp<int64_t>(amount * 256 / whole, -256, 256));
}

void AdjustPixelHSL(TFColorA& pixel, int32_t hueShift, int32_t saturationOffset, int32_t lightnessOffset) {
    // The three variables change meaning twice: red, green, blue on entry, then hue, saturation,
    // lightness, then red, green, blue again. Hue wraps around while the other two stop at their
    // limits; alpha is not touched.
    int32_t h = pixel.R, s = pixel.G, l = pixel.B;
    RGBToHSL(h, s, l);
    h += hueShift;
    if (h < 0)
        h += 256;
    else if (h > 255)
        h -= 256;
    s = std::clamp(s + saturationOffset, 0, 255);
    l = std::clamp(l + lightnessOffset, 0, 255);
    HSLToRGB(h, s, l);
    pixel.R = uint8_t(h);
    pixel.G = uint8_t(s);
    pixel.B = uint8_t(l);
}

} // namespace

TFColor MakeFColor(uint8_t r, uint8_t g, uint8_t b) {
    return TFColor{b, g, r};
}

uint32_t MakeARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

uint32_t FColorToARGB(uint8_t alpha, TFColor color) {
    return MakeARGB(color.R, color.G, color.B, alpha);
}

uint32_t ColorWithoutAlpha(uint32_t color) {
    return color & 0xFFFFFF;
}

uint32_t ColorToColorRef(uint32_t color) {
    // Green stays in place: 0xFF112233 becomes 0x332211.
    return (color & 0xFF) << 16 | (color & 0xFF00) | ByteOf(color, 16);
}

TFColor ColorRefToFColor(uint32_t colorRef) {
    return MakeFColor(ByteOf(colorRef, 0), ByteOf(colorRef, 8), ByteOf(colorRef, 16));
}

uint32_t ColorRefToARGB(uint32_t colorRef, uint8_t alpha) {
    return ColorToColorRef(colorRef) | uint32_t(alpha) << 24;
}

uint32_t AverageColor(uint32_t a, uint32_t b) {
    return PerByte(a, b, [](int32_t x, int32_t y) { return (x + y) >> 1; });
}

uint32_t LerpColor(uint32_t a, uint32_t b, int32_t f) {
    // The division truncates toward zero, so going from 10 to 5 with f = 128 gives 8. With f = 256
    // the result is exactly b.
    return PerByte(a, b, [f](int32_t x, int32_t y) { return x + (y - x) * f / 256; });
}

void BlendColorOnto(TFColorA* pixel, uint32_t color) {
    const int32_t a = ByteOf(color, 24);
    const int32_t p = pixel->A;
    uint8_t* channels[3] = {&pixel->B, &pixel->G, &pixel->R};
    if (a == 0)
        return;
    // An opaque colour hides the pixel, and a pixel of alpha 0 has nothing to contribute, so both
    // cases store the colour with its own alpha.
    if (a == 255 || p == 0) {
        *pixel = TFColorA{ByteOf(color, 0), ByteOf(color, 8), ByteOf(color, 16), uint8_t(a)};
        return;
    }
    if (p == 255) {
        for (int i = 0; i < 3; ++i) {
            const int32_t q = *channels[i];
            *channels[i] = uint8_t(q + (((ByteOf(color, 8 * i) - q) * a) >> 8));
        }
        return;
    }
    // The combined alpha. Both alphas are 1..254 here, so f is at least 2 and the division below
    // is defined; two alphas of 254 give 256, hence the limit at the end.
    const int32_t f = a + p - ((p * a) >> 8);
    // A 16-bit fixed-point reciprocal replaces a division per channel. With both alphas 128, f is
    // 192 and g is 341, so a channel of 255 over 0 gives 32640 * 341 >> 16 = 169.
    const int32_t g = 65536 / f;
    for (int i = 0; i < 3; ++i) {
        const int32_t qp = *channels[i] * p;
        *channels[i] = uint8_t(((qp + (ByteOf(color, 8 * i) - (qp >> 8)) * a) * g) >> 16);
    }
    pixel->A = uint8_t(std::min(f, 255));
}

bool SameRGB(uint32_t a, uint32_t b) {
    return ColorWithoutAlpha(a) == ColorWithoutAlpha(b);
}

bool SameColor(uint32_t a, uint32_t b, bool anyTransparentEqual) {
    return a == b || (anyTransparentEqual && a < 0x01000000 && b < 0x01000000);
}

void RGBToHSL(int32_t& r, int32_t& g, int32_t& b) {
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    const double l = (maxC + minC) / 2;
    double h = 0;
    double s = 0;
    // Greys keep hue and saturation 0; delta would be a zero divisor for them.
    if (maxC != minC) {
        const double delta = maxC - minC;
        s = l < 128 ? 255 * delta / (maxC + minC) : 255 * delta / (511 - maxC - minC);
        // The largest channel picks the base of the hue: red 0, green 2, blue 4 sixths of the
        // circle. Pure green thus gets 85 and pure blue 170; reds leaning to blue come out
        // negative and are wrapped.
        if (r == maxC)
            h = (g - b) / delta;
        else if (g == maxC)
            h = (b - r) / delta + 2;
        else
            h = (r - g) / delta + 4;
        h *= 42.5;
        if (h < 0)
            h += 255;
        else if (h > 255)
            h -= 255;
    }
    r = RoundHalfEven(h);
    g = RoundHalfEven(s);
    b = RoundHalfEven(l);
}

void HSLToRGB(int32_t& h, int32_t& s, int32_t& l) {
    if (s == 0) {
        h = l;
        s = l;
        return;
    }
    // The inputs are copied first because the arguments are overwritten one after the other below.
    const double sat = s;
    const double light = l;
    const double m2 = light >= 128 ? (sat + light - sat * light / 255) / 255 : light * (sat + 255) / 65025;
    const double m1 = 2 * light / 255 - m2;
    const double hue = h;
    // Red is read a third of the circle ahead of the hue and blue a third behind it.
    h = HueChannel(m1, m2, hue + 85);
    s = HueChannel(m1, m2, hue);
    l = HueChannel(m1, m2, hue - 85);
}

uint32_t ParseColor(const TByteString& text, uint32_t defaultColor) {
    TCommaList fields;
    fields.Parse(text, ',');
    const int count = fields.Count();
    if (count == 0 || count >= 5)
        return defaultColor;
    // Without a fourth field alpha is 255, so "255,128,0" gives 0xFFFF8000. Larger numbers keep
    // their low byte: 256 counts as 0.
    if (count >= 3)
        return MakeARGB(LowByte(fields.GetInteger(0, 0)), LowByte(fields.GetInteger(1, 0)),
                        LowByte(fields.GetInteger(2, 0)), LowByte(fields.GetInteger(3, 255)));
    const int32_t alpha = count == 2 ? ColorFieldValue(fields, 1, 255) : 255;
    const uint8_t a = alpha >= 255 ? 255 : LowByte(alpha);
    const uint32_t value = uint32_t(ColorFieldValue(fields, 0, 0));
    // Hexadecimal text already has red on top, while a decimal number is a COLORREF and needs red
    // and blue swapped: "255" gives 0xFFFF0000, and "#FF0000,128" gives 0x80FF0000.
    if (fields.Text().ByteAt(0) == '#')
        return ColorWithoutAlpha(value) | uint32_t(a) << 24;
    return ColorRefToARGB(value, a);
}

uint32_t TextToColor(const TByteString& text) {
    return ParseColor(text, kDefaultColor);
}

uint32_t WideTextToColor(const WideString& text) {
    return ParseColor(WideToByteString(text), kDefaultColor);
}

void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, TRefObject* data, int32_t hueDegrees, int32_t saturationPercent,
               int32_t lightnessPercent) {
    // With nothing to change the pixels must not make the round trip, because its rounding can
    // alter them: (255, 0, 0) comes back as (255, 1, 1).
    if ((hueDegrees == 0 && saturationPercent == 0 && lightnessPercent == 0) || bitmap->Format != PixelFormatA8R8G8B8)
        return;
    TRect area;
    if (!ClipRectToSize(rect, bitmap->Size(), area))
        return;
    // Whole turns are dropped first, so that one wrap by 256 always brings the hue back in range.
    const int32_t hueShift = ScaleTo256(hueDegrees % 360, 360);
    const int32_t saturationOffset = ScaleTo256(saturationPercent, 100);
    const int32_t lightnessOffset = ScaleTo256(lightnessPercent, 100);
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        TFColorA* row = bitmap->Line32(y);
        for (int32_t x = area.Left; x < area.Right; ++x)
            AdjustPixelHSL(row[x], hueShift, saturationOffset, lightnessOffset);
        // The row is already written when the callback is asked, so a stop leaves the rows down to
        // y changed and the rest as they were.
        if (!LoadCallBack()(data, y))
            return;
    }
}
