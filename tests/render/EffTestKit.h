// A tile controller whose tiles record what they are asked to draw, and a sampler for triangles.
#pragma once

#include "render/zvTriController.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

// What one grid cell was asked to draw. Each kind of call has its own list, so order is kept
// within a kind but not between kinds.
struct TTileRecord {
    int32_t Begins = 0, Ends = 0;
    std::vector<std::pair<int32_t, uint8_t>> BeginArgs; // kind, flag
    std::vector<TEffTriangle> Triangles;
    std::vector<std::pair<TEffTriangle, TEffTriangle>> Mapped; // texture, screen
    std::vector<std::pair<TEffTriangle, TEffColours>> Coloured;
    std::vector<std::pair<TEffTriangle, TEffTriangle3D>> Mapped3D; // texture, positions
    std::vector<std::pair<TEffTriangle3D, TEffColours>> Coloured3D;
};

class TRecordingTile : public TEffTile {
public:
    // The record belongs to the controller, so it can still be read after the tile is gone.
    TRecordingTile(TEffController* owner, const TRect& cell, int32_t column, int32_t row, TTileRecord& record)
        : TEffTile(owner, cell, column, row), FRecord(record) {}
    void BeginDraw(int32_t kind, uint8_t flag) override {
        ++FRecord.Begins;
        FRecord.BeginArgs.emplace_back(kind, flag);
    }
    void DrawTriangles(const TEffTriangle& points) override { FRecord.Triangles.push_back(points); }
    void DrawMapped(const TEffTriangle& texture, const TEffTriangle& screen) override {
        FRecord.Mapped.emplace_back(texture, screen);
    }
    void DrawColoured(const TEffTriangle& points, const TEffColours& colours) override {
        FRecord.Coloured.emplace_back(points, colours);
    }
    void DrawColoured3D(const TEffTriangle3D& points, const TEffColours& colours) override {
        FRecord.Coloured3D.emplace_back(points, colours);
    }
    void DrawMapped3D(const TEffTriangle& texture, const TEffTriangle3D& points) override {
        FRecord.Mapped3D.emplace_back(texture, points);
    }
    void EndDraw() override { ++FRecord.Ends; }

private:
    // Refers to an entry in the controller's Cells, so the tile must not draw once the controller
    // is destroyed.
    TTileRecord& FRecord;
};

class TRecordingController : public TEffController {
public:
    // Keyed by column, then row. Tiles keep references to the entries, which a std::map leaves
    // valid as others are added; a container that moves its elements would break them.
    std::map<std::pair<int32_t, int32_t>, TTileRecord> Cells;
    std::vector<TRect> Made;
    std::optional<TRect> Area; // GetRect: the grid's bounds unless set

    // A tile made again for the same column and row continues the existing record, so its counts
    // and lists add up until the test clears them.
    TEffTile* CreateTile(const TRect& cell, int32_t column, int32_t row) override {
        Made.push_back(cell);
        return New<TRecordingTile>(this, cell, column, row, Cells[{column, row}]);
    }
    TRect GetRect() override { return Area.value_or(GetBounds()); }
    // Asking for a cell that has no record inserts an empty one, so the result is an empty list,
    // but Cells grows.
    const std::vector<TEffTriangle>& In(int32_t column, int32_t row) { return Cells[{column, row}].Triangles; }
};

// A controller over a columns x rows grid of equal cells spanning (0, 0) .. (width, height).
inline TRef<TRecordingController> MakeGrid(float width, float height, int32_t columns = 1, int32_t rows = 1) {
    TRef<TRecordingController> c(New<TRecordingController>());
    std::vector<float> xs, ys;
    // A grid of n cells needs n + 1 edges: width 100 with 4 columns gives 0, 25, 50, 75, 100. The
    // counts must be at least 1, since they are divisors.
    for (int32_t i = 0; i <= columns; ++i)
        xs.push_back(width * float(i) / float(columns));
    for (int32_t i = 0; i <= rows; ++i)
        ys.push_back(height * float(i) / float(rows));
    // SetGrid is given the number of cells, one less than the number of edges in each list.
    c->SetGrid(xs, columns, ys, rows);
    return c;
}

// The value that the triangles give the point, interpolated; none when no triangle covers it.
inline std::optional<float> Rasterise(const std::vector<TEffTriangle>& triangles, float x, float y) {
    // Triangles are tried in list order and the first that covers the point decides, even where
    // later ones overlap it.
    for (const TEffTriangle& t : triangles) {
        // Twice the signed area. Its sign cancels in the weights, so either winding works; a
        // triangle with almost no area is skipped to avoid dividing by zero.
        const float d = (t[1].Y - t[2].Y) * (t[0].X - t[2].X) + (t[2].X - t[1].X) * (t[0].Y - t[2].Y);
        if (std::fabs(d) < 1e-9f)
            continue;
        // Weights of the corners, adding up to 1. For corners (0, 0), (4, 0), (0, 4) and point (1,
        // 1), d is 16 and the weights are 0.5, 0.25, 0.25; values 10, 20, 40 then give 20.
        const float l0 = ((t[1].Y - t[2].Y) * (x - t[2].X) + (t[2].X - t[1].X) * (y - t[2].Y)) / d;
        const float l1 = ((t[2].Y - t[0].Y) * (x - t[2].X) + (t[0].X - t[2].X) * (y - t[2].Y)) / d;
        const float l2 = 1 - l0 - l1;
        // The small tolerance keeps points on an edge shared by two triangles from being lost to
        // rounding.
        if (l0 >= -1e-5f && l1 >= -1e-5f && l2 >= -1e-5f)
            return l0 * t[0].V + l1 * t[1].V + l2 * t[2].V;
    }
    return std::nullopt;
}
