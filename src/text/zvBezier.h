// Values of one-dimensional cubic Bezier curves, used by path flattening and easing curves.
#pragma once

// (1-t)^3 c0 + 3t(1-t)^2 c1 + 3t^2(1-t) c2 + t^3 c3.
long double CubicBezierValueExt(long double c0, long double c1, long double c2, long double c3, long double t);
// The same for single-precision control values, computed in extended precision.
double CubicBezierValue(float c0, float c1, float c2, float c3, double t);
