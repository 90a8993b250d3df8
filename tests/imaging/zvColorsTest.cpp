/*
 * Pins down the arithmetic of the colour helpers: packing, mixing, compositing, HSL conversion,
 * parsing of colour text and the HSL adjustment of bitmaps. Much of it runs through tables whose
 * expected values fix the rounding, truncation and clamping at the edges, so a small change of a
 * formula shows up as a difference of one level. The bitmap tests fill a small picture with one
 * colour, adjust it and read single pixels back. The last test changes the process-wide load
 * callback mode and has to put it back.
 */
#include "imaging/zvColors.h"

#include "base/zpLoadCallBack.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>

TEST(Colors, PackingAndColorRefs) {
    EXPECT_EQ(MakeARGB(0x12, 0x34, 0x56, 0x78), 0x78123456u);
    // TFColor lists blue first, so red 1, green 2 and blue 3 appear as {3, 2, 1}.
    EXPECT_EQ(MakeFColor(1, 2, 3), (TFColor{3, 2, 1}));
    EXPECT_EQ(FColorToARGB(0x80, MakeFColor(1, 2, 3)), 0x80010203u);
    EXPECT_EQ(ColorWithoutAlpha(0x80010203), 0x010203u);
    EXPECT_EQ(ColorToColorRef(0xFF112233), 0x332211u);
    // Converting twice restores the order of red and blue but not the alpha, which the first
    // conversion drops: 0xFF112233 becomes 0x332211 and then 0x112233.
    EXPECT_EQ(ColorToColorRef(ColorToColorRef(0xFF112233)), 0x112233u);
    EXPECT_EQ(ColorRefToFColor(0x332211), MakeFColor(0x11, 0x22, 0x33));
    EXPECT_EQ(ColorRefToARGB(0x0000FF, 0xFF), 0xFFFF0000u);
}

TEST(Colors, AverageAndLerp) {
    EXPECT_EQ(AverageColor(0x02040608, 0x04080C10), 0x0306090Cu);
    // Each byte is averaged by itself and rounded down: 255 / 2 = 127.5 gives 0x7F, with no carry
    // into the neighbouring byte.
    EXPECT_EQ(AverageColor(0xFF, 0x00), 0x7Fu);
    // The weight runs from 0 to 256, not 255, so that 256 reaches the second colour exactly. Here
    // 255 * 128 / 256 = 127.5 is cut to 127.
    EXPECT_EQ(LerpColor(0x00000000, 0xFFFFFFFF, 128), 0x7F7F7F7Fu);
    EXPECT_EQ(LerpColor(0x11223344, 0xAABBCCDD, 0), 0x11223344u);
    EXPECT_EQ(LerpColor(0x11223344, 0xAABBCCDD, 256), 0xAABBCCDDu);
    // The division truncates toward zero, so a small step down keeps the byte.
    EXPECT_EQ(LerpColor(0xFF, 0x00, 1), 0xFFu);
}

struct BlendCase {
    const char* name;
    TFColorA pixel;
    uint32_t color;
    TFColorA expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const BlendCase& c, std::ostream* os) {
    *os << c.name;
}

class BlendColorOntoTest : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendColorOntoTest, Composites) {
    TFColorA pixel = GetParam().pixel;
    BlendColorOnto(&pixel, GetParam().color);
    EXPECT_EQ(pixel, GetParam().expected);
}

