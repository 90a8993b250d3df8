/*
 * Computes a 256-entry ramp once, then answers by rounding the step to an index.
 */
#include "render/EaseTable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
const std::array<float, 256> kEase = [] {
    std::array<float, 256> table{};
    for (int i = 0; i < 128; ++i) {
        table[size_t(i)] = float((i * i) >> 7);
        // Entry 127 is 126, so its mirror, entry 128, is 129.
        table[size_t(255 - i)] = 255 - table[size_t(i)];
    }
    return table;
}();
} // namespace

float EaseStep(float t) {
    const float index = std::nearbyint(std::clamp(t, 0.0f, 255.0f)); // NaN passes the clamp: entry 0
    return kEase[std::isnan(index) ? 0 : size_t(index)];
}
