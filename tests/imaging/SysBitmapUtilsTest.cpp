/*
 * Tests the pixel routines for stretching, halving, turning, blending, alpha and tone changes, and
 * tiling. Where a rule can be stated per pixel, it is computed again in a plain form, as in
 * StretchReference, HalveReference and OverReference, and compared over pseudo-random pictures;
 * elsewhere small pictures have results worked out by hand. Blending writes into its destination,
 * so those tests keep or rebuild the starting picture for the comparison. Progress callbacks,
 * wrong sizes and wrong formats are tested as ways to stop or refuse the work.
 */
#include "imaging/SysBitmapUtils.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

TFColorA Noise(std::mt19937& rng) {
    return ColorA(uint32_t(rng()));
}

// The seed alone decides the noise for a given size, so two calls with equal arguments give equal
// pictures; the BlendRect32 test relies on this for its expected copy.
TRef<TSysBitmap> RandomSys32(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    return MakeSys32(w, h, [&](int, int) { return Noise(rng); });
}

// The stretch rule written out per pixel, without tables or edge splits.
uint8_t StretchReference(TSysBitmap* s, int dw, int dh, int X, int Y, int ch) {
    const int sw = s->Width, sh = s->Height;
    // Positions are 16.16 fixed point, starting half a pixel in and moving by (size - 1) / target
    // size. From 2 to 4 pixels the step is 0.25, so the samples lie at 0.5, 0.75, 1.0 and 1.25.
    // The last is past the final pixel, which is why x1 and y1 are clamped.
    int64_t sx = 0x8000 + X * ((int64_t(sw - 1) << 16) / dw), sy = 0x8000 + Y * ((int64_t(sh - 1) << 16) / dh);
    int x0 = int(sx >> 16), y0 = int(sy >> 16), x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
    int64_t fx = sx & 0xFFFF, fy = sy & 0xFFFF;
    // The four weights add up to 65537, as the lower row gets fy + 1. With fx = fy = 32768 they
    // are 16384 three times and 16385 for w10. A uniform 255 still gives 255 after the shift, so
    // the extra unit cannot overflow the byte.
    int64_t w01 = (fx * (65536 - fy)) >> 16, w00 = (65536 - fy) - w01, w11 = (fx * (fy + 1)) >> 16,
            w10 = (fy + 1) - w11;
    auto p = [&](int x, int y) { return int64_t(s->Line(y)[x * 4 + ch]); };
    return uint8_t((p(x0, y0) * w00 + p(x1, y0) * w01 + p(x0, y1) * w10 + p(x1, y1) * w11) >> 16);
}

// Weights neighbours 1-2-1 in both directions around source pixel (2X, 2Y). The nine weights sum
// to 16, hence the shift by 4, which rounds down. Taps outside the picture are clamped, so border
// pixels count more than once.
uint8_t HalveReference(TSysBitmap* s, int X, int Y, int ch) {
    static const int w[3] = {1, 2, 1};
    int sum = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            int x = std::clamp(2 * X + i, 0, s->Width - 1), y = std::clamp(2 * Y + j, 0, s->Height - 1);
            sum += w[i + 1] * w[j + 1] * s->Line(y)[x * 4 + ch];
        }
    return uint8_t(sum >> 4);
}

TEST(Stretch, TwoByTwoToFourByFourMixesTheFourPixels) {
    const uint8_t v[4] = {0, 100, 200, 40};
    TRef<TSysBitmap> src = MakeSys24(2, 2, [&](int x, int y) {
        uint8_t c = v[y * 2 + x];
        return TFColor{c, c, c};
    });
    TRef<TSysBitmap> dst = MakeSys(4, 4, PixelFormatR8G8B8);
    StretchBilinear24(src.get(), dst.get());
    EXPECT_EQ(dst->Line24(0)[0].B, 85); // (0 + 100 + 200 + 40) / 4
    EXPECT_EQ(dst->Line24(3)[3].G, 40); // the last sample clamps onto the corner pixel
}

TEST(Stretch, MatchesThePerPixelRule) {
    // The sizes mix widening with lowering, a single pixel whose step is zero, and plain
    // shrinking.
    for (auto [sw, sh, dw, dh] : {std::array{7, 5, 13, 3}, std::array{1, 1, 4, 2}, std::array{9, 9, 4, 4}}) {
        TRef<TSysBitmap> src = RandomSys32(sw, sh, uint32_t(sw * 31 + dw));
        TRef<TSysBitmap> dst = MakeSys(dw, dh, PixelFormatA8R8G8B8);
        StretchBilinear32(src.get(), dst.get());
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(dst->Line(y)[x * 4 + ch], StretchReference(src.get(), dw, dh, x, y, ch))
                        << sw << "x" << sh << " -> " << dw << "x" << dh << " at " << x << "," << y;
    }
}

