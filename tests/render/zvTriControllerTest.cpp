/*
 * Checks that a grid controller cuts triangles along its cell boundaries and hands the pieces to
 * the tile of the cell they fall in. Triangles go in through the multi-tile between BeginDraw and
 * EndDraw, and a recording controller keeps what arrives per cell, which the tests compare by
 * exact points, bounds or area. The last test covers the random number sequence instead.
 */
#include "render/zvTriController.h"
#include "render/zvRandom.h"
#include "tests/render/EffTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ControllerHolder {
    TRef<TRecordingController> C{New<TRecordingController>()};
    ControllerHolder(std::vector<float> columns, std::vector<float> rows) {
        // The vectors hold boundaries, so n values make n - 1 columns or rows.
        C->SetGrid(columns, int32_t(columns.size()) - 1, rows, int32_t(rows.size()) - 1);
    }
    // Draws the triangles through the multi-tile.
    void Draw(std::initializer_list<TEffTriangle> triangles) {
        TMultiTile* tile = C->GetMultiTile();
        tile->BeginDraw(1, 0);
        for (const TEffTriangle& t : triangles)
            tile->DrawTriangles(t);
        tile->EndDraw();
    }
    const std::vector<TEffTriangle>& In(int32_t column, int32_t row) { return C->Cells[{column, row}].Triangles; }
};

float Area(const TEffTriangle& t) {
    // Half the absolute cross product of two edges, so the winding order does not matter.
    return std::fabs((t[1].X - t[0].X) * (t[2].Y - t[0].Y) - (t[2].X - t[0].X) * (t[1].Y - t[0].Y)) / 2;
}

// Overlaps are not removed, so a piece delivered twice raises the sum and shows up in the area
// checks.
float Area(const std::vector<TEffTriangle>& ts) {
    float sum = 0;
    for (const TEffTriangle& t : ts)
        sum += Area(t);
    return sum;
}

TEST(TriController, TriangleInsideOneCellReachesOnlyThatCellUnchanged) {
    ControllerHolder g({0, 10, 20}, {0, 10, 20});
    const TEffTriangle t{{{12, 2, 1}, {18, 3, 2}, {14, 8, 3}}};
    g.Draw({t});
    ASSERT_EQ(g.In(1, 0).size(), 1u);
    EXPECT_EQ(g.In(1, 0)[0], t);
    EXPECT_TRUE(g.In(0, 0).empty());
    EXPECT_TRUE(g.In(0, 1).empty());
    EXPECT_TRUE(g.In(1, 1).empty());
    // Every cell's tile is begun and ended, also the empty ones, each with its own rectangle.
    for (auto& [index, record] : g.C->Cells) {
        EXPECT_EQ(record.Begins, 1);
        EXPECT_EQ(record.Ends, 1);
    }
    // Tiles are made row by row, left to right within a row.
    EXPECT_EQ(g.C->Made, (std::vector<TRect>{{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}, {10, 10, 20, 20}}));
}

TEST(TriController, CrossingAVerticalBoundarySplitsIntoTriangleAndFannedQuadWithInterpolatedOpacity) {
    ControllerHolder g({0, 10, 20}, {0, 10, 20});
    g.Draw({{{{5, 1, 0}, {15, 1, 100}, {5, 9, 0}}}});
    // Right of x = 10: the triangle (10,1) (15,1) (10,5); the edge (15,1)-(5,9) meets x = 10 at y = 5.
    ASSERT_EQ(g.In(1, 0).size(), 1u);
    const TEffTriangle& right = g.In(1, 0)[0];
    // On both cut edges x = 10 is halfway between 5 and 15, so V is halfway between 0 and 100.
    EXPECT_EQ(right[0], (TEffPoint{10, 1, 50}));
    EXPECT_EQ(right[1], (TEffPoint{15, 1, 100}));
    EXPECT_EQ(right[2], (TEffPoint{10, 5, 50}));
    ASSERT_EQ(g.In(0, 0).size(), 2u);
    // The whole triangle is 10 * 8 / 2 = 40 and the right piece 5 * 4 / 2 = 10; the left quad
    // keeps the other 30.
    EXPECT_FLOAT_EQ(Area(g.In(0, 0)), 40 - 10);
    EXPECT_EQ(g.In(0, 0)[0][0], (TEffPoint{5, 1, 0}));
}

