/*
 * Draws into tiny bitmaps and compares single pixels to check blending, bevel and pattern frames,
 * tiling and hit tests. Tiling and pattern frames come in two variants, one for system and DIB
 * bitmaps and one for direct bitmaps, and these treat a 32-bit destination differently. Rectangles
 * are left, top, right, bottom, with the right and bottom edges excluded. Blended values are
 * rounded down, so half-transparent white on black gives 127.
 */
#include "imaging/zvDirectDrawing.h"
#include "imaging/winDib.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectDrawing, BlendDirect32On24) {
    TRef<TDirectBitmap> dst = MakeRef<TDirectBitmap>(3, 1, PixelFormatR8G8B8);
    dst->FillRect({0, 0, 3, 1}, 0xFF646464);
    TRef<TDirectBitmap> src = MakeRef<TDirectBitmap>(2, 1, PixelFormatA8R8G8B8);
    src->Rows32[0][0] = ColorA(0x80C8C8C8);
    src->Rows32[0][1] = ColorA(0x00FFFFFF);
    // The rectangle reaches past both bitmaps, so only the overlap is drawn: source pixel 0 lands
    // on column 1 and pixel 1 on column 2. Alpha 128 moves 100 about halfway to 200, giving 150,
    // and alpha 0 leaves 100.
    BlendDirect32On24(dst.get(), src.get(), {1, 0, 9, 1}, {0, 0});
    EXPECT_EQ(dst->Rows24[0][0], (TFColor{100, 100, 100}));
    EXPECT_EQ(dst->Rows24[0][1], (TFColor{150, 150, 150}));
    EXPECT_EQ(dst->Rows24[0][2], (TFColor{100, 100, 100}));
    // Swapped arguments put a 24-bit picture in the place of the 32-bit source, which the function
    // asserts against.
    ExpectAssertion([&] { BlendDirect32On24(src.get(), dst.get(), {0, 0, 1, 1}, {0, 0}); }, "Assertion failure");
}

TEST(DirectDrawing, BevelFrameEdgesAndClip) {
    TRef<TDirectBitmap> b = MakeRef<TDirectBitmap>(5, 4, PixelFormatA8);
    // The top and left edges take the first colour, the bottom edge the second. The lower left
    // corner shows 6, so the second colour wins where they meet.
    DrawBevelFrame(b.get(), {0, 0, 5, 4}, 0x00030303, {0, 0, 4, 4}, 0x00060606);
    // The right edge lies outside the clip.
    const char* expected[] = {"3333.", "3....", "3....", "6666."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // Levels below 10 turn into one digit, so a row can be compared with the drawn
            // pattern.
            char c = b->ByteRows[y][x] ? char('0' + b->ByteRows[y][x]) : '.';
            EXPECT_EQ(c, expected[y][x]) << x << "," << y;
        }
    FillRectClipped(b.get(), {0, 0, 5, 4}, {10, 10, 20, 20}, 0x00FFFFFF); // nothing left
    EXPECT_EQ(b->ByteRows[1][1], 0);
}

// Blue is 10 * y + x, so the values 0, 1, 10 and 11 each name one tile pixel and reveal any shift
// or swap.
TRef<TSysBitmap> Checker() {
    return MakeSys24(2, 2, [](int x, int y) { return TFColor{uint8_t(10 * y + x), 0, 0}; });
}

TEST(TiledPictures, CopiesAreAlignedToTheOrigin) {
    TRef<TDibBitmap> dib(CreateDibBitmap(6, 5, 24));
    TRef<TSysBitmap> tile = Checker();
    DrawImageTiled(dib.get(), {1, 1, 5, 4}, tile.get(), false, {3, 0});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 4;
            // Tile column 0 falls on x = 3 and repeats in both directions. Adding 4, a multiple of
            // the tile width, keeps the remainder from going negative: x = 2 gives (2 - 3 + 4) % 2
            // = 1.
            const int expected = inside ? 10 * (y % 2) + (x - 3 + 4) % 2 : 0;
            ASSERT_EQ(dib->Line24(y)[x].B, expected) << x << "," << y;
        }
}

TEST(TiledPictures, AlphaPicturesAreComposited) {
    TRef<TSysBitmap> tile = MakeSys32(1, 1, [](int, int) { return ColorA(0x80FFFFFF); });
    TRef<TDibBitmap> rgb(CreateDibBitmap(2, 1, 24));
    DrawImageTiled(rgb.get(), {0, 0, 1, 1}, tile.get(), false, {0, 0});
    EXPECT_EQ(rgb->Line24(0)[0], (TFColor{127, 127, 127}));
    EXPECT_EQ(rgb->Line24(0)[1], TFColor{});
    TRef<TDibBitmap> argb(CreateDibBitmap(1, 1, 32));
    argb->Line32(0)[0] = ColorA(0xFF000000);
    DrawImageTiled(argb.get(), {0, 0, 1, 1}, tile.get(), false, {0, 0});
    TFColorA expected = ColorA(0xFF000000);
    // The expected pixel comes from the single-colour blend, so tiling onto 32 bits has to agree
    // with it to the last level.
    BlendColorOnto(&expected, 0x80FFFFFF);
    EXPECT_EQ(argb->Line32(0)[0], expected);
    DrawImageTiled(argb.get(), {0, 0, 1, 1}, tile.get(), true, {0, 0}); // forced copy
    EXPECT_EQ(Pixel32(argb.get(), 0, 0), 0x80FFFFFFu);
    // A destination in another format works on a copy and gets the result back.
    TRef<TSysBitmap> wide = MakeSys(1, 1, PixelFormatR5G6B5);
    DrawImageTiled(wide.get(), {0, 0, 1, 1}, tile.get(), false, {0, 0});
    // The blended level 127 is cut to 5 and 6 bits: 127 / 8 = 15 for red and blue, 127 / 4 = 31
    // for green.
    EXPECT_EQ(reinterpret_cast<uint16_t*>(wide->Line(0))[0], (15 << 11) | (31 << 5) | 15);
}

