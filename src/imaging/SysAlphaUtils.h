// Alpha recovery for pictures that GDI drew (it leaves alpha undefined): straight alpha from a
// rendering on black and one on white, division of premultiplied colours through a reciprocal
// table, and the test whether any alpha is present. Also the byte-row blend used by resampling.
#pragma once

#include "imaging/SysBitmap.h"

#include <cstdint>

// Entry 0 is 256, entry i is 65280 div i.
const int32_t* ReciprocalTable();
// c x 255 / a through the table, at most 255.
inline uint8_t Unpremultiply(uint32_t c, uint32_t a) {
    uint32_t v = (c * uint32_t(ReciprocalTable()[a])) >> 8;
    return uint8_t(v > 255 ? 255 : v);
}

// Recovers alpha over the top-left width x height pixels (cut to both pictures): onBlack
// ("A8R8G8B8") is rewritten, onWhite is "R8G8B8"; fully transparent pixels become transparentColor.
void AlphaFromBlackWhiteRect(TSysBitmap* onBlack, TSysBitmap* onWhite, int32_t width, int32_t height,
                             uint32_t transparentColor);
void AlphaFromBlackWhite(TSysBitmap* onBlack, TSysBitmap* onWhite, uint32_t transparentColor);
// Alpha 0 becomes color, alpha 255 stays, else the colour is divided by alpha.
void UnpremultiplyBitmap(TSysBitmap* bitmap, uint32_t color);
// True as soon as a pixel has a non-zero alpha; allZero tells whether every pixel is 0.
bool GetAlphaState(TSysBitmap* bitmap, bool& allZero);
// All pixels 0: filled with color; some alpha: unpremultiplied; else nothing. True in the first two cases.
bool UnpremultiplyOrFill(TSysBitmap* bitmap, uint32_t color);

// Each destination byte becomes second + floor((first - second) x weight / 256), weight 0..256.
using TBlendBytesRow = void (*)(uint8_t* dest, const uint8_t* first, const uint8_t* second, int32_t weight,
                                int32_t count);
extern TBlendBytesRow BlendBytesRowHook;
void BlendBytesRow(uint8_t* dest, const uint8_t* first, const uint8_t* second, int32_t weight, int32_t count);

void InitAlphaUtils();
void DoneAlphaUtils();
