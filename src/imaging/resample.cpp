/*
 * Each destination position gets a list of source indexes and weights, built once per axis because
 * all rows share the column lists and all columns share the row lists. Resample filters the whole
 * source into the 16-bit buffer before it writes to the destination. The filters are weight curves
 * that are zero beyond their half width, which is how ContributorsOf can limit its search.
 * Progress is polled after each list, source row and destination column.
 */
#include "imaging/resample.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr float kToBuffer = 256.96078f;          // 65525 / 255: a full 255 becomes 65525
// A full 255 is stored as 65525 and comes back as 254.96, which rounds to 255.
constexpr float kFromBuffer = 255.0f / 65535.0f; // back to 8 bits
constexpr float kToContour = 4095.0f / 65535.0f; // an index of the contour table

struct TContributor {
    int32_t Index;
    float Weight;
};
using TContributors = std::vector<TContributor>;

float Sinc(float x) {
    // Avoids 0 / 0, which would put a NaN into the sums.
    if (x == 0)
        return 1;
    x *= std::numbers::pi_v<float>;
    return std::sin(x) / x;
}

// The source index j stands for: mirrored once at each edge, then kept inside.
int32_t Reflect(int32_t j, int32_t size) {
    if (j < 0)
        j = -j;
    else if (j >= size)
        j = 2 * size - j - 1;
    // A reflection can still land outside a small source: with size 2, index -3 becomes 3 and is
    // then held at 1.
    return std::clamp(j, 0, size - 1);
}

// When shrinking, the filter is stretched by 1 / scale and its weights multiplied by scale, so
// their sum stays near 1. With TriangleFilter, scale 0.5 and i = 3, the center is 6 and the width
// 2: sources 5, 6 and 7 weigh 0.25, 0.5 and 0.25, while 4 and 8 weigh 0 and are dropped. The scale
// must be above zero because it divides.
TContributors ContributorsOf(int32_t i, float scale, TFilterFunction filter, float support, int32_t size) {
    float center = float(i) / scale;
    bool shrinking = scale < 1;
    float width = shrinking ? support / scale : support;
    TContributors list;
    for (int32_t j = int32_t(std::floor(center - width)); j <= int32_t(std::ceil(center + width)); ++j) {
        float weight = shrinking ? filter((center - float(j)) * scale) * scale : filter(center - float(j));
        if (weight != 0)
            list.push_back({Reflect(j, size), weight});
    }
    return list;
}

// Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2. Callers clamp
// first, since converting a negative float to unsigned is undefined.
uint32_t RoundEven(float value) {
    return uint32_t(std::nearbyint(value));
}

struct TResampler {
    TRefObject* Sender;
    TResampleProgress Progress;

    // True when the caller asked to stop.
    bool Stop() const {
        // Starts as false, so an empty Progress never stops the work.
        bool stop = false;
        if (Progress)
            Progress(Sender, stop);
        return stop;
    }
    // The lists of count positions, or an empty result when stopped.
    bool Contributors(std::vector<TContributors>& lists, int32_t count, float scale, TFilterFunction filter,
                      float support, int32_t size) const {
        lists.resize(size_t(count));
        for (int32_t i = 0; i < count; ++i) {
            lists[size_t(i)] = ContributorsOf(i, scale, filter, support, size);
            if (Stop())
                return false;
        }
        return true;
    }
};

} // namespace

float BoxFilter(float x) {
    // One end is open so that a center midway between two pixels, at distances 0.5 and -0.5, takes
    // just one of them.
    return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f;
}

float TriangleFilter(float x) {
    float a = std::fabs(x);
    return a < 1 ? 1 - a : 0;
}

float HermiteFilter(float x) {
    float a = std::fabs(x);
    return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}

float BellFilter(float x) {
    float a = std::fabs(x);
    if (a < 0.5f)
        return 0.75f - a * a;
    if (a < 1.5f)
        return 0.5f * (a - 1.5f) * (a - 1.5f);
    return 0;
}

