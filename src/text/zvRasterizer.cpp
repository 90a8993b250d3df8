#include "text/zvRasterizer.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    return SaturateToInt32(RoundHalfEven(double(value) * kSubpixels));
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
    // By Y, ties by index, so edges with equal Y stay in creation order: one key per edge.
    FSortKeys.resize(size_t(Count));
    for (int32_t i = 0; i < Count; ++i)
        FSortKeys[size_t(i)] = int64_t(Items[size_t(i)].Y) * (int64_t(1) << 32) + i;
    std::sort(FSortKeys.begin(), FSortKeys.end());
    if (Order.size() < size_t(Count))
        Order.resize(size_t(Count));
    for (int32_t i = 0; i < Count; ++i)
        Order[size_t(i)] = int32_t(FSortKeys[size_t(i)] & 0xFFFFFFFF);
    FIdle = true;
}

void TRasterizer::PrepareCells(int32_t width) {
    if (FCells.size() >= size_t(width))
        return;
    size_t size = FCells.empty() ? size_t(width) : FCells.size();
    while (size < size_t(width))
        size *= 2;
    FCells.assign(size, 0);
    // Crossings at the right edge of the raster touch two entries past the last cell.
    FCoverDeltas.assign(size + 2, 0);
}

// A float slope is m x 2^e with |m| < 2^24, so while 2t + 1 < 2^29 every (t + 0.5) x Slope is
// exact in a double and adding Slope steps from one to the next exactly.
void TRasterizer::AddActive(const TOutlineItem& item, int32_t s) {
    constexpr int64_t kMaxSteppedLength = int64_t(1) << 28;
    constexpr double kSteppedRange = 1073741824.0; // 2^30
    int64_t length = item.DY < 0 ? -int64_t(item.DY) : item.DY;
    int64_t end = item.Y + length;
    if (end <= s)
        return; // ended above the raster
    GrowForIndex(FActive, FActiveCount);
    // Where its crossing most likely belongs, so that the list is sorted at once more often; the
    // coverage does not depend on the list order, which is sorted wherever it is out of order.
    TActiveEdge* active = FActive.data();
    int32_t at = FActiveCount++;
    for (; at > 0 && active[at - 1].Crossing > item.X; --at)
        active[at] = active[at - 1];
    TActiveEdge& edge = active[at];
    edge = {double(item.X), 0.5 - double(item.Y), double(item.Slope), 0, end, item.DY < 0 ? -1 : 1, item.X, false};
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

namespace {

// Adds sign x F(x) to the cover deltas of a row, where F(x) is the covered part of each cell left
// of x (16 for the cells before x div 16, x mod 16 for that cell, 0 after it) and a cell is the
// running sum of the deltas up to it. The constant 16 in the first cell is left out: the signs
// of a subscanline add up to 0.
inline void AddBoundary(uint32_t* deltas, int32_t x, int32_t sign) {
    int32_t cell = x >> 4, part = x & 15;
    deltas[cell] += uint32_t(sign * (part - kSubpixels));
    deltas[cell + 1] -= uint32_t(sign * part);
}

} // namespace

// With the crossings sorted, the covered intervals are the runs between a crossing into the
// filled region and the next one out of it, cut to 0 .. raster width. Each crossing that enters
// subtracts F(x), each that leaves adds it; a run left open at the end is closed at its last
// crossing.
void TRasterizer::AccumulateCrossings() {
    const TActiveEdge* active = FActive.data();
    uint32_t* deltas = FCoverDeltas.data();
    const int32_t count = FActiveCount, mask = FFillMask, width = FRasterWidth;
    int32_t winding = 0, inside = 0, cx = 0;
    for (int32_t i = 0; i < count; ++i) {
        cx = std::clamp(active[i].Crossing, 0, width);
        winding += active[i].Direction;
        int32_t now = (winding & mask) != 0;
        AddBoundary(deltas, cx, inside - now);
        inside = now;
    }
    if (inside)
        AddBoundary(deltas, cx, 1);
    FDirtyFirst = std::min(FDirtyFirst, std::clamp(active[0].Crossing, 0, width) >> 4);
    FDirtyLast = std::max(FDirtyLast, (cx >> 4) + 1);
}

// One subscanline: the crossings in list order, sorted when they are out of order.
void TRasterizer::AddSubscanline(int32_t s) {
    if (s >= FNextEnd)
        DropFinished(s);
    const int32_t count = FActiveCount;
    if (count == 0)
        return;
    TActiveEdge* active = FActive.data();
    const double sd = s;
    int32_t previous = INT32_MIN, unsorted = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t x = NextCrossing(active[i], sd);
        active[i].Crossing = x;
        unsorted |= x < previous;
        previous = x;
    }
    if (unsorted)
        SortActive();
    AccumulateCrossings();
}

