// The expression compiler and runner over any text: a failed compilation leaves no program and
// names its error, and a program that runs to the end on an empty stack leaves one value. The
// same text compiled once with live variables and once with their values as named constants
// (so that everything folds at compile time) gives the same value, to rounding.
#include "CalcTestUtils.h"
#include "FuzzSupport.h"
#include "ShowUnits.h"
#include "zvCalcSplines.h"

#include <algorithm>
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

TCalcFunc* ConstantOf(const TByteString& text, int start, int length) {
    std::string_view name = text.View().substr(size_t(start), size_t(length));
    for (const auto& [known, value] : kValues)
        if (name == known)
            return MakeNamedConstant(TByteString(name), value);
    return nullptr;
}

// Calls whose folded value may differ from the run: Rnd, and the pre-linearised easing curve,
// whose pieces approximate the exact curve that a folded call solves.
bool FoldsDifferently(const TCalcCmdList& list) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TCalcCmd& command = list[i];
        if (command.Kind >= kCalcCall &&
            ((!command.Function->Foldable() && !dynamic_cast<TTestVariable*>(command.Function)) ||
             dynamic_cast<TQSplineGraph_opt*>(command.Function)))
            return true;
    }
    return false;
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

bool Close(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ShowUnits()});
    RegisterQSplineGraph(TByteString("QSplineGraph"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TByteString text(std::string_view(reinterpret_cast<const char*>(data), size));
    TExpressionParser live;
    live.Text = text;
    std::optional<double> value = Evaluate(live, Variables().Callback());
    TExpressionParser folded;
    folded.Text = text;
    std::optional<double> foldedValue = Evaluate(folded, ConstantOf);
    if (value && foldedValue && !FoldsDifferently(live.Commands))
        FuzzCheck(Close(*value, *foldedValue), "folding gives the value of the live program");
    return 0;
}
