/*
 * Covers the bitmap classes: creation through BitmapFactoryHook, copying and cloning, drawing with
 * clipping and format conversion, filling, cropped views and bounded pixel reads. TSysBitmap and
 * TDirectBitmap appear side by side because they answer bad requests differently: in the read
 * tests the first cuts the request short where the second asserts. A progress callback travels
 * with a copy and can stop a draw between rows. Refusals are expected as a false or null result,
 * an assertion text or an exception.
 */
#include "imaging/SysBitmap.h"
#include "base/zvPictureLimits.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(Bitmaps, CreateCopyConvertsIntoTheDefaultClassAndKeepsTheCallback) {
    TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(2, 1, PixelFormatR8G8B8);
    direct->Rows24[0][1] = {1, 2, 3};
    int calls = 0;
    // The comma counts the call and then answers true, which lets the work go on. The lambda holds
    // calls by reference, so a copied callback still counts here.
    direct->OnProgress = [&](float) { return ++calls, true; };
    TRef<TBitmap> copy(direct->CreateCopy(PixelFormatA8R8G8B8));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->BitmapClass(), &TSysDirectWrapper::ClassInfo);
    auto* sys = static_cast<TSysBitmap*>(copy.get());
    EXPECT_EQ(Pixel32(sys, 1, 0), 0xFF030201u);
    EXPECT_EQ(Pixel32(sys, 0, 0), 0xFF000000u);
    // The copying may itself have reported progress, so only the difference from this point is
    // compared.
    int before = calls;
    sys->DoProgress(0.5f);
    EXPECT_EQ(calls, before + 1);
}

TEST(Bitmaps, FactoryChainServesEachClass) {
    TRef<TBitmap> direct(BitmapFactoryHook(3, 2, PixelFormatA8, &TDirectBitmap::ClassInfo, nullptr, {}));
    EXPECT_EQ(direct->BitmapClass(), &TDirectBitmap::ClassInfo);
    for (TBitmapClass cls : {static_cast<TBitmapClass>(nullptr), &TBitmap::ClassInfo, &TSysBitmap::ClassInfo}) {
        TRef<TBitmap> b(BitmapFactoryHook(3, 2, PixelFormatA8, cls, nullptr, {}));
        EXPECT_EQ(b->BitmapClass(), &TSysDirectWrapper::ClassInfo);
    }
    // A request for TCropBitmap yields null and no substitute, unlike the null, TBitmap and
    // TSysBitmap requests above, which get the default class.
    EXPECT_EQ(BitmapFactoryHook(3, 2, PixelFormatA8, &TCropBitmap::ClassInfo, nullptr, {}), nullptr);
    TRef<TBitmap> clone(direct->Clone());
    EXPECT_EQ(clone->BitmapClass(), &TDirectBitmap::ClassInfo);
}

TEST(Bitmaps, DrawFromANegativePointMovesBothSides) {
    TRef<TSysBitmap> src = MakeSys32(10, 10, [](int x, int y) { return ColorA(0xFF000000u | (y << 8) | x); });
    TRef<TSysBitmap> dst = MakeSys32(10, 10, [](int, int) { return ColorA(0x12345678); });
    // A source point of (-5, -5) moves the destination start to (5, 5), where source pixel (0, 0)
    // lands; the first five rows and columns keep their old value.
    dst->Draw({0, 0, 10, 10}, src.get(), -5, -5, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            uint32_t expected = x >= 5 && y >= 5 ? 0xFF000000u | ((y - 5) << 8) | (x - 5) : 0x12345678u;
            ASSERT_EQ(Pixel32(dst.get(), x, y), expected) << x << "," << y;
        }
}

TEST(Bitmaps, DrawPremultipliesOnlyTargetsWithAlpha) {
    TRef<TSysBitmap> src = MakeSys32(1, 1, [](int, int) { return ColorA(0x80FF8040); });
    TRef<TSysBitmap> dst = MakeSys(1, 1, PixelFormatA8R8G8B8);
    // The last argument picks the divisor for premultiplying. With alpha 128, red 255 gives 255 *
    // 128 / 255 = 128 (0x80) here and 255 * 128 / 256 = 127 (0x7F) with 256 below.
    dst->Draw({0, 0, 1, 1}, src.get(), 0, 0, 255);
    EXPECT_EQ(Pixel32(dst.get(), 0, 0), 0x80804020u);
    dst->Draw({0, 0, 1, 1}, src.get(), 0, 0, 256);
    EXPECT_EQ(Pixel32(dst.get(), 0, 0), 0x807F4020u);
    TRef<TSysBitmap> rgb = MakeSys(1, 1, PixelFormatR8G8B8);
    // A target without alpha takes the colours unscaled although a divisor is passed; a value such
    // as 7 is refused even there.
    rgb->Draw({0, 0, 1, 1}, src.get(), 0, 0, 255);
    EXPECT_EQ(rgb->Line24(0)[0], (TFColor{0x40, 0x80, 0xFF}));
    ExpectAssertion([&] { rgb->Draw({0, 0, 1, 1}, src.get(), 0, 0, 7); }, "Invalid APremultiply parameter Value");
}

