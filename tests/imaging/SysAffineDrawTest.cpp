/*
 * Checks affine drawing of pictures into a destination, the tiled bilinear drawer, and the sizing
 * and making of thumbnails. The drawing tests prefill the destination with a marker colour, draw
 * through a quad built by InitAffineQuad or through TBilinearDrawer, and read pixels back with
 * Line24, so a pixel that still has the marker counts as not drawn. The rotated nearest draw is
 * compared with an inverse mapping computed here in doubles, the identity draws with the source
 * itself. The thumbnail tests run tables of sizes.
 */
#include "imaging/SysAffineDraw.h"

#include "imaging/SysBilinearDrawer.h"
#include "imaging/SysImage.h"
#include "imaging/winImageUtils.h"
#include "imaging/zvPixelFormat.h"
#include "tests/imaging/ImagingTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Marks untouched pixels. Source24 gives red 99 throughout, so no pixel copied from it can be
// mistaken for this colour.
const TFColor kSentinel{7, 7, 7};

TRef<TSysBitmap> Source24(int32_t w, int32_t h) {
    // Blue counts columns and green counts rows, so a sample from the wrong pixel shows up as a
    // wrong colour. The largest picture here, 20 by 10, ends at 190 and 180, so the bytes do not
    // wrap.
    return MakeSys24(w, h, [](int32_t x, int32_t y) { return TFColor{uint8_t(x * 10), uint8_t(y * 20), 99}; });
}

TRef<TSysBitmap> Filled24(int32_t w, int32_t h) {
    return MakeSys24(w, h, [](int32_t, int32_t) { return kSentinel; });
}

TEST(AffineUtilsTest, FixedPointConversions) {
    EXPECT_EQ(SingleToFixed(1.0), 65536);
    EXPECT_EQ(SingleToFixed(0.5), 32768);
    EXPECT_EQ(SingleToFixed(0), 0);
    EXPECT_FLOAT_EQ(FixedToSingle(98304), 1.5f);
}

TEST(AffineDrawTest, RotatedQuadDrawsExactlyThePixelsInsideTheSource) {
    TRef<TSysBitmap> source = Source24(20, 10);
    TRef<TSysBitmap> dest = Filled24(40, 40);
    // Both axes have length 1.3 and stand at 45 degrees, about 0.919 per component. The corners
    // land near (20.2, 2.1), (38.6, 20.5), (29.4, 29.7) and (11.0, 11.3), inside the 40 by 40
    // destination, so clipping plays no part.
    const float c = std::sqrt(0.5f) * 1.3f;
    const TFloatPoint origin{20.2f, 2.1f}, axisU{c, c}, axisV{-c, c};
    TAffineQuad quad;
    ASSERT_TRUE(InitAffineQuad(quad, 20, 10, origin, axisU, axisV));
    AffineDrawNearest(quad, dest.get(), source.get(), 255, {0, 0, 40, 40});
    int drawn = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // The brute-force reference: invert the frame for the pixel centre.
            const double dx = x + 0.5 - origin.X, dy = y + 0.5 - origin.Y;
            // Cramer's rule solves origin + u * axisU + v * axisV = pixel centre; det is 1.3
            // squared, 1.69.
            const double det = double(axisU.X) * axisV.Y - double(axisV.X) * axisU.Y;
            const double u = (dx * axisV.Y - dy * axisV.X) / det, v = (dy * axisU.X - dx * axisU.Y) / det;
            const double margin = 1e-3;
            // Centres within 0.001 of an edge are neither inside nor outside and go unchecked,
            // since rounding may put them on either side.
            const bool inside = u >= margin && v >= margin && u < 20 - margin && v < 10 - margin;
            const bool outside = u < -margin || v < -margin || u >= 20 + margin || v >= 10 + margin;
            const TFColor got = dest->Line24(y)[x];
            if (inside) {
                ++drawn;
                ASSERT_EQ(got, source->Line24(int32_t(v))[int32_t(u)]) << x << "," << y;
            } else if (outside) {
                ASSERT_EQ(got, kSentinel) << x << "," << y;
            }
        }
    // The quad covers about 20 * 10 * 1.69 = 338 pixels, so this guards against a loop that
    // compared hardly anything.
    EXPECT_GT(drawn, 250);
}

TEST(AffineDrawTest, OpacityZeroDrawsNothingAndAbove255CountsAs255) {
    TRef<TSysBitmap> source = Source24(8, 8);
    TAffineQuad quad;
    ASSERT_TRUE(InitAffineQuad(quad, 8, 8, {1, 1}, {1.5f, 0.2f}, {-0.2f, 1.5f}));
    TRef<TSysBitmap> none = Filled24(16, 16), full = Filled24(16, 16), over = Filled24(16, 16);
    AffineDrawNearest(quad, none.get(), source.get(), 0, {0, 0, 16, 16});
    AffineDrawNearest(quad, full.get(), source.get(), 255, {0, 0, 16, 16});
    AffineDrawNearest(quad, over.get(), source.get(), 300, {0, 0, 16, 16});
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            ASSERT_EQ(none->Line24(y)[x], kSentinel);
            ASSERT_EQ(over->Line24(y)[x], full->Line24(y)[x]);
        }
}

