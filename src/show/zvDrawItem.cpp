/*
 * Converts between the screen plane z = 0 and an object's plane as seen from the camera, one
 * function for each direction.
 */
#include "show/zvDrawItem.h"

#include "base/zpAssertions.h"

#include <cmath>

namespace {

// Tiny divisors keep their sign, so planes facing away still project on the right side.
double GuardDivisor(double d) {
    constexpr double kMin = 1e-6;
    if (std::fabs(d) < kMin)
        return d < 0 ? -kMin : kMin;
    return d;
}

double Dot(const TVector3& a, const TVector3& b) {
    return double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z;
}

} // namespace

TVector3 ScreenPointToPlane(const TFloatPoint& point, const TVector3& corner, const TVector3& edge1,
                            const TVector3& edge2, const TVector3& camera) {
    ZV_ASSERT_MSG(camera.Z != 0, "  Camera.Z = 0  ");
    const TVector3 normal = CrossVector3(edge1, edge2);
    const TVector3 direction = Vector3Delta(camera, Vector3(point.X, point.Y, 0));
    // Ray and plane intersection: the result is camera + t * direction, and t is 1 when the plane
    // passes through the screen point itself.
    const double t = Dot(normal, Vector3Delta(camera, corner)) / GuardDivisor(Dot(normal, direction));
    return Vector3(float(camera.X + t * direction.X), float(camera.Y + t * direction.Y),
                   float(camera.Z + t * direction.Z));
}

TFloatPoint ProjectToScreenPlane(const TVector3& p, const TVector3& camera) {
    // With the camera at (0, 0, -10), a point (5, 0, 10) has d = -20 and lands at x = -50 / -20 =
    // 2.5.
    const double d = GuardDivisor(double(camera.Z) - p.Z);
    return FloatPoint(float((double(camera.Z) * p.X - double(camera.X) * p.Z) / d),
                      float((double(camera.Z) * p.Y - double(camera.Y) * p.Z) / d));
}
