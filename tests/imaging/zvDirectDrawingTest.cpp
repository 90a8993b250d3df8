#include "zvDirectDrawing.h"
#include "ImagingTestUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(DirectDrawing, BlendDirect32On24) {
    TRef<TDirectBitmap> dst = MakeRef<TDirectBitmap>(3, 1, PixelFormatR8G8B8);
    dst->FillRect({0, 0, 3, 1}, 0xFF646464);
    TRef<TDirectBitmap> src = MakeRef<TDirectBitmap>(2, 1, PixelFormatA8R8G8B8);
    src->Rows32[0][0] = ColorA(0x80C8C8C8);
    src->Rows32[0][1] = ColorA(0x00FFFFFF);
    BlendDirect32On24(dst.get(), src.get(), {1, 0, 9, 1}, {0, 0});
    EXPECT_EQ(dst->Rows24[0][0], (TFColor{100, 100, 100}));
    EXPECT_EQ(dst->Rows24[0][1], (TFColor{150, 150, 150}));
    EXPECT_EQ(dst->Rows24[0][2], (TFColor{100, 100, 100}));
    ExpectAssertion([&] { BlendDirect32On24(src.get(), dst.get(), {0, 0, 1, 1}, {0, 0}); }, "Assertion failure");
}

TEST(DirectDrawing, BevelFrameEdgesAndClip) {
    TRef<TDirectBitmap> b = MakeRef<TDirectBitmap>(5, 4, PixelFormatA8);
    DrawBevelFrame(b.get(), {0, 0, 5, 4}, 0x00030303, {0, 0, 4, 4}, 0x00060606);
    // The right edge lies outside the clip.
    const char* expected[] = {"3333.", "3....", "3....", "6666."};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            char c = b->ByteRows[y][x] ? char('0' + b->ByteRows[y][x]) : '.';
            EXPECT_EQ(c, expected[y][x]) << x << "," << y;
        }
    FillRectClipped(b.get(), {0, 0, 5, 4}, {10, 10, 20, 20}, 0x00FFFFFF); // nothing left
    EXPECT_EQ(b->ByteRows[1][1], 0);
}

} // namespace
