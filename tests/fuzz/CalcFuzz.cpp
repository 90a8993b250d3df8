// The expression compiler and runner over any text: a failed compilation leaves no program and
// names its error, and a program that runs to the end on an empty stack leaves one value. A sum
// of products compiled once with live variables and once with their values as named constants
// (so that everything folds at compile time) gives the same value, to rounding.
#include "show/ShowUnits.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/show/CalcTestUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

namespace {

const std::pair<const char*, double> kValues[] = {{"x", 0.5}, {"y", -3}, {"T", 0.25}, {"Pos.X", 1e6}};

TestVariables& Variables() {
    static TestVariables variables = [] {
        TestVariables made;
        for (const auto& [name, value] : kValues)
            made[name] = value;
        return made;
    }();
    return variables;
}

// The variables as named constants, or their magnitudes.
TCalcIdentifierCallback Constants(bool magnitudes) {
    return [magnitudes](const TByteString& text, int start, int length) -> TCalcFunc* {
        std::string_view name = text.View().substr(size_t(start), size_t(length));
        for (const auto& [known, value] : kValues)
            if (name == known)
                return MakeNamedConstant(TByteString(name), magnitudes ? std::fabs(value) : value);
        return nullptr;
    };
}

// Only additions, subtractions and products of constants and variables: there, the constants that
// the compiler merges around a variable change the rounding by at most a few units of the largest
// intermediate, which the magnitude text bounds.
bool IsSumOfProducts(const TCalcCmdList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TCalcCmd& command = list[i];
        if (command.Kind == kCalcDiv || command.Kind == kCalcCDiv)
            return false;
        if (command.Kind >= kCalcCall && !dynamic_cast<TTestVariable*>(command.Function) &&
            !dynamic_cast<TMathConst*>(command.Function))
            return false;
    }
    return true;
}

// The value of the text, or nothing when it does not compile or run.
std::optional<double> Evaluate(TExpressionParser& parser, const TCalcIdentifierCallback& callback) {
    if (!CompileExpression(parser, 0, parser.Text.Length(), callback)) {
        FuzzCheck(parser.Commands.Count() == 0, "a failed compilation leaves no commands");
        FuzzCheck(parser.ErrorCode != kCalcNoError && !CalcErrorText(parser.ErrorCode).empty(),
                  "a failed compilation names its error");
        return std::nullopt;
    }
    FuzzCheck(parser.ErrorCode == kCalcNoError, "a compiled expression has no error");
    TCalcStack stack;
    if (!RunCalcProgram(parser.Commands, stack))
        return std::nullopt;
    FuzzCheck(stack.Count == 1, "a program leaves one value on an empty stack");
    return stack.Top;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ShowUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TByteString text(std::string_view(reinterpret_cast<const char*>(data), size));
    TExpressionParser live;
    live.Text = text;
    std::optional<double> value = Evaluate(live, Variables().Callback());
    TExpressionParser folded;
    folded.Text = text;
    std::optional<double> foldedValue = Evaluate(folded, Constants(false));
    if (!value || !foldedValue || !IsSumOfProducts(live.Commands))
        return 0;
    // Every term and partial result is at most the value with each minus sign read as "+" and
    // each variable as its magnitude. The sign of a number's exponent stays: flipping it would
    // shrink a divisor's reciprocal bound (1e-9 read as 1e+9).
    std::string magnitudes(text.View());
    for (size_t i = 0; i < magnitudes.size(); ++i) {
        const bool exponentSign =
            i >= 2 && (magnitudes[i - 1] == 'e' || magnitudes[i - 1] == 'E') &&
            (std::isdigit(static_cast<unsigned char>(magnitudes[i - 2])) || magnitudes[i - 2] == '.');
        if (magnitudes[i] == '-' && !exponentSign)
            magnitudes[i] = '+';
    }
    TExpressionParser bound;
    bound.Text = TByteString(magnitudes);
    std::optional<double> largest = Evaluate(bound, Constants(true));
    if (largest)
        FuzzCheck(std::fabs(*value - *foldedValue) <= 1e-9 * std::max(1.0, *largest),
                  "folding gives the value of the live program");
    return 0;
}
