/*
 * Checks the rasterizer on shapes small enough to work out by hand. A helper feeds contours into
 * an outline, rasterizes it and records each span it reports, and the tests compare the list of
 * spans with the expected one. Coverage runs up to 256 for a full pixel, and a span covers the
 * columns from its first to its last, both included. The other tests work on the outline directly,
 * to check which edges it stores and when it accepts points, or on the conversion to subpixels.
 */
#include "text/zvRasterizer.h"
#include "base/zpExceptions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// Cells[0] belongs to column First, so there are Last - First + 1 cells.
struct TSpan {
    int32_t Y, First, Last;
    std::vector<uint16_t> Cells;
    friend bool operator==(const TSpan&, const TSpan&) = default;
};

// Lets a failed comparison print the spans in a readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const TSpan& s) {
    os << "{y " << s.Y << ", " << s.First << ".." << s.Last << ":";
    for (auto c : s.Cells)
        os << " " << c;
    return os << "}";
}

using TContour = std::initializer_list<TFloatPoint>;

// An outline of the given contours, rasterized over width x height, with every span recorded.
std::vector<TSpan> Rasterize(std::initializer_list<TContour> contours, uint8_t fillRule, int32_t width = 8,
                             int32_t height = 8, bool closeExplicitly = true) {
    TRef<TOutline> outline(New<TOutline>());
    std::vector<TSpan> spans;
    outline->FillRule = fillRule;
    outline->SpanOutput = [&](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* cells) {
        // The cells are copied, because the tests compare them only after the rasterizer and its
        // buffer are gone. The end is last + 1 since last is included.
        spans.push_back({y, first, last, std::vector<uint16_t>(cells + first, cells + last + 1)});
    };
    for (const TContour& contour : contours) {
        bool first = true;
        for (const TFloatPoint& p : contour) {
            if (first)
                outline->MoveTo(p);
            else
                outline->AddPoint(p);
            first = false;
        }
        // Repeats the first point to close the contour, so a contour passed in must have at least
        // one point.
        if (closeExplicitly)
            outline->AddPoint(*contour.begin());
    }
    TRef<TRasterizer> rasterizer(New<TRasterizer>());
    rasterizer->Rasterize(outline.get(), width, height);
    return spans;
}

std::vector<uint16_t> Full(int n) {
    return std::vector<uint16_t>(size_t(n), 256);
}

} // namespace

