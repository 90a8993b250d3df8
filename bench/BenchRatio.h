// Timing of our code against a reference doing the plainest work on the same data in the same
// run; the "ratio" counter is our total time divided by the reference's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs ours and the reference once per iteration; the iteration time is ours.
template <class TOurs, class TReference> void RunAgainst(benchmark::State& state, TOurs ours, TReference reference) {
    double oursTotal = 0, referenceTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ours();
        const double oursTime = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        reference();
        referenceTotal += SecondsSince(start);
        oursTotal += oursTime;
        state.SetIterationTime(oursTime);
    }
    state.counters["ratio"] = oursTotal / referenceTotal;
    state.counters["reference_ms"] = 1000 * referenceTotal / double(state.iterations());
}