TEST(Halve, ThreeByThreeClampsTheRightAndBottomTaps) {
    TRef<TSysBitmap> src = MakeSys24(3, 3, [](int x, int y) { return TFColor{uint8_t(10 * y + x), 0, 0}; });
    TRef<TSysBitmap> dst = MakeSys(2, 2, PixelFormatR8G8B8);
    HalveBitmap24(src.get(), dst.get());
    // The centre is source (2, 2), so the missing column and row fall back on index 2. Index 1
    // then weighs 1 and index 2 weighs 3 per direction: pixel 22 counts nine times, and the sum
    // 308 / 16 becomes 19.
    EXPECT_EQ(dst->Line24(1)[1].B, (11 + 3 * 12 + 3 * 21 + 9 * 22) / 16);
    TRef<TSysBitmap> one = MakeSys32(1, 1, [](int, int) { return ColorA(0x80FF4001); });
    TRef<TSysBitmap> half = MakeSys(1, 1, PixelFormatA8R8G8B8);
    HalveBitmap32(one.get(), half.get());
    EXPECT_EQ(Pixel32(half.get(), 0, 0), 0x80FF4001u);
}

TEST(Halve, MatchesTheNineTapRuleAtEverySize) {
    // Odd sides round up, 7 to 4 and 5 to 3. The last case asks for more than half, 3 columns from
    // 2 and 6 rows from 9, so its outermost samples are centred beyond the source and repeat the
    // edge.
    for (auto [sw, sh, dw, dh] : {std::array{7, 5, 4, 3}, std::array{8, 2, 4, 1}, std::array{2, 9, 3, 6}}) {
        TRef<TSysBitmap> src = RandomSys32(sw, sh, uint32_t(sw + sh));
        TRef<TSysBitmap> dst = MakeSys(dw, dh, PixelFormatA8R8G8B8);
        HalveBitmap32(src.get(), dst.get());
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_EQ(dst->Line(y)[x * 4 + ch], HalveReference(src.get(), x, y, ch))
                        << sw << "x" << sh << " at " << x << "," << y;
    }
}

TEST(Halve, ProgressStopsTheRows) {
    TRef<TSysBitmap> src = RandomSys32(8, 8, 1);
    TRef<TSysBitmap> dst = MakeSys(4, 4, PixelFormatA8R8G8B8);
    std::vector<float> seen;
    // The callback sits on the source, not on the destination. Its third answer, at 0.25, is
    // false, so rows 0 and 1 are done and row 2 keeps its zeros.
    src->OnProgress = [&](float f) {
        seen.push_back(f);
        return seen.size() < 3;
    };
    HalveBitmap32(src.get(), dst.get());
    EXPECT_EQ(seen, (std::vector<float>{0, 0.125f, 0.25f}));
    EXPECT_EQ(Pixel32(dst.get(), 0, 2), 0u);
}

TEST(Turns, QuarterTurnsOfATwoByThreePicture) {
    TRef<TSysBitmap> src = MakeSys32(2, 3, [](int x, int y) { return ColorA(uint32_t(10 * y + x)); });
    TRef<TSysBitmap> cw = MakeSys(3, 2, PixelFormatA8R8G8B8);
    TRef<TSysBitmap> ccw = MakeSys(3, 2, PixelFormatA8R8G8B8);
    RotateClockwise32(src.get(), cw.get());
    RotateCounterClockwise32(src.get(), ccw.get());
    // Clockwise: the left column read bottom-up becomes the top row.
    EXPECT_EQ((std::vector<uint32_t>{Pixel32(cw.get(), 0, 0), Pixel32(cw.get(), 1, 0), Pixel32(cw.get(), 2, 0),
                                     Pixel32(cw.get(), 0, 1), Pixel32(cw.get(), 1, 1), Pixel32(cw.get(), 2, 1)}),
              (std::vector<uint32_t>{20, 10, 0, 21, 11, 1}));
    // Counter-clockwise, the right column read top-down becomes the top row.
    EXPECT_EQ((std::vector<uint32_t>{Pixel32(ccw.get(), 0, 0), Pixel32(ccw.get(), 1, 0), Pixel32(ccw.get(), 2, 0),
                                     Pixel32(ccw.get(), 0, 1), Pixel32(ccw.get(), 1, 1), Pixel32(ccw.get(), 2, 1)}),
              (std::vector<uint32_t>{1, 11, 21, 0, 10, 20}));
    // A quarter turn swaps the sides, so a target with the source's own 2 by 3 shape is refused.
    TRef<TSysBitmap> wrong = MakeSys(2, 3, PixelFormatA8R8G8B8);
    ExpectAssertion([&] { RotateClockwise32(src.get(), wrong.get()); }, "Assertion failure");
}

