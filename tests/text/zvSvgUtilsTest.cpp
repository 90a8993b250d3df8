/*
 * Checks the SVG path-data parser, its number reader and the Bezier helpers. Parser cases are a
 * table: Parsed converts the resulting path to comparable points, and input with an error must
 * yield none. Flattening cases go through FlattenCubic, whose callbacks collect the emitted points
 * and decide when a chord is short enough.
 */
#include "text/zvSvgUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// In the expected tables, command 0 starts a contour and 1 is an end point. A quadratic curve is a
// 2 followed by a 1, a cubic a 3, a 2 and a 1. Equality compares floats exactly, so the cases use
// coordinates that binary floats can hold, such as 5.5 and -0.25.
struct TPt {
    float X, Y;
    int32_t Command;
    friend bool operator==(const TPt&, const TPt&) = default;
};

// GoogleTest uses this operator to print points in failure messages; without it they would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const TPt& p) {
    return os << "(" << p.X << ", " << p.Y << ", " << p.Command << ")";
}

std::vector<TPt> Parsed(std::string_view data) {
    TPath path;
    SvgPathToPath(data, path);
    std::vector<TPt> points;
    for (int32_t i = 0; i < path.Count; ++i)
        points.push_back({path.Points[size_t(i)].X, path.Points[size_t(i)].Y, path.Points[size_t(i)].Command});
    return points;
}

struct TSvgCase {
    const char* Name;
    const char* Data;
    std::vector<TPt> Points;
};

class SvgPath : public testing::TestWithParam<TSvgCase> {};

TEST_P(SvgPath, ParsesToPoints) {
    EXPECT_EQ(Parsed(GetParam().Data), GetParam().Points);
}

// Smooth commands mirror the previous control point about the current point: (3,4) about (5,6)
// gives (7,8). In a T chain the mirrored point is mirrored again: (1,1) gives (3,-1), then (5,1).
// Z adds no point to the result. The lambda at the end turns Name into the test's name, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SvgPath,
    testing::Values(TSvgCase{"Lines",
                             "M0,0 L13,0 L12,1 L1,1 L1,12 L0,13",
                             {{0, 0, 0}, {13, 0, 1}, {12, 1, 1}, {1, 1, 1}, {1, 12, 1}, {0, 13, 1}}},
                    TSvgCase{"Fractions",
                             "M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5",
                             {{3, 5, 0}, {5.5f, 8, 1}, {10, 3, 1}, {10, 5.5f, 1}, {5.5f, 10, 1}, {3, 7.5f, 1}}},
                    TSvgCase{"BarePairAfterMoveIsLine", "M10,10 20,20", {{10, 10, 0}, {20, 20, 1}}},
                    TSvgCase{"BarePairAfterRelativeMove", "m10,10 5,5", {{10, 10, 0}, {15, 15, 1}}},
                    TSvgCase{"RepeatedHorizontal", "M0,3 H10 20", {{0, 3, 0}, {10, 3, 1}, {20, 3, 1}}},
                    TSvgCase{"RelativeVertical", "M2,3 v4 h-1", {{2, 3, 0}, {2, 7, 1}, {1, 7, 1}}},
                    TSvgCase{"CubicAndSmooth",
                             "M0,0 C1,2 3,4 5,6 S9,10 11,12",
                             {{0, 0, 0}, {1, 2, 3}, {3, 4, 2}, {5, 6, 1}, {7, 8, 3}, {9, 10, 2}, {11, 12, 1}}},
                    TSvgCase{
                        "RelativeQuadraticPointsFromCommandStart", "M1,1 q1,0 2,2", {{1, 1, 0}, {2, 1, 2}, {3, 3, 1}}},
                    TSvgCase{"SmoothQuadraticChainReflectsReflectedControl",
                             "M0,0 Q1,1 2,0 T4,0 T6,0",
                             {{0, 0, 0}, {1, 1, 2}, {2, 0, 1}, {3, -1, 2}, {4, 0, 1}, {5, 1, 2}, {6, 0, 1}}},
                    TSvgCase{"TwoContours", "M0,0 L1,0 Z M5,5 L6,6", {{0, 0, 0}, {1, 0, 1}, {5, 5, 0}, {6, 6, 1}}},
                    TSvgCase{"Exponent", "M1e1,-2.5E-1", {{10, -0.25f, 0}}}, TSvgCase{"Empty", "", {}},
                    TSvgCase{"Blanks", " \t\r\n ", {}},
                    // Errors leave an empty path.
                    TSvgCase{"NumbersWithoutSeparator", "M10-5", {}}, TSvgCase{"LineWithoutMove", "L10,10", {}},
                    TSvgCase{"SmoothAfterMove", "M0,0 S1,1 2,2", {}}, TSvgCase{"TwoCloses", "M0,0 L1,1 Z Z", {}},
                    TSvgCase{"LineAfterClose", "M0,0 L1,1 Z L2,2", {}}, TSvgCase{"UnknownLetter", "M0,0 X1,1", {}},
                    TSvgCase{"MissingNumber", "M0,0 L1", {}}, TSvgCase{"LoneDot", "M.,1", {}}),
    [](const testing::TestParamInfo<TSvgCase>& info) { return std::string(info.param.Name); });

} // namespace

