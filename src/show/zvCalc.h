// The expression compiler and the runner of its postfix programs.
//
// CompileExpression turns a short arithmetic text into a command list once: names resolve at
// compile time (the caller's identifier callback first, then the function registry), constant
// sub-expressions and pure calls with constant arguments fold into one constant, and a constant
// next to a variable operand merges into one instruction. RunCalcProgram then runs the list on
// a value stack as often as needed without allocating.
#pragma once

#include "show/zvCalcUtils.h"

#include <cstdint>
#include <functional>
#include <string_view>

// Command kinds; a call of a function of arity n is kCalcCall + n.
enum : int32_t {
    kCalcLoad = 0,
    kCalcNeg = 1,
    kCalcAdd = 2,
    kCalcSub = 3,
    kCalcMul = 4,
    kCalcDiv = 5,
    kCalcAddC = 6,
    kCalcMulC = 7,
    kCalcCSub = 8,
    kCalcCDiv = 9,
    kCalcCall = 10,
};

// Error codes of a compilation.
enum : int32_t {
    kCalcNoError = 0,
    kCalcExpected = 1,
    kCalcInvalidNumber = 2,
    kCalcDivisionByZero = 3,
    kCalcUnknownName = 4,
    kCalcCallError = 5,
};

// The calculator's name of a command kind ("load", "neg", ..., "call").
std::string_view CalcCommandName(int32_t kind);
// The text of an error code ("No Error", "Expected", ...); empty for an unknown code.
std::u16string_view CalcErrorText(int32_t code);

// One instruction; a call owns one reference to its function.
struct TCalcCmd {
    int32_t Kind = kCalcLoad;
    TCalcFunc* Function = nullptr;
    double Value = 0; // the constant of load, addc, mulc, csub and cdiv
};

using TCalcCmdArray = std::vector<TCalcCmd>;

class TCalcCmdList {
public:
    TCalcCmdList() = default;
    TCalcCmdList(TCalcCmdList&& other) noexcept;
    TCalcCmdList& operator=(TCalcCmdList&& other) noexcept;
    ~TCalcCmdList() { Clear(); }

    // Releases the calls' functions and empties the list; the array is kept.
    void Clear();
    int32_t Count() const { return FCount; }
    bool HadCommands() const { return !FCommands.empty(); }
    const TCalcCmd& operator[](int32_t index) const { return FCommands[size_t(index)]; }

    int32_t Add(int32_t kind, double value = 0);
    // Takes over the caller's reference to function (which must not be nullptr).
    int32_t AddCall(TCalcFunc* function);
    // False for an index outside [0, Count()).
    bool Delete(int32_t index);

private:
    int32_t Append(const TCalcCmd& command);
    TCalcCmdArray FCommands; // its size is the capacity
    int32_t FCount = 0;
};

// Resolves an identifier text[start, start + length) to a function with one reference for the
// compiler, or nullptr when the name is unknown to the caller.
using TCalcIdentifierCallback = std::function<TCalcFunc*(const TByteString& text, int start, int length)>;

// Token kinds.
enum : int32_t {
    kCalcTokenEnd = -1,
    kCalcTokenOther = 0,
    kCalcTokenOperator = 1,
    kCalcTokenNumber = 2,
    kCalcTokenIdentifier = 3,
};

// The compiler's state. The caller sets Text; after a failure TokenStart and TokenEnd mark
// where it happened.
struct TExpressionParser {
    TCalcIdentifierCallback IdentifierCallback;
    int32_t TokenStart = 0;
    int32_t TokenEnd = 0;
    int32_t RangeEnd = 0;
    int32_t TokenKind = kCalcTokenEnd;
    TByteString Text;
    TCalcCmdList Commands;
    int32_t ErrorCode = kCalcNoError;
    WideString ErrorText;
};

// Compiles Text[start, start + count) into parser.Commands. On failure the error code and text
// are set, the command list is empty and the result is false.
bool CompileExpression(TExpressionParser& parser, int start, int count, TCalcIdentifierCallback callback);

// Performs one command. Always true: an arithmetic fault raises EMathError.
bool RunCalcCommand(TCalcStack& stack, const TCalcCmd& command);
// Runs the program on top of what the stack holds (an empty stack starts with top 0); false
// when a command fails. A program of a valid expression leaves one value on an empty stack.
bool RunCalcProgram(const TCalcCmdList& list, TCalcStack& stack);
