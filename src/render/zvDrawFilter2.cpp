/*
 * Draws the transitions that flip, swap or curl slides in depth, and the two that sweep a clock
 * hand or a broom over the frame. The first three map each visible cell's part of the slide to 3D
 * points on that cell's tile. The clock and broom let a helper produce flat triangles, which Emit
 * inverts, fits to ClipRect and sends to the multi tile. The curl, clock and broom build their
 * helpers on the first draw and keep them until Dispose, so their settings must be in place by
 * then. The swap counts its draws, and the parity tells which slide it is handling.
 */
#include "render/zvDrawFilter2.h"

#include "base/zpAssertions.h"
#include "base/zvLog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

using TQuadTexture = std::array<TEffPoint, 4>;
using TQuadPositions = std::array<TEffPoint3D, 4>;

// Top-left, top-right, bottom-right, bottom-left.
TQuadTexture Corners(const TRect& r, float v) {
    const float l = float(r.Left), t = float(r.Top), rt = float(r.Right), b = float(r.Bottom);
    return {{{l, t, v}, {rt, t, v}, {rt, b, v}, {l, b, v}}};
}

// Texture and position are split along the same diagonal, top right to bottom left; otherwise the
// picture would tear.
void DrawMappedQuad(TEffTile* tile, const TQuadTexture& tex, const TQuadPositions& pos) {
    tile->DrawMapped3D({tex[0], tex[1], tex[3]}, {pos[0], pos[1], pos[3]});
    tile->DrawMapped3D({tex[1], tex[2], tex[3]}, {pos[1], pos[2], pos[3]});
}

// Every cell of the grid filled with opaque black, unclipped.
void DrawBlackCells(TEffController* controller) {
    for (int32_t column = 0; column < controller->ColumnCount(); ++column)
        for (int32_t row = 0; row < controller->RowCount(); ++row) {
            TEffTile* tile = controller->GetTile(column, row);
            const TQuadTexture c = Corners(controller->CellRect(column, row), 0);
            tile->BeginDraw(0, 0);
            tile->DrawColoured({c[0], c[1], c[3]}, EffectBlack);
            tile->DrawColoured({c[1], c[2], c[3]}, EffectBlack);
            tile->EndDraw();
        }
}

// Calls draw (tile, visible part) for every cell, column by column, that the clip rectangle shows.
template <class F> void ForEachVisibleCell(TEffController* controller, const TRect& clip, F draw) {
    for (int32_t column = 0; column < controller->ColumnCount(); ++column)
        for (int32_t row = 0; row < controller->RowCount(); ++row) {
            const TRect visible = IntersectIntRect(controller->CellRect(column, row), clip);
            if (!IsRectEmpty(visible))
                draw(controller->GetTile(column, row), visible);
        }
}

float RectWidth(const TRect& r) {
    return float(r.Right - r.Left);
}
float RectHeight(const TRect& r) {
    return float(r.Bottom - r.Top);
}

// Carries a point of the rectangle to the clip rectangle about the point at fractions (fx, fy).
TEffPoint ToClip(TEffPoint p, const TRect& rect, const TRect& clip, float fx, float fy) {
    // The fractions cancel out, so apart from rounding every anchor gives the same stretch: from 0
    // .. 400 to 0 .. 200, x = 100 lands at 50 for fx = 0 as for fx = 0.5. An axis of no size is
    // left as it is.
    const float w = RectWidth(rect), h = RectHeight(rect);
    if (w > 0)
        p.X = (p.X - (float(rect.Left) + w * fx)) * RectWidth(clip) / w + float(clip.Left) + RectWidth(clip) * fx;
    if (h > 0)
        p.Y = (p.Y - (float(rect.Top) + h * fy)) * RectHeight(clip) / h + float(clip.Top) + RectHeight(clip) * fy;
    return p;
}
} // namespace

const TEffColours EffectBlack = {0xFF000000, 0xFF000000, 0xFF000000};

// The halves meet at 0.5; 0.25 gives 0.125 and 0.75 gives 0.875.
float EaseInOut(float x) {
    return x < 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
}

