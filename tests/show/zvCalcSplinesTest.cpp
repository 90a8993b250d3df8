/*
 * Checks the QSplineGraph function of the expression calculator and the Bezier curve beneath it.
 * The fixture compiles a text with Program and then runs the result with At for different values
 * of T. Constant control values give a command with a prepared curve, while a variable among them
 * keeps the general call, and both must draw the same graph. The curve tests work on TCubicBezier
 * directly, where Build cuts the curve into pieces that ValueAt and FindPiece then use.
 */
#include "show/zvCalcSplines.h"
#include "base/zpExceptions.h"
#include "tests/show/CalcTestUtils.h"
#include "text/zvBezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

class QSplineGraphTest : public testing::Test {
protected:
    // The compiled program of text, which must compile.
    const TCalcCmdList& Program(const std::string& text) {
        // The returned list belongs to FParser, so the next call of Program replaces what an
        // earlier reference shows, and At runs whichever text was compiled last.
        EXPECT_TRUE(Compile(FParser, text, FVariables)) << text << ": " << FParser.ErrorCode;
        return FParser.Commands;
    }

    double At(double t) {
        // The program calls T on each run, so setting the variable is enough and nothing is
        // compiled again. The NAN below makes later comparisons fail if no value arrives.
        FVariables["T"] = t;
        double value = NAN;
        EXPECT_TRUE(Evaluate(FParser.Commands, value)) << "T = " << t;
        return value;
    }

    TExpressionParser FParser;
    TestVariables FVariables;
};

// The ends are fixed at (0,0) and (1,1); only the two inner points vary, as with the four controls
// of QSplineGraph.
TRef<TCubicBezier> EaseCurve(float x1, float y1, float x2, float y2) {
    return MakeRef<TCubicBezier>(TFloatPoint{0, 0}, TFloatPoint{x1, y1}, TFloatPoint{x2, y2}, TFloatPoint{1, 1});
}

// y at x of the exact curve, by bisection of a monotonic x(t).
double ExactY(const TCubicBezier& curve, double x) {
    double a = 0, b = 1;
    // Sixty halvings shrink the interval to 2^-60, finer than a double near 1 can tell apart. A
    // point left of x raises a, any other lowers b, which finds the right t only while x(t) does
    // not turn back.
    for (int i = 0; i < 60; ++i) {
        double m = (a + b) / 2;
        (CubicBezierValue(curve.P0.X, curve.P1.X, curve.P2.X, curve.P3.X, m) < x ? a : b) = m;
    }
    return CubicBezierValue(curve.P0.Y, curve.P1.Y, curve.P2.Y, curve.P3.Y, a);
}

TEST_F(QSplineGraphTest, ConstantControlsCompileToTheOptimisedCurve) {
    const TCalcCmdList& program = Program("QSplineGraph(T, 0.42, 0, 0.58, 1)");
    // Only T is left on the stack; the four controls have moved into the function object, hence
    // the arity of 1 below.
    EXPECT_EQ(Listing(program), "call T; call QSplineGraph-opt(0.42:0;0.58:1)");
    ASSERT_EQ(program.Count(), 2);
    const TCalcFunc* opt = program[1].Function;
    EXPECT_EQ(opt->Arity(), 1);
    EXPECT_TRUE(opt->Foldable());
    EXPECT_NE(dynamic_cast<const TQSplineGraph_opt*>(opt), nullptr);
    EXPECT_NEAR(At(0), 0, 1e-9);
    EXPECT_NEAR(At(1), 1, 1e-9);
    EXPECT_NEAR(At(0.5), 0.5, 0.001);

    // The name matches in any case, 1/3 is folded before the controls are tested for being
    // constant, and the listing shortens 0.123456 to 0.12346.
    EXPECT_EQ(Listing(Program("qsplinegraph(T, 0.123456, 1/3, 0.5, 2)")),
              "call T; call QSplineGraph-opt(0.12346:0.33333;0.5:2)");
}

