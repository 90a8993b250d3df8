/*
 * Holds the shared hooks and predefined format pointers, and adapts the typed line calls of a
 * converter to ConvertLine on raw addresses.
 */
#include "imaging/zvPixelFormat.h"

// Both hooks and the formats below are null until they are assigned, so static initialisers
// elsewhere cannot count on them.
TPixelFormatHook PixelFormatHook = nullptr;
TConverterHook ConverterHook = nullptr;

TCommonPixelFormat* PixelFormatY8 = nullptr;
TCommonPixelFormat* PixelFormatA8 = nullptr;
TCommonPixelFormat* PixelFormatR8G8B8 = nullptr;
TCommonPixelFormat* PixelFormatA8R8G8B8 = nullptr;
TCommonPixelFormat* PixelFormatB8G8R8 = nullptr;
TCommonPixelFormat* PixelFormatA8B8G8R8 = nullptr;
TCommonPixelFormat* PixelFormatR5G6B5 = nullptr;
TCommonPixelFormat* PixelFormatX1R5G5B5 = nullptr;
TCommonPixelFormat* PixelFormatX8B8G8R8 = nullptr;
TCommonPixelFormat* PixelFormatA8r8g8b8 = nullptr;
TCommonPixelFormat* PixelFormatA8b8g8r8 = nullptr;

// In all four adapters dstX counts destination elements but srcOffset counts bytes, as src is a
// byte pointer. In ConvertLine16 a dstX of 3 moves 6 bytes, a srcOffset of 3 moves 3.
void TConvertOperator::ConvertLine8(uint8_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) {
    ConvertLine(dst + dstX, src + srcOffset, count);
}

void TConvertOperator::ConvertLine16(uint16_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset,
                                     int32_t count) {
    ConvertLine(dst + dstX, src + srcOffset, count);
}

void TConvertOperator::ConvertLine24(TFColor* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) {
    ConvertLine(dst + dstX, src + srcOffset, count);
}

void TConvertOperator::ConvertLine32(TFColorA* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset,
                                     int32_t count) {
    ConvertLine(dst + dstX, src + srcOffset, count);
}
