#include "zvRasterizer.h"

#include "zpAssertions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kSubpixels = 16;
constexpr int32_t kMaxCoord = INT32_MAX;

int32_t SaturateToInt32(double value) {
    if (value >= double(kMaxCoord))
        return kMaxCoord;
    if (!(value > -double(kMaxCoord)))
        return -kMaxCoord;
    return int32_t(value);
}

// Rounds to nearest, ties to even, without a library call (exact for |v| < 2^51).
double RoundHalfEven(double value) {
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52
    return (value + kMagic) - kMagic;
}

template <class T> void GrowForIndex(std::vector<T>& array, int32_t index) {
    if (size_t(index) < array.size())
        return;
    array.resize(array.empty() ? 16 : array.size() * 2);
    ZV_ASSERT(size_t(index) < array.size());
}

} // namespace

int32_t PixelToSubpixel(float value) {
    return SaturateToInt32(std::nearbyint(double(value) * kSubpixels));
}

void TOutline::Reset() {
    Count = 0;
    FIdle = true;
}

void TOutline::AddEdge(int32_t x, int32_t y) {
    int64_t dy = int64_t(y) - FCurrentY;
    int64_t dx = int64_t(x) - FCurrentX;
    int32_t fromX = FCurrentX, fromY = FCurrentY;
    FCurrentX = x;
    FCurrentY = y;
    if (dy == 0)
        return;
    GrowForIndex(Items, Count);
    TOutlineItem& item = Items[size_t(Count++)];
    item.X = dy < 0 ? x : fromX;
    item.Y = dy < 0 ? y : fromY;
    item.DY = int32_t(std::clamp<int64_t>(dy, -kMaxCoord, kMaxCoord));
    item.Slope = float(double(dx) / double(dy));
}

void TOutline::Close() {
    AddEdge(PixelToSubpixel(FStart.X), PixelToSubpixel(FStart.Y));
}

void TOutline::MoveTo(const TFloatPoint& point) {
    if (FIdle)
        FIdle = false;
    else
        Close();
    FStart = point;
    FCurrentX = PixelToSubpixel(point.X);
    FCurrentY = PixelToSubpixel(point.Y);
}

void TOutline::AddPoint(const TFloatPoint& point) {
    ZV_ASSERT_MSG(!FIdle, "TOutline.AddPoint Error: No Start Point or Closed Outline");
    AddEdge(PixelToSubpixel(point.X), PixelToSubpixel(point.Y));
}

namespace {

int32_t CompareOrder(void* data, int32_t i, int32_t j) {
    auto* outline = static_cast<TOutline*>(data);
    int32_t a = outline->Order[size_t(i)], b = outline->Order[size_t(j)];
    int32_t ya = outline->Items[size_t(a)].Y, yb = outline->Items[size_t(b)].Y;
    if (ya != yb)
        return ya < yb ? -1 : 1;
    return a < b ? -1 : (a > b ? 1 : 0);
}

void ExchangeOrder(void* data, int32_t i, int32_t j) {
    auto* outline = static_cast<TOutline*>(data);
    std::swap(outline->Order[size_t(i)], outline->Order[size_t(j)]);
}

} // namespace

void TOutline::Finish() {
    if (FIdle)
        return;
    Close();
    if (Order.size() < size_t(Count))
        Order.resize(size_t(Count));
    for (int32_t i = 0; i < Count; ++i)
        Order[size_t(i)] = i;
    TSortCallbacks sort;
    sort.Init(CompareOrder, this, ExchangeOrder, this);
    sort.Sort(0, Count - 1);
    FIdle = true;
}

TRasterizer::TRasterizer() {
    FSort.Init(CompareCrossings, this, ExchangeCrossings, this);
}

int32_t TRasterizer::CompareCrossings(void* data, int32_t i, int32_t j) {
    auto* self = static_cast<TRasterizer*>(data);
    int32_t a = self->FCrossings[size_t(i)], b = self->FCrossings[size_t(j)];
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TRasterizer::ExchangeCrossings(void* data, int32_t i, int32_t j) {
    auto* self = static_cast<TRasterizer*>(data);
    std::swap(self->FActive[size_t(i)], self->FActive[size_t(j)]);
    std::swap(self->FCrossings[size_t(i)], self->FCrossings[size_t(j)]);
}

void TRasterizer::PrepareCells(int32_t width) {
    if (FCells.size() >= size_t(width))
        return;
    size_t size = FCells.empty() ? size_t(width) : FCells.size();
    while (size < size_t(width))
        size *= 2;
    FCells.assign(size, 0);
}

void TRasterizer::AddActive(int32_t item) {
    GrowForIndex(FActive, FActiveCount);
    if (FCrossings.size() < FActive.size())
        FCrossings.resize(FActive.size());
    FActive[size_t(FActiveCount++)] = item;
}

void TRasterizer::UpdateCrossings(int32_t s) {
    const TOutlineItem* items = FOutline->Items.data();
    int32_t kept = 0, disorder = 0, largest = INT32_MIN;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        const TOutlineItem& edge = items[FActive[size_t(i)]];
        int64_t offset = int64_t(s) - edge.Y;
        if (offset >= std::abs(int64_t(edge.DY)))
            continue;
        double x = double(edge.X) + RoundHalfEven((double(offset) + 0.5) * double(edge.Slope));
        int32_t cx = SaturateToInt32(x);
        if (cx < largest)
            ++disorder;
        largest = std::max(largest, cx);
        FActive[size_t(kept)] = FActive[size_t(i)];
        FCrossings[size_t(kept)] = cx;
        ++kept;
    }
    FActiveCount = kept;
    if (disorder >= 5)
        FSort.Sort(0, kept - 1);
    else if (disorder > 0)
        FSort.BubbleSort(0, kept - 1);
}