float BSplineFilter(float x) {
    float a = std::fabs(x);
    if (a < 1)
        return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
    if (a < 2)
        return (2 - a) * (2 - a) * (2 - a) / 6;
    return 0;
}

float Lanczos3Filter(float x) {
    float a = std::fabs(x);
    return a < 3 ? Sinc(a) * Sinc(a / 3) : 0;
}

float MitchellFilter(float x) {
    float a = std::fabs(x);
    if (a < 1)
        return (7 * a * a * a - 12 * a * a + 16.0f / 3.0f) / 6;
    if (a < 2)
        return (-7.0f / 3.0f * a * a * a + 12 * a * a - 20 * a + 32.0f / 3.0f) / 6;
    return 0;
}

std::span<const TResampleFilter> ResampleFilters() {
    static constexpr TResampleFilter kFilters[] = {
        {"Box", BoxFilter, 0.5f},        {"Triangle", TriangleFilter, 1}, {"Hermite", HermiteFilter, 1},
        {"Bell", BellFilter, 1.5f},      {"B-Spline", BSplineFilter, 2},  {"Lanczos3", Lanczos3Filter, 3},
        {"Mitchell", MitchellFilter, 2},
    };
    return kFilters;
}

void Resample(TSysBitmap* source, TSysBitmap* destination, TFilterFunction filter, float support, float scale,
              TRefObject* sender, std::span<const uint8_t> contourTable, TResampleProgress progress) {
    if (source->Width < 2 || source->Height < 2)
        throw Exception("Source bitmap too small");
    ZV_ASSERT(source->BytesPerPixel() == 1 && destination->BytesPerPixel() == 1);
    ZV_ASSERT(contourTable.empty() || contourTable.size() == 4096);
    const TResampler resampler{sender, progress};
    const int32_t sourceHeight = source->Height, width = destination->Width, height = destination->Height;

    std::vector<TContributors> columns;
    // A stop here or during the horizontal pass leaves the destination untouched; later stops
    // leave whole columns written.
    if (!resampler.Contributors(columns, width, scale, filter, support, source->Width))
        return;
    // buffer[column][source row]
    std::vector<uint16_t> buffer(size_t(width) * size_t(sourceHeight));
    for (int32_t y = 0; y < sourceHeight; ++y) {
        const uint8_t* row = source->Line(y);
        for (int32_t i = 0; i < width; ++i) {
            float sum = 0;
            for (const TContributor& c : columns[size_t(i)])
                sum += float(row[c.Index]) * c.Weight;
            // The clamp is needed because Lanczos3 and Mitchell have negative weights, which can
            // push a sum below 0 or above 255.
            buffer[size_t(i) * size_t(sourceHeight) + size_t(y)] =
                uint16_t(RoundEven(std::clamp(sum, 0.0f, 255.0f) * kToBuffer));
        }
        if (resampler.Stop())
            return;
    }

    std::vector<TContributors> rows;
    if (!resampler.Contributors(rows, height, scale, filter, support, sourceHeight))
        return;
    for (int32_t i = 0; i < width; ++i) {
        // The buffer is stored column by column, so the source rows of one column are adjacent and
        // c.Index addresses them directly.
        const uint16_t* values = &buffer[size_t(i) * size_t(sourceHeight)];
        for (int32_t r = 0; r < height; ++r) {
            float sum = 0;
            for (const TContributor& c : rows[size_t(r)])
                sum += float(values[c.Index]) * c.Weight;
            sum = std::clamp(sum, 0.0f, 65535.0f);
            // The sum is at most 65535, which maps to index 4095, the last entry of the contour
            // table.
            destination->Line(r)[i] = contourTable.empty() ? uint8_t(RoundEven(sum * kFromBuffer))
                                                           : contourTable[RoundEven(sum * kToContour)];
        }
        if (resampler.Stop())
            return;
    }
}
