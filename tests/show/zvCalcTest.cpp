/*
 * Checks the expression calculator: its value stack, the compiler that turns a text into a list of
 * commands, the runner and the function registry. Most tests compile a text against a set of test
 * variables, compare the listing to see what was folded, and then run the commands for the value.
 * A failed compilation leaves its reason and position in the parser, while a failed run only
 * returns false. Values of variables are read at run time, so one program can be run again after
 * they change.
 */
#include "base/zpExceptions.h"
#include "tests/show/CalcTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(CalcStack, PushPopKeepOrderAndStaleTop) {
    TCalcStack stack;
    for (int i = 1; i <= 20; ++i)
        stack.Push(i);
    EXPECT_EQ(stack.Count, 20);
    // Storage grows ahead of need: 20 values sit in 32 slots.
    EXPECT_EQ(stack.Items.size(), 32u);
    for (int i = 20; i >= 1; --i)
        EXPECT_EQ(stack.Pop(), i);
    EXPECT_EQ(stack.Count, 0);
    // Popping the last value does not clear Top, so the 1 comes back once more, and Count stays at
    // 0 instead of going below.
    EXPECT_EQ(stack.Pop(), 1) << "an empty stack returns its stale top";
    EXPECT_EQ(stack.Count, 0);

    stack.Push(1.1);
    stack.Push(2.5);
    stack.Push(3.25);
    // The pair comes in the order it was pushed, the deeper value first, and in single precision.
    // What remains underneath keeps its full double value, hence the plain 1.1 below.
    auto [first, second] = stack.Pop2();
    EXPECT_EQ(first, 2.5f);
    EXPECT_EQ(second, 3.25f);
    EXPECT_EQ(stack.Count, 1);
    EXPECT_EQ(stack.Top, 1.1);

    // 1e300 does not fit a float, so narrowing it raises.
    stack.Push(1e300);
    EXPECT_THROW(stack.Pop2(), EOverflow);
}

struct ProgramRow {
    const char* text;
    // Commands act on the top of the stack: addc and mulc add or multiply by their constant, csub
    // and cdiv have the constant on the left, as in c - x and c / x, and neg changes the sign.
    // Comparing the listing catches a lost simplification even where the value stays right.
    const char* listing;
    double value;
};

