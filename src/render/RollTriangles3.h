// A sheet rolled up on a cylinder: cuts the picture into strips across the roll direction, marks
// each as front or back side, and maps flat points of the sheet to their place on the roll.
#pragma once

#include "base/SysObj2.h"
#include "render/zvTriController.h"

#include <cstdint>
#include <functional>

class TRoller3 : public TRefObject {
public:
    // Each strip triangle as (first, second, back side, third); points carry x, y and brightness.
    using TTriangleProc = std::function<void(const TEffPoint&, const TEffPoint&, bool, const TEffPoint&)>;
    using TCellProc = std::function<void(int32_t column, int32_t row)>;

    // Type 1 .. 4: straight rolls (right, left, up, down); 5 .. 8: diagonal rolls.
    void Create(int32_t type, float left, float top, float right, float bottom, bool lift, float depthScale);

    void SetRadius(float radius) { FRadius = radius; }
    // The positions where the roll begins (the sheet wholly rolled) and ends (the sheet flat).
    void GetRange(float& start, float& end) const;
    // Stores the position and hands every strip triangle to OnTriangle.
    void SetPosition(float position);
    TEffPoint3D MapPoint(float x, float y) const;
    // Visits a columns x rows grid in roll order.
    void ForEachCell(int32_t columns, int32_t rows, const TCellProc& routine) const;

    float MaxAngle = 4.712389f;
    float BrightnessMax = 255, BrightnessMin = 50;
    int32_t Step = 8;
    TTriangleProc OnTriangle;

private:
    bool Diagonal() const { return FDirY != 0 && FDirX != 0; }
    float Brightness(float c) const;
    float SplitAngle() const;
    void StraightStrips();
    void DiagonalStrips();
    TEffPoint DiagonalP(float v) const;
    TEffPoint DiagonalQ(float v) const;
    void EmitStrip(const TEffPoint& p, const TEffPoint& q, const TEffPoint& p1, const TEffPoint& q1, bool back,
                   bool ordered) const;
    // The roll formula: the coordinate of a point c past a line at f along the component e.
    float Roll(float c, float f, float e, float& theta) const;
    // The point (w along the diagonal, offset j across it) in picture coordinates.
    TEffPoint3D DiagonalPoint(float w, float j, float z) const;
    TEffPoint3D MapStraight(float x, float y) const;
    TEffPoint3D MapDiagonal(float x, float y) const;

    float FDirX = 1, FDirY = 0, FSx = 1, FSy = 1;
    float FPosition = 0;
    float FStartX = 0, FStartY = 0, FWidth = 0, FHeight = 0, FEndX = 0, FEndY = 0;
    float FXSwitch = 0, FYSwitch = 0, FDiagonalPosition = 0;
    float FAxis = 1;
    float FRadius = 1;
    bool FLift = false;
    float FDepthScale = 1;
};

// The angle on the roll beyond which the back of a lifted sheet faces the viewer.
float LiftSplitAngle(float a, float b, float c);
