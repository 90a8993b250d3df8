/*
 * Paints paths and polygons into a bitmap. DrawPath maps, clamps and flattens a path, then feeds
 * the points either straight to the outline or to a stroke buffer that is turned into a band
 * there. The rasterizer scans the outline and returns runs of coverage to BlendSpan through the
 * callback set in the constructor. BeginPaint has to come first for pixels to appear, and EndPaint
 * hands the bitmap over.
 */
#include "text/zvRasterizerUtils.h"

#include "base/zpAssertions.h"
#include "base/zpDebug.h"
#include "imaging/zvColors.h"
#include "imaging/zvPixelFormat.h"
#include "text/zvSvgUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// In sixteenths of a pixel this is 2^30, which still fits an int32.
constexpr float kCoordLimit = 67108864.0f; // 2^26
constexpr float kMinPenWidth = 0.0001f;
constexpr int kFlattenDepth = 32;

float ClampCoordinate(float v) {
    if (std::isnan(v))
        return -kCoordLimit;
    // As a float the literal rounds to 2^26, so values up to the limit stay as they are and
    // infinities are caught too.
    if (std::fabs(v) > 67108863.0f)
        return std::copysign(kCoordLimit, v);
    return v;
}

bool ChordIsShort(void*, float dx, float dy) {
    return std::fabs(dx) < 2 && std::fabs(dy) < 2;
}

class TPathWalker {
public:
    TPathWalker(const TPath& path, const TPointMapping& mapping, const TPathSinks& sinks, const TFloatRect* visible)
        : FPath(path), FMapping(mapping), FSinks(sinks), FVisible(visible) {}

    bool Run() {
        bool expectMove = true;
        for (int32_t i = 0; i < FPath.Count; ++i) {
            int32_t command = FPath.Points[size_t(i)].Command;
            if (expectMove && command != kPathMove)
                return false;
            if (command == kPathClose) {
                expectMove = true;
                continue;
            }
            // A curve starts at the point before its first control point, so that point is saved
            // before FCurrent moves on.
            TFloatPoint previous = FCurrent;
            FCurrent = Mapped(i);
            switch (command) {
            case kPathMove:
                expectMove = false;
                FSinks.MoveTo(FSinks.Data, FCurrent);
                break;
            case kPathLine:
                FSinks.LineTo(FSinks.Data, FCurrent);
                break;
            case kPathQuad:
            case kPathCubic:
                if (!Curve(previous, i, command))
                    return false;
                break;
            default:
                AssertFailed("Unknown Path Command", __FILE__, __LINE__);
            }
        }
        return true;
    }

private:
    TFloatPoint Mapped(int32_t i) const {
        const TPathPoint& p = FPath.Points[size_t(i)];
        return ClampPathPoint(FMapping(FloatPoint(p.X, p.Y)));
    }

    // The curve whose first control point is point i; i moves to its end point.
    bool Curve(const TFloatPoint& start, int32_t& i, int32_t command) {
        int32_t extra = command == kPathQuad ? 1 : 2;
        // A cubic at index 4 also uses points 5 and 6, so Count must be at least 7.
        if (i + extra >= FPath.Count)
            return false;
        TCurveFlattener f;
        f.AddPoint = FSinks.LineTo;
        f.IsFlat = ChordIsShort;
        f.Data = FSinks.Data;
        f.Visible = FVisible;
        f.P0 = start;
        f.P1 = FCurrent;
        f.P2 = Mapped(i + 1);
        if (command == kPathCubic)
            f.P3 = Mapped(i + 2);
        // Leaves i on the end point, and the loop's own increment then reaches the next command.
        // The commands stored with the extra points are not read.
        i += extra;
        FCurrent = command == kPathQuad ? f.P2 : f.P3;
        if (command == kPathQuad)
            FlattenQuadBezier(f, start, FCurrent, 0, 1, kFlattenDepth);
        else
            FlattenCubicBezier(f, start, FCurrent, 0, 1, kFlattenDepth);
        return true;
    }

    const TPath& FPath;
    const TPointMapping& FMapping;
    const TPathSinks& FSinks;
    const TFloatRect* FVisible;
    TFloatPoint FCurrent;
};

void OutlineMoveTo(void* data, const TFloatPoint& point) {
    static_cast<TOutline*>(data)->MoveTo(point);
}

void OutlineLineTo(void* data, const TFloatPoint& point) {
    static_cast<TOutline*>(data)->AddPoint(point);
}

TFloatPoint IdentityMapping(const TFloatPoint& point) {
    return point;
}

// The colour with its alpha scaled by the coverage (256 = unchanged).
uint32_t CoveredColor(uint32_t color, uint32_t coverage) {
    if (coverage >= 256)
        return color;
    // Rounds down: alpha 255 at coverage 128 gives 32640 >> 8 = 127, and at coverage 1 it gives 0.
    uint32_t alpha = ((color >> 24) * coverage) >> 8;
    return (color & 0x00FFFFFF) | (alpha << 24);
}

} // namespace