// x = 0.25, y = 4, Pos.X = 10.
TEST(CalcCompile, ProgramsAndValues) {
    // Neighbouring constants merge: 2/x*3 becomes 6/x, which is 24 at x = 0.25, and 3-x+1 becomes
    // 4-x, which is 3.75. A step that merges to nothing vanishes, so x-1+1 is just x, and 1-x-1
    // ends as neg, while a written 0-x keeps csub 0. An exponent close enough to 2 turns Power
    // into Sqr; 3, 0 and -2 keep the call. Round takes halves to the even neighbour: 2.5 gives 2,
    // 3.5 gives 4.
    const ProgramRow rows[] = {
        {"2*3+1", "load 7", 7},
        {"sin(pi/2)", "load 1", 1},
        {"SIN(PI / 2)", "load 1", 1},
        {"Hypot(3,4)", "load 5", 5},
        {"-(1+2)", "load -3", -3},
        {"1.", "load 1", 1},
        {"1.e5", "load 1e+05", 1e5},
        {"1e+2", "load 100", 100},
        {"2.5E-1", "load 0.25", 0.25},
        {"x*1", "call x", 0.25},
        {"x+0", "call x", 0.25},
        {"x*-1", "call x; neg", -0.25},
        {"--x", "call x", 0.25},
        {"+-+x", "call x; neg", -0.25},
        {"-(x+2)", "call x; addc 2; neg", -2.25},
        {"x*2*3", "call x; mulc 6", 1.5},
        {"x/2", "call x; mulc 0.5", 0.125},
        {"2/x", "call x; cdiv 2", 8},
        {"2/x*3", "call x; cdiv 6", 24},
        {"x-1+1", "call x", 0.25},
        {"0-x", "call x; csub 0", -0.25},
        {"-x+3", "call x; csub 3", 2.75},
        {"3-x+1", "call x; csub 4", 3.75},
        {"1-x-1", "call x; neg", -0.25},
        {"-x*2", "call x; mulc -2", -0.5},
        {"-x*-1", "call x", 0.25},
        {"1+x", "call x; addc 1", 1.25},
        {" \t x \r\n + 1 ", "call x; addc 1", 1.25},
        {"x*y", "call x; call y; mul", 1},
        {"x-y", "call x; call y; sub", -3.75},
        {"x/y", "call x; call y; div", 0.0625},
        {"x+y*2", "call x; call y; mulc 2; add", 8.25},
        {"2*(x+y)", "call x; call y; add; mulc 2", 8.5},
        {"Pos.X/4", "call Pos.X; mulc 0.25", 2.5},
        {"Sqrt(x*16)", "call x; mulc 16; call Sqrt", 2},
        {"Power(x, 2)", "call x; call Sqr", 0.0625},
        {"pow(x, 2.0000001)", "call x; call Sqr", 0.0625},
        {"Power(2, x)", "load 2; call x; call Power", std::pow(2.0, 0.25)},
        {"Power(x, 3)", "call x; load 3; call Power", 0.015625},
        {"Power(x, 0)", "call x; load 0; call Power", 1},
        {"Power(x, -2)", "call x; load -2; call Power", 16},
        {"Power(-2, 3)", "load -8", -8},
        {"Power(2, -2)", "load 0.25", 0.25},
        {"Power(0, 5)", "load 0", 0},
        {"Sqr(3)", "load 9", 9},
        {"Frac(-1.25)", "load -0.25", -0.25},
        {"Round(2.5)", "load 2", 2},
        {"Round(3.5)", "load 4", 4},
        {"Round(-2.5)", "load -2", -2},
        {"Trunc(-1.7)", "load -1", -1},
        {"Ceil(1.2)", "load 2", 2},
        {"Ceil(-1.2)", "load -1", -1},
        {"Abs(-2)", "load 2", 2},
        {"Lerp(1, 3, 0.25)", "load 1.5", 1.5},
        {"Lerp(x, 3, 0.5)", "call x; load 3; load 0.5; call Lerp", 1.625},
        {"ArcTan2(1, 0)", "load 1.5707963267948966", M_PI / 2},
        {"Cotan(x)", "call x; call Cotan", 1 / std::tan(0.25)},
        {"Sin(x)*Sin(x)+Cos(x)*Cos(x)",
         "call x; call Sin; call x; call Sin; mul; call x; call Cos; call x; call Cos; mul; add", 1},
    };
    TestVariables variables;
    variables["x"] = 0.25;
    variables["y"] = 4;
    variables["Pos.X"] = 10;
    for (const ProgramRow& row : rows) {
        SCOPED_TRACE(row.text);
        // A new parser for each row keeps one text's state out of the next.
        TExpressionParser parser;
        ASSERT_TRUE(Compile(parser, row.text, variables)) << parser.ErrorCode;
        EXPECT_EQ(Listing(parser.Commands), row.listing);
        double value = NAN;
        ASSERT_TRUE(Evaluate(parser.Commands, value));
        EXPECT_NEAR(value, row.value, 1e-12);
    }
}

struct ErrorRow {
    const char* text;
    int32_t code;
    // For kCalcExpected this is what the parser wanted to see, for kCalcCallError the function or
    // operator that failed; the other codes leave it empty.
    const char16_t* detail;
};