TEST(Rasterizer, UnitSquareIsOneFullCell) {
    auto spans = Rasterize({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 0);
    EXPECT_EQ(spans, (std::vector<TSpan>{{0, 0, 0, {256}}}));
}

TEST(Rasterizer, HalfPixelOffsetSplitsIntoFourQuarters) {
    auto spans = Rasterize({{{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}}}, 0);
    // The square covers half the width and half the height of four pixels, so each gets 0.5 * 0.5
    // * 256 = 64.
    EXPECT_EQ(spans, (std::vector<TSpan>{{0, 0, 1, {64, 64}}, {1, 0, 1, {64, 64}}}));
}

TEST(Rasterizer, ClipsAtTheLeftAndRightEdges) {
    // The left side lies outside at -5, yet pixels 0 and 1 are full: an edge left of the raster
    // must still count for the row.
    auto left = Rasterize({{{-5, 0}, {2, 0}, {2, 1}, {-5, 1}}}, 0);
    EXPECT_EQ(left, (std::vector<TSpan>{{0, 0, 1, Full(2)}}));
    auto right = Rasterize({{{6, 0}, {20, 0}, {20, 1}, {6, 1}}}, 0);
    EXPECT_EQ(right, (std::vector<TSpan>{{0, 6, 7, Full(2)}}));
    auto below = Rasterize({{{0, 7}, {1, 7}, {1, 30}, {0, 30}}}, 0);
    EXPECT_EQ(below, (std::vector<TSpan>{{7, 0, 0, {256}}}));
}

TEST(Rasterizer, OverlapUnderNonZeroAndEvenOdd) {
    TContour a{{0, 0}, {3, 0}, {3, 1}, {0, 1}};
    TContour b{{2, 0}, {5, 0}, {5, 1}, {2, 1}};
    EXPECT_EQ(Rasterize({a, b}, 0), (std::vector<TSpan>{{0, 0, 4, Full(5)}}));
    // Pixel 2 has winding 2, so even-odd leaves it empty and reports two spans around it instead
    // of one with a zero cell.
    EXPECT_EQ(Rasterize({a, b}, 1), (std::vector<TSpan>{{0, 0, 1, Full(2)}, {0, 3, 4, Full(2)}}));
}

TEST(Rasterizer, ReversedInnerSquareIsAHoleUnderBothRules) {
    TContour outer{{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    // Runs the other way round, so the winding in the middle is 1 - 1 = 0.
    TContour inner{{1, 1}, {1, 2}, {2, 2}, {2, 1}};
    std::vector<TSpan> ring{{0, 0, 2, Full(3)}, {1, 0, 0, {256}}, {1, 2, 2, {256}}, {2, 0, 2, Full(3)}};
    EXPECT_EQ(Rasterize({outer, inner}, 0), ring);
    EXPECT_EQ(Rasterize({outer, inner}, 1), ring);
}

TEST(Rasterizer, UnclosedTriangleIsClosedByFinish) {
    // The edge from (0, 2) back to (0, 0) isn't given. Without it the rows would have no left
    // side.
    auto spans = Rasterize({{{0, 0}, {2, 0}, {0, 2}}}, 0, 8, 8, false);
    // The diagonal halves the two pixels it crosses; the corner pixel is full.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].Y, 0);
    EXPECT_EQ(spans[0].Cells[0], 256);
    // Half of 256 is 128; the margin allows for the steps in which a slanted edge is added up.
    EXPECT_NEAR(spans[0].Cells[1], 128, 8);
    EXPECT_EQ(spans[1].Y, 1);
    EXPECT_EQ(spans[1].First, 0);
    EXPECT_EQ(spans[1].Last, 0);
    EXPECT_NEAR(spans[1].Cells[0], 128, 8);
}

TEST(Rasterizer, HorizontalEdgesAddNothing) {
    TRef<TOutline> outline(New<TOutline>());
    outline->MoveTo({0, 2});
    outline->AddPoint({5, 2});
    outline->AddPoint({1, 2});
    // The closing edge from (1, 2) to (0, 2) is horizontal too, so it isn't stored either.
    outline->Finish();
    EXPECT_EQ(outline->Count, 0);
    EXPECT_TRUE(Rasterize({{{0, 2}, {5, 2}, {7, 2}}}, 0).empty());
}

TEST(Rasterizer, EmptyRowsBetweenContoursAreSkipped) {
    auto spans = Rasterize({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{2, 5}, {3, 5}, {3, 6}, {2, 6}}}, 0);
    EXPECT_EQ(spans, (std::vector<TSpan>{{0, 0, 0, {256}}, {5, 2, 2, {256}}}));
}

TEST(Rasterizer, AddPointWithoutStartAsserts) {
    TRef<TOutline> outline(New<TOutline>());
    EXPECT_THROW(outline->AddPoint({1, 1}), EAbort);
    outline->MoveTo({0, 0});
    outline->AddPoint({0, 1});
    // Finish ends the contour, so the next point needs a new MoveTo. The refused point adds no
    // edge, as the count below shows.
    outline->Finish();
    EXPECT_THROW(outline->AddPoint({1, 1}), EAbort);
    EXPECT_EQ(outline->Count, 2); // the edge and the closing edge
}

TEST(Rasterizer, SubpixelConversionRoundsHalfToEvenAndSaturates) {
    // A pixel has 16 subpixels: 0.03125 * 16 = 0.5 goes to the even 0, and 0.09375 * 16 = 1.5 goes
    // to the even 2.
    EXPECT_EQ(PixelToSubpixel(0.03125f), 0); // 0.5 subpixel
    EXPECT_EQ(PixelToSubpixel(0.09375f), 2); // 1.5 subpixels
    EXPECT_EQ(PixelToSubpixel(-1.0f), -16);
    EXPECT_EQ(PixelToSubpixel(1e30f), INT32_MAX);
    // The lower limit is -INT32_MAX, not INT32_MIN, so a converted value can always be negated
    // without overflow.
    EXPECT_EQ(PixelToSubpixel(-1e30f), -INT32_MAX);
}

TEST(Rasterizer, ExtremeCoordinatesDoNotOverflow) {
    // The corners are at 2 to the 26th pixels, or 2 to the 30th subpixels, which still fits 32
    // bits. The distance between two sides is 2 to the 31st and doesn't, so differences need a
    // wider type.
    auto spans = Rasterize({{{-67108864.0f, -67108864.0f},
                             {67108864.0f, -67108864.0f},
                             {67108864.0f, 67108864.0f},
                             {-67108864.0f, 67108864.0f}}},
                           0, 3, 2);
    EXPECT_EQ(spans, (std::vector<TSpan>{{0, 0, 2, Full(3)}, {1, 0, 2, Full(3)}}));
}
