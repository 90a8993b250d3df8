/*
 * Turns the text form of per-frame durations into one number per grid frame, compares two sets of
 * animation settings field by field, and computes the rectangle of a grid cell.
 */
#include "imaging/ImageAnimation.h"

#include "base/zpAssertions.h"
#include "base/zvByteString.h"

#include <algorithm>

void ParseFrameDurations(std::string_view text, TImageAnimationParams& params) {
    size_t count = size_t(std::clamp(params.FrameCount, 0, kMaxAnimationFrames));
    params.Durations.assign(count, 100);
    if (text.empty() || count == 0)
        return;
    size_t filled = 0;
    int32_t last = 0;
    // The <= lets a trailing comma open one more, empty piece; after the last piece start is size
    // + 1, which ends the loop. With four frames, "40,80" fills 40 and 80, and the fill below
    // repeats 80 twice.
    for (size_t start = 0; filled < count && start <= text.size(); ++filled) {
        size_t end = std::min(text.find(',', start), text.size());
        last = TByteString(text.substr(start, end - start)).ToIntDef(0);
        params.Durations[filled] = last;
        start = end + 1;
    }
    std::fill(params.Durations.begin() + ptrdiff_t(filled), params.Durations.end(), last);
}

bool SameImageAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b) {
    return a.Enable == b.Enable && a.Columns == b.Columns && a.Rows == b.Rows && a.FrameCount == b.FrameCount &&
           a.Durations == b.Durations && a.RepeatCount == b.RepeatCount && a.Offset == b.Offset;
}

TFloatRect AnimationCellRect(float width, float height, int32_t columns, int32_t rows, int32_t column, int32_t row) {
    ZV_ASSERT(columns >= 1 && rows >= 1);
    float cellWidth = width / float(columns), cellHeight = height / float(rows);
    // Neighbouring cells compute their common edge by the same product, so no rounding gap opens
    // between them.
    return {cellWidth * float(column), cellHeight * float(row), cellWidth * float(column + 1),
            cellHeight * float(row + 1)};
}
