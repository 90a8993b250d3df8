/*
 * Exercises the raster painter on bitmaps a few pixels in size and compares exact pixel values,
 * then compares path walking with and without a visible rectangle. In the fixture, Paint opens a
 * bitmap, runs a drawing callback, closes the bitmap and keeps it in FBitmap, which At and Blank
 * then read. Fill colour, stroke, clip, gradient and transforms are set on the shared painter
 * before Paint and stay in force for later Paint calls of the same test. The last test bypasses
 * the painter and drives the outline and rasterizer directly.
 */
#include "text/zvRasterizerUtils.h"
#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"
#include "text/zvSvgUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TPath SvgPath(std::string_view data) {
    TPath path;
    SvgPathToPath(data, path);
    return path;
}

// Rows come first in Rows32, so y is indexed before x. The channels are repacked so that
// expectations can be written as 0xAARRGGBB. Coordinates must lie inside the bitmap, since nothing
// checks them here.
uint32_t PixelAt(TDirectBitmap* bitmap, int x, int y) {
    const TFColorA& p = bitmap->Rows32[size_t(y)][size_t(x)];
    return MakeARGB(p.R, p.G, p.B, p.A);
}

// Paints onto transparent black and hands back the bitmap.
class Painter : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so painter settings last across Paint calls
    // but not across tests.
    TRef<TRasterHelper> FPainter{New<TRasterHelper>()};
    TRef<TDirectBitmap> FBitmap;

    // Each call replaces FBitmap, so checks placed after a second Paint see only the second
    // picture.
    void Paint(int w, int h, const std::function<void(TRasterHelper*)>& draw) {
        FPainter->BeginPaint(w, h, 0);
        draw(FPainter.get());
        FBitmap.Reset(FPainter->EndPaint());
    }
    uint32_t At(int x, int y) { return PixelAt(FBitmap.get(), x, y); }
    // Compares the whole pixel, not just alpha: a clear pixel that carries colour, such as
    // 0x00FF0000, does not count as blank.
    bool Blank() {
        for (int y = 0; y < FBitmap->Height; ++y)
            for (int x = 0; x < FBitmap->Width; ++x)
                if (At(x, y) != 0)
                    return false;
        return true;
    }
};

} // namespace

TEST_F(Painter, BeginAndEndGiveTheBackground) {
    FPainter->BeginPaint(3, 2, 0x12345678);
    FBitmap.Reset(FPainter->EndPaint());
    EXPECT_EQ(FBitmap->Width, 3);
    EXPECT_EQ(FBitmap->Height, 2);
    EXPECT_EQ(At(2, 1), 0x12345678u);
    // The colour must be set before the transparent paint begins, because the background takes its
    // RGB with alpha forced to 0: 0x80FF0000 gives 0x00FF0000.
    FPainter->FillColor = 0x80FF0000;
    FPainter->BeginTransparentPaint(1, 1);
    FBitmap.Reset(FPainter->EndPaint());
    EXPECT_EQ(At(0, 0), 0x00FF0000u);
}

TEST_F(Painter, BracketErrorsAssert) {
    DebugCapture capture;
    EXPECT_THROW((void)FPainter->EndPaint(), EAbort);
    EXPECT_THROW(FPainter->BeginPaint(0, 5, 0), EAbort);
    // The refused zero-width call left no paint open, so this one succeeds. The nested call after
    // it is refused too, and the first paint can still be ended normally.
    FPainter->BeginPaint(1, 1, 0);
    EXPECT_THROW(FPainter->BeginPaint(1, 1, 0), EAbort);
    FBitmap.Reset(FPainter->EndPaint());
}

