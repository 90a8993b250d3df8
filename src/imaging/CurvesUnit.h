// Contour curves: a Catmull-Rom curve through control points, evaluated into a 256-entry table
// that reshapes a shadow's alpha.
#pragma once

#include "base/zvStream.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TCurvePoint {
    int32_t X = 0;
    int32_t Y = 0;
};

class TCurvesData {
public:
    static constexpr int32_t kPresetCount = 10;

    std::string Name;
    int32_t PresetIndex = 0; // -1 after a load asked for an index outside the presets
    TCurvePoint First{0, 0};
    TCurvePoint Last{255, 255};
    std::vector<TCurvePoint> Middle;
    std::array<uint8_t, 256> Table{};

    TCurvesData() { Reset(); }
    // The identity.
    void Reset();
    // A preset 0..9 by name and points; another index only sets PresetIndex -1 and empties the name.
    void LoadPreset(int32_t index);
    // A big-endian point count (2..255), the first point, the middle points and the last point,
    // each as two big-endian 16-bit values; a bad count or end point gives the identity and false.
    // Middle points outside 0..255 are clamped.
    bool LoadFromStream(TStream* stream);
    uint8_t GetValue(uint8_t x) const { return Table[x]; }
    void Evaluate();
};

// The stored form of a preset: a little-endian name length, the name, then the points as LoadFromStream reads them.
std::string ContourPreset(int32_t index);