// In HalfOnHalf the alpha becomes 128 + 128 - 128 * 128 / 255, about 192. The new colour then
// weighs 128 / 192, about two thirds, so 200 moves towards 100 and ends at 133. The case names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Colors, BlendColorOntoTest,
    testing::Values(BlendCase{"TransparentColorKeepsPixel", {1, 2, 3, 4}, 0x00FFFFFF, {1, 2, 3, 4}},
                    BlendCase{"OpaqueColorReplaces", {1, 2, 3, 4}, 0xFF102030, {0x30, 0x20, 0x10, 0xFF}},
                    BlendCase{"OntoTransparentPixelReplaces", {9, 9, 9, 0}, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
                    // On an opaque pixel the step is floored: up by 127.5 gives 127, down gives -128.
                    BlendCase{"OntoOpaquePixel", {0, 255, 0, 255}, 0x80FF00FF, {127, 127, 127, 255}},
                    BlendCase{"HalfOnHalf", {200, 200, 0, 128}, 0x80006464, {133, 133, 0, 192}}),
    [](const testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

TEST(Colors, SameRGBAndSameColor) {
    EXPECT_TRUE(SameRGB(0x00123456, 0xFF123456));
    EXPECT_FALSE(SameRGB(0x00123456, 0x00123457));
    EXPECT_FALSE(SameColor(0x00FF0000, 0x0000FF00, false));
    // With the last argument true, two colours of alpha 0 match although their RGB differs. The
    // next line shows that alpha 1 against alpha 0 does not match.
    EXPECT_TRUE(SameColor(0x00FF0000, 0x0000FF00, true));
    EXPECT_FALSE(SameColor(0x01FF0000, 0x0000FF00, true));
    EXPECT_TRUE(SameColor(0x80123456, 0x80123456, false));
}

// Serves both directions: in holds RGB and out holds HSL in the first test, and the other way
// round in the second.
struct HslCase {
    int32_t in[3];
    int32_t out[3];
};

// Hue covers the circle in 255 units, so green at 120 degrees is 85 and blue at 240 degrees is
// 170. For {255, 0, 10} the hue is -10 / 255 of a sixth of the circle, or -1.67 units; it rounds
// to -2 and wraps to 253.
TEST(Colors, RGBToHSL) {
    const HslCase cases[] = {
        {{255, 0, 0}, {0, 255, 128}},  {{0, 0, 255}, {170, 255, 128}},
        {{0, 255, 0}, {85, 255, 128}}, {{255, 0, 10}, {253, 255, 128}}, // a negative hue wraps by 255
        {{1, 0, 0}, {0, 255, 0}},                                       // lightness 0.5 rounds to even
        {{3, 0, 0}, {0, 255, 2}},      {{90, 90, 90}, {0, 0, 90}},
    };
    for (const HslCase& c : cases) {
        int32_t r = c.in[0], g = c.in[1], b = c.in[2];
        // Works in place: afterwards r, g and b hold hue, saturation and lightness.
        RGBToHSL(r, g, b);
        EXPECT_EQ((std::array{r, g, b}), (std::array{c.out[0], c.out[1], c.out[2]}))
            << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

// The way back is not exact. Lightness 128 lies just above half of 255, so the weakest channels of
// full green come out as 2 * 128 - 255 = 1 instead of 0.
TEST(Colors, HSLToRGB) {
    const HslCase cases[] = {
        {{0, 0, 200}, {200, 200, 200}},
        {{85, 255, 128}, {1, 255, 1}},
        {{170, 255, 64}, {0, 0, 128}},
    };
    for (const HslCase& c : cases) {
        int32_t h = c.in[0], s = c.in[1], l = c.in[2];
        HSLToRGB(h, s, l);
        EXPECT_EQ((std::array{h, s, l}), (std::array{c.out[0], c.out[1], c.out[2]}))
            << c.in[0] << "," << c.in[1] << "," << c.in[2];
    }
}

struct ColorTextCase {
    const char* text;
    uint32_t expected;
};

// The number of fields picks the form: one or two are a colour with an optional alpha, three or
// four are separate channels, and five give the default. Without a readable alpha the colour is
// opaque. An alpha of 300 is limited to 255 in the two-field form, but in the four-field form 300
// = 0x12C keeps only its low byte, 0x2C.
TEST(Colors, ParseColor) {
    constexpr uint32_t kDefault = 0x12345678;
    const ColorTextCase cases[] = {
        {"#FF8000", 0xFFFF8000},
        {"255", 0xFFFF0000}, // a decimal COLORREF: red in the low byte
        {"#00FF00,128", 0x8000FF00},
        {"0,0,255", 0xFF0000FF},
        {"10,20,30,40", 0x280A141E},
        {"1,2,3,4,5", kDefault},
        {"", kDefault},
        {"#", 0xFF000000},
        {"#FF0000,300", 0xFFFF0000},
        {"#FF0000,#40", 0x40FF0000},
        {"#FF0000,x", 0xFFFF0000},
        {"#FF0000,-1", 0xFFFF0000}, // the low byte of the alpha
        {"#FF0000,", 0xFFFF0000},
        {"#12345678", 0xFF345678}, // digits above RRGGBB fall off
        {"red", 0xFF000000},
        {",7", 0x07000000},
        {" 1, 2,3", 0xFF010203},   // three fields: leading blanks allowed
        {"256,-1,x", 0xFF00FF00},  // truncated to the low byte, a bad field gives 0
        {"1,2,3,300", 0x2C010203}, // the alpha too is truncated, not clamped
    };
    for (const ColorTextCase& c : cases)
        EXPECT_EQ(ParseColor(TByteString(c.text), kDefault), c.expected) << '"' << c.text << '"';
}

// The narrow and the wide helper share one fallback, used for empty text and for text with too
// many fields.
TEST(Colors, TextToColorUsesTheHelpersDefault) {
    EXPECT_EQ(TextToColor(TByteString("")), kDefaultColor);
    EXPECT_EQ(TextToColor(TByteString("#0000FF")), 0xFF0000FFu);
    EXPECT_EQ(WideTextToColor(u"1,2,3,4,5"), kDefaultColor);
    EXPECT_EQ(WideTextToColor(u"#0000FF,#80"), 0x800000FFu);
}

namespace {

// A 3 x 2 straight 32-bit bitmap whose every pixel is the colour.
TRef<TSysBitmap> FilledBitmap(uint32_t color, TCommonPixelFormat* format = PixelFormatA8R8G8B8) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(3, 2, format));
    bitmap->FillRect(TRect{0, 0, 3, 2}, color);
    return bitmap;
}

// Reads through Line32, so the bitmap must have 32 bits per pixel.
uint32_t PixelAt(TSysBitmap* bitmap, int x, int y) {
    const TFColorA pixel = bitmap->Line32(y)[x];
    return MakeARGB(pixel.R, pixel.G, pixel.B, pixel.A);
}

} // namespace

TEST(AdjustHSL, ShiftsHueOfTheClippedRectangleOnly) {
    TRef<TSysBitmap> bitmap = FilledBitmap(0x8000FF00); // green: hue 85
    // Clipped to the 3 x 2 bitmap, the rectangle leaves columns 1 and 2 of both rows; column 0
    // must keep its colour.
    AdjustHSL(bitmap.get(), TRect{1, -5, 10, 10}, nullptr, -10, 0, 0);
    int32_t r = 78, g = 255, b = 128; // -10 degrees is -7 hue units
    // Green's hue 85 moved by -7 is 78. The expected colour comes from the same conversion, so
    // this checks the shift and the kept alpha, not the conversion itself.
    HSLToRGB(r, g, b);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(PixelAt(bitmap.get(), 0, y), 0x8000FF00u);
        EXPECT_EQ(PixelAt(bitmap.get(), 1, y), MakeARGB(uint8_t(r), uint8_t(g), uint8_t(b), 0x80));
        EXPECT_EQ(PixelAt(bitmap.get(), 2, y), PixelAt(bitmap.get(), 1, y));
    }
}

TEST(AdjustHSL, SaturationAndLightnessClamp) {
    TRef<TSysBitmap> bitmap = FilledBitmap(0x40FF8000);
    AdjustHSL(bitmap.get(), TRect{0, 0, 3, 2}, nullptr, 0, 0, 100);
    EXPECT_EQ(PixelAt(bitmap.get(), 2, 1), 0x40FFFFFFu);

    bitmap = FilledBitmap(0xFFFF0000);
    // An extreme offset must stop at saturation 0 and not wrap round to a strong colour.
    AdjustHSL(bitmap.get(), TRect{0, 0, 3, 2}, nullptr, 0, -1000000000, 0);
    EXPECT_EQ(PixelAt(bitmap.get(), 0, 0), 0xFF808080u); // grey at red's lightness 128
}

TEST(AdjustHSL, LeavesOtherFormatsAndZeroOffsetsAlone) {
    TRef<TSysBitmap> bitmap = FilledBitmap(0xFF123456);
    AdjustHSL(bitmap.get(), TRect{0, 0, 3, 2}, nullptr, 0, 0, 0);
    EXPECT_EQ(PixelAt(bitmap.get(), 1, 1), 0xFF123456u);

    TRef<TSysBitmap> premultiplied = FilledBitmap(0xFF123456, PixelFormatA8r8g8b8);
    // A hue turn of 90 would visibly change this colour in the straight format, so the equal pixel
    // shows that the format was skipped.
    AdjustHSL(premultiplied.get(), TRect{0, 0, 3, 2}, nullptr, 90, 0, 0);
    EXPECT_EQ(PixelAt(premultiplied.get(), 1, 1), 0xFF123456u);
}

// Row 0 has turned white and row 1 is still black, so the stop takes effect after a finished row
// and leaves the picture partly adjusted.
TEST(AdjustHSL, StopsWhenTheLoadCallbackSaysSo) {
    TRef<TSysBitmap> bitmap = FilledBitmap(0xFF000000);
    const uint8_t oldMode = LoadCallBackMode();
    SetLoadCallBackMode(3);
    AdjustHSL(bitmap.get(), TRect{0, 0, 3, 2}, nullptr, 0, 0, 100);
    // The mode is global, so it is restored right after the call and before the checks.
    SetLoadCallBackMode(oldMode);
    EXPECT_EQ(PixelAt(bitmap.get(), 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(bitmap.get(), 0, 1), 0xFF000000u);
}
