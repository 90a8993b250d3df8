// A picture used as a grid of animation frames: its settings and the rectangle of one cell.
#pragma once

#include "imaging/zvGeometry.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct TImageAnimationParams {
    int32_t Enable = 0;
    int32_t Columns = 1;
    int32_t Rows = 1;
    int32_t FrameCount = 1;
    std::vector<int32_t> Durations; // one value per frame
    int32_t RepeatCount = 0;
    float Offset = 0;
};

// The most frames a grid keeps values for.
constexpr int32_t kMaxAnimationFrames = 65536;

// One value per frame (at most kMaxAnimationFrames) from the UTF-8 text "40,80,...": pieces that do
// not read give 0, frames past the last piece repeat it, and an empty text gives 100 for every frame.
void ParseFrameDurations(std::string_view text, TImageAnimationParams& params);
bool SameImageAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b);
// Cell (column, row) of a width x height picture in columns x rows (each at least 1).
TFloatRect AnimationCellRect(float width, float height, int32_t columns, int32_t rows, int32_t column, int32_t row);
