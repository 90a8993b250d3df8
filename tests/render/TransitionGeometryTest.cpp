/*
 * Checks the triangles that the roll, clock-hand and broom generators produce, without drawing
 * them on a device. The generators report triangles through a callback, the fixtures collect them,
 * and a position or angle drives the output. Each vertex carries a value V: brightness for the
 * roll, and for the sweeps 255 where nothing is swept yet and 0 where it is. Expected numbers come
 * from the geometry of the curl or by sampling the collected triangles at points of the picture.
 */
#include "render/ArrowGenerator.h"
#include "render/BroomGenerator.h"
#include "render/RollTriangles3.h"
#include "tests/render/EffTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct TStrip {
    TEffTriangle Points;
    bool Back;
};

// The callback captures this, so a fixture must not be copied or moved. Strips grows with each
// SetPosition and is never cleared; tests that read it set the position once.
struct RollerFixture {
    TRef<TRoller3> Roller{New<TRoller3>()};
    std::vector<TStrip> Strips;
    RollerFixture(int32_t type, float right, float bottom, bool lift = false) {
        Roller->Create(type, 0, 0, right, bottom, lift, 1);
        Roller->SetRadius(50);
        Roller->OnTriangle = [this](const TEffPoint& a, const TEffPoint& b, bool back, const TEffPoint& c) {
            Strips.push_back({{a, b, c}, back});
        };
    }
};

TEST(Roller, StraightRollRangeMappingAndStrips) {
    RollerFixture f(1, 800, 600);
    float start, end;
    f.Roller->GetRange(start, end);
    EXPECT_FLOAT_EQ(start, -50);
    EXPECT_FLOAT_EQ(end, 800);
    f.Roller->SetPosition(400);
    const TEffPoint3D p = f.Roller->MapPoint(450, 300);
    // Column 450 lies 50 past the line, and at radius 50 that is an angle of 1 radian: 400 + 50 *
    // sin(1) = 442.07.
    EXPECT_NEAR(p.X, 400 + 50 * std::sin(1.0f), 1e-3f);
    EXPECT_FLOAT_EQ(p.Y, 300);
    EXPECT_FLOAT_EQ(p.Z, 0);
    EXPECT_EQ(f.Roller->MapPoint(100, 50), (TEffPoint3D{100, 50, 0})); // before the roll line
    // The strips tile the picture; each vertex carries the brightness of its distance past the line,
    // and the back side starts at the split a quarter turn in.
    float area = 0;
    // A quarter turn of radius 50 is 78.54 long, so the split lies at 478.54. No strip may
    // straddle it, or the Back test by leftmost vertex would fail.
    const float split = 400 + 50 * kPi / 2;
    for (const TStrip& s : f.Strips) {
        const TEffTriangle& t = s.Points;
        // Half the cross product of two sides; the absolute value makes the winding irrelevant.
        // The sum must reach 480000, which gaps would lower and overlaps would raise.
        area += std::fabs((t[1].X - t[0].X) * (t[2].Y - t[0].Y) - (t[2].X - t[0].X) * (t[1].Y - t[0].Y)) / 2;
        const float u = std::min({t[0].X, t[1].X, t[2].X});
        EXPECT_EQ(s.Back, u >= split - 1e-3f) << u;
        for (const TEffPoint& v : t) {
            // The angle stops at 3π/2, the default limit. Ahead of the curl it is 0 and V is 255;
            // past the limit the cosine is 0 and V is 50.
            const float theta = std::clamp((v.X - 400) / 50, 0.0f, 4.712389f);
            EXPECT_NEAR(v.V, 50 + 205 * std::fabs(std::cos(theta)), 1e-3f);
        }
    }
    EXPECT_NEAR(area, 800 * 600, 1);
    EXPECT_NEAR(50 + 205 * std::fabs(std::cos(1.0f)), 160.76f, 0.01f);
}

TEST(Roller, StripStepsAreCoarseWhereFlatAndFineInTheCurl) {
    RollerFixture f(1, 800, 600);
    f.Roller->Step = 4;
    f.Roller->SetPosition(400);
    for (const TStrip& s : f.Strips) {
        const float u0 = std::min({s.Points[0].X, s.Points[1].X, s.Points[2].X});
        const float u1 = std::max({s.Points[0].X, s.Points[1].X, s.Points[2].X});
        // Fine steps start one radius before the line and last to the end of the curl, from 350 to
        // 635.6 here. Elsewhere a strip is 50 wide, except the last, which is cut at 800.
        const bool curl = u0 + 50 >= 400 && u0 <= 400 + 50 * 4.712389f;
        if (!curl)
            EXPECT_FLOAT_EQ(u1 - u0, std::min(50.0f, 800 - u0)) << u0;
        else
            EXPECT_LE(u1 - u0, 4.0f + 1e-3f) << u0;
    }
}

