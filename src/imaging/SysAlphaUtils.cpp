/*
 * Turns premultiplied pixels, or a pair of renderings without alpha, into straight-alpha pixels in
 * place, and supplies the byte-row blend for resampling. The division by alpha goes through one
 * shared reciprocal table. UnpremultiplyOrFill first asks GetAlphaState what the bitmap holds and
 * then divides, fills or leaves it alone. The blend is reached through BlendBytesRowHook, which
 * InitAlphaUtils sets and DoneAlphaUtils clears, so BilinearResize has to run between the two.
 */
#include "imaging/SysAlphaUtils.h"

#include "base/zpAssertions.h"

#include <algorithm>
#include <array>
#include <bit>

TBlendBytesRow BlendBytesRowHook = nullptr;

namespace {

std::array<int32_t, 256> MakeReciprocalTable() {
    std::array<int32_t, 256> table{};
    // The factor 256 cancels Unpremultiply's shift by 8, so alpha 0 returns the colour unchanged.
    table[0] = 256;
    // Alpha 128 gives 510, so a premultiplied 64 becomes 64 x 510 >> 8 = 127.
    for (int32_t i = 1; i < 256; ++i)
        table[size_t(i)] = 65280 / i;
    return table;
}

} // namespace

const int32_t* ReciprocalTable() {
    // Built once by whichever thread comes first; the others wait.
    static const std::array<int32_t, 256> table = MakeReciprocalTable();
    return table.data();
}

void AlphaFromBlackWhiteRect(TSysBitmap* onBlack, TSysBitmap* onWhite, int32_t width, int32_t height,
                             uint32_t transparentColor) {
    ZV_ASSERT(onBlack->Format == PixelFormatA8R8G8B8 && onWhite->Format == PixelFormatR8G8B8);
    width = std::min({width, onBlack->Width, onWhite->Width});
    height = std::min({height, onBlack->Height, onWhite->Height});
    const TFColorA transparent = std::bit_cast<TFColorA>(transparentColor);
    for (int32_t y = 0; y < height; ++y) {
        TFColorA* b = onBlack->Line32(y);
        const TFColor* w = onWhite->Line24(y);
        for (int32_t x = 0; x < width; ++x) {
            // On white a pixel is brighter than on black by 255 - alpha, so the difference gives
            // alpha back: red 128 on black and 255 on white differ by -127, hence alpha 128 and a
            // straight red of 255.
            const int32_t alpha = std::max({b[x].B - w[x].B, b[x].G - w[x].G, b[x].R - w[x].R}) + 255;
            if (alpha >= 255)
                b[x].A = 255;
            else if (alpha < 1)
                b[x] = transparent;
            else
                b[x] = {Unpremultiply(b[x].B, uint32_t(alpha)), Unpremultiply(b[x].G, uint32_t(alpha)),
                        Unpremultiply(b[x].R, uint32_t(alpha)), uint8_t(alpha)};
        }
    }
}

void AlphaFromBlackWhite(TSysBitmap* onBlack, TSysBitmap* onWhite, uint32_t transparentColor) {
    AlphaFromBlackWhiteRect(onBlack, onWhite, onBlack->Width, onBlack->Height, transparentColor);
}

void UnpremultiplyBitmap(TSysBitmap* bitmap, uint32_t color) {
    ZV_ASSERT(bitmap->Format == PixelFormatA8R8G8B8);
    const TFColorA fill = std::bit_cast<TFColorA>(color);
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        TFColorA* p = bitmap->Line32(y);
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            const uint32_t a = p[x].A;
            if (a == 0)
                p[x] = fill;
            else if (a != 255)
                p[x] = {Unpremultiply(p[x].B, a), Unpremultiply(p[x].G, a), Unpremultiply(p[x].R, a), p[x].A};
        }
    }
}

bool GetAlphaState(TSysBitmap* bitmap, bool& allZero) {
    ZV_ASSERT(bitmap->Format == PixelFormatA8R8G8B8 || bitmap->Format == PixelFormatA8r8g8b8);
    allZero = true;
    for (int32_t y = 0; y < bitmap->Height; ++y) {
        const TFColorA* p = bitmap->Line32(y);
        for (int32_t x = 0; x < bitmap->Width; ++x) {
            if (p[x].A != 0) {
                allZero = false;
                return true;
            }
            if (p[x].B | p[x].G | p[x].R)
                allZero = false;
        }
    }
    return false;
}

// Colour without any alpha is left untouched and reported as false; a bitmap without pixels counts
// as all zero and gives true.
bool UnpremultiplyOrFill(TSysBitmap* bitmap, uint32_t color) {
    bool allZero = false;
    if (GetAlphaState(bitmap, allZero)) {
        UnpremultiplyBitmap(bitmap, color);
        return true;
    }
    if (!allZero)
        return false;
    bitmap->FillRect({0, 0, bitmap->Width, bitmap->Height}, color);
    return true;
}

// Weight 256 yields first and weight 0 yields second exactly; first 10 and second 13 at weight 128
// give 13 + (-384 >> 8) = 11.
void BlendBytesRow(uint8_t* dest, const uint8_t* first, const uint8_t* second, int32_t weight, int32_t count) {
    // Plain integer lanes that the compiler vectorises; the shift of a negative difference floors.
    for (int32_t i = 0; i < count; ++i)
        dest[i] = uint8_t(second[i] + (((int32_t(first[i]) - int32_t(second[i])) * weight) >> 8));
}

void InitAlphaUtils() {
    BlendBytesRowHook = BlendBytesRow;
}

void DoneAlphaUtils() {
    BlendBytesRowHook = nullptr;
}
