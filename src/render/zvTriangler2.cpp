/*
 * Walks a polygon's edges through numbered zones and appends each point to the slab or slabs it
 * touches. AddPolygon codes the vertices, AddVertex adds a crossing point at each boundary an edge
 * passes, and Emit distributes the points. The grid form runs this along y first and then passes
 * each row's piece to that row's own separator along x. Pieces pile up in the cells over several
 * polygons, so a caller adds polygons, reads the cells and then resets them.
 */
#include "render/zvTriangler2.h"

#include "base/zpAssertions.h"

#include <algorithm>

namespace {
constexpr float kBelowAll = -3.4e38f;
constexpr float kAboveAll = 3.4e38f;
} // namespace

void TCell::Append(const TEffPoint& point) {
    if (size_t(VertexCount) == Vertices.size())
        Vertices.resize(std::max<size_t>(32, Vertices.size() * 2));
    Vertices[size_t(VertexCount++)] = point;
}

void TCell::ClosePolygon() {
    const int32_t start = PolygonCount > 0 ? PolygonEnds[size_t(PolygonCount - 1)] : 0;
    // A cell the polygon missed gets no entry, so each recorded polygon has at least one vertex.
    if (VertexCount == start)
        return;
    if (size_t(PolygonCount) == PolygonEnds.size())
        PolygonEnds.resize(std::max<size_t>(8, PolygonEnds.size() * 2));
    PolygonEnds[size_t(PolygonCount++)] = VertexCount;
}

std::span<const TEffPoint> TCell::Polygon(int32_t i) const {
    const int32_t start = i > 0 ? PolygonEnds[size_t(i - 1)] : 0;
    return {Vertices.data() + start, size_t(PolygonEnds[size_t(i)] - start)};
}

void TXSeparator::Init(std::span<const float> boundaries, int32_t n, bool cutAlongY) {
    ZV_ASSERT(n > 0);
    FCount = n;
    FCutAlongY = cutAlongY;
    // With n = 2 and boundaries 0, 10, 20 this holds sentinel, 0, 10, 20, sentinel: boundary k
    // sits at index k + 1. The caller must supply n + 1 boundaries.
    FBounds.assign(size_t(n) + 3, kBelowAll);
    std::copy_n(boundaries.begin(), n + 1, FBounds.begin() + 1);
    FBounds.back() = kAboveAll;
    FCells.resize(size_t(n));
}

// On boundary k: 2k + 1; strictly inside slab k: 2k + 2; below all 0, above all 2n + 2.
int32_t TXSeparator::ZoneCode(float v) const {
    // Interval j lies between FBounds[j] and FBounds[j + 1]; the negated tests also stop on NaN.
    int32_t j = FCount / 2 + 1;
    // The search starts in the middle and walks outwards. With boundaries 0, 10, 20, the value 10
    // stops at j = 2 and gives code 3, while 15 gives code 4.
    while (!(FBounds[size_t(j)] <= v)) {
        --j;
        ZV_ASSERT(j >= 0);
    }
    while (!(v <= FBounds[size_t(j + 1)])) {
        ++j;
        ZV_ASSERT(j <= FCount + 1);
    }
    if (j > 0 && v == FBounds[size_t(j)])
        return 2 * j - 1;
    if (j <= FCount && v == FBounds[size_t(j + 1)])
        return 2 * j + 1;
    return 2 * j;
}

void TXSeparator::Emit(const TEffPoint& point, int32_t code) {
    // Points outside the grid are counted although no cell takes them, so the next vertex still
    // knows it has a predecessor.
    ++FEmitted;
    const int32_t slab = code / 2 - 1;
    if (code % 2 == 1 && slab >= 0) // on boundary slab + 1: also the slab below it
        FCells[size_t(slab)].Append(point);
    const int32_t above = code % 2 == 1 ? slab + 1 : slab;
    if (above >= 0 && above < FCount)
        FCells[size_t(above)].Append(point);
}

