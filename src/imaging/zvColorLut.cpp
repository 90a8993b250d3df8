#include "imaging/zvColorLut.h"

#include "base/zpAssertions.h"
#include "imaging/zvPixelFormat.h"

namespace {

// 0 for 0, 255 for 31.
uint8_t LutLevel(int32_t v) {
    const int32_t scaled = v * 256 / kLutSize;
    return uint8_t(scaled + scaled / kLutSize);
}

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

void AddIdentityLut24(TSysBitmap* bitmap) {
    ForEachLutEntry(bitmap, [](TFColor& pixel, TFColor identity) {
        pixel = {uint8_t(pixel.B + identity.B), uint8_t(pixel.G + identity.G), uint8_t(pixel.R + identity.R)};
    });
}
