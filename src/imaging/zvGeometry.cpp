/*
 * Provides arithmetic on float and integer rectangles, 2D and 3D vectors, coordinate frames and a
 * perspective view, plus a list of rectangles. Frames are filled by the Init functions, which
 * store the inverse determinant that the world-to-frame conversions multiply by.
 * TRectList::Include adds only the part of a rectangle that the list does not cover yet. The last
 * two functions convert between the screen plane z = 0 and points in space as seen from a camera.
 */
#include "imaging/zvGeometry.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

// Left and Top exceed Right and Bottom, so IsFloatRectEmpty holds for it.
const TFloatRect EmptyFloatRect = {std::bit_cast<float>(0x7F7FC99Eu), std::bit_cast<float>(0x7F7FC99Eu),
                                   std::bit_cast<float>(0x00000001u), std::bit_cast<float>(0x00000001u)};
// Reversed extremes: merging it with a rectangle by minimum and maximum yields that rectangle. Its
// width cannot be computed in int32_t without overflow.
const TRect EmptyIntRect = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

namespace {

// The reciprocal is about 3.4e38, just below the largest float, so 1 / s stays finite for values
// beyond this limit.
constexpr double kInvertibleLimit = 2.9411764705882355e-39;

// Determinant of three vectors as a . (b x c); it is 0 when they lie in one plane. Swapping two
// arguments flips the sign.
double Det3(const TVector3& a, const TVector3& b, const TVector3& c) {
    TVector3 bc = CrossVector3(b, c);
    return double(a.X) * bc.X + double(a.Y) * bc.Y + double(a.Z) * bc.Z;
}

// Shared edges count as inside, so equal rectangles contain each other.
bool RectInside(const TRect& inner, const TRect& outer) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

} // namespace

TFloatRect FloatRect(float left, float top, float right, float bottom) {
    return {left, top, right, bottom};
}

TFloatRect RectToFloatRect(const TRect& rect) {
    return {float(rect.Left), float(rect.Top), float(rect.Right), float(rect.Bottom)};
}

TFloatRect SizeToFloatRect(int32_t width, int32_t height) {
    return {0, 0, float(width), float(height)};
}

TFloatPoint FloatPoint(float x, float y) {
    return {x, y};
}

TVector3 Vector3(float x, float y, float z) {
    return {x, y, z};
}

TVector3 PointToVector3(const TFloatPoint& point, float z) {
    return {point.X, point.Y, z};
}

bool OffsetFloatRect(TFloatRect& rect, double dx, double dy) {
    // Added in double and rounded once to float.
    rect.Left = float(rect.Left + dx);
    rect.Right = float(rect.Right + dx);
    rect.Top = float(rect.Top + dy);
    rect.Bottom = float(rect.Bottom + dy);
    return true;
}

// Rectangles that merely touch do not intersect: 0..10 and 10..20 leave zero width. The result is
// then set to EmptyFloatRect, so callers never see a reversed rectangle.
bool IntersectFloatRect(TFloatRect& result, const TFloatRect& a, const TFloatRect& b) {
    result = {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
              std::min(a.Bottom, b.Bottom)};
    if (!IsFloatRectEmpty(result))
        return true;
    result = EmptyFloatRect;
    return false;
}

bool IsFloatRectEmpty(const TFloatRect& rect) {
    // Written as a negation so that a NaN edge also counts as empty.
    return !(rect.Right > rect.Left && rect.Bottom > rect.Top);
}

bool SameFloatRect(const TFloatRect& a, const TFloatRect& b) {
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

float FloatRectWidth(const TFloatRect& rect) {
    return rect.Right - rect.Left;
}

float FloatRectHeight(const TFloatRect& rect) {
    return rect.Bottom - rect.Top;
}

float MinSingle(float a, float b) {
    // With a NaN on either side the comparison fails and b is returned.
    return a < b ? a : b;
}

float MaxSingle(float a, float b) {
    return a > b ? a : b;
}

bool IsInvertible(double value) {
    // NaN fails both comparisons and is reported as not invertible.
    return value < -kInvertibleLimit || value > kInvertibleLimit;
}

TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b) {
    return {a.X + b.X, a.Y + b.Y};
}

void OffsetFloatPoint(const TFloatPoint& point, float dx, float dy, TFloatPoint& result) {
    result = {point.X + dx, point.Y + dy};
}