TFloatPoint ClampPathPoint(const TFloatPoint& point) {
    return FloatPoint(ClampCoordinate(point.X), ClampCoordinate(point.Y));
}

bool WalkPath(const TPath& path, const TPointMapping& mapping, const TPathSinks& sinks, const TFloatRect* visible) {
    return TPathWalker(path, mapping, sinks, visible).Run();
}

TPathSinks OutlineSinks(TOutline* outline) {
    return {OutlineMoveTo, OutlineLineTo, outline};
}

TRasterHelper::TRasterHelper() : PointMapping(IdentityMapping) {
    FRasterizer = New<TRasterizer>();
    FOutline = New<TOutline>();
    FOutline->SpanOutput = [this](TOutline*, int32_t y, int32_t first, int32_t last, uint16_t* cells) {
        BlendSpan(y, first, last, cells);
    };
}

void TRasterHelper::Dispose() {
    if (FBitmap) {
        // Writes the assertion line without raising, so the painter is still released.
        DebugOutput(AssertionText("Previous TRasterHelper.BeginPaint not Closed", __FILE__, __LINE__));
        FreeAndNil(FBitmap);
    }
    FreeAndNil(FOutline);
    FreeAndNil(FRasterizer);
    TRefObject::Dispose();
}

void TRasterHelper::BeginPaint(int32_t width, int32_t height, uint32_t background) {
    ZV_ASSERT_MSG(!FBitmap, "Previous TRasterHelper.BeginPaint not Closed");
    ZV_ASSERT_MSG(width > 0 && height > 0, "TRasterHelper.BeginPaint: W or H = 0");
    FBitmap = New<TDirectBitmap>(width, height, PixelFormatA8R8G8B8, background);
}

void TRasterHelper::BeginTransparentPaint(int32_t width, int32_t height) {
    BeginPaint(width, height, ColorWithoutAlpha(FillColor));
}

TDirectBitmap* TRasterHelper::EndPaint() {
    ZV_ASSERT_MSG(FBitmap, "No Previous Call of TRasterHelper.BeginPaint");
    // Clearing FBitmap gives up ownership: Dispose will not free the bitmap, and the next
    // BeginPaint is accepted.
    return std::exchange(FBitmap, nullptr);
}

void TRasterHelper::ResetTransform() {
    PointMapping = IdentityMapping;
    FTransformSet = false;
}

void TRasterHelper::SetTransform(const TPathMatrix& matrix) {
    FTransform = matrix;
    // Reads FTransform through this for each point, so Transform can change the matrix without
    // installing a new mapping.
    PointMapping = [this](const TFloatPoint& point) { return TransformPoint(FTransform, point); };
    FTransformSet = true;
}

void TRasterHelper::Transform(const TPathMatrix& matrix) {
    if (!FTransformSet)
        SetTransform(IdentityMatrix);
    MultiplyMatrix(FTransform, matrix, FTransform);
}

void TRasterHelper::StrokeMoveTo(void* data, const TFloatPoint& point) {
    auto* self = static_cast<TRasterHelper*>(data);
    // A move ends the previous contour, so its points become a band now. The last contour has no
    // move after it and is flushed by DrawPath.
    self->FlushStroke();
    StrokeLineTo(data, point);
}

void TRasterHelper::StrokeLineTo(void* data, const TFloatPoint& point) {
    auto* self = static_cast<TRasterHelper*>(data);
    if (size_t(self->FStrokeCount) >= self->FStrokePoints.size())
        self->FStrokePoints.resize(self->FStrokePoints.empty() ? 64 : self->FStrokePoints.size() * 2);
    self->FStrokePoints[size_t(self->FStrokeCount++)] = point;
}

// Lays one side of the band, half a pen width off the centre line. With PenWidth 4, k is 0.5, and
// the segment (0, 0) to (10, 0) gives v = (0, -10) and the offset (0, -2). The backward pass gets
// (0, 2), so the band is 4 wide. At a corner, a straight edge joins one segment's offset end to
// the next one's offset start.
void TRasterHelper::StrokePass(bool forward) {
    float k = 2 / PenWidth;
    int32_t n = FStrokeCount;
    for (int32_t s = 0; s + 1 < n; ++s) {
        const TFloatPoint& a = FStrokePoints[size_t(forward ? s : n - 1 - s)];
        const TFloatPoint& b = FStrokePoints[size_t(forward ? s + 1 : n - 2 - s)];
        TFloatPoint v = FloatPoint(b.Y - a.Y, a.X - b.X);
        float length = FloatVectorLength(v);
        // Repeated points give a zero vector, kept as the offset to avoid dividing by zero.
        TFloatPoint offset = length > 0 ? FloatPoint(v.X / (length * k), v.Y / (length * k)) : v;
        TFloatPoint start = AddFloatPoints(a, offset);
        // In mode 1 the backward pass opens a contour of its own, giving two opposite loops.
        // Otherwise it continues the forward contour, and the connecting edge caps the far end of
        // the band.
        if (s == 0 && (forward || StrokeMode == 1))
            FOutline->MoveTo(start);
        else
            FOutline->AddPoint(start);
        FOutline->AddPoint(AddFloatPoints(b, offset));
    }
}

