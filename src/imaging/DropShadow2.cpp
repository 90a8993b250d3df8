/*
 * Blurs a silhouette by shrinking and enlarging it. Render copies the alpha into a padded 8-bit
 * canvas, resamples that to about 1/FFactor of its size and then back to the padded size, with the
 * contour applied only on the second pass. Blur and contour settings take effect at the next
 * Render, which replaces the result bitmap.
 */
#include "imaging/DropShadow2.h"

#include "base/zpAssertions.h"
#include "base/zvPictureLimits.h"
#include "imaging/resample.h"
#include "imaging/zvPixelFormat.h"

#include <cmath>
#include <vector>

namespace {

constexpr float kToTable = 255.0f / 4095.0f;

// The contour spread over 4096 entries by linear interpolation.
std::vector<uint8_t> WideTable(const TCurvesData& contour) {
    std::vector<uint8_t> table(4096);
    for (int32_t i = 0; i < 4096; ++i) {
        // Entry 2048 falls at 127.53, so it blends table entries 127 and 128 almost evenly; the
        // identity curve gives 128. The last entry has no right neighbour, hence the min below.
        float position = float(i) * kToTable;
        int32_t o = int32_t(position);
        float v = position - float(o);
        float value =
            float(contour.Table[size_t(o)]) * (1 - v) + float(contour.Table[size_t(std::min(o + 1, 255))]) * v;
        table[size_t(i)] = uint8_t(std::nearbyint(value));
    }
    return table;
}

} // namespace

void TDropShadow::ResampleProgress(TRefObject*, bool& stop) {
    stop = Stopped();
}

void TDropShadow::Render(TSysBitmap* source) {
    const int32_t pixel = source->BytesPerPixel();
    ZV_ASSERT(pixel == 1 || pixel == 4);
    // A blur of -1 or less ends up here as well.
    if (!(FFactor > 0)) // NaN included
        FFactor = 1;
    // At blur 4 the factor is 5 and the border 13, so a 100 wide source is padded to 126 and
    // reduced to 26. The sums stay in double and are capped before conversion, and narrowing to 32
    // bits waits until the size check has passed.
    const double border64 = std::ceil(FFactor * 2.5);
    CheckPictureSize(int64_t(std::min(source->Width + 2 * border64, 1e12)),
                     int64_t(std::min(source->Height + 2 * border64, 1e12)));
    const int32_t border = int32_t(border64);
    const int32_t width = source->Width + 2 * border, height = source->Height + 2 * border;
    TRef<TSysBitmap> padded(CreateSysBitmap(width, height, PixelFormatA8));
    for (int32_t y = 0; y < height; ++y)
        std::fill_n(padded->Line(y), width, uint8_t(0));
    for (int32_t y = 0; y < source->Height; ++y) {
        // Alpha is the last byte of a 4-byte pixel; with one byte per pixel the offset is 0.
        const uint8_t* in = source->Line(y) + (pixel - 1);
        uint8_t* out = padded->Line(y + border) + border;
        for (int32_t x = 0; x < source->Width; ++x)
            out[x] = in[x * pixel];
        // Stopping ends only the copy. The rows not reached stay zero, and both bitmaps below are
        // still created.
        if (Stopped())
            break;
    }
    FReduced.Reset(CreateSysBitmap(int32_t(std::nearbyint(width / FFactor)) + 1,
                                   int32_t(std::nearbyint(height / FFactor)) + 1, PixelFormatA8));
    FResult.Reset(CreateSysBitmap(width, height, PixelFormatA8));
    auto progress = TResampleProgress::Of<&TDropShadow::ResampleProgress>(this);
    Resample(padded.get(), FReduced.get(), BSplineFilter, 2, float(1 / FFactor), this, {}, progress);
    std::vector<uint8_t> table;
    if (Contour.PresetIndex != 0)
        table = WideTable(Contour);
    Resample(FReduced.get(), FResult.get(), BSplineFilter, 2, float(FFactor), this, table, progress);
}