TFloatPoint FloatPointDelta(const TFloatPoint& a, const TFloatPoint& b) {
    // Points from a to b, so the order of the arguments decides the sign.
    return {b.X - a.X, b.Y - a.Y};
}

bool SameFloatPoint(const TFloatPoint& a, const TFloatPoint& b) {
    return a.X == b.X && a.Y == b.Y;
}

float FloatVectorLength(const TFloatPoint& v) {
    return std::sqrt(v.X * v.X + v.Y * v.Y);
}

TFloatPoint DivFloatVector(const TFloatPoint& v, float s) {
    // A divisor too near zero leaves the vector unchanged instead of producing infinities.
    return IsInvertible(s) ? ScaleFloatVector(v, 1 / s) : v;
}

// Scales by the larger component instead of the length, which needs no square root: (3, -4)
// becomes (0.75, -1). A zero vector stays zero.
TFloatPoint NormalizeFloatVectorMax(const TFloatPoint& v) {
    return DivFloatVector(v, std::max(std::fabs(v.X), std::fabs(v.Y)));
}

float DotFloatVector(const TFloatPoint& a, const TFloatPoint& b) {
    return a.X * b.X + a.Y * b.Y;
}

TFloatPoint FloatVectorRotate90(const TFloatPoint& v) {
    // Maps (1, 0) to (0, 1); FloatVectorRotateMinus90 is the inverse.
    return {-v.Y, v.X};
}

TFloatPoint FloatVectorRotateMinus90(const TFloatPoint& v) {
    return {v.Y, -v.X};
}

TFloatPoint ScaleFloatVector(const TFloatPoint& v, float s) {
    return {v.X * s, v.Y * s};
}

TFloatPoint BlendFloatVectors(const TFloatPoint& a, float wa, const TFloatPoint& b, float wb) {
    // The weights are used as given and need not add up to 1.
    return {a.X * wa + b.X * wb, a.Y * wa + b.Y * wb};
}

TVector3 AddVector3(const TVector3& a, const TVector3& b) {
    return {a.X + b.X, a.Y + b.Y, a.Z + b.Z};
}

TVector3 Vector3Delta(const TVector3& a, const TVector3& b) {
    return {b.X - a.X, b.Y - a.Y, b.Z - a.Z};
}

float Vector3Distance(const TVector3& a, const TVector3& b) {
    TVector3 d = Vector3Delta(a, b);
    return std::sqrt(d.X * d.X + d.Y * d.Y + d.Z * d.Z);
}

TVector3 NormalizeVector3(const TVector3& v) {
    float length = std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
    // A vector of nearly zero length is returned as it is, so the result is not guaranteed to have
    // length 1.
    return IsInvertible(length) ? ScaleVector3(v, 1 / length) : v;
}

TVector3 CrossVector3(const TVector3& a, const TVector3& b) {
    return {a.Y * b.Z - b.Y * a.Z, a.Z * b.X - b.Z * a.X, a.X * b.Y - b.X * a.Y};
}

TVector3 ScaleVector3(const TVector3& v, float s) {
    return {v.X * s, v.Y * s, v.Z * s};
}

TVector3 BlendVector3(const TVector3& a, float wa, const TVector3& b, float wb) {
    return {a.X * wa + b.X * wb, a.Y * wa + b.Y * wb, a.Z * wa + b.Z * wb};
}

TVector3 CombineVector3(const TVector3& a, float wa, const TVector3& b, float wb, const TVector3& c, float wc) {
    return AddVector3(BlendVector3(a, wa, b, wb), ScaleVector3(c, wc));
}

// Axes need not be perpendicular or of unit length. InvDet depends on them, so changing an axis
// means calling this again.
bool InitFrame2D(TFrame2D& frame, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v) {
    frame.Origin = origin;
    frame.AxisU = u;
    frame.AxisV = v;
    double det = double(u.X) * v.Y - double(v.X) * u.Y;
    bool invertible = IsInvertible(det);
    // Parallel or zero axes get 0, which makes WorldToFrame2D return (0, 0) for finite input
    // instead of dividing by zero; the result tells the caller.
    frame.InvDet = invertible ? 1 / det : 0;
    return invertible;
}

bool InitFrame3D(TFrame3D& frame, const TVector3& origin, const TVector3& x, const TVector3& y, const TVector3& z) {
    frame.Origin = origin;
    frame.AxisX = x;
    frame.AxisY = y;
    frame.AxisZ = z;
    double det = Det3(x, y, z);
    bool invertible = IsInvertible(det);
    frame.InvDet = invertible ? 1 / det : 0;
    return invertible;
}

