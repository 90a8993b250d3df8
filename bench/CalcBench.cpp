// A typical property-modifier formula, compiled once and evaluated 10 million times, against the
// same formula written as a C++ lambda in the same run (its easing term read from the same
// linear pieces). The "ratio" counter is the calculator's time divided by the lambda's.
#include "base/zpUnits.h"
#include "bench/BenchRatio.h"
#include "show/ShowUnits.h"
#include "show/zvCalc.h"
#include "show/zvCalcSplines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>

namespace {

constexpr int kEvaluations = 10'000'000;
constexpr std::string_view kFormula = "Sin(T*Pi/2)*value + 0.5*QSplineGraph(T, 0.25, 0.1, 0.25, 1)";

// A live variable read at each run.
class TBenchVariable : public TCalcFunc {
public:
    TBenchVariable(std::string_view name, const double* value)
        : TCalcFunc(TByteString(name), 0, false), FValue(value) {}
    void Execute(TCalcStack& stack) override { stack.Push(*FValue); }

private:
    const double* FValue;
};

// The group time advances a little per frame and wraps, as during playback.
double FrameTime(int i) {
    return (i % 2000) / 2000.0;
}

void ModifierFormula(benchmark::State& state) {
    double t = 0;
    double value = 0.75;
    TExpressionParser parser;
    parser.Text = TByteString(kFormula);
    auto callback = [&](const TByteString& text, int start, int length) -> TCalcFunc* {
        std::string_view name = text.View().substr(size_t(start), size_t(length));
        if (name == "T")
            return New<TBenchVariable>(name, &t);
        return name == "value" ? New<TBenchVariable>(name, &value) : nullptr;
    };
    if (!CompileExpression(parser, 0, parser.Text.Length(), callback)) {
        state.SkipWithError("the formula does not compile");
        return;
    }
    TRef<TCubicBezier> curve =
        MakeRef<TCubicBezier>(TFloatPoint{0, 0}, TFloatPoint{0.25f, 0.1f}, TFloatPoint{0.25f, 1}, TFloatPoint{1, 1});
    curve->Build(0, 1, 1e-6);
    auto native = [&](double time) { return std::sin(time * M_PI / 2) * value + 0.5 * curve->ValueAt(time); };

    double sum = 0, nativeSum = 0;
    TCalcStack stack;
    RunAgainst(
        state,
        [&] {
            sum = 0;
            for (int i = 0; i < kEvaluations; ++i) {
                t = FrameTime(i);
                stack.Count = 0;
                RunCalcProgram(parser.Commands, stack);
                sum += stack.Top;
            }
        },
        [&] {
            nativeSum = 0;
            for (int i = 0; i < kEvaluations; ++i)
                nativeSum += native(FrameTime(i));
        });
    // Reported, so neither loop can be dropped; 0 when both compute the same values.
    state.counters["mean_difference"] = std::fabs(sum - nativeSum) / kEvaluations;
}

} // namespace

BENCHMARK(ModifierFormula)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TUnitRunner units({BaseUnits(), ShowUnits()});
    RegisterQSplineGraph(TByteString("QSplineGraph"));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
