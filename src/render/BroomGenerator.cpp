/*
 * Builds a triangle fan around a pivot and moves a soft-edged ray through it. The constructor
 * picks the pivot and the angle range by kind. A caller gets the range from GetAngles and passes
 * an angle to Sweep, which works out the opacity at 1001 rim positions and sends the full turn to
 * OnTriangle.
 */
#include "render/BroomGenerator.h"

#include "base/zpAssertions.h"
#include "render/EaseTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int32_t kFanSteps = 1000;
constexpr int32_t kCoarse = 10;
} // namespace

TBroom::TBroom(int32_t kind, float top, float height, float left, float width, float edgeWidth, float offset)
    : FTop(top), FHeight(height), FLeft(left), FWidth(width), FOffset(offset) {
    ZV_ASSERT(kind >= 1 && kind <= 8);
    const float b = offset, w = width, h = height;
    const float corner = std::sqrt((b + w / 2) * (b + w / 2) + (b + h / 2) * (b + h / 2));
    struct TGeometry {
        float PivotX, PivotY, Distance, Start, End; // Start before the edge angle is taken off
    };
    // With b = 0 kind 1 pivots on the middle of the top side and runs from pi / 2 to 3 pi / 2; a
    // larger b narrows the range at both ends.
    const std::array<TGeometry, 8> kinds{{
        {left + w / 2, top - b, b + h / 2, kPi / 2 + std::atan(2 * b / w), 3 * kPi / 2 - std::atan(2 * b / w)},
        {left + w + b, top + h / 2, b + w / 2, kPi + std::atan(2 * b / h), 2 * kPi - std::atan(2 * b / h)},
        {left + w / 2, top + h + b, b + h / 2, 3 * kPi / 2 + std::atan(2 * b / w), 5 * kPi / 2 - std::atan(2 * b / w)},
        {left - b, top + h / 2, b + w / 2, std::atan(2 * b / h), kPi - std::atan(2 * b / h)},
        {left + w + b, top - b, corner, kPi + std::atan(b / (b + h)), 3 * kPi / 2 - std::atan(b / (b + w))},
        {left + w + b, top + h + b, corner, 3 * kPi / 2 + std::atan(b / (b + w)), 2 * kPi - std::atan(b / (b + h))},
        {left - b, top + h + b, corner, std::atan(b / (b + h)), kPi / 2 - std::atan(b / (b + w))},
        {left - b, top - b, corner, kPi / 2 + std::atan(b / (b + w)), kPi - std::atan(b / (b + h))},
    }};
    const TGeometry& g = kinds[size_t(kind - 1)];
    FPivotX = g.PivotX;
    FPivotY = g.PivotY;
    // An edge width of 2 at distance 1 gives 2 atan(1), which is pi / 2.
    FEdgeAngle = 2 * std::atan(edgeWidth / (2 * g.Distance)); // 2 ArcCot (2 dist / ew)
    // Starting one edge angle early puts the soft edge wholly before the range, so the first sweep
    // has 255 from g.Start on.
    FStartAngle = g.Start - FEdgeAngle;
    FEndAngle = g.End;
    FWrapsRound = kind == 3;
}

void TBroom::Sweep(float angle) {
    FCurrentAngle = angle;
    const float radius = FWidth + FHeight + FOffset;
    const float step = 2 * kPi / kFanSteps;
    std::array<float, kFanSteps + 1> alpha, value;
    for (int32_t i = 0; i <= kFanSteps; ++i) {
        // For kind 3 a rim angle of pi / 4 becomes 9 pi / 4, which compares correctly with a sweep
        // angle beyond 2 pi.
        alpha[size_t(i)] = float(i) * step + (FWrapsRound && float(i) * step < kPi ? 2 * kPi : 0);
        const float a = alpha[size_t(i)];
        value[size_t(i)] = a < angle ? 0 : a >= angle + FEdgeAngle ? 255 : EaseStep(255 * (a - angle) / FEdgeAngle);
    }
    auto rim = [&](int32_t i) {
        const float theta = float(i) * step;
        return TEffPoint{FPivotX + std::sin(theta) * radius, FPivotY - std::cos(theta) * radius, value[size_t(i)]};
    };
    for (int32_t i = 0; i < kFanSteps;) {
        const float a = alpha[size_t(i)];
        // Looking ten steps ahead keeps a coarse sector from jumping over the start of the soft
        // edge.
        const bool inEdge = a + kCoarse * step >= angle && a <= angle + FEdgeAngle;
        const int32_t j = i + std::min(inEdge ? 1 : kCoarse, kFanSteps - i);
        if (OnTriangle)
            OnTriangle({FPivotX, FPivotY, (value[size_t(i)] + value[size_t(j)]) / 2}, rim(j), rim(i));
        i = j;
    }
}