TEST(Turns, HalfTurnMirrorsTheMiddleRow) {
    // The turn works in place. With an odd height the middle row has no partner and must be
    // reversed within itself, so 10, 11, 12 becomes 12, 11, 10.
    TRef<TSysBitmap> b = MakeSys24(3, 3, [](int x, int y) { return TFColor{uint8_t(10 * y + x), 0, 0}; });
    EXPECT_TRUE(RotateHalfTurn24(b.get()));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(b->Line24(y)[x].B, 10 * (2 - y) + (2 - x));
    ExpectAssertion([&] { RotateHalfTurn32(b.get()); }, "Assertion failure");
}

TEST(Blend, AlphaBlendRect24BranchesAndClipping) {
    TRef<TSysBitmap> dst = MakeSys24(2, 1, [](int, int) { return TFColor{200, 100, 0}; });
    // The rectangle is larger than the 2 by 1 pictures and must be cut to them.
    TRef<TSysBitmap> src = MakeSys32(2, 1, [](int x, int) { return ColorA(x ? 0x800000FF : 0xFF102030); });
    AlphaBlendRect24(dst.get(), src.get(), {0, 0, 5, 5}, {0, 0});
    // Even alpha 255 keeps 1/256 of the old colour.
    EXPECT_EQ(dst->Line24(0)[0], (TFColor{200 - 152 * 255 / 256, 100 - 68 * 255 / 256, 0 + 0x10 * 255 / 256}));
    // Alpha 128 is exactly half of 256: blue goes from 200 to 200 + 27 = 227 and green from 100 to
    // 50.
    EXPECT_EQ(dst->Line24(0)[1], (TFColor{uint8_t(200 + (255 - 200) * 128 / 256), uint8_t(100 - 100 * 128 / 256), 0}));

    // This format, spelled with lower-case colour letters, is the one the premultiplied blend
    // accepts; the A8R8G8B8 source at the end of the test asserts.
    TRef<TSysBitmap> premul = MakeSys(3, 1, PixelFormatA8r8g8b8);
    premul->Line32(0)[0] = ColorA(0x00FFFFFF);
    premul->Line32(0)[1] = ColorA(0xFF010203);
    premul->Line32(0)[2] = ColorA(0x80400000);
    TRef<TSysBitmap> base = MakeSys24(3, 1, [](int, int) { return TFColor{100, 100, 100}; });
    AlphaBlendRect24Premul(base.get(), premul.get(), {0, 0, 3, 1}, {0, 0});
    // Alpha 0 leaves the pixel alone even though the source colour is white; simply adding the
    // colour would have brightened it.
    EXPECT_EQ(base->Line24(0)[0], (TFColor{100, 100, 100}));
    EXPECT_EQ(base->Line24(0)[1], (TFColor{3, 2, 1}));
    // The old 100 keeps 127 / 255 of its value, 49 after rounding down, and the source's red 0x40
    // is added without scaling because it is already premultiplied.
    EXPECT_EQ(base->Line24(0)[2], (TFColor{49, 49, 49 + 0x40}));
    ExpectAssertion([&] { AlphaBlendRect24Premul(base.get(), src.get(), {0, 0, 1, 1}, {0, 0}); }, "Assertion failure");
}

TEST(Blend, BlendRect32FollowsTheColourRule) {
    TRef<TSysBitmap> src = RandomSys32(16, 16, 7);
    TRef<TSysBitmap> dst = RandomSys32(16, 16, 8);
    TRef<TSysBitmap> expected = RandomSys32(16, 16, 8);
    BlendRect32(dst.get(), src.get(), {0, 0, 16, 16}, {0, 0});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            BlendColorOnto(&expected->Line32(y)[x], Pixel32(src.get(), x, y));
            ASSERT_EQ(Pixel32(dst.get(), x, y), Pixel32(expected.get(), x, y));
        }
}

