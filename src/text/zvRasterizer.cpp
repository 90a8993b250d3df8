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

// Rounds to nearest, ties to even, without a library call; doubles from 2^52 on are integers.
double RoundHalfEven(double value) {
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52
    if (std::fabs(value) >= 4503599627370496.0)
        return value;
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

void TOutline::Finish() {
    if (FIdle)
        return;
    Close();
    if (Order.size() < size_t(Count))
        Order.resize(size_t(Count));
    for (int32_t i = 0; i < Count; ++i)
        Order[size_t(i)] = i;
    // By Y, ties by index, so edges with equal Y stay in creation order.
    const TOutlineItem* items = Items.data();
    std::sort(Order.begin(), Order.begin() + Count,
              [items](int32_t a, int32_t b) { return items[a].Y != items[b].Y ? items[a].Y < items[b].Y : a < b; });
    FIdle = true;
}

void TRasterizer::PrepareCells(int32_t width) {
    if (FCells.size() >= size_t(width))
        return;
    size_t size = FCells.empty() ? size_t(width) : FCells.size();
    while (size < size_t(width))
        size *= 2;
    FCells.assign(size, 0);
    FFullCells.assign(size + 1, 0);
}

void TRasterizer::AddActive(const TOutlineItem& item) {
    GrowForIndex(FActive, FActiveCount);
    int64_t length = item.DY < 0 ? -int64_t(item.DY) : item.DY;
    FActive[size_t(FActiveCount++)] = {item.Y + length,    double(item.X),       0.5 - double(item.Y),
                                       double(item.Slope), item.DY < 0 ? -1 : 1, 0};
}

void TRasterizer::UpdateCrossings(int32_t s) {
    TActiveEdge* active = FActive.data();
    const double sd = s;
    int32_t kept = 0, disorder = 0, largest = INT32_MIN;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        if (s >= active[i].End)
            continue;
        if (kept != i)
            active[kept] = active[i];
        TActiveEdge& edge = active[kept++];
        int32_t x = SaturateToInt32(edge.X + RoundHalfEven((sd + edge.HalfUp) * edge.Slope));
        edge.Crossing = x;
        disorder += x < largest;
        largest = std::max(largest, x);
    }
    FActiveCount = kept;
    auto byCrossing = [](const TActiveEdge& a, const TActiveEdge& b) { return a.Crossing < b.Crossing; };
    if (disorder >= 5) {
        std::sort(active, active + kept, byCrossing);
    } else if (disorder > 0) {
        // The list stays nearly sorted from one subscanline to the next: a few moves put it right.
        for (int32_t i = 1; i < kept; ++i)
            for (int32_t j = i; j > 0 && byCrossing(active[j], active[j - 1]); --j)
                std::swap(active[j], active[j - 1]);
    }
}

void TRasterizer::AccumulateCrossings() {
    const TActiveEdge* active = FActive.data();
    int32_t lastX = 0, winding = 0, reference = 1;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        int32_t x = active[i].Crossing;
        int32_t direction = active[i].Direction;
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
    if (i == e) {
        FCells[size_t(i)] = uint16_t(FCells[size_t(i)] + fb - fa + 1);
    } else {
        FCells[size_t(i)] = uint16_t(FCells[size_t(i)] + kSubpixels - fa);
        FCells[size_t(e)] = uint16_t(FCells[size_t(e)] + fb + 1);
        // Every cell strictly between gains a full subscanline.
        FFullCells[size_t(i + 1)] += kSubpixels;
        FFullCells[size_t(e)] -= kSubpixels;
    }
    FDirtyFirst = std::min(FDirtyFirst, i);
    FDirtyLast = std::max(FDirtyLast, e);
}

void TRasterizer::EmitRow(int32_t row) {
    uint16_t* cells = FCells.data();
    int32_t* full = FFullCells.data();
    int32_t running = 0, first = -1;
    for (int32_t x = FDirtyFirst; x <= FDirtyLast; ++x) {
        running += full[x];
        full[x] = 0;
        cells[x] = uint16_t(cells[x] + running);
        if (cells[x] != 0 && first < 0)
            first = x;
        bool runEnds = first >= 0 && (x == FDirtyLast || cells[x + 1] + running + full[x + 1] == 0);
        if (runEnds) {
            FOutline->SpanOutput(FOutline, row, first, x, cells);
            std::fill(cells + first, cells + x + 1, uint16_t(0));
            first = -1;
        }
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
            AddActive(items[order[next++]]);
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