void TRasterHelper::FlushStroke() {
    if (FStrokeCount > 1 && PenWidth > kMinPenWidth) {
        StrokePass(true);
        StrokePass(false);
    }
    FStrokeCount = 0;
}

bool TRasterHelper::VisibleArea(TFloatRect& area) const {
    if (!FBitmap)
        return false;
    // A centre line outside the raster can still reach into it by half the pen width, so curves
    // there must be split as well. Clip.Left and Clip.Top are left to BlendSpan.
    float margin = StrokeMode != 0 ? PenWidth : 0;
    area = FloatRect(-margin, -margin, float(std::min(FBitmap->Width, Clip.Right)) + margin,
                     float(std::min(FBitmap->Height, Clip.Bottom)) + margin);
    return true;
}

void TRasterHelper::RasterizeOutline() {
    int32_t width = std::min(FBitmap->Width, Clip.Right);
    int32_t height = std::min(FBitmap->Height, Clip.Bottom);
    if (width > 0 && height > 0)
        FRasterizer->Rasterize(FOutline, width, height);
}

bool TRasterHelper::DrawPath(const TPath& path, uint8_t fillRule) {
    ZV_ASSERT_MSG(bool(PointMapping), "Assertion failure");
    FOutline->Reset();
    TPathSinks sinks = OutlineSinks(FOutline);
    FOutline->FillRule = fillRule;
    if (StrokeMode != 0) {
        if (PenWidth < kMinPenWidth)
            return true;
        // A walk that failed earlier may have left points in the buffer.
        FStrokeCount = 0;
        sinks = {StrokeMoveTo, StrokeLineTo, this};
        // Non-zero winding keeps overlapping parts of a band filled, while the opposite loops of
        // mode 1 cancel out inside the ring.
        FOutline->FillRule = 0;
    }
    TFloatRect area;
    if (!WalkPath(path, PointMapping, sinks, VisibleArea(area) ? &area : nullptr))
        return false;
    if (StrokeMode > 0)
        FlushStroke();
    if (FBitmap)
        RasterizeOutline();
    return true;
}

void TRasterHelper::FillPolygon(const TFloatPoint* points, int32_t count, uint8_t fillRule) {
    if (count < 2)
        return;
    FOutline->Reset();
    FOutline->FillRule = fillRule;
    // Polygons skip the path walker, so mapping and clamping are done here.
    FOutline->MoveTo(ClampPathPoint(PointMapping(points[0])));
    for (int32_t i = 1; i < count; ++i)
        FOutline->AddPoint(ClampPathPoint(PointMapping(points[i])));
    if (FBitmap)
        RasterizeOutline();
}

void TRasterHelper::BlendSpan(int32_t y, int32_t first, int32_t last, const uint16_t* cells) {
    if (y < Clip.Top)
        return;
    TFColorA* row = FBitmap->Rows32[size_t(y)].data();
    if (!Gradient) {
        // A solid colour: what BlendColorOnto gives, with its two plain cases inline.
        const TFColorA solid = std::bit_cast<TFColorA>(FillColor);
        // The right end needs no clipping, because RasterizeOutline already limits the width to
        // Clip.Right and the bitmap.
        for (int32_t x = std::max(first, Clip.Left); x <= last; ++x) {
            const uint32_t covered = CoveredColor(FillColor, cells[x]);
            const uint32_t alpha = covered >> 24;
            // Checked before the next test, which would otherwise store the fill's colour in an
            // empty pixel.
            if (alpha == 0)
                continue;
            if (alpha == 255 || row[x].A == 0)
                row[x] = {solid.B, solid.G, solid.R, uint8_t(alpha)};
            else
                BlendColorOnto(&row[x], covered);
        }
        return;
    }
    for (int32_t x = std::max(first, Clip.Left); x <= last; ++x) {
        uint32_t color = FillColor;
        if (Gradient) {
            double t = ((x - Gradient->OriginX) * double(Gradient->DirectionY) -
                        (y - Gradient->OriginY) * double(Gradient->DirectionX)) *
                       Gradient->Scale;
            // Bounded as a double before the cast, since converting an out-of-range value is
            // undefined; NaN fails the comparison and picks entry 0. With origin (0, 0), direction
            // (0, 1) and scale 10.24, x = 50 gives entry 512, and x beyond 100 stays at 1024.
            double index = std::nearbyint(t);
            color = Gradient->Colors[size_t(index > 0 ? std::min(index, 1024.0) : 0)];
        }
        BlendColorOnto(&row[x], CoveredColor(color, cells[x]));
    }
}
