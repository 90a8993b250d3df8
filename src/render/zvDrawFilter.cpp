/*
 * Draws slide transitions by turning elapsed time into triangles whose vertices carry an opacity.
 * Setup stores the rectangle and timing, SetTime moves the clock, and Draw reads Progress() and
 * emits between BeginDraw and EndDraw. The growing shapes share one path: Draw makes a distance,
 * DrawBands cuts the soft edge into bands, the subclass's DrawBand shapes them, and EmitTriangle
 * carries them into ClipRect. The crossfade, the random blocks and the slide-in write to the tiles
 * directly. Setup has to run before Draw, which relies on the extent and block delays computed
 * there.
 */
#include "render/zvDrawFilter.h"

#include "base/zpAssertions.h"
#include "render/zvRandom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr int32_t kEaseSteps = 14;
constexpr float kMinBandWidth = 2;
constexpr int32_t kMaxBlocks = 256;

// Two parabolas that meet in the middle of 0 .. 255: 64 gives 32, 191 gives 223, and the ends stay
// at 0 and 255.
float Ease(float x) {
    return x < 127.5f ? x * x / 128 : 255 - (255 - x) * (255 - x) / 128;
}

struct TEaseCurve {
    std::array<float, kEaseSteps + 1> X, Y;
};

const TEaseCurve kEaseCurve = [] {
    TEaseCurve curve;
    const float step = 255.0f / kEaseSteps;
    for (int32_t i = 0; i <= kEaseSteps; ++i) {
        curve.X[size_t(i)] = float(i) * step;
        curve.Y[size_t(i)] = Ease(curve.X[size_t(i)]);
    }
    return curve;
}();

// The two triangles of the rectangle with corners (x1, y1), (x2, y1), (x2, y2), (x1, y2).
std::array<TEffTriangle, 2> RectTriangles(float x1, float y1, float x2, float y2, float a1, float a2, float a3,
                                          float a4) {
    const TEffPoint p1{x1, y1, a1}, p2{x2, y1, a2}, p3{x2, y2, a3}, p4{x1, y2, a4};
    return {{{p1, p2, p4}, {p2, p3, p4}}};
}

void DrawRect(TEffTile* tile, const TRect& r, float opacity) {
    for (const TEffTriangle& t : RectTriangles(float(r.Left), float(r.Top), float(r.Right), float(r.Bottom), opacity,
                                               opacity, opacity, opacity))
        tile->DrawTriangles(t);
}

float RectWidth(const TRect& r) {
    return float(r.Right - r.Left);
}
float RectHeight(const TRect& r) {
    return float(r.Bottom - r.Top);
}
} // namespace

TRef<TDrawFilter> TTransitionParams::MakeFilter(const TRect&, TDrawItem*, bool) {
    return {};
}

void TDrawFilter::Setup(const TRect& rect, float duration, float edgeWidth) {
    Rect = rect;
    Duration = duration;
    EdgeWidth = edgeWidth;
    // A zero inverse keeps Progress() at 0 for a zero duration.
    InvDuration = duration != 0 ? 1.0 / double(duration) : 0;
    Time = 0;
}

void TDrawFilter::SetTime(float time) {
    // The negated test is what catches NaN; time < 0 would be false for it.
    Time = !(time >= 0) ? 0 : std::min(time, Duration);
}

void TAlphaFilter::Draw(TEffController* controller) {
    if (!controller)
        return;
    TEffTile* tile = controller->GetMultiTile();
    tile->BeginDraw(1, 0);
    DrawRect(tile, ClipRect, std::clamp(Progress() * 255, 0.0f, 255.0f));
    tile->EndDraw();
}

void TCommonFilter::Setup(const TRect& rect, float duration, float edgeWidth) {
    // The base has to store Rect and EdgeWidth first, as the centre and the extent are computed
    // from them.
    TDrawFilter::Setup(rect, duration, edgeWidth);
    Centre = {Left() + Width() * Fx, Top() + Height() * Fy};
    Extent = GetExtent();
}