// The subscanlines s .. s + n - 1 (n <= 16) of one pixel row, with no edge starting or ending
// after s among them. When the list order holds as sorted on every one of them, each edge keeps
// the same sign in all of them, so the terms are added edge by edge (AddBatch). Otherwise the
// subscanlines are taken one by one.
void TRasterizer::AddSubscanlines(int32_t s, int32_t n) {
    if (n > 1 && BatchCrossings(s, n)) {
        AddBatch(n);
        return;
    }
    // Edges that have just started are out of order at s only, most often: sort there and try
    // the rest once more.
    AddSubscanline(s);
    if (n > 2 && BatchCrossings(s + 1, n - 1)) {
        AddBatch(n - 1);
        return;
    }
    for (int32_t k = 1; k < n; ++k)
        AddSubscanline(s + k);
}

// The parts within cell of the crossings xs[0 .. n - 1] of one edge, all in that cell once held to
// the raster; sums hold their wrapped sum in four parts.
int32_t TRasterizer::CellParts(const int32_t* xs, int32_t n, const uint32_t* sums, int32_t cell) const {
    if (std::min(xs[0], xs[n - 1]) >= 0 && std::max(xs[0], xs[n - 1]) < FRasterWidth)
        return int32_t(sums[0] + sums[1] + sums[2] + sums[3] - uint32_t(n * kSubpixels * cell));
    int32_t parts = 0;
    for (int32_t k = 0; k < n; ++k)
        parts += std::clamp(xs[k], 0, FRasterWidth) & 15;
    return parts;
}

// Adds the n subscanlines of the batch edge by edge and steps the edges past them; an edge whose
// crossings stay in one cell adds them all at once.
void TRasterizer::AddBatch(int32_t n) {
    const int32_t count = FActiveCount;
    TActiveEdge* active = FActive.data();
    uint32_t* deltas = FCoverDeltas.data();
    const int32_t mask = FFillMask, width = FRasterWidth;
    int32_t winding = 0, inside = 0, firstCell = INT32_MAX, lastCell = 0;
    for (int32_t i = 0; i < count; ++i) {
        TActiveEdge& edge = active[i];
        if (edge.Stepped)
            edge.Offset += double(n) * edge.Slope;
        const int32_t* xs = Batch() + size_t(i) * kSubpixels;
        edge.Crossing = xs[n - 1];
        winding += edge.Direction;
        int32_t now = (winding & mask) != 0;
        // A run left open after the last crossing is closed at it.
        int32_t sign = inside - now + (i == count - 1 ? now : 0);
        inside = now;
        // The crossings of an edge are monotonic, so its first and last cells are at the ends.
        int32_t low = std::clamp(xs[0], 0, width) >> 4, high = std::clamp(xs[n - 1], 0, width) >> 4;
        if (low > high)
            std::swap(low, high);
        firstCell = std::min(firstCell, low);
        lastCell = std::max(lastCell, high + 1);
        if (sign == 0)
            continue;
        if (low == high) {
            const int32_t parts = CellParts(xs, n, FSums.data() + size_t(i) * 4, low);
            deltas[low] += uint32_t(sign * (parts - n * kSubpixels));
            deltas[low + 1] -= uint32_t(sign * parts);
            continue;
        }
        for (int32_t k = 0; k < n; ++k)
            AddBoundary(deltas, std::clamp(xs[k], 0, width), sign);
    }
    FDirtyFirst = std::min(FDirtyFirst, firstCell);
    FDirtyLast = std::max(FDirtyLast, lastCell);
}

