// Live variables for expressions under test, and the program listing used to compare
// compiled code.
#pragma once

#include "show/zvCalc.h"

#include <charconv>
#include <map>
#include <string>

// A variable of arity 0 whose value is read from a double at each run.
class TTestVariable : public TCalcFunc {
public:
    TTestVariable(std::string_view name, const double* value) : TCalcFunc(TByteString(name), 0, false), FValue(value) {}
    void Execute(TCalcStack& stack) override { stack.Push(*FValue); }

private:
    const double* FValue;
};

// Named doubles that expressions can read; the callback hands out one variable per name.
class TestVariables {
public:
    TestVariables() {
        for (const char* name : {"x", "y", "T", "Pos.X"})
            FVariables.emplace(name, TRef<TTestVariable>(New<TTestVariable>(name, &FValues[name])));
    }

    double& operator[](const std::string& name) { return FValues.at(name); }
    TTestVariable* Variable(const std::string& name) { return FVariables.at(name).get(); }

    TCalcIdentifierCallback Callback() {
        return [this](const TByteString& text, int start, int length) -> TCalcFunc* {
            auto found = FVariables.find(std::string(text.View().substr(size_t(start), size_t(length))));
            if (found == FVariables.end())
                return nullptr;
            found->second->AddRef();
            return found->second.get();
        };
    }

private:
    std::map<std::string, double> FValues{{"x", 0}, {"y", 0}, {"T", 0}, {"Pos.X", 0}};
    std::map<std::string, TRef<TTestVariable>> FVariables;
};

inline std::string NumberText(double value) {
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The program as "call x; mulc 6": command names, constants and the names of called functions.
inline std::string Listing(const TCalcCmdList& list) {
    std::string text;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TCalcCmd& command = list[i];
        if (i > 0)
            text += "; ";
        text += CalcCommandName(command.Kind);
        if (command.Kind >= kCalcCall)
            text += " " + std::string(command.Function->Name().View());
        else if (command.Kind == kCalcLoad || command.Kind >= kCalcAddC)
            text += " " + NumberText(command.Value);
    }
    return text;
}

// Compiles text with the variables' callback; the parser keeps the program or the error.
inline bool Compile(TExpressionParser& parser, std::string_view text, TestVariables& variables) {
    parser.Text = TByteString(text);
    return CompileExpression(parser, 0, parser.Text.Length(), variables.Callback());
}

// Runs the program on an empty stack: true with the single result in value.
inline bool Evaluate(const TCalcCmdList& program, double& value) {
    TCalcStack stack;
    if (!RunCalcProgram(program, stack) || stack.Count != 1)
        return false;
    value = stack.Top;
    return true;
}
