/*
 * Checks the transition filters by collecting the triangles they emit and rasterising them on the
 * CPU. A test builds a filter, calls Setup, and lets DrawAt write the clip rectangle and time and
 * draw into a recording grid. Coverage turns the triangles into opacities at sample points, and
 * All compares these with one value. Tests of soft edges look at the bands instead, which
 * TBandRecorder logs on their way to the real drawing code. Setup has to come first, since DrawAt
 * scales progress by the duration.
 */
#include "render/zvDrawFilter.h"
#include "tests/render/EffTestKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr TRect kRect{0, 0, 200, 100};

// Draws the filter at progress p over a one-cell grid of the rectangle; the triangles it emitted.
std::vector<TEffTriangle> DrawAt(TDrawFilter& filter, float p, TRect clip = kRect) {
    // The grid is sized by the right and bottom edges, so clip is expected to start at (0, 0). Its
    // one cell holds the whole output.
    TRef<TRecordingController> grid = MakeGrid(float(clip.Right), float(clip.Bottom));
    filter.ClipRect = clip;
    filter.SetTime(p * filter.Duration);
    filter.Draw(grid.get());
    return grid->In(0, 0);
}

// The opacity at sample points over the clip rectangle; 0 where nothing is drawn.
std::vector<float> Coverage(const std::vector<TEffTriangle>& triangles, const TRect& clip = kRect) {
    std::vector<float> values;
    // Samples lie 9 pixels apart from half a pixel inside the corner: 23 x 12 points for a 200 x
    // 100 rectangle, reaching x 198.5 and y 99.5, so the far edges are tested as well.
    for (float y = float(clip.Top) + 0.5f; y < float(clip.Bottom); y += 9)
        for (float x = float(clip.Left) + 0.5f; x < float(clip.Right); x += 9)
            values.push_back(Rasterise(triangles, x, y).value_or(0));
    return values;
}

bool All(const std::vector<float>& values, float expected) {
    // The tolerance of 0.5 is half an opacity step out of 255. An empty list would pass, so the
    // rectangle must hold at least one sample point.
    return std::all_of(values.begin(), values.end(), [&](float v) { return std::fabs(v - expected) < 0.5f; });
}

struct TShape {
    const char* Name;
    // Makes a new filter on each call, which the caller must put into a TRef. Storing factories
    // keeps the state of one run out of the next.
    std::function<TDrawFilter*()> Make;
};

const std::vector<TShape>& Shapes() {
    static const std::vector<TShape> shapes = {
        {"circle", [] { return New<TCircleFilter>(false, 0.5f, 0.5f); }},
        {"circle off-centre", [] { return New<TCircleFilter>(false, 0.1f, 0.8f); }},
        {"circle outside", [] { return New<TCircleFilter>(false, -0.5f, 1.5f); }},
        {"hlines", [] { return New<THLines>(0.5f, 0.5f); }},
        {"hlines wipe", [] { return New<THLines>(0.0f, 0.0f); }},
        {"vlines", [] { return New<TVLines>(0.5f, 1.0f); }},
        {"rhomb", [] { return New<TRhombFilter>(0.5f, 0.5f); }},
        {"rhomb outside", [] { return New<TRhombFilter>(1.5f, 0.5f); }},
        {"rhomb corner outside", [] { return New<TRhombFilter>(-0.2f, -0.3f); }},
        {"square", [] { return New<TSquareFilter>(0.3f, 0.5f); }},
        {"square above", [] { return New<TSquareFilter>(0.5f, -0.4f); }},
        {"square corner outside", [] { return New<TSquareFilter>(-1.0f, -0.1f); }},
        {"diagonal 0", [] { return New<TDiagLines>(uint8_t(0), false); }},
        {"diagonal 1 flipped", [] { return New<TDiagLines>(uint8_t(1), true); }},
        {"diagonal 2", [] { return New<TDiagLines>(uint8_t(2), false); }},
    };
    return shapes;
}

