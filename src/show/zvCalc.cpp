/*
 * Compiles an arithmetic expression into a postfix command list and runs that list on a value
 * stack. The compiler reads tokens through the parser object, which also holds the error state and
 * the finished commands, and it folds constants while it emits, so the list is already reduced
 * when parsing ends. A failed compile leaves the list empty. CompileExpression has to succeed
 * before RunCalcProgram has something to run, and the result is then in the stack's Top.
 */
#include "show/zvCalc.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Indexed by command kind, so the order has to follow the numbering of the kinds below kCalcCall.
constexpr std::string_view kCommandNames[] = {"load", "neg",  "add",  "sub",  "mul",
                                              "div",  "addc", "mulc", "csub", "cdiv"};
// Indexed by error code, from kCalcNoError up to kCalcCallError.
constexpr std::u16string_view kErrorTexts[] = {
    u"No Error",           u"Expected", u"Invalid Number Format", u"Division by Zerro", u"Unknown Function or Variable",
    u"Function Call Error"};

// Deeper nesting of parentheses and call arguments fails instead of exhausting the stack.
constexpr int kMaxNesting = 256;
// Merged constants this close to the neutral value are dropped.
constexpr double kNeutralEpsilon = 1e-8;

// The number of values a command takes from the stack.
int32_t OperandCount(const TCalcCmd& command) {
    switch (command.Kind) {
    case kCalcLoad:
        return 0;
    case kCalcAdd:
    case kCalcSub:
    case kCalcMul:
    case kCalcDiv:
        return 2;
    default:
        // A call's kind is kCalcCall plus its arity, so the difference is the operand count. The
        // remaining kinds, such as neg and addc, work on the top value alone.
        return command.Kind >= kCalcCall ? command.Kind - kCalcCall : 1;
    }
}

bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

bool IsIdentStart(uint8_t b) {
    // Setting bit 0x20 folds capitals onto small letters. The underscore is compared unfolded,
    // since the bit would change it.
    uint8_t lower = b | 0x20;
    return (lower >= 'a' && lower <= 'z') || b == '_';
}

bool IsIdentPart(uint8_t b) {
    // A dot belongs to the name, so a.b is one identifier and not two.
    return IsIdentStart(b) || IsDigit(b) || b == '.';
}

bool IsOperatorByte(uint8_t b) {
    return std::string_view("()*+,-/").find(char(b)) != std::string_view::npos;
}

double Apply(char op, double l, double r) {
    switch (op) {
    case '+':
        return l + r;
    case '-':
        return l - r;
    case '*':
        return l * r;
    default:
        // No zero test here: Binary turns away a constant zero divisor before it calls this.
        return l / r;
    }
}

int32_t KindOf(char op) {
    switch (op) {
    case '+':
        return kCalcAdd;
    case '-':
        return kCalcSub;
    case '*':
        return kCalcMul;
    default:
        return kCalcDiv;
    }
}

// Recursive descent over the parser's range; every step returns false once an error is set.
class TCompiler {
public:
    explicit TCompiler(TExpressionParser& parser) : P(parser), Cmds(parser.Commands) {}

    bool Run() {
        // The first Next loads the token that the grammar steps expect to find ready. A token left
        // over at the end is an error, as in "2 3".
        if (!Next() || !Expression())
            return false;
        return P.TokenKind == kCalcTokenEnd || Fail(kCalcExpected, u"Operator");
    }

private:
    TExpressionParser& P;
    TCalcCmdList& Cmds;
    int FDepth = 0;

    bool Fail(int32_t code, std::u16string_view detail = {}) {
        // The first error wins, so callers that fail in turn while unwinding can't overwrite the
        // cause. The result is false in either case, which lets a caller return it directly.
        if (P.ErrorCode == kCalcNoError) {
            P.ErrorCode = code;
            P.ErrorText = WideString(detail);
        }
        return false;
    }

    bool FoldFailed(char op) {
        char16_t text[] = {char16_t(op), 0};
        return Fail(kCalcCallError, text);
    }