TEST_F(QSplineGraphTest, IdentityCurve) {
    // The second text ends in a variable, and that alone selects the general call; with y = 1 it
    // describes the same curve.
    for (const char* text : {"QSplineGraph(T, 0, 0, 1, 1)", "QSplineGraph(T, 0, 0, 1, y)"}) {
        SCOPED_TRACE(text);
        FVariables["y"] = 1;
        Program(text);
        for (int i = 0; i <= 20; ++i)
            EXPECT_NEAR(At(i / 20.0), i / 20.0, 1e-6);
    }
    // The parser still holds the last text of the loop, the one with y.
    EXPECT_EQ(Listing(FParser.Commands), "call T; load 0; load 0; load 1; call y; call QSplineGraph");
    EXPECT_EQ(Listing(Program("QSplineGraph(T, x, 0, 0.58, 1)")),
              "call T; call x; load 0; load 0.58; load 1; call QSplineGraph");
    // With a constant T as well, the whole call folds to one number.
    const TCalcCmdList& folded = Program("QSplineGraph(0.5, 0, 0, 1, 1)");
    ASSERT_EQ(folded.Count(), 1);
    EXPECT_EQ(folded[0].Kind, kCalcLoad);
    EXPECT_NEAR(folded[0].Value, 0.5, 1e-6);
}

TEST_F(QSplineGraphTest, SymmetricEase) {
    for (const char* text : {"QSplineGraph(T, 0.42, 0, 0.58, 1)", "QSplineGraph(T, 0.42, 0, 0.58, y)"}) {
        SCOPED_TRACE(text);
        FVariables["y"] = 1;
        Program(text);
        EXPECT_NEAR(At(0), 0, 0.001);
        EXPECT_NEAR(At(0.5), 0.5, 0.001);
        EXPECT_NEAR(At(1), 1, 0.001);
        // The controls mirror each other about (0.5, 0.5), so y at 0.2 and y at 0.8 add up to 1.
        // Two errors of 0.001 may add up too.
        EXPECT_NEAR(At(0.2) + At(0.8), 1, 0.002);
    }
}

TEST(CurveSeparator, ValueAtAgreesWithSolveAtAndTheCurve) {
    // The last curve overshoots in y, but the x values stay within 0 and 1, so x(t) keeps rising
    // as ExactY needs.
    const float curves[][4] = {{0.42f, 0, 0.58f, 1}, {0.25f, 0.1f, 0.25f, 1}, {0.68f, -0.55f, 0.265f, 1.55f}};
    for (const auto& c : curves) {
        SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
        TRef<TCubicBezier> curve = EaseCurve(c[0], c[1], c[2], c[3]);
        curve->Build(0, 1, 1e-6);
        EXPECT_GT(curve->PieceCount(), 4);
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = -20; i <= 120; ++i) {
                // The curve remembers the piece it found last, so x runs up from -0.2 to 1.2 in
                // the first pass and back down in the second.
                double x = (pass == 0 ? i : 100 - i) / 100.0;
                double value = curve->ValueAt(x);
                // SolveAt gets the same range and tolerance as Build, so it must arrive at the
                // same chord.
                EXPECT_NEAR(value, curve->SolveAt(x, 0, 1, 1e-6), 1e-9) << "x = " << x;
                // The tolerance bounds the distance from the chord; the error in y grows with the slope.
                if (x >= 0 && x <= 1) {
                    EXPECT_NEAR(value, ExactY(*curve, x), 0.003) << "x = " << x;
                }
            }
        }
    }
}

