/*
 * Divides the picture into a grid of cells, each with a tile made on first request, and offers one
 * multi tile that draws across all of them. Triangles given to the multi tile are collected in its
 * separator, and EndDraw hands the pieces to the tiles of their cells. SetGrid comes first and
 * frees every existing tile, so tile pointers must not be kept across it.
 */
#include "render/zvTriController.h"

#include "base/zpAssertions.h"

#include <algorithm>

namespace {
constexpr const char* kNotSupported = "Not Supported Yet";

TEffController* Checked(TEffController* controller) {
    ZV_ASSERT(controller != nullptr);
    return controller;
}
} // namespace

void TEffController::Dispose() {
    FreeTiles();
    TRefObject::Dispose();
}

// The slots are set to null but stay in place, so GetTile can fill them again. The multi tile goes
// too, since its bounds and separator were built from the grid.
void TEffController::FreeTiles() {
    for (TEffTile*& tile : FTiles)
        FreeAndNil(tile);
    FreeAndNil(FMultiTile);
}

void TEffController::SetGrid(std::span<const float> columns, int32_t columnCount, std::span<const float> rows,
                             int32_t rowCount) {
    FreeTiles();
    FColumnCount = std::max(columnCount, 0);
    FRowCount = std::max(rowCount, 0);
    // No cells either way leaves no grid; otherwise count + 1 boundaries are required.
    if (FColumnCount == 0 || FRowCount == 0)
        FColumnCount = FRowCount = 0;
    ZV_ASSERT(FColumnCount == 0 || (columns.size() > size_t(FColumnCount) && rows.size() > size_t(FRowCount)));
    // Three columns keep four boundaries; surplus input is dropped.
    FColumns.assign(columns.begin(), columns.begin() + (FColumnCount ? FColumnCount + 1 : 0));
    FRows.assign(rows.begin(), rows.begin() + (FRowCount ? FRowCount + 1 : 0));
    FTiles.assign(size_t(FColumnCount) * size_t(FRowCount), nullptr);
}

TRect TEffController::GetBounds() const {
    if (FColumnCount == 0 || FRowCount == 0)
        return {};
    return {int32_t(FColumns.front()), int32_t(FRows.front()), int32_t(FColumns.back()), int32_t(FRows.back())};
}

TEffTile* TEffController::GetTile(int32_t column, int32_t row) {
    ZV_ASSERT(column >= 0 && column < FColumnCount);
    ZV_ASSERT(row >= 0 && row < FRowCount);
    // Tiles are stored column by column: with three rows, column 2, row 1 is slot 7. The reference
    // lets the new tile go straight into its slot.
    TEffTile*& tile = FTiles[size_t(column) * size_t(FRowCount) + size_t(row)];
    if (!tile)
        tile = CreateTile(CellRect(column, row), column, row);
    return tile;
}

TRect TEffController::CellRect(int32_t column, int32_t row) const {
    return {int32_t(FColumns[size_t(column)]), int32_t(FRows[size_t(row)]), int32_t(FColumns[size_t(column) + 1]),
            int32_t(FRows[size_t(row) + 1])};
}

TMultiTile* TEffController::GetMultiTile() {
    if (!FMultiTile)
        FMultiTile = New<TMultiTile>(this);
    return FMultiTile;
}

TMultiTile::TMultiTile(TEffController* controller)
    : TEffTile(Checked(controller), controller->GetBounds(), 0, 0), FController(controller) {
    FSeparator =
        New<T2DSeparator>(controller->Columns(), controller->ColumnCount(), controller->Rows(), controller->RowCount());
}

void TMultiTile::Dispose() {
    FreeAndNil(FSeparator);
    TEffTile::Dispose();
}

// Both arguments are ignored; EndDraw starts the cells' tiles with its own values.
void TMultiTile::BeginDraw(int32_t, uint8_t) {
    FSeparator->Reset();
}

// Nothing reaches a tile before EndDraw.
void TMultiTile::DrawTriangles(const TEffTriangle& points) {
    FSeparator->AddPolygon(points);
}

// Only plain triangles can be split among cells; this and the three operations below fail an
// assertion.
void TMultiTile::DrawColoured(const TEffTriangle&, const TEffColours&) {
    ZV_ASSERT_MSG(false, kNotSupported);
}

void TMultiTile::DrawMapped(const TEffTriangle&, const TEffTriangle&) {
    ZV_ASSERT_MSG(false, kNotSupported);
}

void TMultiTile::DrawColoured3D(const TEffTriangle3D&, const TEffColours&) {
    ZV_ASSERT_MSG(false, kNotSupported);
}

void TMultiTile::DrawMapped3D(const TEffTriangle&, const TEffTriangle3D&) {
    ZV_ASSERT_MSG(false, kNotSupported);
}

// Visits the whole grid, so tiles not yet made are created here, and a cell without polygons still
// gets its BeginDraw and EndDraw.
void TMultiTile::EndDraw() {
    for (int32_t row = 0; row < FController->RowCount(); ++row)
        for (int32_t column = 0; column < FController->ColumnCount(); ++column) {
            const TCell& cell = FSeparator->GetCell(column, row);
            TEffTile* tile = FController->GetTile(column, row);
            tile->BeginDraw(1, 0);
            for (int32_t i = 0; i < cell.PolygonCount; ++i) {
                const std::span<const TEffPoint> polygon = cell.Polygon(i);
                // Fans out from the first point: five points give 0-1-2, 0-2-3 and 0-3-4, and
                // fewer than three give nothing. This needs convex polygons, which a triangle cut
                // along straight grid lines remains.
                for (size_t k = 2; k < polygon.size(); ++k)
                    tile->DrawTriangles({polygon[0], polygon[k - 1], polygon[k]});
            }
            tile->EndDraw();
        }
    FSeparator->Reset();
}