    uint8_t Byte(int i) const { return P.Text.ByteAt(i); }
    bool IsOperator(char c) const { return P.TokenKind == kCalcTokenOperator && Byte(P.TokenStart) == uint8_t(c); }
    char OperatorByte() const { return char(Byte(P.TokenStart)); }
    int Last() const { return Cmds.Count() - 1; }

    bool Next() {
        if (P.ErrorCode != kCalcNoError)
            return false;
        // Scanning goes on from the end of the previous token, which CompileExpression sets to the
        // start of the range. Bytes up to and including the space are skipped.
        int pos = P.TokenEnd;
        while (pos < P.RangeEnd && Byte(pos) < 0x21)
            ++pos;
        P.TokenStart = pos;
        P.TokenEnd = pos;
        // The end is an empty token, and asking again yields it again.
        if (pos >= P.RangeEnd) {
            P.TokenKind = kCalcTokenEnd;
            return true;
        }
        uint8_t b = Byte(pos);
        if (IsDigit(b))
            return ScanNumber();
        if (IsIdentStart(b)) {
            P.TokenKind = kCalcTokenIdentifier;
            do
                ++P.TokenEnd;
            while (P.TokenEnd < P.RangeEnd && IsIdentPart(Byte(P.TokenEnd)));
            return true;
        }
        // An unknown byte becomes a token of its own and is refused by the grammar, not here.
        P.TokenKind = IsOperatorByte(b) ? kCalcTokenOperator : kCalcTokenOther;
        P.TokenEnd = pos + 1;
        return true;
    }

    void SkipDigits(int& i) const {
        while (i < P.RangeEnd && IsDigit(Byte(i)))
            ++i;
    }

    bool ScanNumber() {
        P.TokenKind = kCalcTokenNumber;
        int i = P.TokenStart;
        SkipDigits(i);
        // Digits after the point are optional, so "12." passes. A number can't begin with the
        // point, because Next comes here only on a digit.
        if (i < P.RangeEnd && Byte(i) == '.')
            SkipDigits(++i);
        if (i < P.RangeEnd && (Byte(i) | 0x20) == 'e') {
            ++i;
            if (i < P.RangeEnd && (Byte(i) == '+' || Byte(i) == '-'))
                ++i;
            // An exponent needs at least one digit: "1e" and "1e+" fail, with the token ending
            // after what was read.
            if (i >= P.RangeEnd || !IsDigit(Byte(i))) {
                P.TokenEnd = i;
                return Fail(kCalcInvalidNumber);
            }
            SkipDigits(i);
        }
        P.TokenEnd = i;
        return true;
    }

    bool Expression() {
        // The outermost expression takes the first level, so 255 levels of parentheses or
        // arguments fit inside it.
        if (FDepth >= kMaxNesting)
            return Fail(kCalcExpected, u"Expression");
        ++FDepth;
        bool ok = Sum();
        --FDepth;
        return ok;
    }

    bool Sum() { return Chain(&TCompiler::Term, '+', '-'); }
    bool Term() { return Chain(&TCompiler::Factor, '*', '/'); }

    // operand, then any number of (op1 or op2, operand), each applied as soon as it is complete.
    bool Chain(bool (TCompiler::*operand)(), char op1, char op2) {
        if (!(this->*operand)())
            return false;
        // Looping instead of recursing makes the operators group to the left: "8-3-2" folds to 5
        // and then to 3.
        while (IsOperator(op1) || IsOperator(op2)) {
            char op = OperatorByte();
            if (!Next() || !(this->*operand)() || !Binary(op))
                return false;
        }
        return true;
    }

    bool Factor() {
        bool negate = false;
        // Signs are taken in a loop, so a long run of them costs no stack, and an even number of
        // minus signs cancels out.
        while (IsOperator('+') || IsOperator('-')) {
            negate ^= IsOperator('-');
            if (!Next())
                return false;
        }
        if (IsOperator('(')) {
            if (!Next() || !Expression())
                return false;
            if (!IsOperator(')'))
                return Fail(kCalcExpected, u"Operator or \")\"");
            if (!Next())
                return false;
        } else if (!Primary()) {
            return false;
        }
        // Negation has to wait until the operand's commands are in the list, because the list is
        // postfix.
        if (negate)
            Negate();
        return true;
    }