TEST(CalcCompile, ErrorsLeaveAnEmptyProgram) {
    // Faults among constants show while compiling, even beside a variable: x/(1-1) folds its
    // divisor to 0, and x*1e308*10 overflows when the two factors merge. x/1e-310 fails because
    // division by a constant becomes multiplication by its reciprocal, here 1e310, too large for a
    // double. The rounding functions differ in range: Ceil already fails at 3e9, outside 32 bits,
    // while the Trunc row needs a number outside 64 bits.
    const ErrorRow rows[] = {
        {"1/0", kCalcDivisionByZero, u""},
        {"x/0", kCalcDivisionByZero, u""},
        {"x/(1-1)", kCalcDivisionByZero, u""},
        {"1e", kCalcInvalidNumber, u""},
        {"1e+", kCalcInvalidNumber, u""},
        {"-1e", kCalcInvalidNumber, u""},
        {"x+2e-", kCalcInvalidNumber, u""},
        {"1 2e", kCalcInvalidNumber, u""},
        {"1e999", kCalcInvalidNumber, u""},
        {".5", kCalcExpected, u"Expression"},
        {"", kCalcExpected, u"Expression"},
        {"   ", kCalcExpected, u"Expression"},
        {"1+", kCalcExpected, u"Expression"},
        {"x*(", kCalcExpected, u"Expression"},
        {"x y", kCalcExpected, u"Operator"},
        {"2*3)", kCalcExpected, u"Operator"},
        {"x\xE2\x82\xAC", kCalcExpected, u"Operator"},
        {"Pi()", kCalcExpected, u"Operator"},
        {"Sin 1", kCalcExpected, u"("},
        {"Lerp(1,2)", kCalcExpected, u","},
        {"Sin(x", kCalcExpected, u")"},
        {"Sin(x,1)", kCalcExpected, u")"},
        {"(1+2", kCalcExpected, u"Operator or \")\""},
        {"nosuch", kCalcUnknownName, u""},
        {"x+nosuch(1)", kCalcUnknownName, u""},
        {"Sqrt(-1)", kCalcCallError, u"Sqrt"},
        {"ArcSin(2)", kCalcCallError, u"ArcSin"},
        {"Cotan(0)", kCalcCallError, u"Cotan"},
        {"Sqr(1e200)", kCalcCallError, u"Sqr"},
        {"Round(1e300)", kCalcCallError, u"Round"},
        {"Trunc(-1e19)", kCalcCallError, u"Trunc"},
        {"Ceil(3e9)", kCalcCallError, u"Ceil"},
        {"Power(-8, 1/3)", kCalcCallError, u"Power"},
        {"Power(0, -1)", kCalcCallError, u"Power"},
        {"1e308*10", kCalcCallError, u"*"},
        {"1e308+1e308", kCalcCallError, u"+"},
        {"x*1e308*10", kCalcCallError, u"*"},
        {"x/1e-310", kCalcCallError, u"/"},
    };
    TestVariables variables;
    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.text);
        TExpressionParser parser;
        EXPECT_FALSE(Compile(parser, row.text, variables));
        EXPECT_EQ(parser.ErrorCode, row.code);
        EXPECT_EQ(parser.ErrorText, row.detail);
        // Commands emitted before the error must not stay behind, or a caller could run half an
        // expression.
        EXPECT_EQ(parser.Commands.Count(), 0);
    }
    EXPECT_EQ(CalcErrorText(kCalcDivisionByZero), u"Division by Zerro");
    EXPECT_EQ(CalcErrorText(kCalcUnknownName), u"Unknown Function or Variable");
}

TEST(CalcCompile, ErrorPositions) {
    TestVariables variables;
    TExpressionParser parser;
    EXPECT_FALSE(Compile(parser, "1 + Sqrt(-1)", variables));
    EXPECT_EQ(parser.TokenStart, 4) << "a failed fold points at the function";
    EXPECT_FALSE(Compile(parser, "1 + nosuch * 2", variables));
    EXPECT_EQ(parser.TokenStart, 4);
    // Positions count from 0 and the end is exclusive: nosuch fills 4 to 9, so TokenEnd is 10.
    EXPECT_EQ(parser.TokenEnd, 10);
}