namespace {

// Four subscanlines of one edge: crossings as doubles and as int32, and lane masks.
using TDoubles4 = double __attribute__((vector_size(32)));
using TInts4 = int32_t __attribute__((vector_size(16)));
using TWords4 = uint32_t __attribute__((vector_size(16)));

inline TInts4 LoadInts4(const int32_t* from) {
    TInts4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline void StoreInts4(int32_t* to, TInts4 v) {
    std::memcpy(to, &v, sizeof v);
}

// Four subscanlines per step, in vector registers. Offset + k x Slope is exact in every lane, as it
// is when stepped. Lanes past n are computed but masked out of the order test and the sums.
template <class TEdge>
[[gnu::always_inline]] inline bool BatchKernel(const TEdge* active, int32_t count, int32_t s, int32_t n, int32_t* batch,
                                               uint32_t* sums) {
    constexpr double kMagic = 6755399441055744.0; // 1.5 * 2^52: rounds |v| < 2^51 half to even
    const TDoubles4 steps = {0, 1, 2, 3};
    const TInts4 lanes = {0, 1, 2, 3};
    const int32_t last = (n - 1) & ~3;
    const TInts4 tail = lanes < n - last;
    TInts4 unsorted = {};
    for (int32_t i = 0; i < count; ++i) {
        const TEdge& edge = active[i];
        int32_t* xs = batch + size_t(i) * kSubpixels;
        if (edge.Stepped) {
            const double x0 = edge.X, slope = edge.Slope;
            TDoubles4 offset = edge.Offset + steps * slope;
            for (int32_t k = 0; k <= last; k += 4) {
                StoreInts4(xs + k, __builtin_convertvector(x0 + ((offset + kMagic) - kMagic), TInts4));
                offset += 4 * slope;
            }
        } else {
            for (int32_t k = 0; k < n; ++k)
                xs[k] = SaturateToInt32(edge.X + RoundHalfEven((double(s + k) + edge.HalfUp) * edge.Slope));
        }
        TWords4 sum = {};
        for (int32_t k = 0; k <= last; k += 4) {
            TInts4 x = LoadInts4(xs + k), below = x < LoadInts4(xs + k - kSubpixels);
            if (k == last) {
                below &= tail;
                x &= tail;
            }
            unsorted |= below;
            sum += TWords4(x);
        }
        std::memcpy(sums + size_t(i) * 4, &sum, sizeof sum);
    }
    return (unsorted[0] | unsorted[1] | unsorted[2] | unsorted[3]) == 0;
}

// The kernel compiled for AVX2 and for the SSE2 baseline.
template <class TEdge>
[[gnu::target("avx2")]] bool BatchAvx2(const TEdge* active, int32_t count, int32_t s, int32_t n, int32_t* batch,
                                       uint32_t* sums) {
    return BatchKernel(active, count, s, n, batch, sums);
}

template <class TEdge>
bool BatchBaseline(const TEdge* active, int32_t count, int32_t s, int32_t n, int32_t* batch, uint32_t* sums) {
    return BatchKernel(active, count, s, n, batch, sums);
}

} // namespace

// The form the processor runs is chosen here at the first call, not by the loader: an ifunc
// resolver runs before the sanitizers' runtimes have started and crashes them.
bool TRasterizer::ComputeBatch(const TActiveEdge* active, int32_t count, int32_t s, int32_t n, int32_t* batch,
                               uint32_t* sums) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? BatchAvx2(active, count, s, n, batch, sums) : BatchBaseline(active, count, s, n, batch, sums);
}