// ---- flip

TOverturnEffect::TOverturnEffect(int32_t direction, bool smooth, bool symmetric, float depthFactor)
    : Direction(symmetric ? direction + 4 : direction), Smooth(smooth), DepthFactor(depthFactor) {}

// The order of the corners depends on the axis, and Draw relies on it. Around a vertical one it is
// right top, right bottom, left top, left bottom; around a horizontal one left bottom, left top,
// right bottom, right top.
std::array<TEffPoint3D, 4> TOverturnEffect::TurnedQuad(const TRect& r, float angle) const {
    ZV_ASSERT_MSG(Direction >= 1 && Direction <= 8, "Flip direction outside 1 .. 8");
    const float x = (Direction - 1) % 2 == 0 ? -angle : angle;
    // Past a quarter turn the cosine is negative; this sign turns b positive again, so the second
    // half shows its picture unmirrored.
    const float s = std::fabs(x) < kPi / 2 ? 1.0f : -1.0f;
    const float d = VerticalAxis() ? RectWidth(r) / 2 : RectHeight(r) / 2;
    float e = std::sin(x) * d * DepthFactor * s;
    const float b = std::cos(x) * d * s;
    // With d = 100, a depth factor of 1 and x at 30 degrees, e is 50: directions above 4 put the
    // edges at -50 and 50, the others at 0 and 100.
    float g;
    if (Direction > 4)
        g = -e;
    else {
        // The nearer edge stays at depth 0; only the other one goes back.
        g = std::fabs(e) - e;
        e = e + std::fabs(e);
    }
    if (VerticalAxis()) {
        const float c = float(r.Right + r.Left) / 2;
        return {{{c + b, float(r.Top), g},
                 {c + b, float(r.Bottom), g},
                 {c - b, float(r.Top), e},
                 {c - b, float(r.Bottom), e}}};
    }
    const float c = float(r.Bottom + r.Top) / 2;
    return {
        {{float(r.Left), c + b, g}, {float(r.Left), c - b, e}, {float(r.Right), c + b, g}, {float(r.Right), c - b, e}}};
}

void TOverturnEffect::Draw(TEffController* controller) {
    if (!controller)
        return;
    const float p = Progress();
    const float q = (Smooth ? EaseInOut(p) : p) * kPi;
    const TRect r = controller->GetBounds();
    DrawBlackCells(controller);
    const std::array<TEffPoint3D, 4> quad = TurnedQuad(r, q);
    // The brightness falls from 255 for a flat slide to 100 for one seen edge on.
    const float v = std::round(std::fabs(std::cos(q)) * 155 + 100);
    const float w = RectWidth(r), h = RectHeight(r);
    // Finds a flat point's place on the turned quad from its fractions of the width and height.
    // These refer to the whole bounds, so cells drawn one by one still meet in the same plane.
    auto place = [&](const TEffPoint& t) -> TEffPoint3D {
        const float fx = w > 0 ? (t.X - float(r.Left)) / w : 0;
        const float fy = h > 0 ? (t.Y - float(r.Top)) / h : 0;
        if (VerticalAxis())
            return {quad[2].X + (quad[0].X - quad[2].X) * fx, quad[0].Y + (quad[1].Y - quad[0].Y) * fy,
                    quad[2].Z + (quad[0].Z - quad[2].Z) * fx};
        return {quad[0].X + (quad[2].X - quad[0].X) * fx, quad[1].Y + (quad[0].Y - quad[1].Y) * fy,
                quad[1].Z + (quad[0].Z - quad[1].Z) * fy};
    };
    ForEachVisibleCell(controller, ClipRect, [&](TEffTile* tile, const TRect& visible) {
        const TQuadTexture tex = Corners(visible, v);
        tile->BeginDraw(1, 1);
        DrawMappedQuad(tile, tex, {place(tex[0]), place(tex[1]), place(tex[2]), place(tex[3])});
        tile->EndDraw();
    });
}

// ---- swap

