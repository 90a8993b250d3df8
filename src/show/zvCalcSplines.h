// The easing curve of expressions: "QSplineGraph"(x, x1, y1, x2, y2) is y at x of the cubic
// Bezier from (0, 0) to (1, 1) with the inner control points (x1, y1) and (x2, y2). When the
// four control values are constant the compiler replaces the call by a pre-linearised
// single-argument function.
#pragma once

#include "show/CurveLinearInterpolation.h"
#include "show/zvCalcUtils.h"

// The general form: each call solves its own curve, so concurrent programs share nothing.
class TQSplineGraph : public TMathFunc {
public:
    explicit TQSplineGraph(TByteString name) : TMathFunc(std::move(name), 5, true) {}
    void Execute(TCalcStack& stack) override;
    bool Optimize(TCalcStack& scratch, TCalcFunc*& replacement) override;
};

// The curve with its pieces built, named "QSplineGraph-opt(x1:y1;x2:y2)"; never registered.
class TQSplineGraph_opt : public TCalcFunc {
public:
    explicit TQSplineGraph_opt(TRef<TCubicBezier> curve);
    void Dispose() override;
    void Execute(TCalcStack& stack) override { stack.Top = FCurve->ValueAt(stack.Top); }
    TCubicBezier* Curve() const { return FCurve.get(); }

private:
    TRef<TCubicBezier> FCurve;
};

void RegisterQSplineGraph(TByteString name);