// With a limit of π the arc uses 157.08 of the 200 past the line, and the remaining 42.92 runs
// back flat to 357.08. With 3π/2 the sheet stands upright after 235.62, so columns from 336 on
// share X = 50.
TEST(Roller, MaximumAngleFoldsTheSheetFlat) {
    RollerFixture f(1, 800, 600);
    f.Roller->MaxAngle = kPi;
    f.Roller->SetPosition(400);
    EXPECT_NEAR(f.Roller->MapPoint(600, 10).X, 400 - (200 - 50 * kPi), 1e-3f);
    RollerFixture g(1, 800, 600);
    g.Roller->MaxAngle = 2 * kPi; // lowered to 3π/2
    g.Roller->SetPosition(100);
    for (float x : {336.0f, 500.0f, 799.0f})
        EXPECT_NEAR(g.Roller->MapPoint(x, 10).X, 100 - 50, 1e-3f) << x;
}

TEST(Roller, DiagonalStripLinesLieAt45DegreesAndEndAtTheSplit) {
    RollerFixture f(5, 800, 600);
    f.Roller->SetPosition(400);
    ASSERT_FALSE(f.Strips.empty());
    // Two points of each triangle share a strip line x + y = 2 v.
    std::vector<float> lines;
    for (const TStrip& s : f.Strips) {
        const TEffTriangle& t = s.Points;
        const float a = t[0].X + t[0].Y, b = t[1].X + t[1].Y, c = t[2].X + t[2].Y;
        EXPECT_TRUE(std::fabs(a - b) < 1e-2f || std::fabs(a - c) < 1e-2f || std::fabs(b - c) < 1e-2f);
        lines.insert(lines.end(), {a, b, c});
    }
    // Diagonal position 400 - (800 - 600) / 2 = 300; the split a quarter turn later.
    const float split = 300 + 0.70710677f * 50 * kPi / 2;
    // Along the diagonal v = (x + y) / 2 grows by 0.7071 per unit of distance, so the split is 300
    // + 55.54 = 355.54 and its strip line has x + y = 711.07. The largest sum, 1400, is the far
    // corner (800, 600).
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](float l) { return std::fabs(l - 2 * split) < 1e-2f; }));
    EXPECT_NEAR(*std::max_element(lines.begin(), lines.end()), 1400, 1e-2f);
}

TEST(Roller, LiftSplitAngleLimits) {
    EXPECT_FLOAT_EQ(LiftSplitAngle(0, 1, 10), kPi / 2); // g < 0
    EXPECT_FLOAT_EQ(LiftSplitAngle(30, 100, 50), kPi);  // 2c - b = 0: ArcCot taken as 0
    // The ordinary case, between the π of the line above and the upper limit of 3π/2.
    EXPECT_NEAR(LiftSplitAngle(100, 20, 50), 3.9328f, 1e-3f);
}

TEST(Roller, LiftedRollStaysAtTheStartEdgeUntilTheLineEntersTheSheet) {
    RollerFixture f(4, 800, 600, true);
    float start, end;
    f.Roller->GetRange(start, end);
    // The lifted roll starts a quarter turn before the edge, at -78.54, where the plain roll
    // starts one radius before it.
    EXPECT_NEAR(start, -50 * kPi / 2, 1e-3f);
    f.Roller->SetPosition(-20);
    const TEffPoint3D p = f.Roller->MapPoint(10, 100);
    EXPECT_TRUE(std::isfinite(p.Y) && std::isfinite(p.Z));
    EXPECT_LT(p.Z, 0); // lifted towards the viewer
    f.Roller->SetPosition(300);
    EXPECT_EQ(f.Roller->MapPoint(10, 100), (TEffPoint3D{10, 100, 0}));
}

TEST(Roller, CellsVisitedInRollOrder) {
    RollerFixture f(8, 100, 100);
    std::vector<std::pair<int32_t, int32_t>> order;
    f.Roller->ForEachCell(2, 2, [&](int32_t c, int32_t r) { order.emplace_back(c, r); });
    // Pairs are (column, row). Type 8 begins at the bottom right corner, and of the two cells at
    // equal distance the one in the right column comes first.
    EXPECT_EQ(order, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 0}, {0, 1}, {0, 0}}));
}

// The hand turns about (200, 150), the middle of the 400 x 300 picture. Triangles add up over
// Sweep calls, so a test that sweeps again must clear them first.
struct ArrowFixture {
    TRef<TArrow> Arrow{New<TArrow>()};
    std::vector<TEffTriangle> Triangles;
    explicit ArrowFixture(float edgeWidth = 40) {
        Arrow->Create(0, 300, 0, 400, 200, 150, edgeWidth);
        Arrow->OnTriangle = [this](const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) {
            Triangles.push_back({a, b, c});
        };
    }
};