void TRasterizer::AccumulateCrossings() {
    const TOutlineItem* items = FOutline->Items.data();
    int32_t lastX = 0, winding = 0, reference = 1;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        int32_t x = FCrossings[size_t(i)];
        int32_t direction = items[FActive[size_t(i)]].DY < 0 ? -1 : 1;
        int32_t cx = std::min(x, FRasterWidth);
        if (winding == 0)
            reference = direction;
        if (lastX < cx) {
            int32_t w = winding * reference;
            if (FFillMask == 1 ? (w & 1) != 0 : w > 0)
                AddCoverage(lastX, cx);
            lastX = cx;
        }
        winding += direction;
        if (x >= FRasterWidth)
            break;
    }
}

void TRasterizer::AddCoverage(int32_t a, int32_t b) {
    int32_t i = a >> 4, e = (b - 1) >> 4;
    int32_t fa = a & 15, fb = (b - 1) & 15;
    uint16_t* cells = FCells.data();
    if (i == e) {
        cells[i] = uint16_t(cells[i] + fb - fa + 1);
    } else {
        cells[i] = uint16_t(cells[i] + kSubpixels - fa);
        for (int32_t k = i + 1; k < e; ++k)
            cells[k] = uint16_t(cells[k] + kSubpixels);
        cells[e] = uint16_t(cells[e] + fb + 1);
    }
    FDirtyFirst = std::min(FDirtyFirst, i);
    FDirtyLast = std::max(FDirtyLast, e);
}

void TRasterizer::EmitRow(int32_t row) {
    uint16_t* cells = FCells.data();
    int32_t x = FDirtyFirst;
    while (x <= FDirtyLast) {
        if (cells[x] == 0) {
            ++x;
            continue;
        }
        int32_t first = x;
        while (x < FDirtyLast && cells[x + 1] != 0)
            ++x;
        FOutline->SpanOutput(FOutline, row, first, x, cells);
        std::fill(cells + first, cells + x + 1, uint16_t(0));
        ++x;
    }
    FDirtyFirst = INT32_MAX;
    FDirtyLast = 0;
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
    if (!outline->SpanOutput || outline->Count == 0 || width <= 0 || height <= 0)
        return;
    outline->Finish();
    FOutline = outline;
    FFillMask = outline->FillRule != 0 ? 1 : -1;
    width = std::min(width, INT32_MAX / kSubpixels);
    height = std::min(height, INT32_MAX / kSubpixels);
    FRasterWidth = width * kSubpixels;
    PrepareCells(width);
    const TOutlineItem* items = outline->Items.data();
    const int32_t* order = outline->Order.data();
    int32_t next = 0, count = outline->Count, bottom = height * kSubpixels;
    FActiveCount = 0;
    FDirtyFirst = INT32_MAX;
    FDirtyLast = 0;
    int32_t s = std::max(items[order[0]].Y, 0);
    while (s < bottom) {
        while (next < count && items[order[next]].Y <= s)
            AddActive(order[next++]);
        UpdateCrossings(s);
        if (FActiveCount > 0) {
            AccumulateCrossings();
        } else if (next >= count) {
            break;
        } else if (items[order[next]].Y > s + 1) {
            // Nothing is active until the next edge starts: skip the empty subscanlines.
            int32_t resume = items[order[next]].Y;
            if (FDirtyFirst != INT32_MAX && resume / kSubpixels != s / kSubpixels)
                EmitRow(s / kSubpixels);
            s = resume;
            continue;
        }
        if ((s + 1) % kSubpixels == 0 && FDirtyFirst != INT32_MAX)
            EmitRow(s / kSubpixels);
        ++s;
    }
    if (FDirtyFirst != INT32_MAX && s < bottom)
        EmitRow(s / kSubpixels);
    FOutline = nullptr;
}
