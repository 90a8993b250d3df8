/*
 * Rolls a flat rectangle round a cylinder of radius FRadius. Create fixes the direction and edges;
 * the radius is set before GetRange, SetPosition or MapPoint, which scale or divide by it.
 * SetPosition stores where the roll meets the sheet and walks from the start edge or corner to the
 * far one, emitting two triangles per strip. MapPoint then bends single points with the position
 * and MaxAngle left by SetPosition. Diagonal rolls measure along x, and dividing by FDirX gives
 * the true distance.
 */
#include "render/RollTriangles3.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kMaxRollAngle = 4.712389f; // 3π/2: beyond it the sheet would pass through the roll
constexpr float kCoarseStep = 50;
constexpr float kDiagonal = 0.70710677f;

struct TDirection {
    float X, Y;
};
constexpr TDirection kDirections[8] = {{1, 0},
                                       {-1, 0},
                                       {0, -1},
                                       {0, 1},
                                       {kDiagonal, kDiagonal},
                                       {kDiagonal, -kDiagonal},
                                       {-kDiagonal, kDiagonal},
                                       {-kDiagonal, -kDiagonal}};

float Sign(float v) {
    return v >= 0 ? 1.0f : -1.0f;
}

// ArcCot (num / den), taking its limit 0 where den is 0 and π/2 where num is 0.
float ArcCot(float num, float den) {
    if (den == 0)
        return 0;
    if (num == 0)
        return kPi / 2;
    return std::atan(den / num);
}

// ArcCot (num / den) shifted into 0 .. π.
float PositiveArcCot(float num, float den) {
    const float angle = ArcCot(num, den);
    return angle < 0 ? angle + kPi : angle;
}
} // namespace

// Solves a·sin θ + b·cos θ + c·(1 - cos θ) = 0 through t = tan(θ / 2), which gives (2c - b)t² +
// 2at + b = 0. The smaller angle is taken; with no real root the answer is a quarter turn. For a =
// -5, b = 4, c = 4, r is 3, the roots are 0.5 and 2, and the result is 0.93.
float LiftSplitAngle(float a, float b, float c) {
    const float g = a * a - 2 * b * c + b * b;
    if (g < 0)
        return kPi / 2;
    const float r = std::sqrt(g);
    return std::min(kPi - 2 * ArcCot(-a - r, 2 * c - b), kPi - 2 * ArcCot(r - a, 2 * c - b));
}

void TRoller3::Create(int32_t type, float left, float top, float right, float bottom, bool lift, float depthScale) {
    ZV_ASSERT(type >= 1 && type <= 8);
    FDirX = kDirections[type - 1].X;
    FDirY = kDirections[type - 1].Y;
    FSx = Sign(FDirX);
    FSy = Sign(FDirY);
    FStartX = FDirX >= 0 ? left : right;
    FEndX = FDirX >= 0 ? right : left;
    FStartY = FDirY >= 0 ? top : bottom;
    FEndY = FDirY >= 0 ? bottom : top;
    FWidth = right - left;
    FHeight = bottom - top;
    // Both switches are x values of the diagonal walk, hence FStartX in each: there one end of the
    // strip line turns a sheet corner.
    FXSwitch = FStartX + FSx * FWidth / 2;
    FYSwitch = FStartX + FSx * FHeight / 2;
    FAxis = FDirY != 0 ? FDirY : FDirX;
    FLift = lift;
    FDepthScale = depthScale;
}

void TRoller3::GetRange(float& start, float& end) const {
    // A lifted sheet starts a quarter turn up about its start edge, an arc of π/2 radii; otherwise
    // the roll starts one radius before it.
    const float k = FLift ? kPi / 2 : 1;
    if (Diagonal()) {
        start = FStartX - FSx * ((FHeight - FWidth) / 2 + k * FRadius / 1.41421356f);
        end = FEndX;
    } else if (FDirY == 0) {
        start = FStartX - FSx * k * FRadius;
        end = FEndX;
    } else {
        start = FStartY - FSy * k * FRadius;
        end = FEndY;
    }
}

float TRoller3::Brightness(float c) const {
    const float theta = std::clamp(c / FRadius, 0.0f, MaxAngle);
    return BrightnessMin + std::fabs(std::cos(theta)) * (BrightnessMax - BrightnessMin);
}

float TRoller3::SplitAngle() const {
    if (!FLift)
        return kPi / 2;
    float axisX, axisY, a;
    if (Diagonal()) {
        const float g0 = FStartX - FSx * (FHeight - FWidth) / 2;
        const float t = (g0 - FPosition) / FDirX;
        axisX = t > 0 ? (g0 + FStartX) / 2 - std::sin(t / FRadius) * FDirX * FRadius : FDiagonalPosition;
        axisY = t > 0 ? std::cos(t / FRadius) * FRadius : FRadius;
        a = (axisX - FXSwitch) / FDirX;
    } else {
        const bool alongY = FDirY != 0;
        const float a0 = alongY ? FStartY : FStartX, a1 = alongY ? FEndY : FEndX;
        // A positive t means the roll is still before the start edge: its axis then swings about
        // that edge, from height FRadius at t = 0 to height 0 after a quarter turn.
        const float t = (a0 - FPosition) * FAxis;
        axisX = t > 0 ? a0 - std::sin(t / FRadius) * FAxis * FRadius : FPosition;
        axisY = t > 0 ? std::cos(t / FRadius) * FRadius : FRadius;
        a = (axisX - (a0 + a1) / 2) * FAxis;
    }
    const float b = std::fabs(FHeight) / FDepthScale + FRadius - axisY;
    return LiftSplitAngle(a, b, FRadius);
}

