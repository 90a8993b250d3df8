// The vector path model: points with drawing commands, and the 3x3 point matrix.
#pragma once

#include "imaging/zvGeometry.h"

#include <cstdint>
#include <vector>

// Path commands; the values are stored in glyph caches.
constexpr int32_t kPathMove = 0;
constexpr int32_t kPathLine = 1;
constexpr int32_t kPathQuad = 2;  // this point is the control point, the next the end point
constexpr int32_t kPathCubic = 3; // this and the next point are the control points, the one after the end point
constexpr int32_t kPathClose = 9;

struct TPathPoint {
    float X = 0;
    float Y = 0;
    int32_t Command = 0;
};

// Points is a capacity: only the first Count entries are in use.
struct TPath {
    std::vector<TPathPoint> Points;
    int32_t Count = 0;
};

// Returns the index of a new point at the end (its fields are the caller's to fill); the
// array grows to 16 entries first and then doubles.
int32_t AddPathPoint(TPath& path);
// Appends a point with its command.
void AddPathPointAt(TPath& path, float x, float y, int32_t command);
// Count := 0, the array stays.
void ClearPath(TPath& path);

// Row-major m0..m8; points are row vectors [x y 1] multiplied from the left, so m6 and m7 are
// the translation.
struct TPathMatrix {
    float M[9] = {};
};

extern const TPathMatrix IdentityMatrix;

void TranslateMatrix(TPathMatrix& matrix, float dx, float dy);
void ScaleMatrix(TPathMatrix& matrix, float sx, float sy);
// out = a x b: a point mapped by out is mapped by a first, then by b.
void MultiplyMatrix(const TPathMatrix& a, const TPathMatrix& b, TPathMatrix& out);
TFloatPoint TransformPoint(const TPathMatrix& matrix, const TFloatPoint& point);
