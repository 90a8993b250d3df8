/*
 * Exercises recovering and undoing alpha, byte-row blending and two kinds of resizing, largely
 * with results worked out by hand. Small bitmaps are built from lambdas, passed to the routine
 * under test and read back, mostly as ARGB words through Pixel32. BilinearResize works on
 * TBitmapParams, which Params fills from a bitmap, while ResizeRect24 and ResizeRect32 take
 * bitmaps with rectangles. Random pictures come from generators with fixed seeds, so a failure
 * repeats.
 */
#include "imaging/SysAlphaUtils.h"
#include "imaging/SysBilinear.h"
#include "imaging/SysResizeRect.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(AlphaRecovery, FromBlackAndWhiteRenderings) {
    struct Case {
        TFColorA OnBlack;
        TFColor OnWhite;
        uint32_t Expected;
    };
    // The colour initialisers run blue, green, red, while Expected is an ARGB word. In the third
    // case red differs by 177 - 100 = 77 between the renderings, and alpha is 255 - 77 = 178; red
    // then becomes 100 * 366 / 256 = 142 (0x8E) and green 50 * 366 / 256 = 71 (0x47).
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255}, 0x00123456},       // vanished on both: the transparent colour
        {{10, 20, 30, 0}, {10, 20, 30}, 0xFF1E140A},       // the same on both: opaque
        {{0, 50, 100, 0}, {127, 152, 177}, 0xB28E4700},    // alpha 178, colour divided by it
        {{200, 200, 200, 0}, {201, 201, 201}, 0xFEC8C8C8}, // 254: still below opaque
    };
    TRef<TSysBitmap> black = MakeSys32(4, 1, [&](int x, int) { return cases[x].OnBlack; });
    TRef<TSysBitmap> white = MakeSys24(4, 1, [&](int x, int) { return cases[x].OnWhite; });
    // The result overwrites the black rendering; the last argument replaces pixels whose alpha
    // comes out as zero.
    AlphaFromBlackWhite(black.get(), white.get(), 0x00123456);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(Pixel32(black.get(), x, 0), cases[x].Expected) << x;
    // The rectangle is cut to the smaller picture.
    TRef<TSysBitmap> narrow = MakeSys(1, 1, PixelFormatR8G8B8);
    AlphaFromBlackWhiteRect(black.get(), narrow.get(), 4, 4, 0);
}

TEST(AlphaRecovery, UnpremultiplyClampsToTheByte) {
    TRef<TSysBitmap> b = MakeSys32(4, 1, [](int x, int) {
        const uint32_t c[] = {0x00FFFFFF, 0xFF102030, 0x80406080, 0x64C80000};
        return ColorA(c[x]);
    });
    UnpremultiplyBitmap(b.get(), 0x11223344);
    EXPECT_EQ(Pixel32(b.get(), 0, 0), 0x11223344u);
    EXPECT_EQ(Pixel32(b.get(), 1, 0), 0xFF102030u);
    // Alpha 128 has the factor 255 * 256 / 128 = 510 in 1/256 units, so 0x40, 0x60 and 0x80 become
    // 127, 191 and 255.
    EXPECT_EQ(Pixel32(b.get(), 2, 0), 0x807FBFFFu);
    EXPECT_EQ(Pixel32(b.get(), 3, 0), 0x64FF0000u); // 200 over alpha 100 would be 509
    // Entry 0 has no quotient to hold and is 256, a factor of one. Entry 178 is 65280 / 178 cut to
    // a whole number.
    EXPECT_EQ(ReciprocalTable()[0], 256);
    EXPECT_EQ(ReciprocalTable()[178], 366);
}

TEST(AlphaRecovery, UnpremultiplyOrFill) {
    TRef<TSysBitmap> empty = MakeSys(2, 2, PixelFormatA8R8G8B8);
    bool allZero = false;
    EXPECT_FALSE(GetAlphaState(empty.get(), allZero));
    EXPECT_TRUE(allZero);
    EXPECT_TRUE(UnpremultiplyOrFill(empty.get(), 0xFFABCDEF));
    EXPECT_EQ(Pixel32(empty.get(), 1, 1), 0xFFABCDEFu);

    TRef<TSysBitmap> noAlpha = MakeSys32(2, 2, [](int, int) { return ColorA(0x00102030); });
    // Colours whose alpha is zero throughout count as a picture without alpha: nothing is written
    // and the result is false. The fill applies to a wholly zero picture, as above, and to
    // zero-alpha pixels among others, as below.
    EXPECT_FALSE(UnpremultiplyOrFill(noAlpha.get(), 0xFFABCDEF));
    EXPECT_EQ(Pixel32(noAlpha.get(), 0, 0), 0x00102030u);

    TRef<TSysBitmap> some = MakeSys(2, 1, PixelFormatA8R8G8B8);
    some->Line32(0)[1] = ColorA(0x80404040);
    EXPECT_TRUE(UnpremultiplyOrFill(some.get(), 0x00FF0000));
    EXPECT_EQ(Pixel32(some.get(), 0, 0), 0x00FF0000u);
    EXPECT_EQ(Pixel32(some.get(), 1, 0), 0x807F7F7Fu);
}

TEST(ByteRows, BlendBetweenTwoRows) {
    const uint8_t first[5] = {0, 255, 100, 7, 200};
    const uint8_t second[5] = {255, 0, 100, 9, 10};
    uint8_t out[5];
    // The weight is the share of the first row out of 256: 0 copies second, 256 copies first, and
    // 128 gives the mean rounded down, such as 255 / 2 = 127.
    BlendBytesRowHook(out, first, second, 0, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(second, second + 5));
    BlendBytesRowHook(out, first, second, 256, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), std::vector<uint8_t>(first, first + 5));
    BlendBytesRowHook(out, first, second, 128, 5);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{127, 127, 100, 8, 105}));
}