TEST(DrawFilter, ShapesGrowFromNothingToFullCoverAndShrinkWhenReversed) {
    for (const TShape& shape : Shapes())
        for (bool reverse : {false, true}) {
            SCOPED_TRACE(std::string(shape.Name) + (reverse ? " reversed" : ""));
            TRef<TDrawFilter> filter(shape.Make());
            filter->Reverse = reverse;
            filter->Setup(kRect, 1000, 30);
            // No triangles at all are expected here, not merely transparent ones.
            EXPECT_EQ(DrawAt(*filter, reverse ? 1 : 0).size(), 0u);
            EXPECT_TRUE(All(Coverage(DrawAt(*filter, reverse ? 0 : 1)), 255));
            const std::vector<float> half = Coverage(DrawAt(*filter, 0.5f));
            // Half way the cover must be neither empty nor complete, which rules out a shape that
            // jumps from one to the other.
            EXPECT_FALSE(All(half, 0));
            EXPECT_FALSE(All(half, 255));
        }
}

TEST(DrawFilter, ShapesFollowTheClipRectangleWrittenBeforeTheDraw) {
    TRef<TDrawFilter> filter(New<TCircleFilter>(false, 0.5f, 0.5f));
    filter->Setup(kRect, 1000, 30);
    // Setup saw 200 x 100; the filter must take its geometry from the larger clip rectangle at the
    // draw, or the right half would stay empty.
    const TRect resized{0, 0, 400, 150};
    EXPECT_TRUE(All(Coverage(DrawAt(*filter, 1, resized), resized), 255));
    // At half time the centre of the new clip rectangle is covered, its corners not.
    const std::vector<TEffTriangle> half = DrawAt(*filter, 0.5f, resized);
    EXPECT_EQ(Rasterise(half, 200, 75), 255.0f);
    // Rasterise has no value where no triangle lies, so this asks for a bare corner and not for
    // opacity 0.
    EXPECT_FALSE(Rasterise(half, 2, 2));
}

TEST(DrawFilter, CircleOutsideTheRectangleStartsAtItsNearestPoint) {
    // The centre is at x = -0.5 x 200 = -100, level with the middle of the left edge. The circle
    // must grow 100 pixels before it touches the rectangle, and Offset holds that distance.
    TRef<TCircleFilter> circle(New<TCircleFilter>(false, -0.5f, 0.5f));
    circle->Setup(kRect, 1000, 0);
    EXPECT_EQ(circle->Segments, 256);
    EXPECT_FLOAT_EQ(circle->Offset, 100);
    // A little way in, the rectangle's left edge is covered and its right part is not.
    const std::vector<TEffTriangle> early = DrawAt(*circle, 0.05f);
    EXPECT_EQ(Rasterise(early, 1, 50), 255.0f);
    EXPECT_FALSE(Rasterise(early, 150, 50));
    TRef<TCircleFilter> inside(New<TCircleFilter>(false, 0.5f, 0.5f));
    inside->Setup(kRect, 1000, 0);
    // A centre inside the rectangle needs half as many segments as the one outside.
    EXPECT_EQ(inside->Segments, 128);
}

// Records the bands a shape is asked for.
class TBandRecorder : public THLines {
public:
    TBandRecorder() : THLines(0.5f, 0.5f) {}
    struct TBand {
        int32_t Index;
        float D0, D1, A0, A1;
    };
    std::vector<TBand> Bands;

protected:
    void DrawBand(int32_t index, float d0, float d1, float a0, float a1) override {
        Bands.push_back({index, d0, d1, a0, a1});
        // Passing the call on keeps the drawing intact, so DrawAt still returns real triangles.
        THLines::DrawBand(index, d0, d1, a0, a1);
    }
};

