// The simple case folding data as run tables, expanded into pages when case folding starts.
// Each entry: repeat |Count| times: add Step to the running code point (0 at the start of a
// table) and map that code point to itself plus Delta (minus Delta when Count is negative),
// computed in 16 bits within the table's plane.
#pragma once

#include <cstdint>
#include <span>

#pragma pack(push, 1)
struct TFoldRun {
    uint16_t Step;
    int16_t Delta;
    int8_t Count;
};
#pragma pack(pop)
static_assert(sizeof(TFoldRun) == 5);

struct TFoldRunTable {
    uint32_t HighBits; // the plane of the table's code points (code point and 0xFF0000)
    std::span<const TFoldRun> Runs;
};

std::span<const TFoldRunTable> CaseFoldingTables();