TTwoSlidesEffect::TTwoSlidesEffect(int32_t direction, float depthFactor, float lateralFactor, float tiltDegrees)
    : Direction(direction), DepthFactor(depthFactor), LateralFactor(lateralFactor), Tilt(tiltDegrees / 180 * kPi) {}

void TTwoSlidesEffect::Draw(TEffController* controller) {
    if (!controller)
        return;
    ZV_ASSERT_MSG(Direction >= 1 && Direction <= 4, "Swap direction outside 1 .. 4");
    // Draw has to be called twice a frame, once for each slide. The first call of a pair clears
    // the cells, and a missing one would swap the roles from then on.
    ++DrawCount;
    const bool odd = DrawCount % 2 == 1;
    const TRect r = controller->GetBounds();
    const float p = Progress();
    const float e = EaseInOut(p);
    if (odd)
        DrawBlackCells(controller);
    // With the drawer's order the outgoing slide moves away (positive offset, x = e) and the
    // incoming one arrives (negative offset, x = 1 - e).
    float a = RectWidth(r), b = RectHeight(r), x = e;
    // In the first half the arriving slide is drawn first and the leaving one over it; from
    // progress 0.5 on it is the other way round, so the slide with the smaller depth is painted
    // last.
    if ((p >= 0.5f) != odd) {
        a = -a;
        b = -b;
        x = 1 - e;
    }
    // Taken before the switch clears b, so sideways moves measure their depth by the height as
    // well.
    const float depth = x * std::fabs(b) * DepthFactor;
    switch (Direction) {
    case 1:
        b = 0;
        break;
    case 2:
        a = -a;
        b = 0;
        break;
    case 3:
        a = 0;
        break;
    default:
        a = 0;
        b = -b;
        break;
    }
    const float l = std::sin(x * Tilt);
    // The swing is 0 at both ends and widest at x = 0.5: with a width of 400 and a factor of 0.5
    // the slides then stand 200 to either side.
    const float m = std::sin(kPi * x) * LateralFactor;
    auto place = [&](const TEffPoint& t) -> TEffPoint3D {
        float z = depth;
        // The tilt keeps the edge on the side of the movement at the plain depth and adds depth
        // towards the opposite edge. It measures from coordinate 0, so it assumes bounds that
        // start there.
        if (a > 0)
            z += (a - t.X) * l;
        if (a < 0)
            z += l * t.X;
        if (b > 0)
            z += l * (b - t.Y);
        if (b < 0)
            z += l * t.Y;
        return {t.X + a * m, t.Y + b * m, z};
    };
    auto positions = [&](const TQuadTexture& tex) {
        return TQuadPositions{place(tex[0]), place(tex[1]), place(tex[2]), place(tex[3])};
    };
    const TRect& clip = ClipRect;
    const float mirrorTop = float(clip.Top) + 0.33f * RectHeight(clip);
    ForEachVisibleCell(controller, clip, [&](TEffTile* tile, const TRect& visible) {
        tile->BeginDraw(1, 1);
        DrawMappedQuad(tile, Corners(visible, 255), positions(Corners(visible, 255)));
        if (Direction <= 2) {
            // The mirror image below the slides: grey 128 at the bottom edge, black from a third up.
            TQuadTexture tex = Corners(visible, 0);
            // A cell wholly above the cut collapses to zero height here and adds nothing to the
            // mirror image.
            for (TEffPoint& t : tex)
                t.Y = std::max(mirrorTop, t.Y);
            TQuadPositions pos = positions(tex);
            for (size_t i = 0; i < 4; ++i) {
                pos[i].Y = 2 * float(clip.Bottom) - pos[i].Y;
                // With Bottom at 600, y = 600 gives 192 - 64 = 128 and y = 200 gives 0.
                tex[i].V = clip.Bottom > 0 ? std::max(0.0f, tex[i].Y * 192 / float(clip.Bottom) - 64) : 0;
            }
            DrawMappedQuad(tile, tex, pos);
        }
        tile->EndDraw();
    });
}

// ---- curling

TRollEffect2::TRollEffect2(int32_t mode, int32_t direction) : Mode(mode), Direction(direction) {
    ExtendEdges = true;
    Reverse = direction > 4;
}

