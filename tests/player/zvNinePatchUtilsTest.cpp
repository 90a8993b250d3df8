/*
 * Draws small generated pictures as nine-patches into bitmaps in memory and compares single pixels
 * with values worked out by hand. A patch is first initialised from a source and its four margins,
 * which also notes a centre of one colour, and then drawn into a rectangle, where the margins keep
 * their size and the rest stretches. The tests go from the cell geometry through blending and
 * interpolation to clipping and input that must draw nothing.
 */
#include "player/zvNinePatchUtils.h"

#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"
#include "tests/common/AssertionMatch.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

using PixelFn = std::function<uint32_t(int32_t x, int32_t y)>;

// Calls `pixel` for each position with the origin at the top left. The 32-bit format lets a colour
// be written as one 0xAARRGGBB number and copied bit by bit into the pixel; At reads it back the
// same way.
TRef<TSysBitmap> Picture(int32_t width, int32_t height, const PixelFn& pixel) {
    TRef<TSysBitmap> bitmap(CreateSysBitmap(width, height, PixelFormatA8R8G8B8));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap->Line32(y)[x] = std::bit_cast<TFColorA>(pixel(x, y));
    return bitmap;
}

TRef<TSysBitmap> Filled(int32_t width, int32_t height, uint32_t colour) {
    return Picture(width, height, [colour](int32_t, int32_t) { return colour; });
}

uint32_t At(TSysBitmap* bitmap, int32_t x, int32_t y) {
    return std::bit_cast<uint32_t>(bitmap->Line32(y)[x]);
}

// Opaque colour of a 3 x 3 grid cell: 0xFF000000 | column << 16 | row << 8 | 0x40.
uint32_t CellColour(int32_t column, int32_t row) {
    // Column 2 in row 1 gives 0xFF020140, so a wrong pixel names the cell it was taken from.
    return 0xFF000040u | uint32_t(column) << 16 | uint32_t(row) << 8;
}

// A 30 x 30 picture whose cells of 10 pixels each have their own colour.
TRef<TSysBitmap> GridPicture() {
    return Picture(30, 30, [](int32_t x, int32_t y) { return CellColour(x / 10, y / 10); });
}

// Each cell is checked at its first and last pixel in both directions, where a boundary that is
// off by one or a blend with the neighbouring cell would show.
TEST(NinePatch, CornersKeepTheirSizeWhileEdgesAndCentreStretch) {
    TNinePatch patch;
    TRef<TSysBitmap> source = GridPicture();
    NinePatchInitWhole(patch, source.get(), 10, 10, 10, 10);
    TRef<TSysBitmap> dest = Filled(100, 50, 0);
    NinePatchDrawAll(dest.get(), {0, 0, 100, 50}, patch);
    // Destination boundaries: columns at 10 and 90, rows at 10 and 40.
    const int32_t xs[] = {0, 10, 90, 100}, ys[] = {0, 10, 40, 50};
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t column = 0; column < 3; ++column)
            for (int32_t y : {ys[row], ys[row + 1] - 1})
                for (int32_t x : {xs[column], xs[column + 1] - 1})
                    EXPECT_EQ(At(dest.get(), x, y), CellColour(column, row)) << x << "," << y;
}