TBitmapParams Params(TSysBitmap* b) {
    TBitmapParams p;
    // The params refer to the bitmap's own rows, so drawing through them changes b, and b must
    // outlive them.
    GetBitmapParams(b, p);
    return p;
}

TEST(Bilinear, WidthOneRepeatsThePixel) {
    TRef<TSysBitmap> src = MakeSys32(1, 2, [](int, int y) { return ColorA(y ? 0xFF000000 : 0x11223344); });
    TRef<TSysBitmap> dst = MakeSys(5, 3, PixelFormatA8R8G8B8);
    BilinearResize(Params(dst.get()), Params(src.get()));
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(Pixel32(dst.get(), x, 0), 0x11223344u);
        EXPECT_EQ(Pixel32(dst.get(), x, 2), 0xFF000000u);
    }
}

TEST(Bilinear, ThreeToFiveKeepsTheSourceAtEvenPositions) {
    std::mt19937 rng(5);
    TRef<TSysBitmap> src = MakeSys32(3, 3, [&](int, int) { return ColorA(uint32_t(rng())); });
    TRef<TSysBitmap> dst = MakeSys(5, 5, PixelFormatA8R8G8B8);
    BilinearResize(Params(dst.get()), Params(src.get()));
    // The step is (3 - 1) / (5 - 1) = 0.5 source pixels, so positions 0, 2 and 4 fall exactly on
    // 0, 1 and 2 and need no mixing.
    for (int y = 0; y < 5; y += 2)
        for (int x = 0; x < 5; x += 2)
            EXPECT_EQ(Pixel32(dst.get(), x, y), Pixel32(src.get(), x / 2, y / 2)) << x << "," << y;
    // Between two source pixels: the byte-wise mid value.
    TFColorA a = src->Line32(0)[0], b = src->Line32(0)[1], m = dst->Line32(0)[1];
    // The shift rounds down for falling values too: from 10 to 7 it is -384 >> 8 = -2, giving 8
    // and not 9.
    EXPECT_EQ(m.B, a.B + ((b.B - a.B) * 128 >> 8));
}

TEST(Bilinear, OneRowSourceAndEmptySizes) {
    TRef<TSysBitmap> src = MakeSys32(2, 1, [](int x, int) { return ColorA(x ? 0xFFFFFFFF : 0xFF000000); });
    TRef<TSysBitmap> dst = MakeSys(3, 4, PixelFormatA8R8G8B8);
    BilinearResize(Params(dst.get()), Params(src.get()));
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(Pixel32(dst.get(), 1, y), 0xFF7F7F7Fu);
    TBitmapParams none;
    TDynByteArray buffer;
    // A negative width yields empty params and no buffer, and a resize into them must simply
    // return.
    AllocBitmapParams(-4, 3, 32, none, buffer);
    EXPECT_EQ(none.Width, 0);
    EXPECT_TRUE(buffer.empty());
    BilinearResize(none, Params(src.get())); // nothing to draw
    TBitmapParams rgb;
    AllocBitmapParams(2, 2, 24, rgb, buffer);
    // Rows are packed without padding: 2 pixels of 3 bytes make 6 per row and 12 in total.
    EXPECT_EQ(buffer.size(), 12u);
    EXPECT_EQ(rgb.ScanLines[1] - rgb.ScanLines[0], 6);
    ExpectAssertion([&] { BilinearResize(rgb, Params(src.get())); }, "Assertion failure");
}

TEST(ResizeRect, HangingOverTheLeftEdgeKeepsTheMapping) {
    std::mt19937 rng(9);
    TRef<TSysBitmap> src = MakeSys24(5, 4, [&](int, int) {
        uint32_t v = rng();
        return TFColor{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    });
    TRef<TSysBitmap> full = MakeSys(9, 6, PixelFormatR8G8B8);
    TRef<TSysBitmap> cut = MakeSys(6, 6, PixelFormatR8G8B8);
    ResizeRect24(full.get(), src.get(), {0, 0, 9, 6}, {0, 0, 5, 4});
    // The target is still 9 wide, from -3 to 6, so the scale must come from the uncut rectangle
    // and column 0 here equals column 3 of the full picture. Cutting first would squeeze the 5
    // source columns into 6.
    ResizeRect24(cut.get(), src.get(), {-3, 0, 6, 6}, {0, 0, 5, 4});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(cut->Line24(y)[x], full->Line24(y)[x + 3]) << x << "," << y;
    EXPECT_EQ(full->Line24(0)[0], src->Line24(0)[0]);
    EXPECT_EQ(full->Line24(5)[8], src->Line24(3)[4]);
}

TEST(ResizeRect, TransparentResultsTakeTheColour) {
    TRef<TSysBitmap> src = MakeSys32(2, 1, [](int x, int) { return ColorA(x ? 0x00FFFFFF : 0x02000000); });
    TRef<TSysBitmap> dst = MakeSys(3, 1, PixelFormatA8R8G8B8);
    ResizeRect32(dst.get(), src.get(), {0, 0, 3, 1}, {0, 0, 2, 1}, 0x00FF00FF);
    EXPECT_EQ(Pixel32(dst.get(), 0, 0), 0x02000000u);
    // The zero-alpha source pixel carries white, and the fill replaces the whole word, colour
    // included.
    EXPECT_EQ(Pixel32(dst.get(), 2, 0), 0x00FF00FFu);
    // Reversed rectangles draw nothing.
    ResizeRect32(dst.get(), src.get(), {3, 0, 0, 1}, {0, 0, 2, 1}, 0);
    EXPECT_EQ(Pixel32(dst.get(), 2, 0), 0x00FF00FFu);
}

} // namespace