TEST_F(Painter, FullAndHalfCoverage) {
    FPainter->FillColor = 0xFF0000FF;
    // The second contour has no Z and is still filled as if closed. It spans x 2 to 2.5, which is
    // half of column 2.
    Paint(4, 2, [](TRasterHelper* p) {
        EXPECT_TRUE(p->DrawPath(SvgPath("M0,0 L1,0 L1,1 L0,1 Z M2,0 L2.5,0 L2.5,1 L2,1"), 0));
    });
    EXPECT_EQ(At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(At(2, 0) >> 24, 127u); // (255 x 128) shr 8
    EXPECT_EQ(At(1, 0), 0u);
    EXPECT_EQ(At(0, 1), 0u);
}

TEST_F(Painter, MalformedPathsDrawNothing) {
    TPath noMove;
    AddPathPointAt(noMove, 1, 1, kPathLine);
    AddPathPointAt(noMove, 4, 4, kPathLine);
    AddPathPointAt(noMove, 1, 4, kPathLine);
    TPath lineAfterClose = SvgPath("M0,0 L4,0 L4,4");
    AddPathPointAt(lineAfterClose, 0, 0, kPathClose);
    AddPathPointAt(lineAfterClose, 0, 4, kPathLine);
    for (const TPath* bad : {&noMove, &lineAfterClose}) {
        Paint(4, 4, [&](TRasterHelper* p) { EXPECT_FALSE(p->DrawPath(*bad, 0)); });
        EXPECT_TRUE(Blank());
    }
    // A quadratic control point with no end point also drops the earlier contour.
    Paint(4, 4, [](TRasterHelper* p) {
        TPath path = SvgPath("M0,0 L4,0 L4,4 Z M0,0");
        AddPathPointAt(path, 2, 2, kPathQuad);
        EXPECT_FALSE(p->DrawPath(path, 0));
    });
    EXPECT_TRUE(Blank());
    // A lone move is not malformed: the call succeeds and simply has no area to fill.
    Paint(4, 4, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M1,1"), 0)); });
    EXPECT_TRUE(Blank());
}

TEST_F(Painter, UnknownCommandAsserts) {
    DebugCapture capture;
    Paint(2, 2, [](TRasterHelper* p) {
        TPath path = SvgPath("M0,0");
        // EXPECT_THROW catches the exception inside the callback, so Paint still reaches EndPaint.
        AddPathPointAt(path, 1, 1, 5);
        EXPECT_THROW(p->DrawPath(path, 0), EAbort);
    });
}

TEST_F(Painter, QuadraticCurveFillsItsArea) {
    // The curve is y = 10 - 40t + 40t² with x = 10t, so it peaks at y = 0 above x = 5. At x = 1.5
    // it has only risen to y = 4.9, which leaves pixel (1,1) outside.
    Paint(12, 12, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M0,10 Q5,-10 10,10 Z"), 0)); });
    EXPECT_EQ(At(5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(At(1, 1), 0u);
    EXPECT_EQ(At(11, 5), 0u);
}

TEST_F(Painter, CurveStartsAtTheEndOfThePreviousCurve) {
    // Two straight curves along the square's sides; the second starts where the first ended.
    Paint(5, 5, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M0,0 Q2,0 4,0 Q4,2 4,4 L0,4 Z"), 0)); });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(x, y), 0xFFFFFFFFu) << x << "," << y;
    EXPECT_EQ(At(4, 2), 0u);
}

TEST_F(Painter, OpenBandStroke) {
    FPainter->StrokeMode = 2;
    FPainter->PenWidth = 2;
    // A pen of 2 reaches one pixel to each side of y = 5, hence rows 4 and 5. The ends are flush
    // with the path, so column 10 stays clear.
    Paint(12, 8, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M0,5 L10,5"), 0)); });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(At(x, y), (y == 4 || y == 5) && x < 10 ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

TEST_F(Painter, RingStrokeAndTooThinPen) {
    FPainter->StrokeMode = 1;
    FPainter->PenWidth = 2;
    // The last line returns to the start point, which makes the contour a ring without a Z. Around
    // the top side at y = 1 the pen covers y 0 to 2.
    Paint(12, 12, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M1,1 L9,1 L9,9 L1,9 L1,1"), 0)); });
    EXPECT_EQ(At(5, 0), 0xFFFFFFFFu); // on the ring
    EXPECT_EQ(At(5, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(5, 5), 0u); // inside it
    FPainter->PenWidth = 0.00005f;
    // A pen this thin is not an error: the call still returns true but paints nothing.
    Paint(12, 12, [](TRasterHelper* p) { EXPECT_TRUE(p->DrawPath(SvgPath("M1,1 L9,1 L9,9 L1,9 L1,1"), 0)); });
    EXPECT_TRUE(Blank());
}

TEST_F(Painter, TransformsApplyInOrder) {
    TPathMatrix translate, scale;
    TranslateMatrix(translate, 1, 0);
    ScaleMatrix(scale, 2, 2);
    FPainter->Transform(translate);
    FPainter->Transform(scale);
    // (0,0)-(1,1) translated to (1,0)-(2,1), then scaled to (2,0)-(4,2).
    Paint(6, 3, [](TRasterHelper* p) { p->DrawPath(SvgPath("M0,0 L1,0 L1,1 L0,1"), 0); });
    // Columns 1 and 3 tell the two orders apart: scaling first would give (1,0)-(3,2), with column
    // 1 filled and column 3 clear.
    EXPECT_EQ(At(1, 0), 0u);
    EXPECT_EQ(At(2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(At(4, 1), 0u);
    FPainter->ResetTransform();
    Paint(6, 3, [](TRasterHelper* p) { p->DrawPath(SvgPath("M0,0 L1,0 L1,1 L0,1"), 0); });
    EXPECT_EQ(At(0, 0), 0xFFFFFFFFu);
}

TEST_F(Painter, ClipAndPolygon) {
    // Right and bottom are exclusive, so this keeps columns and rows 1 and 2 of the 4 x 4 square.
    FPainter->Clip = {1, 1, 3, 3};
    TFloatPoint square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    Paint(4, 4, [&](TRasterHelper* p) { p->FillPolygon(square, 4, 0); });
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(At(x, y), x >= 1 && x < 3 && y >= 1 && y < 3 ? 0xFFFFFFFFu : 0u) << x << "," << y;
}

TEST_F(Painter, GradientPicksColoursAlongTheDirection) {
    TRasterGradient gradient;
    gradient.DirectionY = 1; // t grows with x
    gradient.Scale = 256;
    // The table has 1025 entries because index 1024 can be looked up. With a scale of 256, pixel x
    // reads entry 256x: x = 1 gives 256 / 4 = 0x40, and x = 4 gives 1023 / 4 = 0xFF.
    for (int i = 0; i <= 1024; ++i)
        gradient.Colors[i] = 0xFF000000u | uint32_t(std::min(i, 1023) / 4);
    // The painter receives a pointer to this local table, so the table has to live through the
    // Paint call.
    FPainter->Gradient = &gradient;
    TFloatPoint row[] = {{0, 0}, {5, 0}, {5, 1}, {0, 1}};
    Paint(5, 1, [&](TRasterHelper* p) { p->FillPolygon(row, 4, 0); });
    EXPECT_EQ(At(0, 0), 0xFF000000u);
    EXPECT_EQ(At(1, 0), 0xFF000040u);
    EXPECT_EQ(At(4, 0), 0xFF0000FFu); // clamped at 1024
}

TEST_F(Painter, HugeCurvesAreCutToTheVisibleArea) {
    // Without the cut this curve would flatten into millions of points.
    Paint(8, 8, [](TRasterHelper* p) {
        // Near x = 0 the curve runs about 30 million units above the bitmap while the closing
        // lines run far below it, so the whole visible area is inside the shape.
        EXPECT_TRUE(
            p->DrawPath(SvgPath("M-60000000,4 Q0,-60000000 60000000,4 L60000000,60000000 L-60000000,60000000 Z"), 0));
    });
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(At(x, 7), 0xFFFFFFFFu) << x;
}

TEST(PathWalk, CutPiecesKeepTheCoverageInside) {
    // A curve that leaves the visible area and comes back: the coverage inside is the same with and without the cut.
    TPath path;
    SvgPathToPath("M1,1 C-30,-20 40,-25 7,3 Q12,14 6,9 L1,7 Z", path);
    // Walks the path into a fresh outline, rasterizes it at 8 x 8 and returns the coverage as 64
    // cells. A null rectangle turns the cut off.
    auto coverage = [&](const TFloatRect* visible) {
        TRef<TOutline> outline(New<TOutline>());
        std::vector<uint16_t> cells(64, 0);
        outline->SpanOutput = [&](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* row) {
            // The last column is inclusive, and row is indexed by the absolute x. Cells are stored
            // row by row, so y = 2, x = 3 lands in cell 19.
            for (int32_t x = first; x <= last; ++x)
                cells[size_t(y * 8 + x)] = row[x];
        };
        EXPECT_TRUE(WalkPath(
            path, [](const TFloatPoint& p) { return p; }, OutlineSinks(outline.get()), visible));
        TRef<TRasterizer> rasterizer(New<TRasterizer>());
        rasterizer->Rasterize(outline.get(), 8, 8);
        return cells;
    };
    TFloatRect visible = FloatRect(0, 0, 8, 8);
    EXPECT_EQ(coverage(&visible), coverage(nullptr));
}