    bool Primary() {
        if (P.TokenKind == kCalcTokenNumber) {
            double value =
                P.Text.ToFloatDef(P.TokenStart, P.TokenEnd - P.TokenStart, std::numeric_limits<double>::quiet_NaN());
            // Catches both the NaN that stands for a failed conversion and a number too large for
            // a double.
            if (!std::isfinite(value))
                return Fail(kCalcInvalidNumber);
            Cmds.Add(kCalcLoad, value);
            return Next();
        }
        if (P.TokenKind == kCalcTokenIdentifier)
            return Call();
        return Fail(kCalcExpected, u"Expression");
    }

    bool Call() {
        // Kept aside because Next overwrites the token fields, while EmitCall may still need the
        // name for an error.
        int identStart = P.TokenStart;
        int identLength = P.TokenEnd - P.TokenStart;
        TRef<TCalcFunc> function;
        // The callback is asked first, so its names hide the built-in functions of the same name.
        if (P.IdentifierCallback)
            function.Reset(P.IdentifierCallback(P.Text, identStart, identLength));
        if (!function)
            function.Reset(FindCalcFunctionRange(P.Text, identStart, identLength));
        if (!function)
            return Fail(kCalcUnknownName);
        if (!Next())
            return false;
        int32_t arity = function->Arity();
        // A function without arguments is written as a bare name, like a variable. Parentheses
        // after it would be left over and end in an error.
        if (arity == 0)
            return EmitCall(std::move(function), identStart, identLength);
        if (!IsOperator('('))
            return Fail(kCalcExpected, u"(");
        for (int32_t i = 0; i < arity; ++i) {
            if (i > 0 && !IsOperator(','))
                return Fail(kCalcExpected, u",");
            // This Next steps over the opening parenthesis on the first turn and over the comma on
            // later ones.
            if (!Next() || !Expression())
                return false;
        }
        if (!IsOperator(')'))
            return Fail(kCalcExpected, u")");
        return EmitCall(std::move(function), identStart, identLength) && Next();
    }

    void RemoveLast(int n) {
        for (int i = 0; i < n; ++i)
            Cmds.Delete(Last());
    }

    // Counts the constant arguments at the end of a call. An argument whose last command is a load
    // consists of that load alone, so loads and arguments match one to one. The limit keeps out
    // constants of the surrounding expression: in "1+f(2)" the 1 stays untouched.
    int TrailingLoads(int32_t limit) const {
        int k = 0;
        while (k < limit && k <= Last() && Cmds[Last() - k].Kind == kCalcLoad)
            ++k;
        return k;
    }

    // Folds a call whose arguments are all constant, or lets the function replace itself when
    // some trailing ones are.
    bool EmitCall(TRef<TCalcFunc> function, int identStart, int identLength) {
        int32_t arity = function->Arity();
        int k = function->Foldable() ? TrailingLoads(arity) : 0;
        if (function->Foldable() && (k == arity || k > 0)) {
            TCalcStack scratch;
            // Pushed in list order, so the last argument ends up on top, just as it would at run
            // time.
            for (int i = Cmds.Count() - k; i < Cmds.Count(); ++i)
                scratch.Push(Cmds[i].Value);
            try {
                if (k == arity) {
                    function->Execute(scratch);
                    if (!std::isfinite(scratch.Top))
                        return CallFailed(identStart, identLength);
                    RemoveLast(arity);
                    Cmds.Add(kCalcLoad, scratch.Top);
                    return true;
                }
                TCalcFunc* replacement = nullptr;
                // The replacement takes fewer arguments, and the loads it no longer needs are
                // dropped. With f(x, 2) and a replacement of arity 1, the 2 goes and x stays as
                // the argument. It may drop only loads counted in k, or it would delete commands
                // of a variable argument.
                if (function->Optimize(scratch, replacement)) {
                    TRef<TCalcFunc> held(replacement);
                    int removed = arity - held->Arity();
                    ZV_ASSERT(removed > 0 && removed <= k);
                    RemoveLast(removed);
                    Cmds.AddCall(held.Detach());
                    return true;
                }
            } catch (const EMathError&) {
                return CallFailed(identStart, identLength);
            }
        }
        // The list takes over the reference and frees it in Delete or Clear.
        Cmds.AddCall(function.Detach());
        return true;
    }

