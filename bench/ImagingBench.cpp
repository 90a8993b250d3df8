// Whole-picture pixel loops against memcpy of the same bytes in the same run: halving (the mip
// chain), bilinear stretching, over-compositing and bilinear resampling. The "ratio" counter is
// our time divided by memcpy's.
#include "base/zpUnits.h"
#include "bench/BenchRatio.h"
#include "imaging/ImagingUnits.h"
#include "imaging/SysBilinear.h"
#include "imaging/SysBitmapUtils.h"
#include "platform/PlatformUnits.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Prepares its bitmaps before timing, so each measured callable holds just one pixel operation.
// Sources are filled with seeded noise in all four channels, alpha included, which gives the same
// pixels on every run and a wide mix of alpha values for blending. RunAgainstMemcpy pairs the
// operation with a copy whose byte count each benchmark chooses, and that choice sets the scale of
// the ratio.
TRef<TSysBitmap> NoiseBitmap(int32_t w, int32_t h, uint32_t seed) {
    TRef<TSysBitmap> b(CreateSysBitmap(w, h, PixelFormatA8R8G8B8));
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->Line(y));
        for (int32_t x = 0; x < w; ++x)
            row[x] = rng();
    }
    return b;
}

// Runs ours and a memcpy of `bytes` once per iteration and reports the ratio of the totals.
template <class TOurs> void RunAgainstMemcpy(benchmark::State& state, size_t bytes, TOurs ours) {
    // Both buffers are written here, so the first touch of their pages does not fall into the
    // timed copy.
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    RunAgainst(state, ours, [&] {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    });
}

void BM_HalveBitmap32(benchmark::State& state) {
    const int32_t w = int32_t(state.range(0)), h = int32_t(state.range(1));
    TRef<TSysBitmap> src = NoiseBitmap(w, h, 1);
    // Odd sizes round up, so a width of 5 halves to 3 and the last column still has a place to go.
    TRef<TSysBitmap> dst(CreateSysBitmap((w + 1) / 2, (h + 1) / 2, PixelFormatA8R8G8B8));
    RunAgainstMemcpy(state, size_t(w) * h * 4, [&] { HalveBitmap32(src.get(), dst.get()); });
}

void BM_StretchBilinear32(benchmark::State& state) {
    TRef<TSysBitmap> src = NoiseBitmap(1280, 720, 2);
    TRef<TSysBitmap> dst(CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8));
    // Counts the 8,294,400 bytes of the destination, not the 3,686,400 of the smaller source;
    // HalveBitmap32 is measured against its source instead.
    RunAgainstMemcpy(state, size_t(1920) * 1080 * 4, [&] { StretchBilinear32(src.get(), dst.get()); });
}

void BM_BlendBitmapOver(benchmark::State& state) {
    TRef<TSysBitmap> src = NoiseBitmap(1920, 1080, 3);
    TRef<TSysBitmap> dst = NoiseBitmap(1920, 1080, 4);
    // The destination is not restored between iterations, so each blend after the first works on
    // the previous result.
    RunAgainstMemcpy(state, size_t(1920) * 1080 * 4,
                     [&] { BlendBitmapOver(dst.get(), 0, 0, 1920, 1080, src.get(), 0, 0); });
}

void BM_BilinearResize(benchmark::State& state) {
    TRef<TSysBitmap> src = NoiseBitmap(1280, 720, 5);
    TRef<TSysBitmap> dst(CreateSysBitmap(1920, 1080, PixelFormatA8R8G8B8));
    TBitmapParams from, to;
    GetBitmapParams(src.get(), from);
    GetBitmapParams(dst.get(), to);
    // The destination comes first here, unlike in HalveBitmap32 and StretchBilinear32.
    RunAgainstMemcpy(state, size_t(1920) * 1080 * 4, [&] { BilinearResize(to, from); });
}

BENCHMARK(BM_HalveBitmap32)->Args({1920, 1080})->Args({6000, 4000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchBilinear32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlendBitmapOver)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearResize)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks(argc, argv, {BaseUnits(), PlatformUnits(), ImagingUnits()});
}