TEST(AffineDrawTest, IdentityReproducesTheSource) {
    TRef<TSysBitmap> source = Source24(9, 7);
    TAffineQuad quad;
    ASSERT_TRUE(InitAffineQuad(quad, 9, 7, {0, 0}, {1, 0}, {0, 1}));
    TRef<TSysBitmap> bilinear = Filled24(9, 7);
    AffineDrawBilinear(quad, bilinear.get(), source.get(), 255, {0, 0, 9, 7});
    TRef<TSysBitmap> tiled = Filled24(9, 7);
    TRef<TBilinearDrawer> drawer = MakeRef<TBilinearDrawer>(4, 4);
    drawer->SetSource(source.get());
    drawer->SetTransform({0, 0, 9, 7}, {0, 0}, {1, 0}, {0, 1});
    drawer->Draw(tiled.get());
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            ASSERT_EQ(bilinear->Line24(y)[x], source->Line24(y)[x]) << x << "," << y;
            ASSERT_EQ(tiled->Line24(y)[x], source->Line24(y)[x]) << x << "," << y;
        }
}

TEST(AffineDrawTest, TiledDrawerKeepsAUniformPictureUniformAndStaysInside) {
    for (TCommonPixelFormat* format : {PixelFormatR8G8B8, PixelFormatA8R8G8B8}) {
        TRef<TSysBitmap> source(CreateSysBitmap(10, 10, format));
        source->FillRect({0, 0, 10, 10}, 0xFF306090);
        TRef<TSysBitmap> dest = Filled24(30, 30);
        TRef<TBilinearDrawer> drawer = MakeRef<TBilinearDrawer>(8, 8);
        drawer->SetSource(source.get());
        // The source becomes a diamond with corners (15, 0), (29, 14), (15, 28) and (1, 14), so
        // the destination's corners (0, 0) and (29, 29) must keep the marker.
        drawer->SetTransform({0, 0, 30, 30}, {15, 0}, {1.4f, 1.4f}, {-1.4f, 1.4f});
        drawer->Draw(dest.get());
        int drawn = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                const TFColor c = dest->Line24(y)[x];
                if (c == kSentinel)
                    continue;
                ++drawn;
                // TFColor lists blue first, so the fill 0xFF306090 reads back as 0x90, 0x60, 0x30.
                // An edge pixel mixed with the background would fail here.
                ASSERT_EQ(c, (TFColor{0x90, 0x60, 0x30})) << x << "," << y;
            }
        EXPECT_GT(drawn, 150);
        EXPECT_EQ(dest->Line24(0)[0], kSentinel);
        EXPECT_EQ(dest->Line24(29)[29], kSentinel);
    }
}

TEST(ThumbnailTest, FitSizeKeepsProportions) {
    const struct {
        int32_t Sw, Sh, Bw, Bh;
        // For 250 x 188 the height is 188 * 100 / 250 = 75.2, which must come out as 75.
        TSize Expected;
    } cases[] = {{400, 300, 100, 100, {100, 75}}, {300, 400, 100, 100, {75, 100}}, {250, 188, 100, 100, {100, 75}}};
    for (const auto& c : cases)
        EXPECT_EQ(FitSize(c.Sw, c.Sh, c.Bw, c.Bh), c.Expected) << c.Sw << "x" << c.Sh;
}

TEST(ThumbnailTest, ThumbnailSizes) {
    const struct {
        int32_t W, H;
        bool NeverEnlarge;
        // When enlarging is allowed, 50 x 40 doubles to reach the width of 100 and gets height 80;
        // otherwise it keeps its size.
        int32_t ExpectedW, ExpectedH;
    } cases[] = {{2000, 1500, false, 100, 75}, {50, 40, true, 50, 40}, {50, 40, false, 100, 80}};
    for (const auto& c : cases) {
        TRef<TSysBitmap> bitmap(CreateSysBitmap(c.W, c.H, PixelFormatR8G8B8));
        bitmap->FillRect({0, 0, c.W, c.H}, 0xFF102030);
        TRef<TImage> image(BitmapToImage(bitmap.Detach(), true, u"pic"));
        TRef<TFastDIB> dib = MakeThumbnail(image.get(), 100, 100, false, c.NeverEnlarge, 0);
        ASSERT_TRUE(dib);
        EXPECT_EQ(dib->Width(), c.ExpectedW);
        EXPECT_EQ(dib->Height, c.ExpectedH);
        TRef<TSysBitmap> view(dib->CreateBitmap(false));
        EXPECT_EQ(view->Line24(c.ExpectedH / 2)[c.ExpectedW / 2], (TFColor{0x30, 0x20, 0x10}));
    }
}

} // namespace
