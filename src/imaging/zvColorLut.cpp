/*
 * Computes lookup images entry by entry from the pixel position. The 24-bit walker hands its
 * callback each pixel with its identity colour, while the 32-bit walker stores what the callback
 * returns for block, row and column. The public fillers are callbacks over these two, except the
 * curves table, which has its own loop.
 */
#include "imaging/zvColorLut.h"

#include "base/zpAssertions.h"
#include "imaging/zvPixelFormat.h"

#include <algorithm>

// Widens 5 bits to 8 by repeating the top bits below: 16 gives 128 + 4 = 132. The index must stay
// in 0..31, since 32 would give 264 and wrap to 8.
uint8_t LutLevel(int32_t v) {
    const int32_t scaled = v * 256 / kLutSize;
    return uint8_t(scaled + scaled / kLutSize);
}

namespace {

template <class F> void ForEachLutEntry(TSysBitmap* bitmap, F f) {
    ZV_ASSERT_MSG(IsLutBitmap(bitmap), "Colour lookup must be 32 x 1024 R8G8B8");
    for (int32_t row = 0; row < kLutHeight; ++row) {
        TFColor* line = bitmap->Line24(row);
        for (int32_t k = 0; k < kLutWidth; ++k)
            f(line[k], TFColor{LutLevel(row / kLutSize), LutLevel(row % kLutSize), LutLevel(k)});
    }
}

} // namespace

bool IsLutBitmap(const TSysBitmap* bitmap) {
    return bitmap && bitmap->Width == kLutWidth && bitmap->Height == kLutHeight && bitmap->Format == PixelFormatR8G8B8;
}

void FillIdentityLut24(TSysBitmap* bitmap) {
    ForEachLutEntry(bitmap, [](TFColor& pixel, TFColor identity) { pixel = identity; });
}

// A stored 250 acts as -6: with identity 10 the sum 260 wraps to 4. A second call would add the
// identity again.
void AddIdentityLut24(TSysBitmap* bitmap) {
    ForEachLutEntry(bitmap, [](TFColor& pixel, TFColor identity) {
        pixel = {uint8_t(pixel.B + identity.B), uint8_t(pixel.G + identity.G), uint8_t(pixel.R + identity.R)};
    });
}

namespace {

// f(block, row, column) for every entry of a 32-bit lookup.
template <class F> void ForEachLut32Entry(TSysBitmap* bitmap, F f) {
    ZV_ASSERT_MSG(bitmap && bitmap->Width == kLutWidth && bitmap->Height == kLutHeight &&
                      bitmap->Format->BytesPerPixel == 4,
                  "Colour lookup must be 32 x 1024 with 32 bits");
    for (int32_t row = 0; row < kLutHeight; ++row) {
        TFColorA* line = bitmap->Line32(row);
        for (int32_t k = 0; k < kLutWidth; ++k)
            line[k] = f(row / kLutSize, row % kLutSize, k);
    }
}

uint8_t Channel(double value) {
    return uint8_t(std::clamp(int32_t(value), 0, 255)); // truncation toward zero, then the limits
}

} // namespace

void FillIdentityLut32(TSysBitmap* bitmap) {
    ForEachLut32Entry(bitmap, [](int32_t i, int32_t j, int32_t k) {
        return TFColorA{LutLevel(i), LutLevel(j), LutLevel(k), 255};
    });
}

void FillIdentityCurves(TSysBitmap* bitmap) {
    ZV_ASSERT_MSG(bitmap && bitmap->Width >= kCurvesWidth && bitmap->Format->BytesPerPixel == 4,
                  "Curves must be 256 pixels wide with 32 bits");
    // In a wider bitmap the columns from 256 on keep their content.
    for (int32_t y = 0; y < bitmap->Height; ++y)
        for (int32_t i = 0; i < kCurvesWidth; ++i)
            bitmap->Line32(y)[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
}

void FillYuvToRgbLut(TSysBitmap* bitmap) {
    ForEachLut32Entry(bitmap, [](int32_t y, int32_t u, int32_t v) {
        // Index 2 has level 16, so c is 0 there.
        double c = 1.1643835616438356 * (LutLevel(y) - 16);
        double du = LutLevel(u) - 128, dv = LutLevel(v) - 128;
        return TFColorA{Channel(c + 2.018 * du), Channel(c - 0.813 * dv - 0.391 * du), Channel(c + 1.596 * dv), 255};
    });
}