TEST(Bitmaps, DrawFromADirectBitmapAndStopOnProgress) {
    TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(2, 4, PixelFormatR8G8B8);
    direct->FillRect({0, 0, 2, 4}, 0xFF102030);
    TRef<TSysBitmap> dst = MakeSys(2, 4, PixelFormatA8R8G8B8);
    int rows = 0;
    // Reports of 1 or more pass uncounted. Of the others the first two answer true and the third
    // false, so rows 0 and 1 are written and row 2 is not.
    dst->OnProgress = [&](float f) { return f >= 1 || rows++ < 2; };
    dst->Assign(direct.get());
    EXPECT_EQ(Pixel32(dst.get(), 1, 1), 0xFF102030u);
    EXPECT_EQ(Pixel32(dst.get(), 1, 2), 0u); // stopped before row 2
}

TEST(Bitmaps, DirectFillRectPacksSixteenBitFormats) {
    TRef<TDirectBitmap> b565 = MakeRef<TDirectBitmap>(3, 2, PixelFormatR5G6B5);
    // The rectangle reaches past the bitmap on four sides and is cut to it. Full red takes the top
    // five bits, 31 << 11 = 0xF800; in X1R5G5B5 it sits one bit lower, 31 << 10 = 0x7C00.
    b565->FillRect({-5, -5, 50, 50}, 0xFFFF0000);
    EXPECT_EQ(b565->WordRows[1][2], 0xF800);
    TRef<TDirectBitmap> b555 = MakeRef<TDirectBitmap>(3, 2, PixelFormatX1R5G5B5);
    b555->FillRect({1, 0, 2, 1}, 0xFFFF0000);
    EXPECT_EQ(b555->WordRows[0][1], 0x7C00);
    EXPECT_EQ(b555->WordRows[0][0], 0);
    TRef<TDirectBitmap> grey = MakeRef<TDirectBitmap>(1, 1, PixelFormatY8);
    grey->FillRect({0, 0, 1, 1}, 0x00306090);
    // Grey is the plain mean, (48 + 96 + 144) / 3 = 96; the usual luminance weights would give
    // about 87.
    EXPECT_EQ(grey->ByteRows[0][0], (0x30 + 0x60 + 0x90) / 3);
}

TEST(Bitmaps, SysFillRectCoversWideRowsAndRefusesOutside) {
    TRef<TSysBitmap> b = MakeSys(1000, 3, PixelFormatR8G8B8);
    EXPECT_FALSE(b->FillRect({1000, 0, 1100, 3}, 0xFFFFFFFF));
    // Right and bottom are exclusive, so column 998 is the last one filled and 999 stays zero.
    EXPECT_TRUE(b->FillRect({1, 1, 999, 2}, 0xFF010203));
    EXPECT_EQ(b->Line24(1)[1], (TFColor{3, 2, 1}));
    EXPECT_EQ(b->Line24(1)[998], (TFColor{3, 2, 1}));
    EXPECT_EQ(b->Line24(1)[999], TFColor{});
    EXPECT_EQ(b->Line24(0)[500], TFColor{});
}

TEST(Bitmaps, CropViewStartsAtTheClippedCorner) {
    TRef<TSysBitmap> src = MakeSys32(15, 15, [](int x, int y) { return ColorA(uint32_t(y * 100 + x)); });
    TRef<TCropBitmap> crop(TRefBitmap::CreateOnRect({10, 10, 20, 20}, false, src.get()));
    // The rectangle from 10 to 20 is cut at the source's edge, 15. View pixel (4, 4) is then
    // source (14, 14), whose value is 14 * 100 + 14 = 1414.
    EXPECT_EQ(crop->Width, 5);
    EXPECT_EQ(crop->Height, 5);
    EXPECT_EQ(Pixel32(crop.get(), 0, 0), 1010u);
    EXPECT_EQ(Pixel32(crop.get(), 4, 4), 1414u);
    ExpectAssertion(
        [&] {
            (void)TRefBitmap::CreateOnRect({15, 0, 20, 5}, false, src.get());
        },
        "TCropBitmap.Create - Bitmap is Empty");
    // An owning view keeps its source alive.
    TSysBitmap* raw = MakeSys(2, 2, PixelFormatA8).Detach();
    // Detach leaves raw without a TRef, and the true flag hands it to the view, so it is not
    // released separately here.
    Free(TRefBitmap::CreateOnRect({0, 0, 1, 1}, true, raw));
}

TEST(Bitmaps, EmptySizesAssert) {
    ExpectAssertion([] { MakeRef<TDirectBitmap>(0, 5, PixelFormatA8); }, "Assertion failure");
    ExpectAssertion([] { MakeSys(4, 0, PixelFormatA8); }, "Assertion failure");
    ExpectAssertion([] { (void)New<TSysDirectWrapper>(nullptr, false); },
                    "TSysDirectWrapper.Create - Bitmap not Assigned");
    EXPECT_THROW(MakeRef<TDirectBitmap>(20000, 2, PixelFormatA8), EPictureSizeError);
}