// The crossings of every active edge on the subscanlines s .. s + n - 1 into the batch (16 per
// edge) and, per edge, the wrapped sum of them in four parts into FSums, without stepping the edges; false when
// the list order is not sorted on one of them.
bool TRasterizer::BatchCrossings(int32_t s, int32_t n) {
    const size_t count = size_t(FActiveCount);
    if (FBatch.size() < (count + 1) * kSubpixels) {
        // A first row of the smallest crossings, so that the first edge is compared like the others.
        FBatch.resize(std::max(FBatch.size() * 2, (count + 1) * kSubpixels), INT32_MIN);
        FSums.resize(FBatch.size() / kSubpixels * 4);
    }
    return ComputeBatch(FActive.data(), FActiveCount, s, n, Batch(), FSums.data());
}

void TRasterizer::SortActive() {
    TActiveEdge* active = FActive.data();
    const int32_t count = FActiveCount;
    int32_t disorder = 0, largest = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) {
        disorder += active[i].Crossing < largest;
        largest = std::max(largest, active[i].Crossing);
    }
    auto byCrossing = [](const TActiveEdge& a, const TActiveEdge& b) { return a.Crossing < b.Crossing; };
    if (disorder >= 5) {
        std::sort(active, active + count, byCrossing);
        return;
    }
    // A few entries out of order: a few moves put them right.
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0 && byCrossing(active[j], active[j - 1]); --j)
            std::swap(active[j], active[j - 1]);
}

// The cells of the row are the running sums of the deltas; the deltas are cleared on the way.
void TRasterizer::EmitRow(int32_t row) {
    uint16_t* cells = FCells.data();
    uint32_t* deltas = FCoverDeltas.data();
    const int32_t last = FDirtyLast, width = FRasterWidth >> 4;
    uint32_t running = 0;
    int32_t first = -1;
    for (int32_t x = FDirtyFirst; x <= last; ++x) {
        running += deltas[x];
        deltas[x] = 0;
        if (running != 0 && x < width) {
            cells[x] = uint16_t(running);
            if (first < 0)
                first = x;
        } else if (first >= 0) {
            FOutline->SpanOutput(FOutline, row, first, x - 1, cells);
            std::fill(cells + first, cells + x, uint16_t(0));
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
    const int32_t count = outline->Count, bottom = height * kSubpixels;
    int32_t next = 0, nextY = items[order[0]].Y;
    FActiveCount = 0;
    FNextEnd = INT64_MAX;
    FDirtyFirst = INT32_MAX;
    FDirtyLast = 0;
    int32_t s = std::max(nextY, 0);
    while (s < bottom) {
        if (s >= FNextEnd)
            DropFinished(s);
        while (nextY <= s) {
            AddActive(items[order[next++]], s);
            nextY = next < count ? items[order[next]].Y : INT32_MAX;
        }
        if (FActiveCount == 0) {
            if (next >= count)
                break;
            // Nothing is active until the next edge starts: skip the empty subscanlines.
            if (FDirtyFirst != INT32_MAX && nextY >> 4 != s >> 4)
                EmitRow(s >> 4);
            s = nextY;
            continue;
        }
        // Up to the end of the pixel row, the next edge start or the next edge end.
        int64_t stop = std::min({int64_t((s | 15) + 1), int64_t(nextY), FNextEnd, int64_t(bottom)});
        AddSubscanlines(s, int32_t(stop - s));
        s = int32_t(stop);
        if ((s & 15) == 0 && FDirtyFirst != INT32_MAX)
            EmitRow((s - 1) >> 4);
    }
    if (FDirtyFirst != INT32_MAX && s < bottom)
        EmitRow(s >> 4);
    FOutline = nullptr;
}