// The over-compositing rule computed per pixel without the table.
TFColorA OverReference(TFColorA d, TFColorA s) {
    const int a = s.A, i = d.A;
    // Testing the source first means that two transparent pixels give back the destination. Past
    // both returns a is at least 1, so out is never zero when it divides below.
    if (a == 0)
        return d;
    if (a == 255 || i == 0)
        return s;
    const int out = 255 - ((255 - a) * (255 - i)) / 255, weight = (i * (255 - a)) / 255;
    int scale = int(std::lround(1048576.0 / out));
    // Only out = 255 rounds to 4112, from 4112.06. With that factor 255 * 255 * 4112 >> 20 would
    // be 254, so one more is needed to keep full white at 255.
    scale += scale == 4112;
    auto ch = [&](int dc, int sc) { return uint8_t(((int64_t(weight) * dc + sc * a) * scale) >> 20); };
    return {ch(d.B, s.B), ch(d.G, s.G), ch(d.R, s.R), uint8_t(out)};
}

TEST(Blend, BlendBitmapOverAgainstThePlainRule) {
    std::mt19937 rng(3);
    std::vector<TFColorA> alphas;
    TRef<TSysBitmap> src = MakeSys32(64, 64, [&](int x, int) {
        TFColorA c = Noise(rng);
        c.A = x == 0 ? 0 : x == 1 ? 255 : c.A; // every branch appears
        return c;
    });
    TRef<TSysBitmap> dst = MakeSys32(64, 64, [&](int, int y) {
        TFColorA c = Noise(rng);
        c.A = y == 0 ? 0 : y == 1 ? 255 : c.A;
        return c;
    });
    // The blend overwrites dst, so the old pixels are saved for the reference.
    TRef<TSysBitmap> before = MakeSys32(64, 64, [&](int x, int y) { return dst->Line32(y)[x]; });
    EXPECT_TRUE(BlendBitmapOver(dst.get(), -2, -2, 70, 70, src.get(), 0, 0));
    // The clip moves the source point to (2, 2): destination (x, y) takes source (x + 2, y + 2).
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            TFColorA expected = before->Line32(y)[x];
            // Starting at source (2, 2) leaves 64 - 2 = 62 columns and rows; destination pixels
            // beyond them must be unchanged.
            if (x < 62 && y < 62)
                expected = OverReference(expected, src->Line32(y + 2)[x + 2]);
            ASSERT_EQ(dst->Line32(y)[x], expected) << x << "," << y;
        }
    EXPECT_FALSE(BlendBitmapOver(dst.get(), 64, 0, 5, 5, src.get(), 0, 0));
}

TEST(Blend, HalfBlackOverOpaqueWhite) {
    TRef<TSysBitmap> dst = MakeSys32(1, 1, [](int, int) { return ColorA(0xFFFFFFFF); });
    TRef<TSysBitmap> src = MakeSys32(1, 1, [](int, int) { return ColorA(0x80000000); });
    BlendBitmapOver(dst.get(), 0, 0, 1, 1, src.get(), 0, 0);
    TFColorA p = dst->Line32(0)[0];
    EXPECT_EQ(p.A, 255);
    // The white keeps the weight 255 * 127 / 255 = 127, and 127 * 255 * 4113 >> 20 gives 127.
    EXPECT_NEAR(p.R, 127, 1);
    EXPECT_EQ(BlendTable()[255 * 256 + 255].Scale, 4113);
    EXPECT_EQ(BlendTable()[0].OutAlpha, 0);
}

TEST(Tone, OpacityTests) {
    EXPECT_FALSE(IsBitmapOpaque(nullptr));
    TRef<TSysBitmap> rgb = MakeSys(2, 2, PixelFormatR8G8B8); // black, and no alpha to look at
    EXPECT_TRUE(IsBitmapOpaque(rgb.get()));
    // In a 2 by 2 picture x + y == 2 holds only for the last pixel, so the scan has to reach the
    // end to find alpha 254.
    TRef<TSysBitmap> argb = MakeSys32(2, 2, [](int x, int y) { return ColorA(x + y == 2 ? 0xFE000000 : 0xFF000000); });
    EXPECT_FALSE(IsBitmapOpaque(argb.get()));
    argb->Line32(1)[1].A = 255;
    EXPECT_TRUE(IsBitmapOpaque(argb.get()));
    TRef<TSysBitmap> alpha = MakeSys(3, 1, PixelFormatA8);
    std::fill(alpha->Line(0), alpha->Line(0) + 3, 255);
    EXPECT_TRUE(IsBitmapOpaque(alpha.get()));
    alpha->Line(0)[2] = 3;
    EXPECT_FALSE(IsBitmapOpaque(alpha.get()));
}

