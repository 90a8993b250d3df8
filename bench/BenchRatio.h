// Timing of our code against a reference doing the plainest work on the same data in the same
// run; the "ratio" counter is our total time divided by the reference's.
#pragma once

#include "base/zpUnits.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <span>

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs an untimed prepare step, then ours, an untimed settle step (work ours leaves behind, such as
// a child process to end, that must not run alongside the reference) and the reference, once per
// iteration; the iteration time is ours.
template <class TPrepare, class TOurs, class TSettle, class TReference>
void RunAgainst(benchmark::State& state, TPrepare prepare, TOurs ours, TSettle settle, TReference reference) {
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        prepare();
        auto start = std::chrono::steady_clock::now();
        ours();
        const double oursTime = SecondsSince(start);
        settle();
        start = std::chrono::steady_clock::now();
        reference();
        referenceTotal += SecondsSince(start);
        oursTotal += oursTime;
        state.SetIterationTime(oursTime);
    }
    state.counters["ratio"] = oursTotal / referenceTotal;
    state.counters["reference_ms"] = 1000 * referenceTotal / double(state.iterations());
}

template <class TPrepare, class TOurs, class TReference>
void RunAgainst(benchmark::State& state, TPrepare prepare, TOurs ours, TReference reference) {
    RunAgainst(
        state, prepare, ours, [] {}, reference);
}

template <class TOurs, class TReference> void RunAgainst(benchmark::State& state, TOurs ours, TReference reference) {
    RunAgainst(
        state, [] {}, ours, reference);
}

// The body of a benchmark program's main: starts the given units, runs the benchmarks, stops the units.
inline int RunBenchmarks(int argc, char** argv, std::initializer_list<std::span<const TUnit>> units) {
    benchmark::Initialize(&argc, argv);
    TUnitRunner runner(units);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