TEST(CalcCompile, CompilesTheGivenRangeOnly) {
    TestVariables variables;
    TExpressionParser parser;
    parser.Text = TByteString("Sin(1+2)*5");
    // Offset 4 with length 3 selects "1+2". The rest of the text, including the closing bracket
    // right behind it, must not be looked at.
    ASSERT_TRUE(CompileExpression(parser, 4, 3, variables.Callback()));
    EXPECT_EQ(Listing(parser.Commands), "load 3");
    // A negative start counts as 0 but does not shorten the length: 8 characters from 0 are
    // "Sin(1+2)", hence the sine of 3.
    ASSERT_TRUE(CompileExpression(parser, -5, 8, variables.Callback()));
    EXPECT_EQ(Listing(parser.Commands), "load " + NumberText(std::sin(3.0)));
    // A negative length acts as an empty text.
    EXPECT_FALSE(CompileExpression(parser, 4, -1, variables.Callback()));
    EXPECT_EQ(parser.ErrorText, u"Expression");
}

TEST(CalcCompile, DeepNestingFailsCleanly) {
    TestVariables variables;
    TExpressionParser parser;
    EXPECT_TRUE(Compile(parser, std::string(100, '(') + "1" + std::string(100, ')'), variables));
    // The brackets are balanced, so only the depth can be refused. It has to end as an ordinary
    // error before the recursion uses up the call stack.
    EXPECT_FALSE(Compile(parser, std::string(100000, '(') + "1" + std::string(100000, ')'), variables));
    EXPECT_EQ(parser.ErrorCode, kCalcExpected);
    // Signs in front of an operand must not exhaust the call stack either.
    EXPECT_FALSE(Compile(parser, std::string(100000, '-') + "(" + std::string(100000, ')'), variables));
}

TEST(CalcCompile, RndIsNeverFolded) {
    TestVariables variables;
    TExpressionParser parser;
    // The result would be 1 for any draw, yet the call stays and so does mulc 0: folding starts
    // from constants, and Rnd is not one.
    ASSERT_TRUE(Compile(parser, "Rnd*0+1", variables));
    EXPECT_EQ(Listing(parser.Commands), "call Rnd; mulc 0; addc 1");
    ASSERT_TRUE(Compile(parser, "rnd", variables));
    EXPECT_EQ(Listing(parser.Commands), "call Rnd");
    double first = NAN, value = NAN;
    ASSERT_TRUE(Evaluate(parser.Commands, first));
    bool changed = false;
    // One draw may repeat the first, but 20 equal ones in a row would mean the value is fixed.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Evaluate(parser.Commands, value));
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 1);
        changed |= value != first;
    }
    EXPECT_TRUE(changed);
}

TEST(CalcCompile, CallbackComesBeforeTheRegistry) {
    TExpressionParser parser;
    parser.Text = TByteString("Pi*Width");
    // The callback gets the whole text and the range of the name in it. A null result hands the
    // name on to the registry.
    auto callback = [](const TByteString& text, int start, int length) -> TCalcFunc* {
        std::string_view name = text.View().substr(size_t(start), size_t(length));
        if (name == "Pi")
            return MakeNamedConstant(TByteString(name), 3);
        if (name == "Width")
            return MakeNamedConstant(TByteString(name), 2);
        return nullptr;
    };
    ASSERT_TRUE(CompileExpression(parser, 0, parser.Text.Length(), callback));
    // The callback's Pi of 3 hides the built-in one, and both constants fold: 3 * 2 = 6.
    EXPECT_EQ(Listing(parser.Commands), "load 6");
    // Cos is unknown to the callback and comes from the registry, giving 1 * 2.
    parser.Text = TByteString("Cos(0)*Width");
    ASSERT_TRUE(CompileExpression(parser, 0, parser.Text.Length(), callback));
    EXPECT_EQ(Listing(parser.Commands), "load 2");
}