void TRoller3::SetPosition(float position) {
    FPosition = position;
    MaxAngle = std::min(MaxAngle, kMaxRollAngle);
    // Converts from the scale of MapDiagonal, where the end corner is FEndX, to that of the
    // strips, where the start corner is FStartX.
    FDiagonalPosition = position - FSx * (std::fabs(FWidth) - std::fabs(FHeight)) / 2;
    if (Diagonal())
        DiagonalStrips();
    else
        StraightStrips();
}

void TRoller3::EmitStrip(const TEffPoint& p, const TEffPoint& q, const TEffPoint& p1, const TEffPoint& q1, bool back,
                         bool ordered) const {
    if (!OnTriangle)
        return;
    // Both orders cut the quad along p1 to q but wind oppositely; callers choose by direction so
    // that the winding stays the same for every roll type.
    if (ordered) {
        OnTriangle(p, p1, back, q);
        OnTriangle(p1, q1, back, q);
    } else {
        OnTriangle(p, q, back, p1);
        OnTriangle(p1, q, back, q1);
    }
}

void TRoller3::StraightStrips() {
    const bool alongY = FDirY != 0;
    const float a0 = alongY ? FStartY : FStartX, a1 = alongY ? FEndY : FEndX, d = FAxis;
    const float split = FPosition + d * FRadius * SplitAngle();
    const float curlEnd = FPosition + d * FRadius * MaxAngle;
    auto ends = [&](float u, TEffPoint& p, TEffPoint& q) {
        const float v = Brightness((u - FPosition) * d);
        p = alongY ? TEffPoint{FStartX, u, v} : TEffPoint{u, FStartY, v};
        q = alongY ? TEffPoint{FEndX, u, v} : TEffPoint{u, FEndY, v};
    };
    const bool ordered = FDirY < 0 || FDirX > 0;
    for (float u = a0; (u - a1) * d < 0;) {
        // Before the roll and past its last angle the brightness is constant, so wide strips are
        // enough. Only the curl needs Step, which must be positive for the loop to advance.
        const bool coarse = (u + kCoarseStep * d - FPosition) * d < 0 || (u - curlEnd) * d > 0;
        const bool back = (u - split) * d >= 0;
        float next = u + d * (coarse ? kCoarseStep : float(Step));
        // A strip has one side flag, so it must end at the split. With start 0, position 100,
        // radius 20, Step 8 and no lift, the strip from 130 stops at 131.4 and the next is back
        // side.
        if ((u - split) * d < 0 && (next - split) * d > 0)
            next = split;
        else if ((next - a1) * d > 0)
            next = a1;
        TEffPoint p, q, p1, q1;
        ends(u, p, q);
        ends(next, p1, q1);
        EmitStrip(p, q, p1, q1, back, ordered);
        u = next;
    }
}

// One end of the strip line at v: it follows the start side, then turns along the end edge. On a
// 200 x 100 sheet rolled from (0, 0) to (200, 100), v = 80 gives (60, 100), and DiagonalQ gives
// (160, 0).
TEffPoint TRoller3::DiagonalP(float v) const {
    const float b = Brightness((v - FDiagonalPosition) / FDirX);
    if ((v - FYSwitch) * FDirX > 0)
        return {FStartX + 2 * FSx * std::fabs(v - FYSwitch), FEndY, b};
    return {FStartX, FStartY + 2 * FSy * std::fabs(v - FStartX), b};
}

TEffPoint TRoller3::DiagonalQ(float v) const {
    const float b = Brightness((v - FDiagonalPosition) / FDirX);
    if ((v - FXSwitch) * FDirX >= 0)
        return {FEndX, FStartY + 2 * FSy * std::fabs(v - FXSwitch), b};
    return {FStartX + 2 * FSx * std::fabs(v - FStartX), FStartY, b};
}

