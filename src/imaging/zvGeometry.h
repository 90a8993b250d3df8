// Points, vectors, floating-point rectangles, 2D and 3D frames, and integer rectangle lists.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <cstdint>
#include <vector>

// Integer point and size records.
struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TSize {
    int32_t Width = 0;
    int32_t Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

struct TFloatPoint {
    float X = 0;
    float Y = 0;
};

struct TVector3 {
    float X = 0;
    float Y = 0;
    float Z = 0;
};

// Empty unless Right > Left and Bottom > Top.
struct TFloatRect {
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
};

struct TFrame2D {
    TFloatPoint Origin, AxisU, AxisV;
    double InvDet = 0;
};

struct TFrame3D {
    TVector3 Origin, AxisX, AxisY, AxisZ;
    double InvDet = 0;
};

// Left and Top 3.4e38, Right and Bottom the smallest positive (denormal) single.
extern const TFloatRect EmptyFloatRect;
// (MaxInt, MaxInt, MinInt, MinInt).
extern const TRect EmptyIntRect;

TFloatRect FloatRect(float left, float top, float right, float bottom);
TFloatRect RectToFloatRect(const TRect& rect);
TFloatRect SizeToFloatRect(int32_t width, int32_t height);
TFloatPoint FloatPoint(float x, float y);
inline TFloatPoint FloatSize(float x, float y) {
    return FloatPoint(x, y);
}
inline TFloatPoint FloatVector(float x, float y) {
    return FloatPoint(x, y);
}
TVector3 Vector3(float x, float y, float z);
inline TVector3 MakeVector3(float x, float y, float z) {
    return Vector3(x, y, z);
}
TVector3 PointToVector3(const TFloatPoint& point, float z);
inline TVector3 VectorToVector3(const TFloatPoint& point, float z) {
    return PointToVector3(point, z);
}

bool OffsetFloatRect(TFloatRect& rect, double dx, double dy);
bool IntersectFloatRect(TFloatRect& result, const TFloatRect& a, const TFloatRect& b);
bool IsFloatRectEmpty(const TFloatRect& rect);
bool SameFloatRect(const TFloatRect& a, const TFloatRect& b);
float FloatRectWidth(const TFloatRect& rect);
float FloatRectHeight(const TFloatRect& rect);

float MinSingle(float a, float b);
float MaxSingle(float a, float b);
// True outside -1/3.4e38 .. 1/3.4e38.
bool IsInvertible(double value);

TFloatPoint AddFloatPoints(const TFloatPoint& a, const TFloatPoint& b);
inline TFloatPoint AddPointVector(const TFloatPoint& a, const TFloatPoint& b) {
    return AddFloatPoints(a, b);
}
inline TFloatPoint AddFloatVectors(const TFloatPoint& a, const TFloatPoint& b) {
    return AddFloatPoints(a, b);
}
void OffsetFloatPoint(const TFloatPoint& point, float dx, float dy, TFloatPoint& result);
TFloatPoint FloatPointDelta(const TFloatPoint& a, const TFloatPoint& b);
bool SameFloatPoint(const TFloatPoint& a, const TFloatPoint& b);
float FloatVectorLength(const TFloatPoint& v);
TFloatPoint DivFloatVector(const TFloatPoint& v, float s);
TFloatPoint NormalizeFloatVectorMax(const TFloatPoint& v);
float DotFloatVector(const TFloatPoint& a, const TFloatPoint& b);
TFloatPoint FloatVectorRotate90(const TFloatPoint& v);
TFloatPoint FloatVectorRotateMinus90(const TFloatPoint& v);
TFloatPoint ScaleFloatVector(const TFloatPoint& v, float s);
TFloatPoint BlendFloatVectors(const TFloatPoint& a, float wa, const TFloatPoint& b, float wb);

TVector3 AddVector3(const TVector3& a, const TVector3& b);
inline TVector3 Vector3Add(const TVector3& a, const TVector3& b) {
    return AddVector3(a, b);
}
TVector3 Vector3Delta(const TVector3& a, const TVector3& b);
float Vector3Distance(const TVector3& a, const TVector3& b);
TVector3 NormalizeVector3(const TVector3& v);
TVector3 CrossVector3(const TVector3& a, const TVector3& b);
TVector3 ScaleVector3(const TVector3& v, float s);
TVector3 BlendVector3(const TVector3& a, float wa, const TVector3& b, float wb);
TVector3 CombineVector3(const TVector3& a, float wa, const TVector3& b, float wb, const TVector3& c, float wc);

// Intersects the ray from the camera through the screen point (on z = 0) with the plane of the
// frame (a corner and two edges). A camera in the screen plane is an assertion failure.
TVector3 ScreenPointToPlane(const TFloatPoint& point, const TVector3& corner, const TVector3& edge1,
                            const TVector3& edge2, const TVector3& camera);
// The perspective projection of p onto z = 0 seen from the camera.
TFloatPoint ProjectToScreenPlane(const TVector3& p, const TVector3& camera);

bool InitFrame2D(TFrame2D& frame, const TFloatPoint& origin, const TFloatPoint& u, const TFloatPoint& v);
bool InitFrame3D(TFrame3D& frame, const TVector3& origin, const TVector3& x, const TVector3& y, const TVector3& z);
TFloatPoint Frame2DToWorld(const TFrame2D& frame, const TFloatPoint& uv);
TVector3 Frame3DToWorld(const TFrame3D& frame, const TVector3& uvw);
TVector3 Frame3DDirToWorld(const TFrame3D& frame, const TVector3& uvw);
TFloatPoint WorldToFrame2D(const TFrame2D& frame, const TFloatPoint& point);
TVector3 WorldToFrame3D(const TFrame3D& frame, const TVector3& point);
bool SameFrame3D(const TFrame3D& a, const TFrame3D& b);

void MoveRect(TRect& rect, int32_t dx, int32_t dy);
// The overlap of two integer rectangles (empty when they do not overlap).
TRect IntersectIntRect(const TRect& a, const TRect& b);

// A set of non-overlapping integer rectangles.
struct TRectList {
    std::vector<TRect> Items; // capacity starts at 4 and doubles
    int32_t Count = 0;

    void Clear();
    // Appends a non-empty rectangle and returns its index; -1 for an empty one.
    int32_t Add(const TRect& rect);
    TRect GetBounds() const;
    // Adds the part of the rectangle that the list does not cover yet.
    void Include(const TRect& rect);
    void Offset(int32_t dx, int32_t dy);
    bool ContainsPoint(int32_t x, int32_t y) const;

private:
    void AddUncovered(const TRect& rect, int32_t index, int32_t stop);
};

// A rectangle set shared by reference counting.
class TRectListWrapper : public TRefObject {
public:
    explicit TRectListWrapper(const TRectList& list) : List(list) {}
    TRectList List;
};