TEST(CalcRun, OnAnEmptyStackLeavesOneValue) {
    TestVariables variables;
    variables["x"] = 3;
    TExpressionParser parser;
    ASSERT_TRUE(Compile(parser, "x*x+1", variables));
    TCalcStack stack;
    // A leftover Top with a Count of 0 is no value; the run must not push it down as an operand.
    // With x = 3 the result is 10.
    stack.Top = 99;
    ASSERT_TRUE(RunCalcProgram(parser.Commands, stack));
    EXPECT_EQ(stack.Count, 1);
    EXPECT_EQ(stack.Top, 10);

    ASSERT_TRUE(RunCalcProgram(parser.Commands, stack)) << "a non-empty stack is run on top of";
    EXPECT_EQ(stack.Count, 2);
    // Top holds the uppermost value by itself and Items those below it, so the first result has
    // moved to slot 0.
    EXPECT_EQ(stack.Items[0], 10);
    EXPECT_EQ(stack.Top, 10);

    // This list differs from one that was filled and then cleared, which HadCommands tells apart.
    // Running it succeeds and changes nothing.
    TCalcCmdList never;
    stack.Count = 0;
    stack.Top = 5;
    EXPECT_TRUE(RunCalcProgram(never, stack));
    EXPECT_EQ(stack.Top, 5) << "a list that never had commands leaves the stack alone";
}

TEST(CalcRun, ArithmeticFaultsFailTheRun) {
    struct Row {
        const char* text;
        double x, y;
    };
    // The operands are variables, so each text compiles and the fault appears only in the run.
    // Overflow, division by zero, 0/0 and arguments outside a function's domain all end in false.
    // Rows whose text has no y carry 0 there.
    const Row rows[] = {
        {"x/y", 1, 0},          {"x/y", 0, 0},         {"2/x", 0, 0},
        {"Sqrt(x)", -1, 0},     {"ArcSin(x)", 2, 0},   {"Round(x)", 1e300, 0},
        {"Ceil(x)", -3e9, 0},   {"x*y", 1e200, 1e200}, {"Power(x, y)", -2, 0.5},
        {"Power(x, y)", 0, -2}, {"Sqr(x)", 1e200, 0},
    };
    TestVariables variables;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text + (" x=" + NumberText(row.x)));
        variables["x"] = row.x;
        variables["y"] = row.y;
        TExpressionParser parser;
        ASSERT_TRUE(Compile(parser, row.text, variables));
        TCalcStack stack;
        EXPECT_FALSE(RunCalcProgram(parser.Commands, stack));
    }
}

TEST(CalcRun, IntegerPowersBySquaring) {
    struct Row {
        double x, y, expected;
    };
    // 2147483647 is the largest 32-bit integer; squaring gets there in about 31 rounds, where
    // plain multiplication would take two billion. The odd exponent must keep the sign of -1. With
    // 3e9 the exponent leaves that range, and the tiny result becomes 0 without failing.
    const Row rows[] = {
        {1, 2147483647, 1},    {-1, 2147483647, -1},
        {-1, -2147483647, -1}, {1.0000001, 2147483647, std::exp(2147483647 * std::log(1.0000001))},
        {0.5, 3e9, 0},         {4, 0.5, 2},
        {-3, 3, -27},          {10, -3, 0.001},
    };
    TestVariables variables;
    TExpressionParser parser;
    ASSERT_TRUE(Compile(parser, "Power(x, y)", variables));
    for (const Row& row : rows) {
        variables["x"] = row.x;
        variables["y"] = row.y;
        double value = NAN;
        ASSERT_TRUE(Evaluate(parser.Commands, value));
        // The relative part allows for rounding that builds up over the squarings; the small
        // absolute part covers the row that expects 0.
        EXPECT_NEAR(value, row.expected, std::fabs(row.expected) * 1e-5 + 1e-15) << row.x << "^" << row.y;
    }
}