    bool CallFailed(int identStart, int identLength) {
        // Moves the error position back to the function's name, since the parser has already read
        // past it.
        P.TokenStart = identStart;
        return Fail(kCalcCallError, P.Text.ToWide(identStart, identLength));
    }

    // Finds where the operand that ends at the given command begins. Going backwards, need holds
    // the values still to be produced: each command supplies one and asks for its own operands.
    // For a, b, c, add with end 3 it runs 2, 1, 0 and stops at b, index 1.
    int OperandStart(int end) const {
        int need = 1;
        for (int i = end; i >= 0; --i) {
            need += OperandCount(Cmds[i]) - 1;
            if (need == 0)
                return i;
        }
        return 0;
    }

    void Negate() {
        if (Cmds[Last()].Kind == kCalcLoad) {
            double value = Cmds[Last()].Value;
            Cmds.Delete(Last());
            Cmds.Add(kCalcLoad, -value);
        } else {
            Cmds.Add(kCalcNeg);
        }
    }

    bool Binary(char op) {
        int last = Last();
        int rightStart = OperandStart(last);
        bool rightConst = Cmds[last].Kind == kCalcLoad;
        // The command just before the right operand is the last one of the left operand. If it is
        // a load, it is the whole left operand.
        bool leftConst = rightStart > 0 && Cmds[rightStart - 1].Kind == kCalcLoad;
        double r = Cmds[last].Value;
        // Only a constant divisor can be refused here; a variable one that turns out zero is
        // caught by the finite check in Perform.
        if (op == '/' && rightConst && (r == 0 || std::isnan(r)))
            return Fail(kCalcDivisionByZero);
        if (rightConst && leftConst) {
            double value = Apply(op, Cmds[last - 1].Value, r);
            RemoveLast(2);
            if (!std::isfinite(value))
                return FoldFailed(op);
            Cmds.Add(kCalcLoad, value);
            return true;
        }
        if (rightConst) {
            Cmds.Delete(last);
            // Subtraction becomes adding -r and division multiplying by 1 / r, so "x-3" gives addc
            // -3 and "x/4" gives mulc 0.25. If 1 / r overflows for a tiny r, MulConstant reports
            // it.
            switch (op) {
            case '+':
                return AddConstant(r, op);
            case '-':
                return AddConstant(-r, op);
            case '*':
                return MulConstant(r, op);
            default:
                return MulConstant(1 / r, op);
            }
        }
        if (leftConst) {
            double l = Cmds[rightStart - 1].Value;
            // Taking out the left load moves the right operand down and leaves it at the end,
            // where the constant can be applied to it. Order still matters for "3-x" and "6/x",
            // hence csub and cdiv.
            Cmds.Delete(rightStart - 1);
            switch (op) {
            case '+':
                return AddConstant(l, op);
            case '-':
                Cmds.Add(kCalcCSub, l);
                return true;
            case '*':
                return MulConstant(l, op);
            default:
                Cmds.Add(kCalcCDiv, l);
                return true;
            }
        }
        Cmds.Add(KindOf(op));
        return true;
    }

    // Appends x + v (or x - v after a negation) to the variable operand v at the end.
    bool AddConstant(double x, char op) {
        int32_t kind = kCalcAddC;
        // A copy, because Delete blanks the slot before the value is used.
        TCalcCmd last = Cmds[Last()];
        if (last.Kind == kCalcNeg) {
            Cmds.Delete(Last());
            kind = kCalcCSub;
        } else if (last.Kind == kCalcAddC || last.Kind == kCalcCSub) {
            Cmds.Delete(Last());
            // Works for both kinds: v + a + x is v + (a + x), and a - v + x is (a + x) - v. So
            // "5-x+2" becomes csub 7.
            x += last.Value;
            kind = last.Kind;
        }
        if (!std::isfinite(x))
            return FoldFailed(op);
        if (std::fabs(x) < kNeutralEpsilon) {
            // Zero minus v is still a negation, so "5-x-5" ends as neg, while "x+3-3" leaves just
            // x.
            if (kind == kCalcCSub)
                Cmds.Add(kCalcNeg);
            return true;
        }
        Cmds.Add(kind, x);
        return true;
    }

