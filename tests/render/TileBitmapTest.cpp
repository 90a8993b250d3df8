/*
 * Checks a bitmap that is cut into cells, each surrounded by a one-pixel frame that repeats the
 * cell's edge. The sources encode their coordinates in the colour channels, so a pixel read back
 * tells which source pixel it came from. The cases cover the layout and alpha of the frame, reads
 * in a format without alpha, and reads that must be refused.
 */
#include "render/TileBitmap.h"
#include "imaging/SysBitmap.h"
#include "imaging/zvPixelFormat.h"

#include <gtest/gtest.h>

namespace {

// Pixel (x, y) of the source: blue x, green y, red 7, alpha 255.
TSysBitmap* Numbered(int32_t w, int32_t h) {
    TSysBitmap* b = CreateSysBitmap(w, h, PixelFormatA8R8G8B8);
    // The casts wrap at 256, so column 299 is stored as blue 43; comparisons have to cast the
    // expected value in the same way.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            b->Line32(y)[x] = {uint8_t(x), uint8_t(y), 7, 255};
    return b;
}

// Each cell grows by two pixels per axis: 300 + 3 * 2 = 306 wide and 100 + 2 * 2 = 104 high.
TEST(TileBitmap, EveryCellGetsAFrameRepeatingItsEdgeWithAlphaZero) {
    // Two rows and three columns of 100 x 50 cells.
    auto* framed = New<TTileBitmap>(Numbered(300, 100), true, 2, 3);
    EXPECT_EQ(framed->Width, 306);
    EXPECT_EQ(framed->Height, 104);
    std::vector<TFColorA> row(306);
    framed->GetPixels32(row, 0, 0, 1, 306); // the first inner row of the top cells
    struct TColumn {
        int32_t Framed, Source;
        bool Frame;
    };
    // A framed cell is 102 wide, so the second starts at 102 with its frame and at 103 with source
    // column 100.
    const TColumn columns[] = {{0, 0, true},     {1, 0, false},     {100, 99, false}, {101, 99, true},
                               {102, 100, true}, {103, 100, false}, {305, 299, true}};
    for (const TColumn& c : columns) {
        SCOPED_TRACE(c.Framed);
        EXPECT_EQ(row[size_t(c.Framed)].B, uint8_t(c.Source));
        EXPECT_EQ(row[size_t(c.Framed)].G, 0);
        EXPECT_EQ(row[size_t(c.Framed)].A, c.Frame ? 0 : 255);
    }
    // Frame rows repeat the cell's edge row, transparent throughout.
    for (auto [y, source] : {std::pair{0, 0}, {51, 49}, {52, 50}, {103, 99}}) {
        framed->GetPixels32(row, 0, 0, y, 306);
        EXPECT_EQ(row[1].G, source) << y;
        EXPECT_EQ(row[1].A, 0) << y;
    }
    int32_t sx = 0, sy = 0;
    // The results come back as y, then x. Column 104 is the second inner pixel of the second cell,
    // 100 + 1 = 101; row 51 is the lower frame of the top cell and maps to its last row, 49.
    EXPECT_TRUE(framed->MapPoint(104, 51, sy, sx));
    EXPECT_EQ(sx, 101);
    EXPECT_EQ(sy, 49);
    Free(framed);
}

TEST(TileBitmap, ReadsOfOtherPixelSizesKeepTheFrameColours) {
    TSysBitmap* source = CreateSysBitmap(4, 2, PixelFormatR8G8B8);
    for (int32_t x = 0; x < 4; ++x)
        source->Line24(0)[x] = source->Line24(1)[x] = {uint8_t(10 * x), 0, 0};
    // Two cells of two pixels become four pixels each, eight per row and 24 bytes. Row 0 is a
    // frame row, and with no alpha to hide it, it shows the edge colours.
    auto* framed = New<TTileBitmap>(source, true, 1, 2);
    std::vector<uint8_t> bytes(3 * 8);
    EXPECT_EQ(framed->GetPixels(bytes, 0, 0, 0, 100), 24); // limited to the row's end
    const uint8_t expected[] = {0, 0, 10, 10, 20, 20, 30, 30};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(bytes[3 * i], expected[i]) << i;
    Free(framed);
}

TEST(TileBitmap, ReadsOutsideTheBitmapOrBufferAreRefused) {
    auto* framed = New<TTileBitmap>(Numbered(4, 4), true, 1, 1);
    std::vector<uint8_t> small(8);
    // The framed bitmap is 6 x 6, so column 6 is one past the end. Next, three pixels of four
    // bytes need 12 bytes where the buffer has 8, and last the buffer offset is negative.
    EXPECT_ANY_THROW(framed->GetPixels(small, 0, 6, 0, 1));
    EXPECT_ANY_THROW(framed->GetPixels(small, 0, 0, 0, 3));
    EXPECT_ANY_THROW(framed->GetPixels(small, -1, 0, 0, 1));
    Free(framed);
}

} // namespace
