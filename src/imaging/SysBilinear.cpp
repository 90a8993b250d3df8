/*
 * Resizes pictures of four-byte pixels row by row, blending two source rows vertically first and
 * then resampling the result horizontally. BilinearResize lets PrepareColumns fix the column
 * weights and pick a row routine, and ResizeRows then applies both to the destination rows. Both
 * pictures are reached through lists of row pointers, so the pixels behind them must outlive the
 * call, and the vertical blend needs InitAlphaUtils to have run.
 */
#include "imaging/SysBilinear.h"

#include "base/zpAssertions.h"
#include "base/zvPictureLimits.h"
#include "imaging/SysAlphaUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The integer part of pos and its fraction x 256, halves to even.
void SplitPosition(double pos, int32_t& index, int32_t& weight) {
    index = int32_t(pos);
    // 2.75 splits into index 2 and weight 192; a fraction close to 1 rounds up to 256, which gives
    // the next pixel in full.
    weight = int32_t(std::nearbyint((pos - index) * 256));
}

void CopyRow(const TBilinearParams& p, uint8_t* dest, const uint8_t* source) {
    std::memcpy(dest, source, size_t(p.DestWidth) * 4);
}

void RepeatPixel(const TBilinearParams& p, uint8_t* dest, const uint8_t* source) {
    uint32_t pixel;
    std::memcpy(&pixel, source, 4);
    for (int32_t c = 0; c < p.DestWidth; ++c)
        std::memcpy(dest + c * 4, &pixel, 4);
}

void InterpolateRow(const TBilinearParams& p, uint8_t* dest, const uint8_t* source) {
    for (int32_t c = 0; c < p.DestWidth; ++c) {
        const TBilinearWeight w = p.Weights[size_t(c)];
        const uint8_t* s = source + w.Index * 4;
        for (int ch = 0; ch < 4; ++ch)
            dest[c * 4 + ch] = uint8_t(s[ch] + (((int32_t(s[4 + ch]) - s[ch]) * w.Weight) >> 8));
    }
}

void PrepareColumns(TBilinearParams& p, int32_t dw, int32_t sw) {
    if (p.DestWidth == dw && p.SourceWidth == sw && p.Row)
        return;
    p.DestWidth = dw;
    p.SourceWidth = sw;
    p.Weights.assign(size_t(dw), {});
    for (int32_t c = 0; c < dw; ++c) {
        int32_t index, weight;
        SplitPosition(dw < 2 ? 0.0 : double(c) * (sw - 1) / (dw - 1), index, weight);
        p.Weights[size_t(c)] = {uint16_t(index), uint16_t(weight)};
    }
    // The last position falls on the last source column, which has no right neighbour for
    // InterpolateRow to read; it is stored as the column before with full weight on the next. For
    // 4 columns that is {2, 256} instead of {3, 0}.
    if (sw > 1)
        p.Weights.back() = {uint16_t(sw - 2), 256};
    p.Row = sw == dw ? CopyRow : sw == 1 ? RepeatPixel : InterpolateRow;
}

void ResizeRows(TBilinearParams& p, const TBitmapParams& dest, const TBitmapParams& source) {
    const int32_t dh = dest.Height, sh = source.Height, sw = source.Width;
    const double vstep = dh < 2 ? 0.0 : double(sh - 1) / (dh - 1);
    p.Work.resize(size_t(sw) * 4);
    for (int32_t i = 0; i < dh; ++i) {
        int32_t r, w;
        SplitPosition(i * vstep, r, w);
        r = std::min(r, sh - 1);
        const uint8_t* row = source.ScanLines[size_t(r)];
        if (w > 0 || sh == 1 || sw == 1) {
            // The lower row is passed first because the weight is the share of the hook's first
            // row; below the last row the last row itself stands in.
            BlendBytesRowHook(p.Work.data(), source.ScanLines[size_t(std::min(r + 1, sh - 1))], row, w, sw * 4);
            row = p.Work.data();
        }
        p.Row(p, dest.ScanLines[size_t(i)], row);
    }
}

} // namespace

void GetBitmapParams(TSysBitmap* bitmap, TBitmapParams& params) {
    params = {bitmap->Width, bitmap->Height, bitmap->Format->BitsPerPixel, bitmap->ScanLines};
}

// params points into buffer, so buffer must stay alive and keep its size while params is in use.
void AllocBitmapParams(int32_t width, int32_t height, int32_t bitsPerPixel, TBitmapParams& params,
                       TDynByteArray& buffer) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    bitsPerPixel = std::max(bitsPerPixel, 1);
    if (width > 0 && height > 0)
        CheckPictureSize(width, height);
    // Pixels take whole bytes and rows have no padding: 25 bits take 4 bytes and 1 bit takes 1.
    const size_t stride = size_t(width) * size_t((bitsPerPixel - 1) / 8 + 1);
    buffer.assign(stride * size_t(height), 0);
    params = {width, height, bitsPerPixel, TScanLines(size_t(height))};
    for (int32_t y = 0; y < height; ++y)
        params.ScanLines[size_t(y)] = buffer.data() + stride * size_t(y);
}

void BilinearResize(const TBitmapParams& dest, const TBitmapParams& source) {
    ZV_ASSERT(dest.BitsPerPixel >= 25 && dest.BitsPerPixel <= 32 && source.BitsPerPixel >= 25 &&
              source.BitsPerPixel <= 32);
    if (dest.Width < 1 || dest.Height < 1 || source.Width < 1 || source.Height < 1)
        return;
    TBilinearParams p;
    PrepareColumns(p, dest.Width, source.Width);
    if (source.Height > 1) {
        ResizeRows(p, dest, source);
        return;
    }
    // One source row: resample it once into an intermediate row, then copy that to every row.
    TDynByteArray line(size_t(dest.Width) * 4);
    TBitmapParams once = {dest.Width, 1, 32, {line.data()}};
    ResizeRows(p, once, source);
    for (int32_t i = 0; i < dest.Height; ++i)
        std::memcpy(dest.ScanLines[size_t(i)], line.data(), line.size());
}