TEST(NinePatch, CellsSplitEachAxisAndOverlappingMarginsMeetInTheMiddle) {
    struct Case {
        const char* Name;
        TRect Rect, Margins;
        int32_t Column, Row;
        TRect Cell;
    };
    // Where the margins do not fit, the two sides share one split line and the middle column is
    // empty: 20 + 20 in a width of 30 split at 15. In the uneven case the left margin ends at 9
    // and the right one starts at 6, and the split lies between them at 7. With top and bottom
    // margins of 0, row 1 takes the full height.
    const Case cases[] = {
        {"top edge", {0, 0, 100, 50}, {10, 10, 10, 10}, 1, 0, {10, 0, 90, 10}},
        {"centre", {0, 0, 100, 50}, {10, 10, 10, 10}, 1, 1, {10, 10, 90, 40}},
        {"offset corner", {5, 7, 105, 57}, {10, 10, 10, 10}, 2, 2, {95, 47, 105, 57}},
        {"left corner of an overlap", {0, 0, 30, 10}, {20, 0, 20, 0}, 0, 1, {0, 0, 15, 10}},
        {"empty middle of an overlap", {0, 0, 30, 10}, {20, 0, 20, 0}, 1, 1, {15, 0, 15, 10}},
        {"right corner of an overlap", {0, 0, 30, 10}, {20, 0, 20, 0}, 2, 1, {15, 0, 30, 10}},
        {"uneven overlap", {0, 0, 10, 10}, {9, 0, 4, 0}, 0, 1, {0, 0, 7, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NinePatchCell(c.Rect, c.Margins, c.Column, c.Row), c.Cell) << c.Name;
}

TEST(NinePatch, OverlappingMarginsShowOnlyTheTwoCornerColumns) {
    TNinePatch patch;
    const uint32_t left = 0xFF102030, right = 0xFF405060;
    // Both margins together take up all 40 source columns, so no centre is left, and each group of
    // 20 columns is squeezed into 15.
    TRef<TSysBitmap> source = Picture(40, 4, [&](int32_t x, int32_t) { return x < 20 ? left : right; });
    NinePatchInitWhole(patch, source.get(), 20, 0, 20, 0);
    TRef<TSysBitmap> dest = Filled(30, 4, 0);
    NinePatchDrawAll(dest.get(), {0, 0, 30, 4}, patch);
    for (int32_t x = 0; x < 30; ++x)
        EXPECT_EQ(At(dest.get(), x, 2), x < 15 ? left : right) << x;
}

// The flag records that the whole centre holds one colour, whatever its alpha. Half alpha over
// 0x80 gives 128 + 128 x (0 - 128) / 256 = 64, which is 0x40.
TEST(NinePatch, ASingleColourCentreIsFilledAndATransparentOneLeavesTheDestination) {
    struct Case {
        const char* Name;
        uint32_t Centre;
        bool Flagged;
        uint32_t Expected; // at the destination's centre, which starts opaque 0x808080
    };
    const Case cases[] = {
        {"opaque replaces", 0xFF112233, true, 0xFF112233},
        {"transparent leaves", 0x00FFFFFF, true, 0xFF808080},
        {"half alpha composites", 0x80000000, true, 0xFF404040},
    };
    for (const Case& c : cases) {
        TNinePatch patch;
        TRef<TSysBitmap> source =
            Picture(9, 9, [&](int32_t x, int32_t y) { return x / 3 == 1 && y / 3 == 1 ? c.Centre : 0xFFFFFFFF; });
        NinePatchInitWhole(patch, source.get(), 3, 3, 3, 3);
        EXPECT_EQ((patch.Flags & kNinePatchSolidCentre) != 0, c.Flagged) << c.Name;
        TRef<TSysBitmap> dest = Filled(40, 40, 0xFF808080);
        NinePatchDrawAll(dest.get(), {0, 0, 40, 40}, patch);
        // The centre cell covers 3 to 37, so 20, 20 is well inside it, while 0, 0 belongs to the
        // white corner.
        EXPECT_EQ(At(dest.get(), 20, 20), c.Expected) << c.Name;
        EXPECT_EQ(At(dest.get(), 0, 0), 0xFFFFFFFFu) << c.Name;
    }
}

// Onto an opaque destination a pixel adds alpha x (colour - destination) / 256 rounded toward
// minus infinity: a darker colour always moves the destination, a lighter one at alpha 1 does not.
TEST(NinePatch, CompositingOntoAnOpaqueDestinationRoundsTowardMinusInfinity) {
    struct Case {
        uint32_t Destination, Colour, Expected;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0x01000000, 0xFFFEFEFE}, // -255 / 256 gives -1
        {0xFF000000, 0x01FFFFFF, 0xFF000000}, // 255 / 256 gives 0
        {0xFF646464, 0x80000000, 0xFF323232}, // exact: -50
        {0xFF646464, 0x81000000, 0xFF313131}, // -100 x 129 / 256 = -50.4 gives -51
    };
    for (const Case& c : cases) {
        TNinePatch patch;
        // With margins of 1 a 3 x 3 picture drawn at 3 x 3 has cells of one pixel; nothing is
        // stretched, and only the blending can change the value.
        TRef<TSysBitmap> source = Filled(3, 3, c.Colour);
        NinePatchInitWhole(patch, source.get(), 1, 1, 1, 1);
        TRef<TSysBitmap> dest = Filled(3, 3, c.Destination);
        NinePatchDrawAll(dest.get(), {0, 0, 3, 3}, patch);
        EXPECT_EQ(At(dest.get(), 1, 1), c.Expected) << std::hex << c.Destination << " " << c.Colour;
    }
}

TEST(NinePatch, AStretchedCellInterpolatesBetweenItsEndPixels) {
    TNinePatch patch;
    // Red rises 0, 100, 200 across a three-pixel line without margins.
    TRef<TSysBitmap> source = Picture(3, 1, [](int32_t x, int32_t) { return 0xFF000000u | uint32_t(x * 100) << 16; });
    NinePatchInitWhole(patch, source.get(), 0, 0, 0, 0);
    TRef<TSysBitmap> dest = Filled(4, 1, 0);
    NinePatchDrawAll(dest.get(), {0, 0, 4, 1}, patch);
    // Source positions 0, 2/3, 4/3, 2: weights 43690 and 21845 of 65536, the sums shifted down.
    const uint32_t red[] = {0, 66, 133, 200};
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(At(dest.get(), x, 0), 0xFF000000u | red[x] << 16) << x;
}

TEST(NinePatch, DrawingStaysInsideTheClipAndTheDestination) {
    TNinePatch patch;
    TRef<TSysBitmap> source = GridPicture();
    NinePatchInitWhole(patch, source.get(), 10, 10, 10, 10);
    TRef<TSysBitmap> dest = Filled(60, 60, 0);
    // The rectangle reaches past the destination; the clip keeps the left half.
    NinePatchDraw(dest.get(), {-20, -20, 80, 80}, {0, 0, 30, 60}, patch);
    EXPECT_EQ(At(dest.get(), 29, 30), CellColour(1, 1));
    EXPECT_EQ(At(dest.get(), 30, 30), 0u);
    EXPECT_EQ(At(dest.get(), 0, 0), CellColour(1, 1)); // (-20, -20) holds the top-left corner
}

TEST(NinePatch, EmptyPatchesAndOtherFormatsDrawNothing) {
    TNinePatch patch;
    // A null source is allowed and leaves the patch empty; drawing such a patch leaves the
    // destination as it was.
    NinePatchInitWhole(patch, nullptr, 1, 1, 1, 1);
    EXPECT_FALSE(patch.Picture);
    EXPECT_TRUE(IsRectEmpty(patch.SourceRect));
    TRef<TSysBitmap> dest = Filled(4, 4, 0);
    NinePatchDrawAll(dest.get(), {0, 0, 4, 4}, patch);
    EXPECT_EQ(At(dest.get(), 1, 1), 0u);

    TRef<TSysBitmap> source = Filled(4, 4, 0xFFFFFFFF);
    NinePatchInit(patch, source.get(), {10, 10, 20, 20}, 0, 0, 0, 0);
    EXPECT_FALSE(patch.Picture) << "a rectangle outside the source";

    NinePatchInitWhole(patch, source.get(), 0, 0, 0, 0);
    TRef<TSysBitmap> rgb(CreateSysBitmap(4, 4, PixelFormatR8G8B8));
    // Created before the draw, so that it catches the assertion a 24-bit destination raises.
    // Line32 reads 32-bit pixels, which is why this bitmap is not read back with At.
    DebugCapture capture;
    NinePatchDrawAll(rgb.get(), {0, 0, 4, 4}, patch);
    EXPECT_TRUE(HasAssertionFrom(capture, "zvNinePatchUtils.cpp"));
}

} // namespace