TEST(DrawFilter, SoftEdgeIsAtMostFourteenBandsOfAtLeastTwoPixels) {
    for (float edge : {100.0f, 20.0f, 3.0f}) {
        SCOPED_TRACE(edge);
        TRef<TBandRecorder> bands(New<TBandRecorder>());
        bands->Setup(kRect, 1000, edge);
        DrawAt(*bands, 0.9f);
        // The solid core and at least one fading band; the loop below would check nothing
        // otherwise.
        ASSERT_GE(bands->Bands.size(), 2u);
        EXPECT_EQ(bands->Bands[0].Index, -1); // the solid core
        EXPECT_FLOAT_EQ(bands->Bands[0].A0, 255);
        // One core and at most 14 bands.
        EXPECT_LE(bands->Bands.size(), 15u);
        for (size_t i = 1; i < bands->Bands.size(); ++i) {
            EXPECT_EQ(bands->Bands[i].Index, int32_t(i) - 1);
            // A gap between bands would leave a bare line in the edge, an overlap would blend
            // twice.
            EXPECT_FLOAT_EQ(bands->Bands[i].D0, bands->Bands[i - 1].D1); // contiguous
            // The last band is exempt from the minimum width, as it takes what is left of the
            // edge.
            if (i + 1 < bands->Bands.size()) {
                EXPECT_GT(bands->Bands[i].D1 - bands->Bands[i].D0, 2);
            }
        }
        // The edge ends fully transparent, so it has no visible rim.
        EXPECT_FLOAT_EQ(bands->Bands.back().A1, 0);
    }
}

TEST(DrawFilter, EdgeWiderThanTheRadiusStartsBelowFullOpacity) {
    TRef<TBandRecorder> bands(New<TBandRecorder>());
    bands->Setup(kRect, 1000, 80);
    DrawAt(*bands, 0.2f); // r = 0.2 x 180 = 36, inner -44
    ASSERT_FALSE(bands->Bands.empty());
    // The inner radius is negative, so there is no solid core with index -1. The first band is cut
    // to start at 0, part of the way down the fade.
    EXPECT_EQ(bands->Bands[0].Index, 0);
    EXPECT_FLOAT_EQ(bands->Bands[0].D0, 0);
    EXPECT_LT(bands->Bands[0].A0, 255);
    EXPECT_GT(bands->Bands[0].A0, 0);
}

TEST(DrawFilter, CrossfadeOpacityFollowsProgressOverTheClipRectangle) {
    TRef<TAlphaFilter> fade(New<TAlphaFilter>());
    fade->Setup(kRect, 1000, 0);
    const std::vector<TEffTriangle> t = DrawAt(*fade, 0.5f);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(All(Coverage(t), 127.5f));
}

TEST(DrawFilter, TimeAndDurationLimits) {
    TRef<TAlphaFilter> fade(New<TAlphaFilter>());
    fade->Setup(kRect, 0, 0);
    // With a duration of 0 each time is held at 0, and Progress has to give 0 and not divide by
    // it.
    fade->SetTime(500);
    EXPECT_EQ(fade->Time, 0);
    EXPECT_EQ(fade->Progress(), 0);
    fade->Setup(kRect, 400, 0);
    // Times below 0 go to 0 and times past the end go to the duration. NaN needs care of its own:
    // it compares false with everything, so a plain clamp would let it through.
    for (auto [time, kept] : {std::pair{-1.0f, 0.0f}, {NAN, 0.0f}, {1000.0f, 400.0f}, {100.0f, 100.0f}}) {
        fade->SetTime(time);
        EXPECT_EQ(fade->Time, kept) << time;
    }
    fade->Draw(nullptr); // nothing to draw into
}

TEST(DrawFilter, RandomBlocksRepeatTheirOrderAndFadeInByTheFront) {
    auto make = [] {
        // Both filters get the same last argument, 1234, and must arrive at equal delays, one for
        // each of the 8 x 4 blocks.
        TRef<TRandomFilter> blocks(New<TRandomFilter>(8, 4, 1234));
        blocks->Spread = 10;
        blocks->Setup(kRect, 1000, 0);
        return blocks;
    };
    TRef<TRandomFilter> a = make(), b = make();
    EXPECT_EQ(a->Delays, b->Delays);
    ASSERT_EQ(a->Delays.size(), 32u);
    EXPECT_TRUE(std::all_of(a->Delays.begin(), a->Delays.end(), [](int32_t d) { return d >= 0 && d < 1000; }));
    EXPECT_EQ(DrawAt(*a, 0).size(), 0u);
    EXPECT_TRUE(All(Coverage(DrawAt(*a, 1)), 255));
    // Block 0 fades over 255 front units: front = p x 1256 - 256.
    const float start = float(a->Delays[0] + 256 - 255) / 1256, full = float(a->Delays[0] + 256) / 1256;
    // A quarter of the way through the fade the front has moved 63.75 of 255 units, hence an
    // opacity of about 64.
    const float quarter = start + (full - start) / 4;
    EXPECT_NEAR(*Rasterise(DrawAt(*a, quarter), 1, 1), 64, 2);
    // The extra 0.001 is about 1.3 front units, enough to be past the end of the fade despite
    // rounding.
    EXPECT_EQ(*Rasterise(DrawAt(*a, full + 0.001f), 1, 1), 255);
    // Block sizes come from the cap, not the show.
    TRef<TRandomFilter> huge(New<TRandomFilter>(100000, -3, 1));
    // 100000 is cut to 256 and -3 is raised to 1, so there is at least one block.
    EXPECT_EQ(huge->Columns, 256);
    EXPECT_EQ(huge->Rows, 1);
}