void TCommonFilter::Draw(TEffController* controller) {
    if (!controller)
        return;
    FTile = controller->GetMultiTile();
    // The extents include EdgeWidth, so at full progress the opaque part has reached the farthest
    // point. With that point 50 away and an edge of 10, r runs from 0 to 60 and the opaque part
    // ends at 50.
    float r = Progress() * Extent;
    if (Reverse)
        r = Extent - r;
    FTile->BeginDraw(1, 0);
    DrawBands(r - EdgeWidth, r);
    FTile->EndDraw();
    FTile = nullptr;
}

void TCommonFilter::DrawBands(float inner, float outer) {
    if (!(outer > 0))
        return;
    if (inner > 0)
        DrawBand(-1, 0, inner, 255, 255);
    float previous = inner, previousEased = 0;
    if (inner < 0) {
        // The edge began before the centre, so the first band starts part way along the curve.
        // With inner -20 and outer 10 the centre lies at 170 of 255, which eases to about 199 and
        // leaves an opacity of about 56.
        previousEased = Ease(-inner * 255 / (outer - inner));
        previous = 0;
    }
    const float step = (outer - inner) / 255;
    int32_t band = 0;
    for (int32_t i = 1; i <= kEaseSteps; ++i) {
        const float distance = inner + kEaseCurve.X[size_t(i)] * step;
        // Steps are merged until a band is wider than 2 pixels: with an edge of 21 each step is
        // 1.5 wide, so every second one is drawn. The last step is exempt from that test, so the
        // fade still ends at opacity 0.
        if ((i == kEaseSteps || distance - previous > kMinBandWidth) && distance > 0 && previous < Extent) {
            DrawBand(band++, previous, distance, 255 - previousEased, 255 - kEaseCurve.Y[size_t(i)]);
            previous = distance;
            previousEased = kEaseCurve.Y[size_t(i)];
        }
    }
}

void TCommonFilter::EmitTriangle(TEffPoint a, TEffPoint b, TEffPoint c) {
    const float sx = Width() > 0 ? RectWidth(ClipRect) / Width() : 1;
    const float sy = Height() > 0 ? RectHeight(ClipRect) / Height() : 1;
    for (TEffPoint* p : {&a, &b, &c}) {
        // With a rectangle 0 .. 100, a clip 0 .. 200 and Fx 0.5, x = 75 lies 25 right of the
        // centre and lands at 25 * 2 + 100 = 150.
        p->X = (p->X - Centre.X) * sx + float(ClipRect.Left) + RectWidth(ClipRect) * Fx;
        p->Y = (p->Y - Centre.Y) * sy + float(ClipRect.Top) + RectHeight(ClipRect) * Fy;
    }
    FTile->DrawTriangles({a, b, c});
}

void TCommonFilter::EmitRect(float x1, float y1, float x2, float y2, float a1, float a2, float a3, float a4) {
    for (const TEffTriangle& t : RectTriangles(x1, y1, x2, y2, a1, a2, a3, a4))
        EmitTriangle(t[0], t[1], t[2]);
}

void TCommonFilter::EmitQuad(const TEffPoint& p, const TEffPoint& q, const TEffPoint& r, const TEffPoint& s) {
    // The corners have to run in order around the quad, or the two triangles would overlap.
    EmitTriangle(p, q, s);
    EmitTriangle(q, r, s);
}

float TCircleFilter::GetExtent() {
    const float dx = std::max({Left() - Centre.X, 0.0f, Centre.X - Right()});
    const float dy = std::max({Top() - Centre.Y, 0.0f, Centre.Y - Bottom()});
    // For a centre outside the rectangle, growth starts at the nearest point, so no time passes
    // before the circle touches the picture. Inside, the offset is 0.
    Offset = std::hypot(dx, dy);
    const float fx = std::max(std::fabs(Centre.X - Left()), std::fabs(Centre.X - Right()));
    const float fy = std::max(std::fabs(Centre.Y - Top()), std::fabs(Centre.Y - Bottom()));
    Farthest = std::hypot(fx, fy);
    Segments = Offset > 0 ? 256 : 128;
    return Farthest - Offset + EdgeWidth;
}