void TRoller3::DiagonalStrips() {
    const float last = FStartX + FSx * (FWidth + FHeight) / 2;
    const float corners[3] = {FStartX + FSx * std::min(FWidth, FHeight) / 2,
                              FStartX + FSx * std::max(FWidth, FHeight) / 2,
                              FDiagonalPosition + FDirX * FRadius * SplitAngle()};
    const float split = corners[2];
    const float curlEnd = FDiagonalPosition + FDirX * FRadius * MaxAngle;
    const bool ordered = FDirX * FDirY > 0;
    for (float v = FStartX; (v - last) * FDirX < 0;) {
        const bool coarse = (v + FSx * kCoarseStep - FDiagonalPosition) * FDirX < 0 || (v - curlEnd) * FDirX > 0;
        const bool back = (v - split) * FDirX >= 0;
        float next = v + FSx * (coarse ? kCoarseStep : float(Step));
        // Cut at the nearest corner or split the step crosses, else at the end.
        float cut = next;
        for (float corner : corners)
            if ((v - corner) * FDirX < 0 && (next - corner) * FDirX > 0 && (corner - cut) * FDirX < 0)
                cut = corner;
        next = cut;
        if ((next - last) * FDirX > 0)
            next = last;
        EmitStrip(DiagonalP(v), DiagonalQ(v), DiagonalP(next), DiagonalQ(next), back, !ordered);
        v = next;
    }
}

// Up to MaxAngle c equals θ·FRadius and only the sine term counts; what is left runs on straight
// along the tangent. With radius 10 and MaxAngle π, c = 41.4 leaves 10 over and lands 10 behind f.
// For θ of 0 or less the callers return the point unchanged.
float TRoller3::Roll(float c, float f, float e, float& theta) const {
    theta = std::min(c / FRadius, MaxAngle);
    return f + (FRadius * std::sin(theta) - std::cos(kPi - theta) * (c - theta * FRadius)) * e;
}

TEffPoint3D TRoller3::MapPoint(float x, float y) const {
    return Diagonal() ? MapDiagonal(x, y) : MapStraight(x, y);
}

TEffPoint3D TRoller3::MapStraight(float x, float y) const {
    const bool alongY = FDirY != 0;
    const float a0 = alongY ? FStartY : FStartX, d = FAxis;
    const float coordinate = alongY ? y : x;
    const float e0 = d * (a0 - FPosition);
    // While the roll is before the start edge, a lifted sheet is curled at that edge, then turned
    // about it by e0 / FRadius.
    const float f = FLift && e0 > 0 ? a0 : FPosition;
    float theta;
    float mapped = Roll(d * (coordinate - f), f, d, theta);
    if (theta <= 0)
        return {x, y, 0};
    float z = FLift ? -(1 - std::cos(theta)) * FRadius * FDepthScale : 0;
    if (FLift && e0 > 0 && z != 0) {
        // The rolled sheet is lifted about the start edge.
        const float k = d * (a0 - mapped), z0 = z / FDepthScale;
        // Turns the point in polar form about the edge, with the depth scale taken out. For d = 1,
        // radius 10, e0 = 7.85, k = -10 and z0 = -10, phi is π/4 + π/4, so the point ends over the
        // edge at depth -14.1.
        const float distance = std::sqrt(k * k + z0 * z0);
        const float phi = e0 / FRadius + PositiveArcCot(k, z0);
        mapped = a0 + distance * std::cos(phi) * d;
        z = -distance * std::sin(phi) * FDepthScale;
    }
    return alongY ? TEffPoint3D{x, mapped, z} : TEffPoint3D{mapped, y, z};
}

TEffPoint3D TRoller3::DiagonalPoint(float w, float j, float z) const {
    return {w - FSx * j, FSy * j + FEndY - FSy * std::fabs(FEndX - w), z};
}

TEffPoint3D TRoller3::MapDiagonal(float x, float y) const {
    const float g0 = FStartX - FSx * (FHeight - FWidth) / 2;
    const float l = (g0 - FPosition) / FDirX;
    const float f = FLift && l > 0 ? g0 : FPosition;
    // Splits the distance to the end corner into a part along the diagonal, which rolls, and an
    // offset across it, which does not. For end (200, 100), point (150, 80) has h = 35 and j = 15;
    // DiagonalPoint reverses this with w = 165.
    const float h = (std::fabs(x - FEndX) + std::fabs(y - FEndY)) / 2;
    const float j = (std::fabs(x - FEndX) - std::fabs(y - FEndY)) / 2;
    float theta;
    const float w = Roll((FEndX - FSx * h - f) / FDirX, f, FDirX, theta);
    if (theta <= 0)
        return {x, y, 0};
    const float z = FLift ? -(1 - std::cos(theta)) * FRadius * FDepthScale : 0;
    if (!(FLift && l > 0 && z != 0))
        return DiagonalPoint(w, j, z);
    const float z0 = z / FDepthScale, k = (g0 - w) / FDirX;
    const float distance = std::sqrt(k * k + z0 * z0);
    const float phi = l / FRadius + PositiveArcCot(k, z0);
    return DiagonalPoint(g0 + distance * std::cos(phi) * FDirX, j, -distance * std::sin(phi) * FDepthScale);
}

void TRoller3::ForEachCell(int32_t columns, int32_t rows, const TCellProc& routine) const {
    for (int32_t i = 0; i < columns; ++i) {
        // Columns are the outer loop for vertical rolls too: one column is finished before the
        // next.
        const int32_t column = FDirX >= 0 ? i : columns - 1 - i;
        for (int32_t k = 0; k < rows; ++k)
            routine(column, FDirY >= 0 ? k : rows - 1 - k);
    }
}
