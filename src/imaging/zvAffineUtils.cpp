/*
 * Turns an affinely mapped rectangle into four edges and finds which columns it covers in a band
 * of destination rows. InitAffineQuad must succeed first, because RowSpan reads the edges and
 * bounds it fills and merges the EdgeSpan answers. The maxima of edges and bounds are exclusive,
 * while the spans handed out include both ends.
 */
#include "imaging/zvAffineUtils.h"

#include <algorithm>
#include <cmath>

namespace {

TEdgeInterval MakeEdge(const TFloatPoint& a, const TFloatPoint& b) {
    const TFloatPoint& top = a.Y <= b.Y ? a : b;
    const float dy = b.Y - a.Y;
    TEdgeInterval edge;
    edge.X0 = top.X;
    edge.Y0 = top.Y;
    // The slope is the same from either end, as both differences change sign together.
    edge.Slope = dy == 0 ? 0 : (b.X - a.X) / dy;
    edge.XMin = int32_t(std::floor(std::min(a.X, b.X)));
    edge.YMin = int32_t(std::floor(std::min(a.Y, b.Y)));
    edge.XMax = int32_t(std::ceil(std::max(a.X, b.X)));
    edge.YMax = int32_t(std::ceil(std::max(a.Y, b.Y)));
    return edge;
}

} // namespace

bool InitAffineQuad(TAffineQuad& quad, int32_t width, int32_t height, const TFloatPoint& origin,
                    const TFloatPoint& axisU, const TFloatPoint& axisV) {
    quad.Width = width;
    quad.Height = height;
    if (!InitFrame2D(quad.Frame, origin, axisU, axisV))
        return false;
    const float w = float(width), h = float(height);
    const TFloatPoint corners[4] = {Frame2DToWorld(quad.Frame, {0, 0}), Frame2DToWorld(quad.Frame, {w, 0}),
                                    Frame2DToWorld(quad.Frame, {w, h}), Frame2DToWorld(quad.Frame, {0, h})};
    // Starts inside out, so the first edge replaces all four values.
    quad.Bounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < 4; ++i) {
        const TEdgeInterval& e = quad.Edges[i] = MakeEdge(corners[i], corners[(i + 1) % 4]);
        quad.Bounds = {std::min(quad.Bounds.Left, e.XMin), std::min(quad.Bounds.Top, e.YMin),
                       std::max(quad.Bounds.Right, e.XMax), std::max(quad.Bounds.Bottom, e.YMax)};
    }
    return true;
}

bool EdgeSpan(const TEdgeInterval& edge, int32_t y0, int32_t y1, int32_t& xmax, int32_t& xmin) {
    if (y0 >= edge.YMax || edge.YMin >= y1)
        return false;
    // From (0,0) to (8,4) the slope is 2, so rows 1 to 2 give x 2 to 4, columns 2 and 3. The
    // clamps below cut off what lies past the side's ends.
    const float xa = edge.X0 + edge.Slope * (float(y0) - edge.Y0);
    const float xb = edge.X0 + edge.Slope * (float(y1) - edge.Y0);
    xmin = std::max(edge.XMin, int32_t(std::floor(std::min(xa, xb))));
    xmax = std::min(edge.XMax - 1, int32_t(std::ceil(std::max(xa, xb))) - 1);
    return true;
}

bool RowSpan(const TAffineQuad& quad, int32_t y0, int32_t y1, int32_t& right, int32_t& left) {
    if (y1 <= quad.Bounds.Top || y0 >= quad.Bounds.Bottom)
        return false;
    bool found = false;
    for (const TEdgeInterval& edge : quad.Edges) {
        int32_t xmax, xmin;
        if (!EdgeSpan(edge, y0, y1, xmax, xmin))
            continue;
        left = found ? std::min(left, xmin) : xmin;
        right = found ? std::max(right, xmax) : xmax;
        found = true;
    }
    // A vertical side on a whole column gives an empty span of its own: sides at 0 and 5 answer
    // 0..-1 and 5..4, and their union is 0..4.
    return found && left <= right;
}

int64_t SingleToFixed(double x) {
    return int64_t(std::nearbyint(x * 65536.0 - 0.5));
}

void PointToFixed(const TFloatPoint& point, int64_t& x, int64_t& y) {
    x = SingleToFixed(point.X);
    y = SingleToFixed(point.Y);
}