    // Appends x * v (or x / v after a cdiv) to the variable operand v at the end.
    bool MulConstant(double x, char op) {
        int32_t kind = kCalcMulC;
        TCalcCmd last = Cmds[Last()];
        if (last.Kind == kCalcNeg) {
            Cmds.Delete(Last());
            x = -x;
        } else if (last.Kind == kCalcMulC || last.Kind == kCalcCDiv) {
            Cmds.Delete(Last());
            // Works for both kinds: v * a * x is v * (a * x), and a / v * x is (a * x) / v. So
            // "6/x*2" becomes cdiv 12.
            x *= last.Value;
            kind = last.Kind;
        }
        if (!std::isfinite(x))
            return FoldFailed(op);
        // Only a multiplication has a neutral 1; cdiv 1 is a reciprocal and must stay.
        if (kind == kCalcMulC && std::fabs(x - 1) < kNeutralEpsilon)
            return true;
        if (kind == kCalcMulC && std::fabs(x + 1) < kNeutralEpsilon)
            Cmds.Add(kCalcNeg);
        else
            Cmds.Add(kind, x);
        return true;
    }
};

} // namespace

std::string_view CalcCommandName(int32_t kind) {
    // Call kinds carry the arity, so one name covers the whole range from kCalcCall up.
    if (kind >= kCalcCall)
        return "call";
    return kind >= 0 ? kCommandNames[kind] : std::string_view();
}

std::u16string_view CalcErrorText(int32_t code) {
    return code >= 0 && code <= kCalcCallError ? kErrorTexts[code] : std::u16string_view();
}

TCalcCmdList::TCalcCmdList(TCalcCmdList&& other) noexcept
    : FCommands(std::move(other.FCommands)), FCount(std::exchange(other.FCount, 0)) {}

TCalcCmdList& TCalcCmdList::operator=(TCalcCmdList&& other) noexcept {
    if (this != &other) {
        // The functions held so far must be freed before their commands are overwritten. The
        // source count is then zeroed, so each function keeps a single owner.
        Clear();
        FCommands = std::move(other.FCommands);
        FCount = std::exchange(other.FCount, 0);
    }
    return *this;
}

void TCalcCmdList::Clear() {
    for (int32_t i = 0; i < FCount; ++i) {
        TCalcCmd& command = FCommands[size_t(i)];
        // The slot is blanked before the function is freed, so it never holds a dead pointer. The
        // vector keeps its size for the next compile.
        TCalcFunc* function = std::exchange(command.Function, nullptr);
        command = TCalcCmd();
        Free(function);
    }
    FCount = 0;
}

int32_t TCalcCmdList::Append(const TCalcCmd& command) {
    // The vector's size is the capacity, 16 and then doubled, while FCount tells how many slots
    // are in use. The command passed in must not be an element of this list, as growing may move
    // the elements.
    if (size_t(FCount) == FCommands.size())
        FCommands.resize(FCommands.empty() ? 16 : FCommands.size() * 2);
    FCommands[size_t(FCount)] = command;
    return FCount++;
}

int32_t TCalcCmdList::Add(int32_t kind, double value) {
    return Append({kind, nullptr, value});
}

int32_t TCalcCmdList::AddCall(TCalcFunc* function) {
    ZV_ASSERT(function != nullptr);
    return Append({kCalcCall + function->Arity(), function, 0});
}