TEST(Tone, LuminanceToAlpha) {
    TRef<TSysBitmap> b = MakeSys32(3, 1, [](int x, int) {
        return ColorA(x == 0 ? 0x00808080 : x == 1 ? 0x00643200 : 0x00FF0000);
    });
    // In these samples alpha becomes the largest channel, not a weighted luminance: (100, 50, 0)
    // gets 100, where the usual weights would give about 59, and pure red gets 255.
    LuminanceToAlpha(b.get());
    EXPECT_EQ(Pixel32(b.get(), 0, 0), 0x80FFFFFFu);
    EXPECT_EQ(Pixel32(b.get(), 1, 0), 0x64A08264u); // (100, 50, 0) pushed toward white
    EXPECT_EQ(Pixel32(b.get(), 2, 0), 0xFFFF0000u);
    TRef<TSysBitmap> rgb = MakeSys(1, 1, PixelFormatR8G8B8);
    ExpectAssertion([&] { LuminanceToAlpha(rgb.get()); }, "Assertion failure");
}

TEST(Tone, GreyAndDisabledLooks) {
    TRef<TSysBitmap> rgb = MakeSys24(1, 1, [](int, int) { return TFColor{1, 2, 30}; });
    MakeDisabledLook(rgb.get());
    EXPECT_EQ(rgb->Line24(0)[0], (TFColor{1, 2, 30}));
    TRef<TSysBitmap> argb = MakeSys32(1, 1, [](int, int) { return ColorA(0xF0300201); });
    MakeDisabledLook(argb.get());
    // The grey is the mean (48 + 2 + 1) / 3 = 17 (0x11), and alpha drops to a quarter, 240 / 4 =
    // 60 (0x3C). The 24-bit picture above is left unchanged.
    EXPECT_EQ(Pixel32(argb.get(), 0, 0), 0x3C111111u);
    MakeGrayscale(nullptr);
}

TEST(Tone, SetAlphaRectClipsAndStops) {
    TRef<TSysBitmap> b = MakeSys(3, 3, PixelFormatA8R8G8B8);
    int rows = 0;
    // Only the first report answers true, so row 0 is written and row 1 is not. The rectangle
    // starts above the picture, yet the cut-off rows use up no reports.
    b->OnProgress = [&](float) { return rows++ < 1; };
    SetAlphaRect(b.get(), {1, -4, 9, 9}, 7);
    EXPECT_EQ(b->Line32(0)[1].A, 7);
    EXPECT_EQ(b->Line32(0)[0].A, 0);
    EXPECT_EQ(b->Line32(1)[1].A, 0);
}

TEST(Tiling, TilesFollowTheOriginModuloTheTile) {
    TRef<TSysBitmap> tile = MakeSys32(4, 4, [](int x, int y) { return ColorA(uint32_t(0xFF000000 | (y << 8) | x)); });
    TRef<TSysBitmap> dst = MakeSys(7, 5, PixelFormatA8R8G8B8);
    const TRect sourceRect = {1, 1, 3, 4}; // 2 x 3 tile
    TileRect(dst.get(), tile.get(), {1, 1, 6, 5}, {-1, 2}, sourceRect);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            uint32_t expected = 0;
            if (x >= 1 && x < 6 && y >= 1) {
                // The origin is relative to the target rectangle's corner (1, 1). C++ remainders
                // keep the sign, so the tile size is added before the second one: at (1, 1) v is
                // -2 % 3 + 3 = 1 and u is 1, which picks source pixel (2, 2).
                int u = ((x - 1 + 1) % 2 + 2) % 2, v = ((y - 1 - 2) % 3 + 3) % 3;
                expected = 0xFF000000 | ((1 + v) << 8) | (1 + u);
            }
            ASSERT_EQ(Pixel32(dst.get(), x, y), expected) << x << "," << y;
        }
    TRef<TSysBitmap> clipped = MakeSys(7, 5, PixelFormatA8R8G8B8);
    TileRectClipped(clipped.get(), tile.get(), {0, 0, 7, 5}, {0, 0, 4, 4}, {5, 1, 7, 3});
    // Column 5 of a 4 wide tile is tile column 1; a pattern starting at the clip would show
    // 0xFF000000 here.
    EXPECT_EQ(Pixel32(clipped.get(), 5, 1), 0xFF000101u); // aligned to the anchor, not the clip
    EXPECT_EQ(Pixel32(clipped.get(), 4, 1), 0u);
}

} // namespace