TEST(Arrow, TrianglesReproduceTheMaskAtEveryAngle) {
    // One angle inside each quadrant, plus the three axis directions, where the hand passes from
    // one quadrant to the next.
    for (float angle : {0.7f, kPi / 2, 2.9f, kPi, 3.3f, 3 * kPi / 2, 5.8f}) {
        SCOPED_TRACE(angle);
        ArrowFixture f;
        f.Arrow->Sweep(angle);
        for (float y = 2.5f; y < 300; y += 7)
            for (float x = 2.5f; x < 400; x += 7) {
                // No value means that no triangle covers the point, so this also finds gaps in the
                // fan.
                const std::optional<float> v = Rasterise(f.Triangles, x, y);
                ASSERT_TRUE(v) << x << "," << y;
                ASSERT_NEAR(*v, f.Arrow->EdgeOpacity(x, y), 24) << x << "," << y;
            }
        // Clockwise of twelve o'clock is swept, anticlockwise is not until the hand nears it.
        EXPECT_FLOAT_EQ(*Rasterise(f.Triangles, 260, 5), 0);
        // Point (140, 5) lies at about 5.89 radians clockwise from twelve, too near the hand at
        // 5.8 for a full 255.
        if (angle < 5) {
            EXPECT_FLOAT_EQ(*Rasterise(f.Triangles, 140, 5), 255);
        }
    }
}

TEST(Arrow, SweepEnds) {
    ArrowFixture f(0);
    f.Arrow->Sweep(0);
    // At angle 0 nothing is emitted, while the full turn below needs just two triangles with V = 0
    // to cover the picture.
    EXPECT_TRUE(f.Triangles.empty());
    f.Arrow->Sweep(2 * kPi);
    ASSERT_EQ(f.Triangles.size(), 2u);
    for (const TEffTriangle& t : f.Triangles)
        for (const TEffPoint& p : t)
            EXPECT_EQ(p.V, 0);
    f.Triangles.clear();
    // Half way round: the right half is swept; an edge width of 0 leaves a sharp edge.
    f.Arrow->Sweep(kPi);
    EXPECT_FLOAT_EQ(*Rasterise(f.Triangles, 300, 250), 0);
    EXPECT_FLOAT_EQ(*Rasterise(f.Triangles, 100, 250), 255);
    // Just left of the vertical through the centre, this checks that the edge where the sweep
    // began is sharp too.
    EXPECT_FLOAT_EQ(*Rasterise(f.Triangles, 199.9f, 50), 255);
}

// The fan's values sampled over the picture (0, 0) .. (400, 300).
std::vector<float> SweptValues(TBroom& broom, float angle) {
    std::vector<TEffTriangle> fan;
    // The callback refers to the local fan and dangles after the return, so a later Sweep needs a
    // new callback first; each call of this function sets one.
    broom.OnTriangle = [&](const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) { fan.push_back({a, b, c}); };
    broom.Sweep(angle);
    std::vector<float> values;
    for (float y = 0.5f; y < 300; y += 23)
        for (float x = 0.5f; x < 400; x += 23) {
            const std::optional<float> v = Rasterise(fan, x, y);
            // An uncovered point is reported here; the -1 only keeps the sampling going.
            EXPECT_TRUE(v) << x << "," << y;
            values.push_back(v.value_or(-1));
        }
    return values;
}

TEST(Broom, EveryKindStartsWithNothingSweptAndEndsWithAllSwept) {
    const std::vector<TRef<TBroom>> brooms = [] {
        std::vector<TRef<TBroom>> all;
        const float t = 0, h = 300, l = 0, w = 400, ew = 60, b = 50;
        all.emplace_back(New<TBroomUp>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomRight>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomDown>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomLeft>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomUpRight>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomDownRight>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomDownLeft>(t, h, l, w, ew, b));
        all.emplace_back(New<TBroomUpLeft>(t, h, l, w, ew, b));
        return all;
    }();
    for (size_t kind = 0; kind < brooms.size(); ++kind) {
        SCOPED_TRACE(kind + 1);
        float start, end;
        // The kinds begin and end at different angles, so the limits are asked from the broom
        // itself. At the midpoint both fully swept and untouched points must exist.
        brooms[kind]->GetAngles(start, end);
        for (float v : SweptValues(*brooms[kind], start))
            EXPECT_NEAR(v, 255, 1);
        for (float v : SweptValues(*brooms[kind], end))
            EXPECT_NEAR(v, 0, 1);
        const std::vector<float> half = SweptValues(*brooms[kind], (start + end) / 2);
        EXPECT_TRUE(std::any_of(half.begin(), half.end(), [](float v) { return v < 1; }));
        EXPECT_TRUE(std::any_of(half.begin(), half.end(), [](float v) { return v > 254; }));
    }
}

TEST(Broom, DownSweepsUpLeftRaysBeforeUpRightOnes) {
    TRef<TBroomDown> broom(New<TBroomDown>(0, 300, 0, 400, 60, 50));
    std::vector<TEffPoint> rim;
    // Only the second point of each triangle is kept, as the sample of V on its ray from the
    // pivot.
    broom->OnTriangle = [&](const TEffPoint&, const TEffPoint& ahead, const TEffPoint&) { rim.push_back(ahead); };
    broom->Sweep(2 * kPi + 0.1f);
    for (const TEffPoint& p : rim) {
        const float ray = std::atan2(p.X - broom->PivotX(), broom->PivotY() - p.Y);
        if (ray < -0.05f && ray > -kPi / 2) {
            EXPECT_EQ(p.V, 0) << ray; // up-left: already swept
        }
        if (ray > 0.1f + broom->EdgeAngle() + 0.01f && ray < kPi / 2) {
            EXPECT_EQ(p.V, 255) << ray; // up-right: still ahead
        }
    }
}

} // namespace
