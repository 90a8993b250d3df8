/*
 * Grows paths point by point and composes the 3x3 matrices that map their points. Matrices are
 * built by TranslateMatrix and ScaleMatrix, chained by MultiplyMatrix and applied by
 * TransformPoint.
 */
#include "text/zvRasterizerTypes.h"

#include "base/zpAssertions.h"

const TPathMatrix IdentityMatrix = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};

int32_t AddPathPoint(TPath& path) {
    if (size_t(path.Count) >= path.Points.size()) {
        path.Points.resize(path.Points.empty() ? 16 : path.Points.size() * 2);
        ZV_ASSERT(size_t(path.Count) < path.Points.size());
    }
    // After ClearPath the slot still holds an old point's fields, so the caller has to set them.
    return path.Count++;
}

void AddPathPointAt(TPath& path, float x, float y, int32_t command) {
    path.Points[size_t(AddPathPoint(path))] = {x, y, command};
}

void ClearPath(TPath& path) {
    path.Count = 0;
}

void TranslateMatrix(TPathMatrix& matrix, float dx, float dy) {
    matrix = IdentityMatrix;
    matrix.M[6] = dx;
    matrix.M[7] = dy;
}

void ScaleMatrix(TPathMatrix& matrix, float sx, float sy) {
    matrix = {};
    matrix.M[0] = sx;
    matrix.M[4] = sy;
    matrix.M[8] = 1;
}

void MultiplyMatrix(const TPathMatrix& a, const TPathMatrix& b, TPathMatrix& out) {
    TPathMatrix product;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += a.M[row * 3 + k] * b.M[k * 3 + col];
            product.M[row * 3 + col] = sum;
        }
    // Written only at the end, so out may be the same matrix as a or b, as in
    // TRasterHelper::Transform.
    out = product;
}

TFloatPoint TransformPoint(const TPathMatrix& matrix, const TFloatPoint& point) {
    const float* m = matrix.M;
    return {m[0] * point.X + m[3] * point.Y + m[6], m[1] * point.X + m[4] * point.Y + m[7]};
}
