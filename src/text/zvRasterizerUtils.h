// TRasterHelper: paints anti-aliased paths into a 32-bit bitmap through a point mapping, with
// curves flattened, polylines stroked into bands and spans blended in a solid colour or a
// linear gradient.
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvBitmap.h"
#include "imaging/zvGeometry.h"
#include "text/zvRasterizer.h"
#include "text/zvRasterizerTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

// t = ((x - OriginX) x DirectionY - (y - OriginY) x DirectionX) x Scale picks Colors[t], 0..1024.
struct TRasterGradient {
    float OriginX = 0;
    float OriginY = 0;
    float DirectionX = 0;
    float DirectionY = 0;
    double Scale = 0;
    uint32_t Colors[1025] = {};
};

using TPointMapping = std::function<TFloatPoint(const TFloatPoint& point)>;

// Where a path walk delivers its points: the start of a contour and each further point.
struct TPathSinks {
    void (*MoveTo)(void* data, const TFloatPoint& point) = nullptr;
    void (*LineTo)(void* data, const TFloatPoint& point) = nullptr;
    void* Data = nullptr;
};

// Maps and clamps every point, flattens curves into line points and feeds the sinks; false for
// a malformed path (no move first or after a close, a curve cut short at the end). Curve pieces
// wholly outside visible (when given) are not split.
bool WalkPath(const TPath& path, const TPointMapping& mapping, const TPathSinks& sinks,
              const TFloatRect* visible = nullptr);
// Each coordinate held to -2^26 .. 2^26; not-a-number becomes -2^26.
TFloatPoint ClampPathPoint(const TFloatPoint& point);
// Sinks that feed an outline directly.
TPathSinks OutlineSinks(TOutline* outline);

class TRasterHelper : public TRefObject {
public:
    TRasterHelper();
    void Dispose() override;

    // Set by the owner; the painter never changes them.
    int32_t StrokeMode = 0; // 0 fill, 1 closed ring per contour, other positive values open bands
    float PenWidth = 0;
    uint32_t FillColor = 0xFFFFFFFF;
    const TRasterGradient* Gradient = nullptr; // nullptr: solid fill
    TPointMapping PointMapping;
    TRect Clip{0, 0, INT32_MAX, INT32_MAX};

    void BeginPaint(int32_t width, int32_t height, uint32_t background);
    void BeginTransparentPaint(int32_t width, int32_t height);
    // The bitmap becomes the caller's.
    [[nodiscard]] TDirectBitmap* EndPaint();
    TDirectBitmap* Bitmap() const { return FBitmap; }

    void ResetTransform();
    void SetTransform(const TPathMatrix& matrix);
    // matrix is applied after the transform already set.
    void Transform(const TPathMatrix& matrix);

    bool DrawPath(const TPath& path, uint8_t fillRule);
    void FillPolygon(const TFloatPoint* points, int32_t count, uint8_t fillRule);

private:
    static void StrokeMoveTo(void* data, const TFloatPoint& point);
    static void StrokeLineTo(void* data, const TFloatPoint& point);
    void FlushStroke();
    void StrokePass(bool forward);
    // The raster of the open paint, grown by the pen width when stroking; false without one.
    bool VisibleArea(TFloatRect& area) const;
    void RasterizeOutline();
    void BlendSpan(int32_t y, int32_t first, int32_t last, const uint16_t* cells);

    TRasterizer* FRasterizer;
    TOutline* FOutline;
    TDirectBitmap* FBitmap = nullptr;
    TPathMatrix FTransform = IdentityMatrix;
    bool FTransformSet = false;
    std::vector<TFloatPoint> FStrokePoints; // capacity 64 first, then doubled
    int32_t FStrokeCount = 0;
};