TFloatPoint Frame2DToWorld(const TFrame2D& frame, const TFloatPoint& uv) {
    return AddFloatPoints(frame.Origin, BlendFloatVectors(frame.AxisU, uv.X, frame.AxisV, uv.Y));
}

TVector3 Frame3DDirToWorld(const TFrame3D& frame, const TVector3& uvw) {
    // Leaves out the origin, as directions do not depend on position; Frame3DToWorld adds it for
    // points.
    return CombineVector3(frame.AxisX, uvw.X, frame.AxisY, uvw.Y, frame.AxisZ, uvw.Z);
}

TVector3 Frame3DToWorld(const TFrame3D& frame, const TVector3& uvw) {
    return AddVector3(frame.Origin, Frame3DDirToWorld(frame, uvw));
}

TFloatPoint WorldToFrame2D(const TFrame2D& frame, const TFloatPoint& point) {
    TFloatPoint d = FloatPointDelta(frame.Origin, point);
    const TFloatPoint& u = frame.AxisU;
    const TFloatPoint& v = frame.AxisV;
    // Cramer's rule, the inverse of Frame2DToWorld. With origin (10, 10), axes (2, 0) and (0, 4)
    // and point (14, 18), the offset is (4, 8), the determinant 8 and the result (2, 2).
    return {float((double(d.X) * v.Y - double(d.Y) * v.X) * frame.InvDet),
            float((double(d.Y) * u.X - double(d.X) * u.Y) * frame.InvDet)};
}

TVector3 WorldToFrame3D(const TFrame3D& frame, const TVector3& point) {
    TVector3 d = Vector3Delta(frame.Origin, point);
    // Cramer's rule again: each coordinate is the determinant with the offset in place of its
    // axis.
    return {float(Det3(d, frame.AxisY, frame.AxisZ) * frame.InvDet),
            float(Det3(frame.AxisX, d, frame.AxisZ) * frame.InvDet),
            float(Det3(frame.AxisX, frame.AxisY, d) * frame.InvDet)};
}

bool SameFrame3D(const TFrame3D& a, const TFrame3D& b) {
    auto same = [](const TVector3& p, const TVector3& q) { return p.X == q.X && p.Y == q.Y && p.Z == q.Z; };
    // InvDet is left out because it follows from the axes.
    return same(a.Origin, b.Origin) && same(a.AxisX, b.AxisX) && same(a.AxisY, b.AxisY) && same(a.AxisZ, b.AxisZ);
}

TRect IntersectIntRect(const TRect& a, const TRect& b) {
    // Unlike IntersectFloatRect this may return a reversed rectangle when the two are apart;
    // callers test it with IsRectEmpty.
    return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
}

void MoveRect(TRect& rect, int32_t dx, int32_t dy) {
    rect.Left += dx;
    rect.Right += dx;
    rect.Top += dy;
    rect.Bottom += dy;
}

void TRectList::Clear() {
    Count = 0;
    Items = {};
}

// Appends without looking for overlap and returns the new index, or -1 for an empty rectangle.
int32_t TRectList::Add(const TRect& rect) {
    if (IsRectEmpty(rect))
        return -1;
    // Items.size() is the room available and Count the number in use; entries from Count on hold
    // no valid data. The room grows 4, 8, 16 and so on.
    if (Count == int32_t(Items.size()))
        Items.resize(Items.empty() ? 4 : Items.size() * 2);
    Items[Count] = rect;
    return Count++;
}

TRect TRectList::GetBounds() const {
    if (Count == 0)
        return EmptyIntRect;
    TRect bounds = Items[0];
    for (int32_t i = 1; i < Count; ++i) {
        const TRect& r = Items[i];
        bounds = {std::min(bounds.Left, r.Left), std::min(bounds.Top, r.Top), std::max(bounds.Right, r.Right),
                  std::max(bounds.Bottom, r.Bottom)};
    }
    return bounds;
}

