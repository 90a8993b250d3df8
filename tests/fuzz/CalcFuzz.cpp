// The expression compiler and runner over any text: a failed compilation leaves no program and
// names its error, and a program that runs to the end on an empty stack leaves one value. A sum
// of products compiled once with live variables and once with their values as named constants
// (so that everything folds at compile time) gives the same value, to rounding and the merged
// constants the compiler drops as neutral.
#include "show/ShowUnits.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/show/CalcTestUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The variables as named constants, or their magnitudes raised to at least one.
TCalcIdentifierCallback Constants(bool magnitudes) {
    return [magnitudes](const TByteString& text, int start, int length) -> TCalcFunc* {
        std::string_view name = text.View().substr(size_t(start), size_t(length));
        for (const auto& [known, value] : kValues)
            if (name == known)
                return MakeNamedConstant(TByteString(name), magnitudes ? std::max(std::fabs(value), 1.0) : value);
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

// The compiler drops a merged constant within this of its neutral value (x + 1e-9 is x), so the live
// program may differ from the folded value by that much per operator, times what multiplies it.
constexpr double kNeutralDrop = 1e-8;

bool IsIdentifierByte(char c, bool first) {
    const auto b = static_cast<unsigned char>(c);
    return std::isalpha(b) || c == '_' || (!first && (std::isdigit(b) || c == '.'));
}

// The length of the number at the start of text, scanned as the compiler scans it.
size_t NumberLength(std::string_view text) {
    auto digits = [&](size_t i) {
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        return i;
    };
    size_t i = digits(0);
    if (i < text.size() && text[i] == '.')
        i = digits(i + 1);
    if (i < text.size() && (text[i] | 0x20) == 'e') {
        size_t sign = i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') ? 2 : 1;
        i = digits(i + sign);
    }
    return i;
}

// Variables and Pi bound themselves; a function folded at compile time may have any sign.
bool IsBoundedName(std::string_view name) {
    for (const auto& [known, value] : kValues)
        if (name == known)
            return true;
    return name.size() == 2 && (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'i';
}

// The text with every number n read as max(|n|, 1/|n|), every "/" as "*" and every "-" as "+":
// each leaf is then at least one and at least its own magnitude or its reciprocal's, so the value
// bounds every partial result and every factor that multiplies a dropped constant. Nothing when the
// text names a function.
std::optional<std::string> LeafBoundText(std::string_view text) {
    std::string bound;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (IsIdentifierByte(c, true)) {
            size_t end = i + 1;
            while (end < text.size() && IsIdentifierByte(text[end], false))
                ++end;
            if (!IsBoundedName(text.substr(i, end - i)))
                return std::nullopt;
            bound.append(text.substr(i, end - i));
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            const size_t length = NumberLength(text.substr(i));
            const double n = std::fabs(std::strtod(std::string(text.substr(i, length)).c_str(), nullptr));
            char written[32];
            std::snprintf(written, sizeof written, "%.17g", n == 0 ? 1.0 : std::max(n, 1 / n));
            bound.append(written);
            i += length;
        } else {
            bound.push_back(c == '/' ? '*' : c == '-' ? '+' : c);
            ++i;
        }
    }
    return bound;
}

size_t Operators(std::string_view text) {
    return size_t(
        std::count_if(text.begin(), text.end(), [](char c) { return c == '+' || c == '-' || c == '*' || c == '/'; }));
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
    std::optional<std::string> boundText = LeafBoundText(text.View());
    if (!boundText)
        return 0;
    TExpressionParser bound;
    bound.Text = TByteString(*boundText);
    std::optional<double> largest = Evaluate(bound, Constants(true));
    if (largest)
        FuzzCheck(std::fabs(*value - *foldedValue) <= kNeutralDrop * double(Operators(text.View()) + 1) * *largest,
                  "folding gives the value of the live program");
    return 0;
}
