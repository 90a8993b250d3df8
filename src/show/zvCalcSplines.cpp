#include "show/zvCalcSplines.h"

namespace {

// A squared distance: deviations up to 0.001.
constexpr double kTolerance = 1e-6;

// The curve from (0, 0) to (1, 1) whose inner control points are the four values on top of
// the stack (x1, y1, x2, y2, x2 and y2 on top).
TRef<TCubicBezier> PopCurve(TCalcStack& stack) {
    auto [x2, y2] = stack.Pop2();
    auto [x1, y1] = stack.Pop2();
    return MakeRef<TCubicBezier>(TFloatPoint{0, 0}, TFloatPoint{x1, y1}, TFloatPoint{x2, y2}, TFloatPoint{1, 1});
}

TByteString OptName(const TCubicBezier& curve) {
    WideString name = u"QSplineGraph-opt(" + FloatToStr(5, curve.P1.X) + u":" + FloatToStr(5, curve.P1.Y) + u";" +
                      FloatToStr(5, curve.P2.X) + u":" + FloatToStr(5, curve.P2.Y) + u")";
    return WideToByteString(name);
}

} // namespace

void TQSplineGraph::Execute(TCalcStack& stack) {
    TRef<TCubicBezier> curve = PopCurve(stack);
    stack.Top = curve->SolveAt(stack.Top, 0, 1, kTolerance);
}

bool TQSplineGraph::Optimize(TCalcStack& scratch, TCalcFunc*& replacement) {
    if (scratch.Count < 4)
        return false;
    TRef<TCubicBezier> curve = PopCurve(scratch);
    curve->Build(0, 1, kTolerance);
    replacement = New<TQSplineGraph_opt>(std::move(curve));
    return true;
}

TQSplineGraph_opt::TQSplineGraph_opt(TRef<TCubicBezier> curve)
    : TCalcFunc(OptName(*curve), 1, true), FCurve(std::move(curve)) {}

void TQSplineGraph_opt::Dispose() {
    FCurve.Reset();
    TCalcFunc::Dispose();
}

void RegisterQSplineGraph(TByteString name) {
    TCalcFunc::Register(New<TQSplineGraph>(std::move(name)));
}
