/*
 * Pins down the arithmetic of float rectangles, vectors, 2D and 3D frames and integer rectangle
 * lists, along with the size limits for pictures. The cases concentrate on the edges: touching or
 * empty rectangles, zero divisors, parallel axes and sides just past the cap. Rectangles are
 * written left, top, right, bottom, with the right and bottom edges excluded. List results are
 * compared in order, so the sequence in which pieces are appended is part of what is checked.
 */
#include "imaging/zvGeometry.h"
#include "base/zvPictureLimits.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <vector>

namespace {

// Copies just the first Count items, because Items may be longer than the number of live entries.
std::vector<TRect> Entries(const TRectList& list) {
    return {list.Items.begin(), list.Items.begin() + list.Count};
}

TEST(FloatRects, TouchingRectanglesIntersectToTheEmptyConstant) {
    TFloatRect result;
    EXPECT_FALSE(IntersectFloatRect(result, FloatRect(0, 0, 10, 10), FloatRect(10, 0, 20, 10)));
    EXPECT_TRUE(SameFloatRect(result, EmptyFloatRect));
    EXPECT_TRUE(IsFloatRectEmpty(EmptyFloatRect));
    // The fields are compared as bits, so a slightly different float cannot pass for the exact
    // constant.
    EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Left), 0x7F7FC99Eu);
    // The denormal must survive: a flush-to-zero build would make it 0.
    EXPECT_EQ(std::bit_cast<uint32_t>(EmptyFloatRect.Right), 1u);
    EXPECT_GT(EmptyFloatRect.Bottom, 0.0f);

    // The overlap takes the larger left and top and the smaller right and bottom: max(0, 5) = 5,
    // max(0, -5) = 0, min(10, 20) = 10, min(10, 5) = 5.
    EXPECT_TRUE(IntersectFloatRect(result, FloatRect(0, 0, 10, 10), FloatRect(5, -5, 20, 5)));
    EXPECT_TRUE(SameFloatRect(result, FloatRect(5, 0, 10, 5)));
}

TEST(Vectors, DegenerateDivisorsLeaveTheVectorUnchanged) {
    TFloatPoint v = DivFloatVector(FloatVector(3, 4), 0);
    EXPECT_EQ(v.X, 3);
    EXPECT_EQ(v.Y, 4);
    TVector3 n = NormalizeVector3(Vector3(0, 0, 0));
    EXPECT_EQ(n.X, 0);
    EXPECT_EQ(n.Z, 0);
    n = NormalizeVector3(Vector3(0, 3, 4));
    EXPECT_FLOAT_EQ(n.Y, 0.6f);
    // Dividing by the largest absolute component keeps the sign: -8 / 8 = -1 and 2 / 8 = 0.25.
    v = NormalizeFloatVectorMax(FloatVector(-8, 2));
    EXPECT_FLOAT_EQ(v.X, -1);
    EXPECT_FLOAT_EQ(v.Y, 0.25f);
    TVector3 c = CrossVector3(Vector3(1, 0, 0), Vector3(0, 1, 0));
    EXPECT_EQ(c.Z, 1);
    EXPECT_TRUE(IsInvertible(1e-38));
    EXPECT_FALSE(IsInvertible(2e-39));
}

TEST(Frames, ParallelAxesAreNotInvertible) {
    TFrame2D frame;
    // The second axis is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0 and InvDet stays
    // 0.
    EXPECT_FALSE(InitFrame2D(frame, FloatPoint(1, 1), FloatVector(1, 2), FloatVector(2, 4)));
    EXPECT_EQ(frame.InvDet, 0);
}

TEST(Frames, WorldToFrameInvertsFrameToWorld) {
    TFrame2D frame;
    // The determinant is 2 * 3 - 1 * (-1) = 7, so the mapping can be undone. The round trip
    // divides, hence the tolerance instead of exact equality.
    ASSERT_TRUE(InitFrame2D(frame, FloatPoint(10, 20), FloatVector(2, 1), FloatVector(-1, 3)));
    TFloatPoint uv = WorldToFrame2D(frame, Frame2DToWorld(frame, FloatPoint(0.25f, -1.5f)));
    EXPECT_NEAR(uv.X, 0.25f, 1e-5);
    EXPECT_NEAR(uv.Y, -1.5f, 1e-5);

    TFrame3D frame3;
    ASSERT_TRUE(InitFrame3D(frame3, Vector3(1, 2, 3), Vector3(2, 0, 1), Vector3(0, 1, 0.5f), Vector3(-1, 0.25f, 3)));
    TVector3 uvw = WorldToFrame3D(frame3, Frame3DToWorld(frame3, Vector3(0.5f, -2, 0.75f)));
    EXPECT_NEAR(uvw.X, 0.5f, 1e-5);
    EXPECT_NEAR(uvw.Y, -2, 1e-5);
    EXPECT_NEAR(uvw.Z, 0.75f, 1e-5);
    EXPECT_FALSE(InitFrame3D(frame3, {}, Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 1)));
}