void TRollEffect2::Dispose() {
    FreeAndNil(FRoller);
    FreeAndNil(FBack);
    FreeAndNil(FFront);
    TDrawFilter::Dispose();
}

// Directions share a roller type in pairs, such as 1 with 7 and 3 with 5. The one above 4 runs the
// same roller backwards, as CreateRoller swaps its start and end.
int32_t TRollEffect2::RollerType(int32_t mode, int32_t direction) {
    ZV_ASSERT_MSG(mode == 14 || mode == 15, "Curling mode other than 14 or 15");
    const bool diagonal = mode == 15;
    switch (direction) {
    case 1:
    case 7:
        return diagonal ? 5 : 1;
    case 2:
    case 8:
        return diagonal ? 7 : 4;
    case 3:
    case 5:
        return diagonal ? 8 : 2;
    case 4:
    case 6:
        return diagonal ? 6 : 3;
    default:
        ZV_ASSERT_MSG(false, "Curling direction outside 1 .. 8");
        return 0;
    }
}

void TRollEffect2::PrepareCells() {
    const TRect area = FController->GetRect();
    std::vector<float> columns, rows;
    // Neighbouring cells share one bound, where the later cell's low edge replaces the earlier
    // one's high edge: 0 .. 257 and 255 .. 512 give 0, 255, 512. So n kept cells have n + 1
    // bounds, and the map leads from a separator index back to the controller's cell.
    auto append = [](std::vector<float>& bounds, std::vector<int32_t>& map, int32_t index, int32_t low, int32_t high) {
        map.push_back(index);
        if (bounds.empty())
            bounds.push_back(float(low));
        else
            bounds.back() = float(low);
        bounds.push_back(float(high));
    };
    // Reading the columns off row 0 relies on their edges being the same in every row.
    for (int32_t i = 0; i < FController->ColumnCount(); ++i) {
        const TRect cell = IntersectIntRect(FController->CellRect(i, 0), area);
        if (!IsRectEmpty(cell))
            append(columns, FColumnMap, i, cell.Left, cell.Right);
    }
    for (int32_t j = 0; j < FController->RowCount(); ++j) {
        const TRect cell = IntersectIntRect(FController->CellRect(0, j), area);
        if (!IsRectEmpty(cell))
            append(rows, FRowMap, j, cell.Top, cell.Bottom);
    }
    FBack = New<T2DSeparator>(columns, int32_t(FColumnMap.size()), rows, int32_t(FRowMap.size()));
    FFront = New<T2DSeparator>(columns, int32_t(FColumnMap.size()), rows, int32_t(FRowMap.size()));
}

void TRollEffect2::CreateRoller() {
    const TRect area = FController->GetRect();
    FRoller = New<TRoller3>(RollerType(Mode, Direction), float(area.Left), float(area.Top), float(area.Right),
                            float(area.Bottom), Lift, DepthScale);
    FRoller->OnTriangle = [this](const TEffPoint& a, const TEffPoint& b, bool back, const TEffPoint& c) {
        AddTriangle(a, b, back, c);
    };
    FRoller->MaxAngle = RollUp ? 2 * kPi : kPi;
    Radius = std::max(2, Radius);
    FRoller->SetRadius(float(Radius));
    FRoller->BrightnessMax = 255;
    FRoller->BrightnessMin = 50;
    // A radius of 20 gives a step of 3, 50 gives 5, and from 100 on it stays at 8.
    FRoller->Step = Radius >= 100 ? 8 : std::max(3, Radius / 10);
    FRoller->GetRange(StartPosition, EndPosition);
    if (Reverse)
        std::swap(StartPosition, EndPosition);
}

void TRollEffect2::AddTriangle(const TEffPoint& a, const TEffPoint& b, bool back, const TEffPoint& c) {
    // For the back, b and c change places, which reverses the winding of the triangle.
    if (back)
        FBack->AddPolygon(std::array<TEffPoint, 3>{a, c, b});
    else
        FFront->AddPolygon(std::array<TEffPoint, 3>{a, b, c});
}

