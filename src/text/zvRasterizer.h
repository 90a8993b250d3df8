// The outline (straight edges in sixteenths of a pixel) and the anti-aliased scanline
// rasterizer that turns it into runs of per-pixel coverage.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"
#include "imaging/zvGeometry.h"

#include <cstdint>
#include <functional>
#include <vector>

class TOutline;

// Called once for each maximal run first..last (inclusive) of non-zero cells of pixel row y;
// cells is indexed by column and holds 0..256 covered samples per pixel. The run is zeroed
// right after the call.
using TSpanOutput = std::function<void(TOutline* sender, int32_t y, int32_t first, int32_t last, uint16_t* cells)>;

// One edge: X, Y is its upper end in subpixels, DY the end y minus the start y in drawing order
// (never 0), Slope the change of x per subpixel of y.
struct TOutlineItem {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t DY = 0;
    float Slope = 0;
};

using TDynOutlineItemArray = std::vector<TOutlineItem>;

class TOutline : public TRefObject {
public:
    TDynOutlineItemArray Items; // capacity: 16 first, then doubled
    int32_t Count = 0;
    TDynIntArray Order;   // item indices by Y, made by Finish
    uint8_t FillRule = 0; // non-zero: even-odd; 0: non-zero winding
    TSpanOutput SpanOutput;

    // Keeps the fill rule and the span output.
    void Reset();
    void MoveTo(const TFloatPoint& point);
    void AddPoint(const TFloatPoint& point);
    // Closes the open contour and orders the edges by Y; nothing when no contour is open.
    void Finish();
    bool Idle() const { return FIdle; }

private:
    void AddEdge(int32_t x, int32_t y);
    void Close();

    bool FIdle = true;
    TFloatPoint FStart;
    int32_t FCurrentX = 0;
    int32_t FCurrentY = 0;
    std::vector<int64_t> FSortKeys; // Y and index of each edge, for Finish
};

class TRasterizer : public TRefObject {
public:
    // Coverage of the pixel rows 0..height-1 over the columns 0..width-1, handed to the
    // outline's span output row by row, top to bottom.
    void Rasterize(TOutline* outline, int32_t width, int32_t height);

private:
    // An edge crossing the current subscanline, with what its crossing needs at hand.
    struct TActiveEdge {
        double X;      // x of the upper end
        double HalfUp; // 0.5 - y of the upper end, so that s + HalfUp = s - Y + 0.5
        double Slope;
        // (s - Y + 0.5) x Slope at the current subscanline, stepped by Slope. Only for edges whose
        // steps are exact and whose crossings stay well inside int32 (Stepped).
        double Offset;
        int64_t End; // the first subscanline below the edge
        int32_t Direction;
        int32_t Crossing;
        bool Stepped;
    };

    void PrepareCells(int32_t width);
    void AddActive(const TOutlineItem& item, int32_t s);
    void DropFinished(int32_t s);
    static int32_t NextCrossing(TActiveEdge& edge, double s);
    void AccumulateCrossings();
    void AddSubscanline(int32_t s);
    void AddSubscanlines(int32_t s, int32_t n);
    bool BatchCrossings(int32_t s, int32_t n);
    static bool ComputeBatch(const TActiveEdge* active, int32_t count, int32_t s, int32_t n, int32_t* batch,
                             uint32_t* sums);
    int32_t* Batch() { return FBatch.data() + kBatchRow; }
    int32_t CellParts(const int32_t* xs, int32_t n, const uint32_t* sums, int32_t cell) const;
    void AddBatch(int32_t n);
    void SortActive();
    void EmitRow(int32_t row);

    TOutline* FOutline = nullptr;
    std::vector<TActiveEdge> FActive; // 16 first, then doubled
    int32_t FActiveCount = 0;
    int64_t FNextEnd = 0; // the smallest End of the active edges
    int32_t FFillMask = -1;
    // A row's coverage as changes from one cell to the next, summed when the row is emitted.
    std::vector<uint32_t> FCoverDeltas; // unsigned, so that sums wrap like the 16-bit cells instead of overflowing
    TDynWordArray FCells;
    // Crossings of the active edges on up to 16 subscanlines, 16 per edge, after a first row of
    // INT32_MIN (kBatchRow entries) that the first edge is compared with.
    TDynIntArray FBatch;
    static constexpr size_t kBatchRow = 16;
    std::vector<uint32_t> FSums; // per active edge, the wrapped sum of its crossings in the batch, in four parts
    int32_t FRasterWidth = 0;
    int32_t FDirtyFirst = INT32_MAX;
    int32_t FDirtyLast = 0;
};

// Pixels to subpixels: x 16 rounded to nearest (ties to even), saturated to +-(2^31 - 1).
int32_t PixelToSubpixel(float value);