TEST(SvgPath, ParseReturnsTheStopPosition) {
    TPath path;
    // 0 means success; any other result is the 1-based position where parsing stopped.
    EXPECT_EQ(ParseSvgPath("M0,0 L1,1", path), 0);
    EXPECT_EQ(path.Count, 2);
    EXPECT_EQ(ParseSvgPath("M10-5", path), 4); // at the "-" that ends the convertible part
    // The letter itself has been consumed when the missing move is noticed, so the position is one
    // past it.
    EXPECT_EQ(ParseSvgPath("L1,1", path), 2);
    EXPECT_EQ(ParseSvgPath("M0,0 ?", path), 6);
}

TEST(SvgPath, ReadNumberSkipsBlanksAndOneComma) {
    // Positions are 1-based here as well. The first read starts at the leading blanks and takes
    // the number, the blank after it and the comma, stopping at position 10. The second read gets
    // 3, and the third fails at the end of the text.
    int position = 1;
    float value = 0;
    EXPECT_TRUE(ReadSvgNumber("  +12.5 , 3", position, value));
    EXPECT_EQ(value, 12.5f);
    EXPECT_EQ(position, 10);
    EXPECT_TRUE(ReadSvgNumber("  +12.5 , 3", position, value));
    EXPECT_EQ(value, 3);
    EXPECT_FALSE(ReadSvgNumber("  +12.5 , 3", position, value));
    position = 1;
    // An exponent without digits makes the whole number fail, with the position left at the "e".
    EXPECT_FALSE(ReadSvgNumber("1e", position, value));
    EXPECT_EQ(position, 2);
}

// Worked by hand: the first is 2 x 0.5 x 0.5 x 1 = 0.5 and the third 3 x 0.125 x (1 + 1) = 0.75.
// Evenly spaced control values make the curve linear, so the last is 1 + 3 x 0.25 = 1.75.
TEST(Bezier, Values) {
    EXPECT_DOUBLE_EQ(double(QuadBezierValue(0, 1, 0, 0.5L)), 0.5);
    EXPECT_DOUBLE_EQ(double(QuadBezierValue(2, 5, 8, 1)), 8);
    EXPECT_DOUBLE_EQ(CubicBezierValue(0, 1, 1, 0, 0.5), 0.75);
    EXPECT_DOUBLE_EQ(CubicBezierValue(1, 2, 3, 4, 0.25), 1.75);
}

namespace {

// The untyped pointer in both callbacks is the data pointer given to TCurveFlattener. Add casts it
// back to append a point; ShortChord ignores it and accepts a chord only if both extents are below
// 2.
struct TFlattened {
    std::vector<TFloatPoint> Points;
    static void Add(void* data, const TFloatPoint& p) { static_cast<TFlattened*>(data)->Points.push_back(p); }
    static bool ShortChord(void*, float dx, float dy) { return std::fabs(dx) < 2 && std::fabs(dy) < 2; }
};

TFlattened FlattenCubic(TFloatPoint p0, TFloatPoint p1, TFloatPoint p2, TFloatPoint p3) {
    TFlattened out;
    TCurveFlattener f{TFlattened::Add, TFlattened::ShortChord, &out, p0, p1, p2, p3};
    FlattenCubicBezier(f, p0, p3, 0, 1, 32);
    return out;
}

} // namespace

TEST(Bezier, FlattenedPointsLieOnTheCurveAndEndAtItsEnd) {
    // The curve climbs to y = 15 and comes back, so steps shorter than 2 need well over eight
    // points.
    TFlattened out = FlattenCubic({0, 0}, {0, 20}, {20, 20}, {20, 0});
    ASSERT_GT(out.Points.size(), 8u);
    EXPECT_EQ(out.Points.back().X, 20);
    EXPECT_EQ(out.Points.back().Y, 0);
    for (size_t i = 1; i < out.Points.size(); ++i) {
        EXPECT_LT(std::fabs(out.Points[i].X - out.Points[i - 1].X), 2);
        EXPECT_LT(std::fabs(out.Points[i].Y - out.Points[i - 1].Y), 2);
    }
}

TEST(Bezier, LoopWhoseEndsMeetKeepsItsShape) {
    // Both ends coincide, so the chord from start to end has zero length although the curve is not
    // flat. Its top is at t = 0.5, where y = 0.75 x 10 = 7.5; the tolerance allows for samples
    // that miss the exact top.
    TFlattened out = FlattenCubic({0, 0}, {10, 10}, {-10, 10}, {0, 0});
    ASSERT_GT(out.Points.size(), 4u);
    float maxY = 0;
    for (const TFloatPoint& p : out.Points)
        maxY = std::max(maxY, p.Y);
    EXPECT_NEAR(maxY, 7.5f, 0.3f);
}

TEST(Bezier, StraightCurveIsOnePoint) {
    // The chord is only 1 long, so a single point is emitted. It is the end point: the start is
    // never added, and callers already know it.
    TFlattened out = FlattenCubic({0, 0}, {0.25f, 0}, {0.75f, 0}, {1, 0});
    ASSERT_EQ(out.Points.size(), 1u);
    EXPECT_EQ(out.Points[0].X, 1);
}