bool TCalcCmdList::Delete(int32_t index) {
    if (index < 0 || index >= FCount)
        return false;
    TCalcFunc* function = FCommands[size_t(index)].Function;
    // Later commands move down by one, so indexes above the deleted one change. The freed last
    // slot is blanked, or its function would be held twice.
    std::move(FCommands.begin() + index + 1, FCommands.begin() + FCount, FCommands.begin() + index);
    FCommands[size_t(--FCount)] = TCalcCmd();
    Free(function);
    return true;
}

bool CompileExpression(TExpressionParser& parser, int start, int count, TCalcIdentifierCallback callback) {
    parser.Commands.Clear();
    parser.IdentifierCallback = std::move(callback);
    int length = parser.Text.Length();
    start = start < 1 ? 0 : std::min(start, length);
    // The sum is taken in 64 bits so that a huge count can't overflow. A negative count gives an
    // empty range, which fails with "Expression" expected.
    int64_t end = std::min<int64_t>(length, int64_t(start) + count);
    parser.RangeEnd = int32_t(std::max<int64_t>(end, start));
    parser.TokenStart = start;
    parser.TokenEnd = start;
    parser.TokenKind = kCalcTokenEnd;
    parser.ErrorCode = kCalcNoError;
    parser.ErrorText.clear();
    bool ok = false;
    try {
        ok = TCompiler(parser).Run();
    } catch (...) {
        // An exception from the callback or a function must not leave half a program behind.
        parser.Commands.Clear();
        throw;
    }
    if (!ok)
        parser.Commands.Clear();
    return ok;
}

namespace {

[[noreturn]] void RaiseFault(double value) {
    // A divisor of zero at run time ends here too: 1 / 0 is infinite and raises the overflow, 0 /
    // 0 is NaN and raises the invalid operation.
    if (std::isnan(value))
        throw EInvalidOp("Invalid floating point operation");
    throw EOverflow("Floating point overflow");
}

inline void Perform(TCalcStack& stack, const TCalcCmd& command) {
    switch (command.Kind) {
    case kCalcLoad:
        stack.Push(command.Value);
        break;
    case kCalcNeg:
        stack.Top = -stack.Top;
        break;
    case kCalcAdd: {
        // The right operand comes off first and leaves the left one in Top. The same holds for the
        // other binary commands, and it matters for sub and div.
        double b = stack.Pop();
        stack.Top += b;
        break;
    }
    case kCalcSub: {
        double b = stack.Pop();
        stack.Top -= b;
        break;
    }
    case kCalcMul: {
        double b = stack.Pop();
        stack.Top *= b;
        break;
    }
    case kCalcDiv: {
        double b = stack.Pop();
        stack.Top /= b;
        break;
    }
    case kCalcAddC:
        stack.Top += command.Value;
        break;
    case kCalcMulC:
        stack.Top *= command.Value;
        break;
    case kCalcCSub:
        stack.Top = command.Value - stack.Top;
        break;
    case kCalcCDiv:
        stack.Top = command.Value / stack.Top;
        break;
    default:
        ZV_ASSERT(command.Kind > kCalcCall - 1 && command.Function != nullptr);
        command.Function->Execute(stack);
    }
    // Floating-point faults do not trap: a non-finite result is the fault.
    if (!std::isfinite(stack.Top)) [[unlikely]]
        RaiseFault(stack.Top);
}

} // namespace

// Lets a math exception through to the caller, unlike RunCalcProgram, which turns it into false.
bool RunCalcCommand(TCalcStack& stack, const TCalcCmd& command) {
    Perform(stack, command);
    return true;
}

bool RunCalcProgram(const TCalcCmdList& list, TCalcStack& stack) {
    if (!list.HadCommands())
        return true;
    // An impossible count is treated as an empty stack. One more than Items is allowed because the
    // top value is held apart in Top.
    if (stack.Count < 0 || size_t(stack.Count) > stack.Items.size() + 1)
        stack.Count = 0;
    if (stack.Count == 0)
        stack.Top = 0;
    try {
        for (int32_t i = 0; i < list.Count(); ++i)
            Perform(stack, list[i]);
    } catch (const EMathError&) {
        // The stack is not rewound, so after false it holds whatever the commands up to the fault
        // left there.
        return false;
    }
    return true;
}