// Walks both rings as one strip: the rings take turns to advance by a vertex, and each new vertex
// forms a triangle with the current vertex of both rings.
void TCircleFilter::DrawBand(int32_t index, float d0, float d1, float a0, float a1) {
    const float radius[2] = {d0 + Offset, d1 + Offset}, opacity[2] = {a0, a1};
    const float step = 2 * kPi / float(Segments);
    const int32_t perRing = Segments / 2;
    // Ring 0 is the inner one; the ring that advances first starts at angle 0, the other one step ahead.
    const int32_t first = index >= 0 && index % 2 == 0 ? 0 : 1;
    // Neighbouring bands thus share the vertices of their common ring: band 0 has its outer ring
    // one step ahead, and band 1 starts its inner ring there too. The core, index -1, behaves as
    // an odd band and matches band 0. Other starts would leave thin gaps between the polygons.
    const float start[2] = {first == 0 ? 0 : step, first == 1 ? 0 : step};
    auto point = [&](int32_t ring, int32_t k) {
        const float angle = start[ring] + 2 * step * float(k % perRing); // the last one ends on the start angle
        return TEffPoint{Centre.X + std::cos(angle) * radius[ring], Centre.Y + std::sin(angle) * radius[ring],
                         opacity[ring]};
    };
    int32_t k[2] = {0, 0};
    for (int32_t t = 0; t < Segments; ++t) {
        const int32_t ring = t % 2 == 0 ? first : 1 - first;
        if (!(ring == 0 && radius[0] == 0)) // a zero inner ring makes the core a fan
            EmitTriangle(point(0, k[0]), point(1, k[1]), point(ring, k[ring] + 1));
        // The ring advances even when its triangle was left out, so the other ring keeps its
        // place.
        ++k[ring];
    }
}

float THLines::GetExtent() {
    return std::max(std::fabs(Centre.X - Left()), std::fabs(Centre.X - Right())) + EdgeWidth;
}

void THLines::DrawBand(int32_t, float d0, float d1, float a0, float a1) {
    EmitRect(Centre.X - d1, Top(), Centre.X - d0, Bottom(), a1, a0, a0, a1);
    EmitRect(Centre.X + d0, Top(), Centre.X + d1, Bottom(), a0, a1, a1, a0);
}

float TVLines::GetExtent() {
    return std::max(std::fabs(Centre.Y - Top()), std::fabs(Centre.Y - Bottom())) + EdgeWidth;
}

void TVLines::DrawBand(int32_t, float d0, float d1, float a0, float a1) {
    EmitRect(Left(), Centre.Y - d1, Right(), Centre.Y - d0, a1, a1, a0, a0);
    EmitRect(Left(), Centre.Y + d0, Right(), Centre.Y + d1, a0, a0, a1, a1);
}

// Type 8 opens from the middle, and kinds 1 and 3 run that backwards. Other types wipe from a
// corner, with mode 0 for kinds 1 and 3 and mode 2 for the rest. Type 10 with kind 4 is therefore
// mode 2, flipped.
TRef<TDiagLines> TDiagLines::CreateKind(int32_t type, int32_t kind) {
    if (type == 8) {
        TRef<TDiagLines> lines(New<TDiagLines>(uint8_t(1), kind > 2));
        lines->Reverse = kind == 1 || kind == 3;
        return lines;
    }
    return TRef<TDiagLines>(New<TDiagLines>(uint8_t(kind == 1 || kind == 3 ? 0 : 2), kind > 2));
}

float TDiagLines::GetExtent() {
    const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    // The shifts are where the starting line crosses the top and bottom edges, measured from Left;
    // their difference of h makes it a 45 degree line. For 400 x 300 unflipped, mode 0 has 0 and
    // -300, mode 1 has 350 and 50, through the middle, and mode 2 has 700 and 400.
    TopShift = Mode == 0 ? 0 : Mode == 1 ? float((w + h) / 2) : float(w + h);
    BottomShift = TopShift - float(h);
    if (Flip) {
        BottomShift = TopShift;
        TopShift -= float(h);
    }
    return (Mode == 1 ? float((w + h) / 2) : float(w + h)) + EdgeWidth;
}

