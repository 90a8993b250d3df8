// A slide in a transition is a texture that a controller divides into a grid of cells, each drawn
// by its own tile. The multi-tile covers the whole grid and cuts the triangles it receives along
// the cell boundaries, so masks can be given in output coordinates without regard to cells.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "render/zvTriangler2.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class TEffController;
class TMultiTile;

struct TEffPoint3D {
    float X = 0, Y = 0, Z = 0;
    friend bool operator==(const TEffPoint3D&, const TEffPoint3D&) = default;
};
using TEffTriangle3D = std::array<TEffPoint3D, 3>;
using TEffColours = std::array<uint32_t, 3>; // ARGB

class TEffTile : public TRefObject {
public:
    TEffTile(TEffController* owner, const TRect& cell, int32_t column, int32_t row)
        : Owner(owner), CellRect(cell), Column(column), Row(row) {}

    TEffController* Owner; // not owned
    TRect CellRect;
    int32_t Column, Row;

    virtual void BeginDraw(int32_t kind, uint8_t flag) = 0;
    // Points: x, y and opacity.
    virtual void DrawTriangles(const TEffTriangle& points) = 0;
    virtual void DrawColoured(const TEffTriangle& points, const TEffColours& colours) = 0;
    // Texture points: x, y and brightness.
    virtual void DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) = 0;
    virtual void DrawColoured3D(const TEffTriangle3D& points, const TEffColours& colours) = 0;
    virtual void DrawMapped3D(const TEffTriangle& texture, const TEffTriangle3D& points) = 0;
    virtual void EndDraw() = 0;
};

class TEffController : public TRefObject {
public:
    void Dispose() override;
    // A new tile for the cell; the controller owns it.
    [[nodiscard]] virtual TEffTile* CreateTile(const TRect& cell, int32_t column, int32_t row) = 0;
    // The area the controller serves.
    virtual TRect GetRect() = 0;

    // Replaces the grid (count + 1 ascending boundaries each way) and frees all tiles.
    void SetGrid(std::span<const float> columns, int32_t columnCount, std::span<const float> rows, int32_t rowCount);
    // The grid's outer rectangle, boundaries truncated; empty without columns or rows.
    TRect GetBounds() const;
    // The cell's boundaries truncated to integers.
    TRect CellRect(int32_t column, int32_t row) const;
    // The cell's tile, made on first use.
    TEffTile* GetTile(int32_t column, int32_t row);
    TMultiTile* GetMultiTile();

    int32_t ColumnCount() const { return FColumnCount; }
    int32_t RowCount() const { return FRowCount; }
    std::span<const float> Columns() const { return FColumns; }
    std::span<const float> Rows() const { return FRows; }

private:
    void FreeTiles();

    TMultiTile* FMultiTile = nullptr;
    std::vector<float> FColumns, FRows;
    int32_t FColumnCount = 0, FRowCount = 0;
    std::vector<TEffTile*> FTiles; // column x row count + row
};

class TMultiTile : public TEffTile {
public:
    explicit TMultiTile(TEffController* controller);
    void Dispose() override;

    void BeginDraw(int32_t kind, uint8_t flag) override;
    void DrawTriangles(const TEffTriangle& points) override;
    void DrawColoured(const TEffTriangle& points, const TEffColours& colours) override;
    void DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) override;
    void DrawColoured3D(const TEffTriangle3D& points, const TEffColours& colours) override;
    void DrawMapped3D(const TEffTriangle& texture, const TEffTriangle3D& points) override;
    // Hands every cell's pieces, fanned into triangles, to the cell's tile; every tile is begun and ended.
    void EndDraw() override;

private:
    TEffController* FController;
    T2DSeparator* FSeparator = nullptr;
};