TEST(Bitmaps, GetPixelsBoundsTheRequest) {
    TRef<TSysBitmap> sys = MakeSys32(4, 2, [](int x, int) { return ColorA(uint32_t(x + 1)); });
    std::vector<uint8_t> buffer(10);
    EXPECT_EQ(sys->GetPixels(buffer, 0, 1, 2, 4), 0);  // row outside
    EXPECT_EQ(sys->GetPixels(buffer, 0, 1, -1, 4), 0); // row outside
    // Counts are in pixels and results in bytes: 10 bytes hold two whole pixels, hence 8. Byte 4
    // is the blue of the second pixel read, x = 2, whose value is 3.
    EXPECT_EQ(sys->GetPixels(buffer, 0, 1, 0, 4), 8);  // three left in the row, two fit
    EXPECT_EQ(buffer[4], 3);
    TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(4, 2, PixelFormatA8R8G8B8);
    ExpectAssertion([&] { direct->GetPixels(buffer, 0, 4, 0, 1); }, "TDirectBitmap.GetPixels (X,Y) out of Bitmap.Size");
    // From offset 4 only 6 of the 10 bytes remain, while 4 pixels need 16.
    ExpectAssertion([&] { direct->GetPixels(buffer, 4, 0, 0, 4); },
                    "TDirectBitmap.GetPixels - Not Enought Pixel Buffer Space");
    std::vector<TFColorA> pixels(2);
    ExpectAssertion([&] { direct->GetPixels32(pixels, 0, 3, 0, 2); }, "TDirectBitmap.GetPixels32 out of Bitmap.Size");
    ExpectAssertion([&] { direct->GetPixels32(pixels, 1, 0, 0, 2); },
                    "TDirectBitmap.GetPixels32 - Out of Pixel Buffer Bounds");
}

// One row of the clipping table. In and Out hold x, y, width, height and then the point in B; A
// and B are the sizes of the two pictures. Out is compared only when Result is true.
struct ClipCase {
    const char* Name;
    int32_t In[6];
    TSize A, B;
    bool Result;
    int32_t Out[6];
};

TEST(Bitmaps, ClipBlitRectTable) {
    // For the case cut by both, moving the corner from -2 to 0 shifts the point from 1 to 3 and
    // leaves 18; A allows 8 by 6, but B has only 4 - 3 = 1 pixel left, so the result is 1 by 1. In
    // the huge case the right edge is INT32_MIN + INT32_MAX = -1, left of A.
    const ClipCase cases[] = {
        {"inside", {1, 1, 2, 2, 0, 0}, {10, 10}, {10, 10}, true, {1, 1, 2, 2, 0, 0}},
        {"left of A", {-3, 0, 5, 5, 0, 0}, {10, 10}, {10, 10}, true, {0, 0, 2, 5, 3, 0}},
        {"past A", {10, 0, 5, 5, 0, 0}, {10, 10}, {10, 10}, false, {}},
        {"ends at A's edge", {-5, 0, 5, 5, 0, 0}, {10, 10}, {10, 10}, false, {}},
        {"point before B", {0, 0, 10, 10, -5, -5}, {10, 10}, {10, 10}, true, {5, 5, 5, 5, 0, 0}},
        {"point past B", {0, 0, 4, 4, 3, 0}, {10, 10}, {3, 3}, false, {}},
        {"cut by both", {-2, -2, 20, 20, 1, 1}, {8, 6}, {4, 4}, true, {0, 0, 1, 1, 3, 3}},
        {"huge", {INT32_MIN, 0, INT32_MAX, 5, 0, 0}, {10, 10}, {10, 10}, false, {}},
    };
    for (const ClipCase& c : cases) {
        int32_t v[6];
        std::copy(std::begin(c.In), std::end(c.In), v);
        bool result = ClipBlitRect(v[0], v[1], v[2], v[3], v[4], v[5], c.A, c.B);
        EXPECT_EQ(result, c.Result) << c.Name;
        if (c.Result) {
            EXPECT_EQ(std::vector<int32_t>(v, v + 6), std::vector<int32_t>(c.Out, c.Out + 6)) << c.Name;
        }
    }
}

TEST(Bitmaps, PutPixelsConvertsAndClips) {
    TRef<TSysBitmap> src = MakeSys32(3, 3, [](int x, int y) { return ColorA(0xFF000000u | (y << 8) | x); });
    TRef<TDirectBitmap> dst = MakeRef<TDirectBitmap>(3, 3, PixelFormatR8G8B8);
    // Destination (1, 1) takes source (0, 0), so (2, 2) gets source (1, 1); the rest of the 9 by 9
    // rectangle is cut off.
    dst->PutPixels({1, 1, 9, 9}, src.get(), 0, 0);
    EXPECT_EQ(dst->Rows24[2][2], (TFColor{1, 1, 0}));
    EXPECT_EQ(dst->Rows24[0][0], TFColor{});
    TRef<TDirectBitmap> same = MakeRef<TDirectBitmap>(3, 3, PixelFormatA8R8G8B8);
    same->Assign(src.get());
    EXPECT_EQ(same->Rows32[2][1], ColorA(0xFF000201));
}

} // namespace