void TRollEffect2::DrawCell(const T2DSeparator& separator, int32_t i, int32_t j, bool back) {
    TEffTile* tile = FController->GetTile(FColumnMap[size_t(i)], FRowMap[size_t(j)]);
    const bool coloured = back && BackColourFlag;
    auto shade = [this](float brightness) {
        const uint32_t v = uint32_t(std::clamp(std::round(brightness), 0.0f, 255.0f));
        // Each channel is scaled by brightness / 256, so 200 at brightness 128 becomes 100; the
        // top byte keeps the colour opaque.
        return 0xFF000000 | (BackColour.Red * v >> 8) << 16 | (BackColour.Green * v >> 8) << 8 |
               (BackColour.Blue * v >> 8);
    };
    tile->BeginDraw(coloured ? 0 : 1, coloured ? 0 : 1);
    const TCell& cell = separator.GetCell(i, j);
    for (int32_t k = 0; k < cell.PolygonCount; ++k) {
        const std::span<const TEffPoint> polygon = cell.Polygon(k);
        // A fan from the first point: five points give three triangles, fewer than three give
        // none. It fits convex polygons only.
        for (size_t n = 1; n + 1 < polygon.size(); ++n) {
            const TEffTriangle flat{polygon[0], polygon[n], polygon[n + 1]};
            TEffTriangle3D mapped;
            // The polygon was cut to the cell on the flat sheet, where the texture points lie, so
            // the curl is applied only now, vertex by vertex.
            for (size_t v = 0; v < 3; ++v)
                mapped[v] = FRoller->MapPoint(flat[v].X, flat[v].Y);
            if (coloured)
                tile->DrawColoured3D(mapped, {shade(flat[0].V), shade(flat[1].V), shade(flat[2].V)});
            else
                tile->DrawMapped3D(flat, mapped);
        }
    }
    tile->EndDraw();
}

void TRollEffect2::Draw(TEffController* controller) {
    if (!controller)
        return;
    FController = controller;
    // The bounds are taken from the first controller and kept, so later ones must have the same
    // grid.
    if (!FFront)
        PrepareCells();
    if (!FRoller)
        CreateRoller();
    FBack->Reset();
    FFront->Reset();
    // The separators have to be empty before SetPosition, as the new position's triangles reach
    // them through AddTriangle, and they can be drawn only afterwards.
    FRoller->SetPosition(StartPosition + (EndPosition - StartPosition) * Progress());
    FRoller->ForEachCell(FFront->ColumnCount(), FFront->RowCount(),
                         [this](int32_t i, int32_t j) { DrawCell(*FFront, i, j, false); });
    // The back is painted after the front, so the curled part covers the sheet beneath it.
    FRoller->ForEachCell(FBack->ColumnCount(), FBack->RowCount(),
                         [this](int32_t i, int32_t j) { DrawCell(*FBack, i, j, true); });
}

// ---- clock

TClockEffect::TClockEffect(bool counterClockwise, float centreX, float centreY)
    : CentreX(centreX), CentreY(centreY), CounterClockwise(counterClockwise) {}

void TClockEffect::Dispose() {
    FreeAndNil(FHand);
    TDrawFilter::Dispose();
}

void TClockEffect::Emit(TEffPoint a, TEffPoint b, TEffPoint c) {
    TEffTriangle t{a, b, c};
    for (TEffPoint& point : t) {
        // The hand's values run opposite to opacity, so 0 becomes fully opaque.
        point.V = 255 - point.V;
        if (CounterClockwise)
            point.X = float(2 * Rect.Left) + RectWidth(Rect) - point.X;
        point = ToClip(point, Rect, ClipRect, CentreX, CentreY);
    }
    FTile->DrawTriangles(t);
}

