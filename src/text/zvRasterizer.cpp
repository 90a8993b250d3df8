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
    // One more entry for crossings at the right edge of the raster.
    FPartial.assign(size + 1, 0);
    FFullSteps.assign(size + 1, 0);
}

// A float slope is m x 2^e with |m| < 2^24, so while 2t + 1 < 2^29 every (t + 0.5) x Slope is
// exact in a double and adding Slope steps from one to the next exactly.
void TRasterizer::AddActive(const TOutlineItem& item, int32_t s) {
    constexpr int64_t kMaxSteppedLength = int64_t(1) << 28;
    constexpr double kSteppedRange = 1073741824.0; // 2^30
    GrowForIndex(FActive, FActiveCount);
    int64_t length = item.DY < 0 ? -int64_t(item.DY) : item.DY;
    int64_t end = item.Y + length;
    TActiveEdge& edge = FActive[size_t(FActiveCount++)];
    edge = {double(item.X), 0.5 - double(item.Y), double(item.Slope), 0, end, item.DY < 0 ? -1 : 1, 0, false};
    edge.Offset = (double(s) + edge.HalfUp) * edge.Slope;
    edge.Stepped =
        length <= kMaxSteppedLength && std::fabs(edge.X) + std::fabs(edge.Slope) * double(length + 1) <= kSteppedRange;
    FNextEnd = std::min(FNextEnd, end);
}

// The crossing at subscanline s: X + (s - Y + 0.5) x Slope rounded half to even, saturated.
inline int32_t TRasterizer::NextCrossing(TActiveEdge& edge, double s) {
    if (!edge.Stepped)
        return SaturateToInt32(edge.X + RoundHalfEven((s + edge.HalfUp) * edge.Slope));
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52: rounds |v| < 2^51 half to even
    double rounded = (edge.Offset + kMagic) - kMagic;
    edge.Offset += edge.Slope;
    return int32_t(edge.X + rounded);
}

void TRasterizer::DropFinished(int32_t s) {
    TActiveEdge* active = FActive.data();
    int32_t kept = 0;
    FNextEnd = INT64_MAX;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        if (s >= active[i].End)
            continue;
        if (kept != i)
            active[kept] = active[i];
        FNextEnd = std::min(FNextEnd, active[kept++].End);
    }
    FActiveCount = kept;
}

// One F(x) term (see FPartial) with the given sign, x within 0 .. raster width.
inline void TRasterizer::AddBoundary(int32_t x, int32_t sign) {
    FPartial[size_t(x >> 4)] += sign * (x & 15);
    FFullSteps[size_t(x >> 4)] -= sign * kSubpixels;
}

// With the crossings sorted, the covered intervals are the runs between a crossing into the
// filled region and the next one out of it, cut to 0 .. raster width. Each crossing that enters
// subtracts F(x), each that leaves adds it; a run left open at the end is closed at its last
// crossing. A sign of -1 takes the same terms away again.
void TRasterizer::AccumulateCrossings(int32_t sign) {
    const TActiveEdge* active = FActive.data();
    const int32_t mask = FFillMask, width = FRasterWidth;
    int32_t winding = 0, inside = 0, cx = 0;
    for (int32_t i = 0; i < FActiveCount; ++i) {
        cx = std::clamp(active[i].Crossing, 0, width);
        winding += active[i].Direction;
        int32_t now = (winding & mask) != 0;
        AddBoundary(cx, sign * (inside - now));
        inside = now;
    }
    if (inside)
        AddBoundary(cx, sign);
    FDirtyFirst = std::min(FDirtyFirst, std::clamp(active[0].Crossing, 0, width) >> 4);
    FDirtyLast = std::max(FDirtyLast, cx >> 4);
}

// Computes the crossings at subscanline s and adds their coverage in the same pass, taking the
// list order as sorted; the list stays nearly sorted from one subscanline to the next. When it
// was not, the terms are taken away again and added once more after sorting.
void TRasterizer::AddSubscanline(int32_t s) {
    if (s >= FNextEnd)
        DropFinished(s);
    TActiveEdge* active = FActive.data();
    const int32_t count = FActiveCount, mask = FFillMask, width = FRasterWidth;
    const double sd = s;
    int32_t disorder = 0, largest = INT32_MIN, winding = 0, inside = 0, cx = 0;
    for (int32_t i = 0; i < count; ++i) {
        TActiveEdge& edge = active[i];
        int32_t x = NextCrossing(edge, sd);
        edge.Crossing = x;
        disorder += x < largest;
        largest = std::max(largest, x);
        cx = std::clamp(x, 0, width);
        winding += edge.Direction;
        int32_t now = (winding & mask) != 0;
        AddBoundary(cx, inside - now);
        inside = now;
    }
    if (count == 0)
        return;
    if (inside)
        AddBoundary(cx, 1);
    FDirtyFirst = std::min(FDirtyFirst, std::clamp(active[0].Crossing, 0, width) >> 4);
    FDirtyLast = std::max(FDirtyLast, cx >> 4);
    if (disorder == 0)
        return;
    AccumulateCrossings(-1);
    auto byCrossing = [](const TActiveEdge& a, const TActiveEdge& b) { return a.Crossing < b.Crossing; };
    if (disorder >= 5) {
        std::sort(active, active + count, byCrossing);
    } else {
        for (int32_t i = 1; i < count; ++i)
            for (int32_t j = i; j > 0 && byCrossing(active[j], active[j - 1]); --j)
                std::swap(active[j], active[j - 1]);
    }
    AccumulateCrossings(1);
}

void TRasterizer::EmitRow(int32_t row) {
    uint16_t* cells = FCells.data();
    int32_t* partial = FPartial.data();
    int32_t* steps = FFullSteps.data();
    int32_t running = 0, first = -1;
    const int32_t last = FDirtyLast;
    for (int32_t x = FDirtyFirst; x <= last; ++x) {
        running += steps[x];
        int32_t value = partial[x] + running;
        steps[x] = 0;
        partial[x] = 0;
        if (value != 0 && x < FWidth) {
            cells[x] = uint16_t(value);
            if (first < 0)
                first = x;
        } else if (first >= 0) {
            FOutline->SpanOutput(FOutline, row, first, x - 1, cells);
            std::fill(cells + first, cells + x, uint16_t(0));
            first = -1;
        }
    }
    if (first >= 0) {
        FOutline->SpanOutput(FOutline, row, first, last, cells);
        std::fill(cells + first, cells + last + 1, uint16_t(0));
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
    FWidth = width;
    PrepareCells(width);
    const TOutlineItem* items = outline->Items.data();
    const int32_t* order = outline->Order.data();
    int32_t next = 0, count = outline->Count, bottom = height * kSubpixels;
    FActiveCount = 0;
    FNextEnd = INT64_MAX;
    FDirtyFirst = INT32_MAX;
    FDirtyLast = 0;
    int32_t s = std::max(items[order[0]].Y, 0);
    while (s < bottom) {
        while (next < count && items[order[next]].Y <= s)
            AddActive(items[order[next++]], s);
        AddSubscanline(s);
        if (FActiveCount == 0 && next >= count)
            break;
        if (FActiveCount == 0 && items[order[next]].Y > s + 1) {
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
