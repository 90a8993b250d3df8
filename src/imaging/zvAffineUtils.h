// The transformed source rectangle of an affine drawing: its four sides as edge intervals, the
// span of destination pixels a row band covers, and 16.16 fixed-point conversions.
#pragma once

#include "imaging/zvGeometry.h"

#include <cstdint>

struct TEdgeInterval {
    float X0 = 0, Y0 = 0; // the end with the smaller y
    float Slope = 0;      // dx / dy; 0 for a horizontal side
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
};

struct TAffineQuad {
    int32_t Width = 0, Height = 0;
    TFrame2D Frame;
    TEdgeInterval Edges[4]; // side i from corner i to corner i + 1 of (0,0) (W,0) (W,H) (0,H)
    TRect Bounds;
};

// False when the frame is degenerate.
bool InitAffineQuad(TAffineQuad& quad, int32_t width, int32_t height, const TFloatPoint& origin,
                    const TFloatPoint& axisU, const TFloatPoint& axisV);
bool EdgeSpan(const TEdgeInterval& edge, int32_t y0, int32_t y1, int32_t& xmax, int32_t& xmin);
// The union of the sides' spans; false outside the bounds or when no side answers (a sliver
// thinner than the rounding).
bool RowSpan(const TAffineQuad& quad, int32_t y0, int32_t y1, int32_t& right, int32_t& left);

inline float FixedToSingle(int64_t x) {
    return float(x) / 65536.0f;
}
// x * 65536 - 0.5, halves to even.
int64_t SingleToFixed(double x);
void PointToFixed(const TFloatPoint& point, int64_t& x, int64_t& y);