void TClockEffect::Draw(TEffController* controller) {
    if (!controller)
        return;
    // The hand needs the rectangle and edge width stored by Setup, and a later Setup does not
    // rebuild it.
    if (!FHand) {
        const float l = float(Rect.Left), t = float(Rect.Top), w = RectWidth(Rect), h = RectHeight(Rect);
        FHand = New<TArrow>(t, h, l, w, std::trunc(w * CentreX + l), std::trunc(h * CentreY + t), EdgeWidth);
        FHand->OnTriangle = [this](const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) { Emit(a, b, c); };
    }
    FTile = controller->GetMultiTile();
    FTile->BeginDraw(1, 0);
    // An exception must not skip EndDraw or leave FTile set, so it is logged here and the
    // triangles emitted so far stand.
    try {
        FHand->Sweep(Progress() * 2 * kPi);
    } catch (...) {
        LogCurrentException("Sweeping the clock hand");
    }
    FTile->EndDraw();
    FTile = nullptr;
}

// ---- broom

namespace {
// The caller owns the broom; a kind outside 1 .. 8 fails the assertion and has no broom to return.
[[nodiscard]] TBroom* MakeBroom(int32_t kind, float top, float height, float left, float width, float edge,
                                float offset) {
    switch (kind) {
    case 1:
        return New<TBroomUp>(top, height, left, width, edge, offset);
    case 2:
        return New<TBroomRight>(top, height, left, width, edge, offset);
    case 3:
        return New<TBroomDown>(top, height, left, width, edge, offset);
    case 4:
        return New<TBroomLeft>(top, height, left, width, edge, offset);
    case 5:
        return New<TBroomUpRight>(top, height, left, width, edge, offset);
    case 6:
        return New<TBroomDownRight>(top, height, left, width, edge, offset);
    case 7:
        return New<TBroomDownLeft>(top, height, left, width, edge, offset);
    case 8:
        return New<TBroomUpLeft>(top, height, left, width, edge, offset);
    default:
        ZV_ASSERT_MSG(false, "Broom kind outside 1 .. 16");
        return nullptr;
    }
}
} // namespace

// Kinds 9 .. 16 are 1 .. 8 run backwards, so 11 builds broom 3 with Reverse set.
TBroomEffect::TBroomEffect(int32_t kind, float radius) : Radius(radius), Kind(kind > 8 ? kind - 8 : kind) {
    Reverse = kind > 8;
}

void TBroomEffect::Dispose() {
    FreeAndNil(FBroom);
    TDrawFilter::Dispose();
}

void TBroomEffect::Emit(TEffPoint a, TEffPoint b, TEffPoint c) {
    const float w = RectWidth(Rect), h = RectHeight(Rect);
    // ToClip takes fractions, so the pivot is converted from frame coordinates; an axis of no size
    // uses 0 instead of dividing by zero.
    const float fx = w > 0 ? (FBroom->PivotX() - float(Rect.Left)) / w : 0;
    const float fy = h > 0 ? (FBroom->PivotY() - float(Rect.Top)) / h : 0;
    TEffTriangle t{a, b, c};
    for (TEffPoint& point : t) {
        point.V = 255 - point.V;
        point = ToClip(point, Rect, ClipRect, fx, fy);
    }
    FTile->DrawTriangles(t);
}

void TBroomEffect::Draw(TEffController* controller) {
    if (!controller)
        return;
    if (!FBroom) {
        FBroom =
            MakeBroom(Kind, float(Rect.Top), RectHeight(Rect), float(Rect.Left), RectWidth(Rect), EdgeWidth, Radius);
        FBroom->OnTriangle = [this](const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) { Emit(a, b, c); };
        float end = 0;
        // The range of angles is asked for once, when the broom is made, and later draws only
        // scale it by the progress.
        FBroom->GetAngles(StartAngle, end);
        AngleSpan = end - StartAngle;
    }
    const float p = Progress();
    FTile = controller->GetMultiTile();
    FTile->BeginDraw(1, 0);
    try {
        // Reversed, a progress of 0.25 sweeps to three quarters of the span, so the broom travels
        // from the end angle back to the start.
        FBroom->Sweep(StartAngle + AngleSpan * (Reverse ? 1 - p : p));
    } catch (...) {
        LogCurrentException("Sweeping the broom");
    }
    FTile->EndDraw();
    FTile = nullptr;
}