TEST(CurveSeparator, OutsideTheRangeExtendsTheEndPieces) {
    TRef<TCubicBezier> curve = EaseCurve(0.42f, 0, 0.58f, 1);
    curve->Build(0, 1, 1e-6);
    int32_t last = curve->PieceCount() - 1;
    // Beyond either end the nearest piece answers, and the cursor moves to it.
    EXPECT_EQ(curve->FindPiece(1.5), curve->Piece(last));
    EXPECT_EQ(curve->Cursor(), last);
    EXPECT_EQ(curve->FindPiece(-0.5), curve->Piece(0));
    EXPECT_EQ(curve->Cursor(), 0);
    EXPECT_DOUBLE_EQ(curve->ValueAt(-0.5), curve->Piece(0)->ValueAt(-0.5));
    // A coarser tolerance accepts longer chords, so fewer pieces come out.
    curve->Build(0, 1, 1e-2);
    EXPECT_LT(curve->PieceCount(), last + 1);
    EXPECT_EQ(curve->FindPiece(2), curve->Piece(curve->PieceCount() - 1)) << "a stale cursor is clamped";
}

TEST(CurveSeparator, VerticalPiecesFailCleanly) {
    // Each point has x = 0, so a chord has no width and its slope would divide by zero.
    TRef<TCubicBezier> vertical =
        MakeRef<TCubicBezier>(TFloatPoint{0, 0}, TFloatPoint{0, 1}, TFloatPoint{0, 2}, TFloatPoint{0, 3});
    EXPECT_THROW(vertical->Build(0, 1, 1e-6), EZeroDivide);
    EXPECT_THROW(vertical->SolveAt(0, 0, 1, 1e-6), EZeroDivide);
    TRef<TCubicBezier> wild = EaseCurve(3e38f, 0, -3e38f, 1);
    try {
        wild->Build(0, 1, 1e-6);
    } catch (const EZeroDivide&) {
        // a vertical piece at the split limit
    }
    // Each level of splitting at most doubles the pieces, so the depth limit bounds their number
    // whether or not Build raised.
    EXPECT_LE(wild->PieceCount(), 1 << TCurveSeparator::kMaxSplitDepth);
}

TEST_F(QSplineGraphTest, ControlValuesBeyondSinglePrecisionFail) {
    // 1e39 is above the largest float, about 3.4e38. As a constant it fails the compilation; as a
    // variable it can only fail the run.
    EXPECT_FALSE(Compile(FParser, "QSplineGraph(T, 1e39, 0, 0.5, 1)", FVariables));
    EXPECT_EQ(FParser.ErrorCode, kCalcCallError);
    EXPECT_EQ(FParser.ErrorText, u"QSplineGraph");
    Program("QSplineGraph(T, x, 0, 0.5, 1)");
    FVariables["x"] = 1e39;
    TCalcStack stack;
    EXPECT_FALSE(RunCalcProgram(FParser.Commands, stack));
}

// The general form shares one registered object between programs on different threads.
TEST_F(QSplineGraphTest, ConcurrentGeneralCallsKeepTheirOwnCurves) {
    const double controls[2] = {0.1, 0.9};
    // Worked out on one thread first, as the reference for both threads.
    double expected[2][50];
    for (int k = 0; k < 2; ++k) {
        FVariables["y"] = controls[k];
        Program("QSplineGraph(T, y, 0, 1 - y, 1)");
        for (int i = 0; i < 50; ++i)
            expected[k][i] = At(i / 49.0);
    }
    // If the two curves were alike at T = 10/49, a mix-up between the threads would go unseen.
    EXPECT_GT(std::fabs(expected[0][10] - expected[1][10]), 0.01);
    int mismatches[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            // Variables and parser belong to the thread, which leaves the registered function as
            // the shared part under test.
            TestVariables variables;
            variables["y"] = controls[k];
            TExpressionParser parser;
            if (!Compile(parser, "QSplineGraph(T, y, 0, 1 - y, 1)", variables)) {
                // Any value but 0 fails the checks after the join.
                mismatches[k] = -1;
                return;
            }
            for (int round = 0; round < 40; ++round)
                for (int i = 0; i < 50; ++i) {
                    variables["T"] = i / 49.0;
                    double value = NAN;
                    // The comparison is exact, because the same steps on the same inputs must give
                    // the same bits. Each thread counts only in its own slot, so no lock is
                    // needed.
                    if (!Evaluate(parser.Commands, value) || value != expected[k][i])
                        ++mismatches[k];
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

} // namespace
