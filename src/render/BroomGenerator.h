// A fan of triangles around a pivot outside the picture whose opacities form a sweep with a soft
// angular edge: 0 where the ray has passed, 255 ahead of it. Angles run clockwise from straight up.
#pragma once

#include "base/SysObj2.h"
#include "render/zvTriangler2.h"

#include <cstdint>
#include <functional>

class TBroom : public TRefObject {
public:
    // Each fan triangle as (pivot, rim point ahead, rim point behind).
    using TTriangleProc = std::function<void(const TEffPoint&, const TEffPoint&, const TEffPoint&)>;

    void GetAngles(float& start, float& end) const {
        start = FStartAngle;
        end = FEndAngle;
    }
    void Sweep(float angle);

    float PivotX() const { return FPivotX; }
    float PivotY() const { return FPivotY; }
    float EdgeAngle() const { return FEdgeAngle; }

    TTriangleProc OnTriangle;

protected:
    // Kind 1 .. 8: up, right, down, left, up-right, down-right, down-left, up-left.
    TBroom(int32_t kind, float top, float height, float left, float width, float edgeWidth, float offset);

private:
    float FTop, FHeight, FLeft, FWidth;
    float FPivotX = 0, FPivotY = 0;
    float FEdgeAngle = 0, FCurrentAngle = 0, FStartAngle = 0, FEndAngle = 0;
    float FOffset;
    bool FWrapsRound = false; // the sweep crosses 2π: angles below π count one turn later
};

#define VRX_BROOM_KIND(Name, Kind)                                                                                     \
    class Name : public TBroom {                                                                                       \
    public:                                                                                                            \
        Name(float top, float height, float left, float width, float edgeWidth, float offset)                          \
            : TBroom(Kind, top, height, left, width, edgeWidth, offset) {}                                             \
    };
VRX_BROOM_KIND(TBroomUp, 1)
VRX_BROOM_KIND(TBroomRight, 2)
VRX_BROOM_KIND(TBroomDown, 3)
VRX_BROOM_KIND(TBroomLeft, 4)
VRX_BROOM_KIND(TBroomUpRight, 5)
VRX_BROOM_KIND(TBroomDownRight, 6)
VRX_BROOM_KIND(TBroomDownLeft, 7)
VRX_BROOM_KIND(TBroomUpLeft, 8)
#undef VRX_BROOM_KIND
