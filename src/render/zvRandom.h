// The process-wide generator behind the random-blocks transition: a reproducible sequence
// from a seed, shared without a lock (only the engine thread draws transitions).
#pragma once

#include <cstdint>

void SetRandomSeed(uint32_t seed);
// Advances the state (x 1664525 + 1013904223, modulo 2^32) and returns it.
uint32_t NextRandom();
// 23 random bits as a value in [0, 1).
float NextRandomSingle();
