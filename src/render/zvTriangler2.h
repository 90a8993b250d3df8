// Cuts convex polygons along grid boundaries so that each piece lands in the cell it lies in.
// Cell arrays keep their capacity between frames: cutting allocates nothing once they are large enough.
#pragma once

#include "base/SysObj2.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// A transition vertex: position and opacity (or brightness, for textured points).
struct TEffPoint {
    float X = 0, Y = 0, V = 0;
    friend bool operator==(const TEffPoint&, const TEffPoint&) = default;
};
using TEffTriangle = std::array<TEffPoint, 3>;

// The pieces one slab (or cell) received: vertices, and the vertex count at the end of each polygon.
struct TCell {
    std::vector<TEffPoint> Vertices;
    int32_t VertexCount = 0;
    std::vector<int32_t> PolygonEnds;
    int32_t PolygonCount = 0;

    void Append(const TEffPoint& point);
    // Closes the open polygon when it received vertices.
    void ClosePolygon();
    void Clear() { VertexCount = PolygonCount = 0; }
    // The vertices of polygon i.
    std::span<const TEffPoint> Polygon(int32_t i) const;
};

// Cuts along x into n slabs between n + 1 ascending boundaries.
class TXSeparator : public TRefObject {
public:
    void Create(std::span<const float> boundaries, int32_t n) { Init(boundaries, n, false); }
    void AddPolygon(std::span<const TEffPoint> points);
    void Clear();
    const TCell& Cell(int32_t slab) const { return FCells[size_t(slab)]; }

protected:
    void Init(std::span<const float> boundaries, int32_t n, bool cutAlongY);

    std::vector<TCell> FCells;
    int32_t FCount = 0;

private:
    float Cut(const TEffPoint& p) const { return FCutAlongY ? p.Y : p.X; }
    int32_t ZoneCode(float v) const;
    void Emit(const TEffPoint& point, int32_t code);
    void AddVertex(const TEffPoint& vertex, int32_t code, bool closing);
    TEffPoint Crossing(const TEffPoint& from, const TEffPoint& to, float boundary) const;

    std::vector<float> FBounds; // sentinel, the n + 1 boundaries, sentinel
    bool FCutAlongY = false;
    TEffPoint FCurrent;
    int32_t FCurrentCode = 0;
    int32_t FEmitted = 0;
};

// Cuts along y into rows, then each row's piece along x into that row's columns.
class T2DSeparator : public TXSeparator {
public:
    void Create(std::span<const float> columns, int32_t columnCount, std::span<const float> rows, int32_t rowCount);
    void Dispose() override;
    void AddPolygon(std::span<const TEffPoint> points);
    void Reset();
    const TCell& GetCell(int32_t column, int32_t row) const;
    int32_t ColumnCount() const { return FColumnCount; }
    int32_t RowCount() const { return FCount; }

private:
    std::vector<TXSeparator*> FRows;
    int32_t FColumnCount = 0;
};