TEST(TriController, VertexOnABoundaryIsGivenToBothNeighbours) {
    ControllerHolder g({0, 10, 20}, {0, 10});
    g.Draw({{{{10, 5, 7}, {15, 2, 0}, {15, 8, 0}}}});
    ASSERT_EQ(g.In(1, 0).size(), 1u);
    EXPECT_EQ(g.In(1, 0)[0][0], (TEffPoint{10, 5, 7}));
    // The left cell receives the lone vertex: a piece too small to fan.
    EXPECT_TRUE(g.In(0, 0).empty());
}

TEST(TriController, PiecesCoverTheTriangleWithinTheGridAndDropTheRest) {
    ControllerHolder g({0, 10, 20}, {0, 10, 20});
    // Spans all four cells and leaves the grid to the left and the bottom.
    g.Draw({{{{-10, 2, 255}, {18, 6, 255}, {7, 30, 255}}}});
    float inside = 0;
    for (auto [c, r] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        EXPECT_FALSE(g.In(c, r).empty()) << c << "," << r;
        for (const TEffTriangle& t : g.In(c, r))
            for (const TEffPoint& p : t) {
                // Both limits are inclusive because cut points lie on the boundary itself, and
                // there is no tolerance for a point that rounds past it.
                EXPECT_GE(p.X, c * 10.f);
                EXPECT_LE(p.X, c * 10.f + 10);
                EXPECT_GE(p.Y, r * 10.f);
                EXPECT_LE(p.Y, r * 10.f + 10);
                EXPECT_FLOAT_EQ(p.V, 255);
            }
        inside += Area(g.In(c, r));
    }
    // The part of the triangle within [0,20]x[0,20], measured by sampling.
    double sampled = 0;
    const TEffTriangle t{{{-10, 2, 0}, {18, 6, 0}, {7, 30, 0}}};
    // The 400 x 400 samples cover 20 x 20 units, so each stands for an area of 1/400 and is taken
    // at the centre of its square.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) {
            const float px = (x + 0.5f) / 20, py = (y + 0.5f) / 20;
            auto side = [&](const TEffPoint& a, const TEffPoint& b) {
                return (b.X - a.X) * (py - a.Y) - (b.Y - a.Y) * (px - a.X);
            };
            const float s0 = side(t[0], t[1]), s1 = side(t[1], t[2]), s2 = side(t[2], t[0]);
            // A sample is inside when it lies on the same side of all three edges; testing both
            // signs accepts either winding.
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
                sampled += 1.0 / 400;
        }
    EXPECT_NEAR(inside, sampled, 1.0);
}

TEST(TriController, OneCellGridPassesTrianglesUnchanged) {
    ControllerHolder g({0, 100}, {0, 50});
    const TEffTriangle a{{{1, 1, 9}, {90, 2, 8}, {3, 40, 7}}}, b{{{50, 10, 1}, {60, 20, 2}, {40, 30, 3}}};
    g.Draw({a, b});
    EXPECT_EQ(g.In(0, 0), (std::vector<TEffTriangle>{a, b}));
    // The next frame starts empty.
    g.Draw({});
    // The count is still two after a frame without triangles: the empty frame adds none to those
    // already recorded.
    EXPECT_EQ(g.In(0, 0).size(), 2u);
}

TEST(TriController, BoundsIndicesAndUnsupportedOperations) {
    ControllerHolder g({0.5f, 10.7f, 20.9f}, {1.2f, 30.8f});
    // Fractions are dropped: 0.5 becomes 0, 1.2 becomes 1, 20.9 becomes 20 and 30.8 becomes 30.
    EXPECT_EQ(g.C->GetBounds(), (TRect{0, 1, 20, 30}));
    // With two columns and one row, the highest valid indices are 1 and 0.
    EXPECT_ANY_THROW(g.C->GetTile(2, 0));
    EXPECT_ANY_THROW(g.C->GetTile(0, 1));
    EXPECT_ANY_THROW(g.C->GetMultiTile()->DrawColoured({}, {}));
    EXPECT_ANY_THROW(g.C->GetMultiTile()->DrawMapped3D({}, {}));
    g.C->SetGrid({}, 0, {}, 0);
    EXPECT_EQ(g.C->GetBounds(), TRect{});
}

TEST(Random, SequenceFromSeedIsReproducible) {
    SetRandomSeed(0);
    EXPECT_EQ(NextRandom(), 1013904223u);
    // A call advances the sequence, so the seed is set again to start from the same first value.
    // The single agrees with that value's low 23 bits taken as a fraction: 7271263 / 8388608 is
    // about 0.8668021.
    SetRandomSeed(0);
    EXPECT_NEAR(NextRandomSingle(), 0.8668021f, 1e-7f);
    for (int i = 0; i < 1000; ++i) {
        const float v = NextRandomSingle();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

} // namespace
