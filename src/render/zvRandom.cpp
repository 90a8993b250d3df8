#include "render/zvRandom.h"

#include <bit>

namespace {
uint32_t gState = 0;
}

void SetRandomSeed(uint32_t seed) {
    gState = seed;
}

uint32_t NextRandom() {
    gState = gState * 1664525u + 1013904223u;
    return gState;
}

float NextRandomSingle() {
    // The low 23 bits as the mantissa of a value in [1, 2).
    return std::bit_cast<float>((NextRandom() & 0x007FFFFFu) | 0x3F800000u) - 1.0f;
}
