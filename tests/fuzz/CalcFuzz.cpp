// The expression compiler and runner over any text: a failed compilation leaves no program and
// names its error, and a program that runs to the end on an empty stack leaves one value.
#include "CalcTestUtils.h"
#include "FuzzSupport.h"
#include "ShowUnits.h"
#include "zvCalcSplines.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), ShowUnits()});
    RegisterQSplineGraph(TByteString("QSplineGraph"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TestVariables variables;
    variables["x"] = 0.5;
    variables["y"] = -3;
    variables["T"] = 0.25;
    variables["Pos.X"] = 1e6;

    TExpressionParser parser;
    parser.Text = TByteString(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!CompileExpression(parser, 0, parser.Text.Length(), variables.Callback())) {
        FuzzCheck(parser.Commands.Count() == 0, "a failed compilation leaves no commands");
        FuzzCheck(parser.ErrorCode != kCalcNoError && !CalcErrorText(parser.ErrorCode).empty(),
                  "a failed compilation names its error");
        return 0;
    }
    FuzzCheck(parser.ErrorCode == kCalcNoError, "a compiled expression has no error");
    TCalcStack stack;
    if (RunCalcProgram(parser.Commands, stack))
        FuzzCheck(stack.Count == 1, "a program leaves one value on an empty stack");
    return 0;
}