TEST(TiledPictures, PatternFrameDrawsOnlyTheOutline) {
    TRef<TSysBitmap> dest = MakeSys(5, 4, PixelFormatR8G8B8);
    TRef<TSysBitmap> dot = MakeSys24(1, 1, [](int, int) { return TFColor{9, 9, 9}; });
    // The first rectangle is the frame and the last one the clip. The bottom edge would lie in row
    // 3, which the clip cuts off, so row 2 shows only the two sides.
    DrawPatternFrame(dest.get(), {0, 0, 5, 4}, dot.get(), {0, 0, 5, 3});
    const char* expected[] = {"#####", "#...#", "#...#", "....."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(dest->Line24(y)[x].B ? '#' : '.', expected[y][x]) << x << "," << y;
    TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(4, 3, PixelFormatR8G8B8);
    // Here the clip is larger than the bitmap and the frame fits it exactly, so the lower right
    // corner is drawn and the inside stays empty.
    DrawPatternFrameDirect(direct.get(), {0, 0, 4, 3}, dot.get(), {0, 0, 9, 9});
    EXPECT_EQ(direct->Rows24[2][3].B, 9);
    EXPECT_EQ(direct->Rows24[1][1].B, 0);
}

// Onto 24 bits the tile is blended, so its transparent pixel leaves black. Onto 32 bits it is
// copied with its alpha, even where that is 0, whereas DrawImageTiled composites there unless told
// to copy.
TEST(TiledPictures, DirectTilingBlendsOrCopies) {
    TRef<TSysBitmap> tile = MakeSys32(2, 1, [](int x, int) { return ColorA(x ? 0x00FFFFFF : 0x80FFFFFF); });
    TRef<TDirectBitmap> rgb = MakeRef<TDirectBitmap>(3, 1, PixelFormatR8G8B8);
    DrawImageTiledDirect(rgb.get(), {0, 0, 3, 1}, tile.get(), {0, 0});
    EXPECT_EQ(rgb->Rows24[0][0].B, 127);
    EXPECT_EQ(rgb->Rows24[0][1].B, 0);
    EXPECT_EQ(rgb->Rows24[0][2].B, 127);
    TRef<TDirectBitmap> argb = MakeRef<TDirectBitmap>(3, 1, PixelFormatA8R8G8B8);
    // With the origin at 1, column 0 lies one step before a tile start and so shows the tile's
    // last pixel.
    DrawImageTiledDirect(argb.get(), {0, 0, 3, 1}, tile.get(), {1, 0});
    EXPECT_EQ(argb->Rows32[0][0], ColorA(0x00FFFFFF));
    EXPECT_EQ(argb->Rows32[0][1], ColorA(0x80FFFFFF));
}

// A point outside the picture misses. Inside, a picture without alpha is hit everywhere, and one
// with alpha wherever the alpha is above 0, whatever the colour.
TEST(TiledPictures, HitTestReadsAlpha) {
    TRef<TSysBitmap> opaque = Checker();
    EXPECT_FALSE(ImageHitTest(opaque.get(), -1, 0));
    EXPECT_FALSE(ImageHitTest(opaque.get(), 2, 0));
    EXPECT_TRUE(ImageHitTest(opaque.get(), 1, 1));
    TRef<TSysBitmap> alpha = MakeSys32(2, 1, [](int x, int) { return ColorA(x ? 0x05000000 : 0x00FFFFFF); });
    EXPECT_FALSE(ImageHitTest(alpha.get(), 0, 0));
    EXPECT_TRUE(ImageHitTest(alpha.get(), 1, 0));
}

TEST(TiledPictures, ImagesGoThroughTheirLevelZero) {
    TRef<TImage> alpha(
        BitmapToImageHook(MakeSys32(1, 1, [](int, int) { return ColorA(0x80FFFFFF); }).Detach(), true, u"dot"));
    TRef<TDibBitmap> rgb(CreateDibBitmap(2, 1, 24));
    DrawImageTiled(rgb.get(), {0, 0, 2, 1}, alpha.get(), false, {0, 0});
    EXPECT_EQ(rgb->Line24(0)[1], (TFColor{127, 127, 127}));
    // Both pixels start at 127 from the tiling above. One more blend gives 191, and the corner's
    // second one gives 223.
    DrawPatternFrame(rgb.get(), {0, 0, 2, 1}, alpha.get(), {0, 0, 2, 1});
    // The top and left edges both cover the corner.
    EXPECT_EQ(rgb->Line24(0)[0].B, 223);
    EXPECT_EQ(rgb->Line24(0)[1].B, 191);
    TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(2, 1, PixelFormatR8G8B8);
    DrawImageTiledDirect(direct.get(), {0, 0, 1, 1}, alpha.get(), {0, 0});
    // This frame is a single pixel, covered by both the top and the left edge. It starts black, so
    // two blends take it from 0 through 127 to 191.
    DrawPatternFrameDirect(direct.get(), {1, 0, 2, 1}, alpha.get(), {0, 0, 2, 1});
    EXPECT_EQ(direct->Rows24[0][0].B, 127);
    EXPECT_EQ(direct->Rows24[0][1].B, 191);
    EXPECT_TRUE(ImageHitTest(alpha.get(), 0, 0));
    EXPECT_FALSE(ImageHitTest(alpha.get(), 0, 1));
    TRef<TImage> opaque(BitmapToImageHook(Checker().Detach(), true, u"checker"));
    EXPECT_TRUE(ImageHitTest(opaque.get(), 1, 1));
}

} // namespace