void TDiagLines::DrawBand(int32_t, float d0, float d1, float a0, float a1) {
    const float top = Left() + TopShift, bottom = Left() + BottomShift;
    // Mode 1 passes both tests and grows to both sides, while mode 0 moves right and mode 2 left.
    if (Mode <= 1)
        EmitQuad({top + d0, Top(), a0}, {top + d1, Top(), a1}, {bottom + d1, Bottom(), a1},
                 {bottom + d0, Bottom(), a0});
    if (Mode >= 1)
        EmitQuad({top - d1, Top(), a1}, {top - d0, Top(), a0}, {bottom - d0, Bottom(), a0},
                 {bottom - d1, Bottom(), a1});
}

float TRhombFilter::GetExtent() {
    const float dx = std::max({Left() - Centre.X, 0.0f, Centre.X - Right()});
    const float dy = std::max({Top() - Centre.Y, 0.0f, Centre.Y - Bottom()});
    // Distance is counted as horizontal plus vertical, a sum that is the same all along a
    // diamond's outline.
    Offset = dx + dy;
    const float across = std::max(Right() - Centre.X, Centre.X - Left());
    const float down = std::max(Bottom() - Centre.Y, Centre.Y - Top());
    // On an axis where the centre lies outside, the offset already covers the gap, so only the
    // rectangle's own size is left to cross.
    return (dx > 0 ? Width() : across) + (dy > 0 ? Height() : down) + EdgeWidth;
}

void TRhombFilter::DrawBand(int32_t, float d0, float d1, float a0, float a1) {
    const float r0 = d0 + Offset, r1 = d1 + Offset;
    for (auto [sx, sy] : {std::pair{1.0f, 1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}})
        EmitQuad({Centre.X + sx * r0, Centre.Y, a0}, {Centre.X + sx * r1, Centre.Y, a1},
                 {Centre.X, Centre.Y + sy * r1, a1}, {Centre.X, Centre.Y + sy * r0, a0});
}

float TSquareFilter::GetExtent() {
    // Distances are half widths of the shape, and Ratio turns one into the half height: on 400 x
    // 300, 40 goes with 30. The inverse, scale, brings vertical distances into the same measure.
    Ratio = Width() > 0 ? Height() / Width() : 1;
    const float scale = Height() > 0 ? Width() / Height() : 1;
    // The nearest point of the rectangle in the square's own measure (0 inside).
    const float dx = std::max({Left() - Centre.X, 0.0f, Centre.X - Right()});
    const float dy = std::max({Top() - Centre.Y, 0.0f, Centre.Y - Bottom()}) * scale;
    Offset = std::max(dx, dy);
    if (Offset > 0)
        return Width() + EdgeWidth;
    return std::max(std::max(Right() - Centre.X, Centre.X - Left()),
                    scale * std::max(Bottom() - Centre.Y, Centre.Y - Top())) +
           EdgeWidth;
}

void TSquareFilter::DrawBand(int32_t, float d0, float d1, float a0, float a1) {
    const float w0 = d0 + Offset, w1 = d1 + Offset, h0 = w0 * Ratio, h1 = w1 * Ratio;
    const float cx = Centre.X, cy = Centre.Y;
    EmitQuad({cx - w1, cy - h1, a1}, {cx + w1, cy - h1, a1}, {cx + w0, cy - h0, a0}, {cx - w0, cy - h0, a0});
    EmitQuad({cx - w0, cy + h0, a0}, {cx + w0, cy + h0, a0}, {cx + w1, cy + h1, a1}, {cx - w1, cy + h1, a1});
    EmitQuad({cx - w1, cy - h1, a1}, {cx - w0, cy - h0, a0}, {cx - w0, cy + h0, a0}, {cx - w1, cy + h1, a1});
    EmitQuad({cx + w0, cy - h0, a0}, {cx + w1, cy - h1, a1}, {cx + w1, cy + h1, a1}, {cx + w0, cy + h0, a0});
}

// The lower bound keeps Draw from dividing by zero when it sizes the blocks.
TRandomFilter::TRandomFilter(int32_t columns, int32_t rows, int32_t seed)
    : Columns(std::clamp(columns, 1, kMaxBlocks)), Rows(std::clamp(rows, 1, kMaxBlocks)), Seed(seed) {}

