// The calculator's value stack, its function objects and the process-wide function registry
// with the built-in mathematical functions.
//
// A function takes its arguments from the stack (the first argument deepest) and leaves one
// result in their place. Arithmetic faults surface as EMathError exceptions or as a non-finite
// top, which the runner turns into a failed run.
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

using TCalcFloatArray = std::vector<double>;

// With Count n >= 1 the values are Items[0 .. n-2] and then Top. Items only grows (8, then
// doubling), so a stack reused across runs stops allocating.
struct TCalcStack {
    TCalcFloatArray Items; // its size is the capacity
    int32_t Count = 0;
    double Top = 0;

    void Push(double value) {
        if (Count > 0) {
            if (size_t(Count) > Items.size())
                Grow();
            Items[size_t(Count - 1)] = Top;
        }
        ++Count;
        Top = value;
    }
    // Popping an empty stack returns the stale top and leaves the stack empty.
    double Pop() {
        double value = Top;
        if (Count > 0 && --Count > 0)
            Top = Items[size_t(Count - 1)];
        return value;
    }
    // (first, second): second is the old top, first the value below it, both narrowed to single
    // precision; a value beyond the single range raises EOverflow.
    std::pair<float, float> Pop2();

private:
    void Grow();
};

class TMathFunc;

class TCalcFunc : public TRefObject {
public:
    TCalcFunc(TByteString name, int32_t arity, bool foldable);

    const TByteString& Name() const { return FName; }
    int32_t Arity() const { return FArity; }
    // True when the result depends only on the arguments, so a call with constant arguments
    // may be evaluated at compile time.
    bool Foldable() const { return FFoldable; }

    virtual void Execute(TCalcStack& stack) = 0;
    // Called at compile time with some trailing arguments constant (on the scratch stack): true
    // when a cheaper function of smaller arity replaces this one; the replacement comes with
    // one reference for the caller.
    virtual bool Optimize(TCalcStack& scratch, TCalcFunc*& replacement);

    // Adds a function to the registry, which takes over the caller's reference. A function with
    // an empty name is not linked in (and released).
    static void Register(TMathFunc* function);

private:
    TByteString FName;
    int32_t FArity;
    bool FFoldable;
};

// A member of the registry.
class TMathFunc : public TCalcFunc {
public:
    using TCalcFunc::TCalcFunc;
    // The next member of the same registry bucket; written before the member is published.
    TMathFunc* Next = nullptr;
};

class TMathConst : public TMathFunc {
public:
    TMathConst(TByteString name, double value) : TMathFunc(std::move(name), 0, true), FValue(value) {}
    double Value() const { return FValue; }
    void Execute(TCalcStack& stack) override { stack.Push(FValue); }

private:
    double FValue;
};

// A live variable handed out by an identifier callback: never folded, so each run reads the
// value as it stands then.
class TParamGetter : public TCalcFunc {
public:
    explicit TParamGetter(TByteString name) : TCalcFunc(std::move(name), 0, false) {}
    virtual double GetValue() const = 0;
    virtual void SetValue(double value) = 0;
    void Execute(TCalcStack& stack) override { stack.Push(GetValue()); }
};

// A function over a plain callback taking sizeof...(A) arguments of type A.
template <class R, class... A> class TMathWrapper : public TMathFunc {
public:
    using TCallback = R (*)(A...);

    TMathWrapper(TByteString name, TCallback callback, bool foldable)
        : TMathFunc(std::move(name), int32_t(sizeof...(A)), foldable), FCallback(callback) {}

    void Execute(TCalcStack& stack) override {
        if constexpr (sizeof...(A) == 0) {
            stack.Push(double(FCallback()));
        } else {
            double args[sizeof...(A)];
            for (size_t i = sizeof...(A) - 1; i > 0; --i)
                args[i] = stack.Pop();
            args[0] = stack.Top;
            stack.Top = Invoke(args, std::index_sequence_for<A...>());
        }
    }

private:
    template <size_t... I> double Invoke(const double* args, std::index_sequence<I...>) const {
        return double(FCallback(A(args[I])...));
    }
    TCallback FCallback;
};

using TMathWrapper0 = TMathWrapper<double>;
using TMathWrapper1 = TMathWrapper<double, double>;
// The extended-precision wrappers carry doubles: the library functions agree with extended
// evaluation to double precision and are several times faster.
using TMathWrapper1Ext = TMathWrapper<double, double>;
using TMathWrapper2Ext = TMathWrapper<double, double, double>;
using TMathWrapper3 = TMathWrapper<double, double, double, double>;

// Power(a, b); with a constant exponent of 2 it is replaced by Sqr.
class TPowerOptFunc : public TMathFunc {
public:
    explicit TPowerOptFunc(TByteString name) : TMathFunc(std::move(name), 2, true) {}
    void Execute(TCalcStack& stack) override;
    bool Optimize(TCalcStack& scratch, TCalcFunc*& replacement) override;
};

// Registers the built-ins once; the first lookup or registration does it.
void RegisterCalcFunctions();
// The most recently registered function of that name, ignoring case, with one reference added
// for the caller; nullptr when none.
TCalcFunc* FindCalcFunction(std::u16string_view name);
TCalcFunc* FindCalcFunctionRange(const TByteString& text, int start, int count);
// A new named constant with one reference, not registered.
[[nodiscard]] TMathConst* MakeNamedConstant(TByteString name, double value);
void ClearCalcFunctions();

void InitCalcUtils();
void DoneCalcUtils();
