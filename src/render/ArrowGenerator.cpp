/*
 * Builds the clock-hand mask as triangles with an opacity at each corner. Create stores the
 * rectangle, the centre and the edge width. Sweep sets FAngle, cuts the rectangle into convex
 * pieces along the strip lines of two soft bands and passes them to OnTriangle as fans.
 * EdgeOpacity gives the corner values and reads FAngle, so its answer belongs to the last Sweep.
 */
#include "render/ArrowGenerator.h"

#include "render/EaseTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int kStrips = 10;

struct TVertex {
    float X, Y;
};
using TPolygon = std::vector<TVertex>;

// Splits every convex polygon along the line nx x + ny y = c.
void CutAll(std::vector<TPolygon>& polygons, float nx, float ny, float c) {
    std::vector<TPolygon> out;
    out.reserve(polygons.size() * 2);
    for (const TPolygon& polygon : polygons) {
        TPolygon below, above;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const TVertex& a = polygon[i];
            const TVertex& b = polygon[(i + 1) % polygon.size()];
            const float da = nx * a.X + ny * a.Y - c, db = nx * b.X + ny * b.Y - c;
            // A corner exactly on the line goes to both pieces, so no gap opens between them; a
            // piece with fewer than three corners is dropped below.
            if (da <= 0)
                below.push_back(a);
            if (da >= 0)
                above.push_back(a);
            if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
                // The signs differ here, so the divisor is not zero: da = -1 and db = 3 give t =
                // 0.25.
                const float t = da / (da - db);
                const TVertex cross{a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t};
                below.push_back(cross);
                above.push_back(cross);
            }
        }
        for (TPolygon* piece : {&below, &above})
            if (piece->size() >= 3)
                out.push_back(std::move(*piece));
    }
    polygons = std::move(out);
}
} // namespace

void TArrow::Create(float top, float height, float left, float width, float centreX, float centreY, float edgeWidth) {
    FTop = top;
    FHeight = height;
    FLeft = left;
    FWidth = width;
    FCentreX = centreX;
    FCentreY = centreY;
    // EdgeOpacity divides by this width, so zero must not get through.
    FEdgeWidth = edgeWidth == 0 ? 0.001f : edgeWidth;
}

float TArrow::EdgeOpacity(float x, float y) const {
    const float a = FAngle, ew = FEdgeWidth;
    // The ramp b runs across the vertical line through the centre and f across the hand; on its
    // own line each has the argument 127.5.
    const float b = EaseStep(255 * (0.5f + (x - FCentreX) / ew));
    const float f = EaseStep(255 * (0.5f - ((x - FCentreX) * std::cos(a) + (y - FCentreY) * std::sin(a)) / ew));
    const float low = std::min(f, b), high = std::max(f, b);
    float m;
    // The factor o falls from 1 at angle 0 to 0 at 0.9 pi, so the extra term has faded out before
    // the smaller ramp gives way to the larger at pi.
    if (a < 0.9f * kPi) {
        const float o = (0.9f * kPi - a) / (0.9f * kPi);
        m = (f + b - 255 - low) * o * o + low;
    } else if (a < kPi)
        m = low;
    else if (a <= 1.1f * kPi)
        m = high;
    else {
        const float o = (a - 1.1f * kPi) / (0.9f * kPi);
        m = (f + b - high) * o * o + high;
    }
    return 255 - std::clamp(m, 0.0f, 255.0f);
}

void TArrow::Emit(const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) const {
    if (OnTriangle)
        OnTriangle(a, b, c);
}

void TArrow::Sweep(float angle) {
    FAngle = angle;
    if (std::fabs(angle) < 0.000001f)
        return;
    // Just under pi EdgeOpacity still takes the smaller ramp.
    if (std::fabs(angle - kPi) < 0.000001f)
        FAngle = 3.1415915f;
    const float right = FLeft + FWidth, bottom = FTop + FHeight;
    if (std::fabs(angle - 2 * kPi) < 0.000001f) {
        Emit({FLeft, FTop, 0}, {FLeft, bottom, 0}, {right, FTop, 0});
        Emit({right, FTop, 0}, {FLeft, bottom, 0}, {right, bottom, 0});
        return;
    }
    // Cut the rectangle along the strip boundaries of both bands, written as lines in normal
    // form so no slope is needed when the hand is horizontal; each vertex then gets the mask value.
    std::vector<TPolygon> polygons{{{FLeft, FTop}, {right, FTop}, {right, bottom}, {FLeft, bottom}}};
    const float nx = std::cos(FAngle), ny = std::sin(FAngle);
    const float handOffset = FCentreX * nx + FCentreY * ny;
    for (int i = 0; i <= kStrips; ++i) {
        // An edge width of 20 gives the offsets -10, -8 and so on up to 10.
        const float across = -FEdgeWidth / 2 + FEdgeWidth * float(i) / kStrips;
        CutAll(polygons, 1, 0, FCentreX + across);
        CutAll(polygons, nx, ny, handOffset + across);
    }
    for (const TPolygon& polygon : polygons) {
        auto point = [&](const TVertex& v) { return TEffPoint{v.X, v.Y, EdgeOpacity(v.X, v.Y)}; };
        for (size_t k = 2; k < polygon.size(); ++k)
            Emit(point(polygon[0]), point(polygon[k - 1]), point(polygon[k]));
    }
}