// Adds just the uncovered parts, so a list built only through this method has no overlapping
// entries.
void TRectList::Include(const TRect& rect) {
    if (IsRectEmpty(rect))
        return;
    // With a single entry the simple outcomes are settled at once. In particular a rectangle
    // covering the entry replaces it, where the general path would add up to four pieces around
    // it. A partial overlap goes on below.
    if (Count == 1) {
        TRect& entry = Items[0];
        if (IsRectEmpty(IntersectIntRect(rect, entry))) {
            Add(rect);
            return;
        }
        if (RectInside(rect, entry))
            return;
        if (RectInside(entry, rect)) {
            entry = rect;
            return;
        }
    }
    AddUncovered(rect, 0, Count);
}

// Checks rect against the entries from index up to stop and adds what is left. stop is the count
// before the call began: pieces added meanwhile lie behind it and need no check, since the pieces
// of one cut do not overlap.
void TRectList::AddUncovered(const TRect& rect, int32_t index, int32_t stop) {
    if (index == stop) {
        Add(rect);
        return;
    }
    // A copy, because the recursion can call Add, which may move the items in memory.
    const TRect entry = Items[index];
    if (RectInside(rect, entry))
        return;
    TRect cut = IntersectIntRect(rect, entry);
    if (IsRectEmpty(cut)) {
        AddUncovered(rect, index + 1, stop);
        return;
    }
    // Full-width bands above and below the cut, then the parts left and right of it. Rect (0, 0,
    // 10, 10) around entry (4, 4, 6, 6) gives (0, 0, 10, 4), (0, 6, 10, 10), (0, 4, 4, 6) and (6,
    // 4, 10, 6).
    const TRect pieces[] = {{rect.Left, rect.Top, rect.Right, cut.Top},
                            {rect.Left, cut.Bottom, rect.Right, rect.Bottom},
                            {rect.Left, cut.Top, cut.Left, cut.Bottom},
                            {cut.Right, cut.Top, rect.Right, cut.Bottom}};
    for (const TRect& piece : pieces)
        if (!IsRectEmpty(piece))
            AddUncovered(piece, index + 1, stop);
}

void TRectList::Offset(int32_t dx, int32_t dy) {
    for (int32_t i = 0; i < Count; ++i)
        MoveRect(Items[i], dx, dy);
}

bool TRectList::ContainsPoint(int32_t x, int32_t y) const {
    for (int32_t i = 0; i < Count; ++i) {
        const TRect& r = Items[i];
        // Right and Bottom are exclusive, so a point on the border of two adjoining rectangles
        // belongs to one of them.
        if (r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom)
            return true;
    }
    return false;
}

namespace {

// Tiny divisors keep their sign, so planes facing away still project on the right side.
double GuardDivisor(double d) {
    constexpr double kMin = 1e-6;
    // An exact zero becomes the positive minimum.
    if (std::fabs(d) < kMin)
        return d < 0 ? -kMin : kMin;
    return d;
}

double Dot(const TVector3& a, const TVector3& b) {
    return double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z;
}

} // namespace

// Follows the ray from the camera through the screen point to the plane spanned by the two edges
// at corner.
TVector3 ScreenPointToPlane(const TFloatPoint& point, const TVector3& corner, const TVector3& edge1,
                            const TVector3& edge2, const TVector3& camera) {
    ZV_ASSERT_MSG(camera.Z != 0, "  Camera.Z = 0  ");
    const TVector3 normal = CrossVector3(edge1, edge2);
    const TVector3 direction = Vector3Delta(camera, Vector3(point.X, point.Y, 0));
    // With camera (0, 0, -100), point (10, 0) and a plane facing the camera at z = 100, the
    // distances along the normal are 200 and 100, so t = 2 and the hit is (20, 0, 100).
    const double t = Dot(normal, Vector3Delta(camera, corner)) / GuardDivisor(Dot(normal, direction));
    return Vector3(float(camera.X + t * direction.X), float(camera.Y + t * direction.Y),
                   float(camera.Z + t * direction.Z));
}

// Finds where the line from the camera to p crosses z = 0. The hit (20, 0, 100) from the camera at
// (0, 0, -100) gives -2000 / -200 = 10 for X, the original screen point.
TFloatPoint ProjectToScreenPlane(const TVector3& p, const TVector3& camera) {
    // At the camera's own depth the line never meets the screen; the guard then yields very large
    // coordinates instead of a division by zero.
    const double d = GuardDivisor(double(camera.Z) - p.Z);
    return FloatPoint(float((double(camera.Z) * p.X - double(camera.X) * p.Z) / d),
                      float((double(camera.Z) * p.Y - double(camera.Y) * p.Z) / d));
}
