/*
 * Evaluates the Bernstein form directly: with finite control values, t = 0 gives c0 and t = 1
 * gives c3.
 */
#include "text/zvBezier.h"

long double CubicBezierValueExt(long double c0, long double c1, long double c2, long double c3, long double t) {
    long double s = 1 - t;
    return s * s * s * c0 + 3 * t * s * s * c1 + 3 * t * t * s * c2 + t * t * t * c3;
}

double CubicBezierValue(float c0, float c1, float c2, float c3, double t) {
    return double(CubicBezierValueExt(c0, c1, c2, c3, t));
}