void TRandomFilter::Setup(const TRect& rect, float duration, float edgeWidth) {
    TDrawFilter::Setup(rect, duration, edgeWidth);
    const int32_t spread = int32_t(Spread * 100);
    Delays.resize(size_t(Columns) * size_t(Rows));
    // Seeding right before the loop keeps the delays independent of earlier use of the generator.
    SetRandomSeed(uint32_t(Seed));
    for (int32_t& delay : Delays)
        delay = int32_t(NextRandomSingle() * float(spread));
}

void TRandomFilter::Draw(TEffController* controller) {
    if (!controller)
        return;
    TEffTile* tile = controller->GetMultiTile();
    // The front runs from -256 to Spread * 100 and fades in each block as it passes the block's
    // delay. With a Spread of 1 and a progress of 0.75 it stands at 11, so a delay of 50 gives a
    // diff of 39 and an opacity of 216.
    const int32_t front = int32_t(Progress() * (Spread * 100 + 256) - 256);
    const float w = RectWidth(ClipRect) / float(Columns), h = RectHeight(ClipRect) / float(Rows);
    tile->BeginDraw(1, 0);
    for (int32_t i = 0; i < Rows; ++i)
        for (int32_t j = 0; j < Columns; ++j) {
            const int32_t diff = Delays[size_t(i) * size_t(Columns) + size_t(j)] - front;
            if (diff >= 255)
                continue;
            const float opacity = diff < 0 ? 255.0f : float(255 - diff);
            const float x = float(ClipRect.Left) + float(j) * w, y = float(ClipRect.Top) + float(i) * h;
            for (const TEffTriangle& t : RectTriangles(x, y, x + w, y + h, opacity, opacity, opacity, opacity))
                tile->DrawTriangles(t);
        }
    tile->EndDraw();
}

void TSlideFilter::Draw(TEffController* controller) {
    if (!controller)
        return;
    const TRect area = controller->GetRect();
    const float w = RectWidth(area), h = RectHeight(area), p = Progress();
    // With w = 400 and a progress of 0.25, direction 1 gives -300 and direction 2 gives 300; both
    // reach 0 at the end. A direction outside 1 .. 4 leaves the slide in place.
    const float dx = Direction == 1 ? w * p - w : Direction == 2 ? w - w * p : 0;
    const float dy = Direction == 3 ? h * p - h : Direction == 4 ? h - h * p : 0;
    for (int32_t row = 0; row < controller->RowCount(); ++row)
        for (int32_t column = 0; column < controller->ColumnCount(); ++column) {
            const TRect cell = controller->CellRect(column, row);
            const TRect k{std::max(cell.Left, area.Left), std::max(cell.Top, area.Top),
                          std::min(cell.Right, area.Right), std::min(cell.Bottom, area.Bottom)};
            if (k.Right <= k.Left || k.Bottom <= k.Top)
                continue;
            const float l = float(k.Left), t = float(k.Top), r = float(k.Right), b = float(k.Bottom);
            const TEffPoint lt{l, t, 255}, rt{r, t, 255}, lb{l, b, 255}, rb{r, b, 255};
            auto moved = [&](const TEffPoint& p) { return TEffPoint{p.X + dx, p.Y + dy, 255}; };
            TEffTile* tile = controller->GetTile(column, row);
            tile->BeginDraw(1, 0);
            // Only the output points move; the texture points stay, so each cell keeps showing its
            // own part of the picture.
            tile->DrawMapped({lt, rt, lb}, {moved(lt), moved(rt), moved(lb)});
            tile->DrawMapped({rb, lb, rt}, {moved(rb), moved(lb), moved(rt)});
            tile->EndDraw();
        }
}

TFloatPoint TPushFilter::GetShift(const TRect& rect) const {
    const float w = RectWidth(rect), h = RectHeight(rect), p = Progress();
    // The shift is one full width or height ahead of the incoming slide's, which keeps the two
    // edge to edge: at w = 400 and a progress of 0.25, direction 1 moves this slide to 100 while
    // the incoming one spans -300 .. 100. The rectangle has to match the controller's for that.
    switch (Direction) {
    case 1:
        return {w * p, 0};
    case 2:
        return {-w * p, 0};
    case 3:
        return {0, h * p};
    case 4:
        return {0, -h * p};
    default:
        return {};
    }
}