TEST(RectLists, IncludeAddsOnlyTheUncoveredPieces) {
    TRectList list;
    list.Add({5, 5, 15, 15});
    list.Include({0, 0, 10, 10});
    // Cutting the stored square out of the new one leaves the full-width strip above it, then the
    // part to its left.
    EXPECT_EQ(Entries(list), (std::vector<TRect>{{5, 5, 15, 15}, {0, 0, 10, 5}, {0, 5, 5, 10}}));
    // Pieces added against more than one entry still never overlap.
    list.Include({-5, 2, 20, 8});
    // The new rectangle covers 25 * 6 = 150 units, of which the entries already cover 30 + 30 + 15
    // = 75. The four appended pieces add 15 + 30 + 15 + 15 = 75, so nothing is missing or counted
    // twice.
    EXPECT_EQ(Entries(list), (std::vector<TRect>{{5, 5, 15, 15},
                                                 {0, 0, 10, 5},
                                                 {0, 5, 5, 10},
                                                 {-5, 2, 0, 5},
                                                 {10, 2, 20, 5},
                                                 {-5, 5, 0, 8},
                                                 {15, 5, 20, 8}}));
}

TEST(RectLists, IncludeAgainstASingleEntry) {
    TRectList list;
    list.Include({2, 2, 4, 4});
    list.Include({2, 2, 3, 3}); // inside: nothing
    EXPECT_EQ(Entries(list), (std::vector<TRect>{{2, 2, 4, 4}}));
    list.Include({0, 0, 10, 10}); // contains it: replaces it
    EXPECT_EQ(Entries(list), (std::vector<TRect>{{0, 0, 10, 10}}));
    list.Include({10, 0, 12, 2}); // touching only: appended
    EXPECT_EQ(list.Count, 2);
    list.Include({5, 5, 5, 9}); // empty
    EXPECT_EQ(list.Count, 2);
}

TEST(RectLists, AddBoundsAndPoints) {
    TRectList list;
    // An empty list gives inverted bounds, the neutral start for a running minimum and maximum.
    EXPECT_EQ(list.GetBounds(), (TRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}));
    EXPECT_EQ(list.Add({3, 3, 3, 5}), -1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list.Add({i, i, i + 2, i + 1}), i);
    // Five entries leave Items at size 8, so Count has to be used for the number of entries.
    EXPECT_EQ(list.Items.size(), 8u);
    EXPECT_EQ(list.GetBounds(), (TRect{0, 0, 6, 5}));
    list.Offset(10, 20);
    EXPECT_TRUE(list.ContainsPoint(10, 20));
    EXPECT_FALSE(list.ContainsPoint(12, 20)); // right edge excluded
    EXPECT_FALSE(list.ContainsPoint(10, 21)); // bottom edge excluded
    // The wrapper has its own copy of the list, so clearing the original leaves its five entries
    // alone.
    TRef<TRectListWrapper> shared = MakeRef<TRectListWrapper>(list);
    list.Clear();
    EXPECT_EQ(shared->List.Count, 5);
}

TEST(PictureLimits, CapsSidesAndArea) {
    EXPECT_TRUE(IsPictureSizeAllowed(16384, 16384));
    EXPECT_FALSE(IsPictureSizeAllowed(16385, 1));
    EXPECT_FALSE(IsPictureSizeAllowed(0, 10));
    // As signed 32-bit integers these two sides would overflow when multiplied, and the size must
    // still be refused.
    EXPECT_FALSE(IsPictureSizeAllowed(65535, 65535));
    EXPECT_THROW(CheckPictureSize(-1, 5), EPictureSizeError);
    EXPECT_NO_THROW(CheckPictureSize(1, 1));
}

} // namespace