// Different factors show which of two registrations of one name was called: 4 gives 8 here and 12
// with Thrice.
double Twice(double v) {
    return 2 * v;
}
double Thrice(double v) {
    return 3 * v;
}

TEST(CalcRegistry, LookupIgnoresCaseAndTheLatestNameWins) {
    TRef<TCalcFunc> sine(FindCalcFunction(u"sIN"));
    ASSERT_TRUE(sine);
    EXPECT_EQ(sine->Name().View(), "Sin");
    EXPECT_EQ(sine->Arity(), 1);
    EXPECT_TRUE(sine->Foldable());
    // The whole name has to match; starting like a known one is not enough.
    EXPECT_FALSE(TRef<TCalcFunc>(FindCalcFunction(u"Sinus")));

    // The last argument allows folding, so testtwice(4) becomes the number 8 at compile time. The
    // test does not take the entry out again, so its name must not clash with one that other tests
    // use.
    TCalcFunc::Register(New<TMathWrapper1>(TByteString("TestTwice"), Twice, true));
    TestVariables variables;
    TExpressionParser parser;
    ASSERT_TRUE(Compile(parser, "testtwice(4)", variables));
    EXPECT_EQ(Listing(parser.Commands), "load 8");
    // This differs from the first name only in case and therefore hides it. Being not foldable, it
    // stays a call and yields 3 * 4 when run.
    TCalcFunc::Register(New<TMathWrapper1>(TByteString("TESTTWICE"), Thrice, false));
    ASSERT_TRUE(Compile(parser, "TestTwice(4)", variables));
    EXPECT_EQ(Listing(parser.Commands), "load 4; call TESTTWICE");
    double value = NAN;
    ASSERT_TRUE(Evaluate(parser.Commands, value));
    EXPECT_EQ(value, 12);

    TCalcFunc::Register(New<TMathWrapper1>(TByteString(), Twice, true)); // released, not linked in
    // Offset 2 and length 5 pick "Hypot" out of the text. The argument behind it is not looked at,
    // so the arity is that of the function, 2.
    TRef<TCalcFunc> byRange(FindCalcFunctionRange(TByteString("1+Hypot(3)"), 2, 5));
    ASSERT_TRUE(byRange);
    EXPECT_EQ(byRange->Arity(), 2);
}

TEST(CalcCmdList, CommandsHoldTheirFunctions) {
    TestVariables variables;
    TTestVariable* x = variables.Variable("x");
    // Counts are compared with this start value, because the variable set may hold references of
    // its own.
    int32_t before = x->RefCount();
    TExpressionParser parser;
    ASSERT_TRUE(Compile(parser, "x*x+x", variables));
    // Each of the three call commands holds one reference to x.
    EXPECT_EQ(x->RefCount(), before + 3);
    EXPECT_FALSE(parser.Commands.Delete(-1));
    EXPECT_FALSE(parser.Commands.Delete(parser.Commands.Count()));
    // Deleting the first call drops its reference. What is left is no longer a runnable program,
    // as mul lacks an operand, so only its listing is checked.
    ASSERT_TRUE(parser.Commands.Delete(0));
    EXPECT_EQ(x->RefCount(), before + 2);
    EXPECT_EQ(Listing(parser.Commands), "call x; mul; call x; add");
    // Both x are resolved before the missing operand is noticed, so the failure has to give back
    // two references along with those of the previous program.
    EXPECT_FALSE(Compile(parser, "x*x+", variables));
    EXPECT_EQ(x->RefCount(), before) << "a failed compilation releases what it resolved";
    ASSERT_TRUE(Compile(parser, "x", variables));
    parser.Commands.Clear();
    EXPECT_EQ(x->RefCount(), before);
    // Clear empties the list but keeps the mark that it once held commands.
    EXPECT_TRUE(parser.Commands.HadCommands());
}

} // namespace
