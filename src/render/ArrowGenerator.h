// The clock-hand mask: opacity 0 in the sector swept by a hand turning clockwise from twelve
// o'clock, 255 outside it, with soft edges of a given width. Angles run clockwise from straight up.
#pragma once

#include "base/SysObj2.h"
#include "render/zvTriangler2.h"

#include <functional>

class TArrow : public TRefObject {
public:
    using TTriangleProc = std::function<void(const TEffPoint&, const TEffPoint&, const TEffPoint&)>;

    // An edge width of 0 becomes 0.001.
    void Create(float top, float height, float left, float width, float centreX, float centreY, float edgeWidth);
    // Covers the rectangle with triangles whose vertex values reproduce the mask at that angle.
    void Sweep(float angle);
    // The mask value 255 - M at a point for the angle of the last sweep.
    float EdgeOpacity(float x, float y) const;

    TTriangleProc OnTriangle;

private:
    void Emit(const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) const;

    float FTop = 0, FHeight = 0, FLeft = 0, FWidth = 0;
    float FCentreX = 0, FCentreY = 0, FEdgeWidth = 0.001f;
    float FAngle = 0;
};