TEST(DrawFilter, SlideAndPushMoveTheSlideInCellByCell) {
    TRef<TPushFilter> push(New<TPushFilter>(1));
    push->Setup(kRect, 1000, 0);
    EXPECT_TRUE(push->ExtendEdges);
    push->SetTime(500);
    TRef<TRecordingController> grid = MakeGrid(200, 100, 2, 1);
    // The area ends at 150, inside the second of the two cells, and the shift follows it: 0.5 x
    // 150 = 75 pixels.
    grid->Area = TRect{0, 0, 150, 100};
    push->Draw(grid.get());
    // From the left at p = 0.5: every screen point 75 pixels left of its texture point (area width 150).
    for (int32_t column : {0, 1}) {
        const auto& mapped = grid->Cells[{column, 0}].Mapped;
        ASSERT_EQ(mapped.size(), 2u) << column;
        for (const auto& [texture, screen] : mapped)
            for (size_t i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(screen[i].X, texture[i].X - 75);
                EXPECT_FLOAT_EQ(screen[i].Y, texture[i].Y);
            }
    }
    // The second cell is cut at the area's edge.
    const TEffTriangle& secondCell = grid->Cells[{1, 0}].Mapped[0].first;
    EXPECT_FLOAT_EQ(secondCell[1].X, 150);
    // For the full rectangle the shift is 0.5 x 200 = 100. It is positive although the slide sits
    // to the left, because drawing subtracts it from the texture point.
    EXPECT_FLOAT_EQ(push->GetShift(kRect).X, 100);
    for (auto [direction, x, y] :
         {std::tuple{2, -100.0f, 0.0f}, {3, 0.0f, 50.0f}, {4, 0.0f, -50.0f}, {7, 0.0f, 0.0f}}) {
        TRef<TPushFilter> other(New<TPushFilter>(direction));
        other->Setup(kRect, 1000, 0);
        other->SetTime(500);
        // Directions 1 and 2 differ in the sign of X, 3 and 4 in the sign of Y; 7 does not move
        // the slide.
        EXPECT_FLOAT_EQ(other->GetShift(kRect).X, x) << direction;
        EXPECT_FLOAT_EQ(other->GetShift(kRect).Y, y) << direction;
    }
}

TEST(DrawFilter, DiagonalKinds) {
    struct TCase {
        int32_t Type, Kind;
        uint8_t Mode;
        bool Flip, Reverse;
    };
    // Each row gives type and kind, then the expected mode, flip and reverse. Kinds 1 and 2 of
    // type 8 share mode 1 and differ only in Reverse, so the flags matter as much as the mode.
    for (const TCase& c : {TCase{8, 1, 1, false, true},
                           {8, 2, 1, false, false},
                           {8, 3, 1, true, true},
                           {10, 1, 0, false, false},
                           {10, 2, 2, false, false},
                           {10, 4, 2, true, false}}) {
        TRef<TDiagLines> lines = TDiagLines::CreateKind(c.Type, c.Kind);
        EXPECT_EQ(lines->Mode, c.Mode) << c.Type << "/" << c.Kind;
        EXPECT_EQ(lines->Flip, c.Flip) << c.Type << "/" << c.Kind;
        EXPECT_EQ(lines->Reverse, c.Reverse) << c.Type << "/" << c.Kind;
    }
}

} // namespace