// The point of the edge from from to to at the given cut coordinate, set up
// from the end with the smaller cut coordinate so both directions give the same point.
TEffPoint TXSeparator::Crossing(const TEffPoint& from, const TEffPoint& to, float boundary) const {
    const bool fromLower = Cut(from) < Cut(to);
    const TEffPoint& a = fromLower ? from : to;
    const TEffPoint& b = fromLower ? to : from;
    const float t = (boundary - Cut(a)) / (Cut(b) - Cut(a));
    TEffPoint p;
    p.V = a.V + (b.V - a.V) * t;
    if (FCutAlongY) {
        p.X = a.X + (b.X - a.X) * t;
        p.Y = boundary;
    } else {
        // The cut coordinate is set to the boundary itself, not interpolated, so the pieces on
        // both sides meet exactly.
        p.X = boundary;
        p.Y = a.Y + (b.Y - a.Y) * t;
    }
    return p;
}

void TXSeparator::AddVertex(const TEffPoint& vertex, int32_t code, bool closing) {
    if (FEmitted > 0 && code != FCurrentCode) {
        const TEffPoint from = FCurrent;
        const int32_t step = code > FCurrentCode ? 1 : -1;
        // From code 2 to code 6 the loop visits boundaries 1 and 2; from 6 back to 2 it visits 2
        // and then 1. A start on a boundary does not emit that boundary again.
        int32_t k = step > 0 ? (FCurrentCode + 1) / 2 : FCurrentCode / 2 - 1;
        for (; step > 0 ? 2 * k + 1 < code : 2 * k + 1 > code; k += step) {
            FCurrent = Crossing(from, vertex, FBounds[size_t(k + 1)]);
            FCurrentCode = 2 * k + 1;
            Emit(FCurrent, FCurrentCode);
        }
    }
    if (!closing) {
        FCurrent = vertex;
        FCurrentCode = code;
        Emit(vertex, code);
    }
}

void TXSeparator::AddPolygon(std::span<const TEffPoint> points) {
    if (points.empty())
        return;
    FEmitted = 0;
    const int32_t firstCode = ZoneCode(Cut(points[0]));
    for (size_t i = 0; i < points.size(); ++i)
        AddVertex(points[i], i == 0 ? firstCode : ZoneCode(Cut(points[i])), false);
    // The closing edge adds its crossings but not the first vertex, which was already emitted.
    AddVertex(points[0], firstCode, true);
    for (TCell& cell : FCells)
        cell.ClosePolygon();
}

void TXSeparator::Clear() {
    for (TCell& cell : FCells)
        cell.Clear();
}

void T2DSeparator::Create(std::span<const float> columns, int32_t columnCount, std::span<const float> rows,
                          int32_t rowCount) {
    Init(rows, rowCount, true);
    FColumnCount = columnCount;
    FRows.reserve(size_t(rowCount));
    for (int32_t r = 0; r < rowCount; ++r)
        FRows.push_back(New<TXSeparator>(columns, columnCount));
}

void T2DSeparator::Dispose() {
    for (TXSeparator*& row : FRows)
        FreeAndNil(row);
    TXSeparator::Dispose();
}

void T2DSeparator::AddPolygon(std::span<const TEffPoint> points) {
    TXSeparator::AddPolygon(points);
    for (int32_t r = 0; r < FCount; ++r) {
        // The row slabs are emptied after each polygon, so a piece here is one single polygon.
        TCell& piece = FCells[size_t(r)];
        if (piece.VertexCount > 0)
            FRows[size_t(r)]->AddPolygon({piece.Vertices.data(), size_t(piece.VertexCount)});
        piece.Clear();
    }
}

void T2DSeparator::Reset() {
    for (TXSeparator* row : FRows)
        row->Clear();
}

const TCell& T2DSeparator::GetCell(int32_t column, int32_t row) const {
    return FRows[size_t(row)]->Cell(column);
}
