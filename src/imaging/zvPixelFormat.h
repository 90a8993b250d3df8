// Pixel formats and line converters as the rest of the system sees them: the abstract format,
// the abstract converter, the two hooks through which formats and converters are obtained, and
// the predefined formats. A format is named by its channels, the channel named last in the lowest
// bits ("A8R8G8B8" lies in memory as blue, green, red, alpha); lower-case letters in the two
// premultiplied constants "A8r8g8b8" and "A8b8g8r8".
#pragma once

#include "base/SysObj2.h"
#include "imaging/zvColors.h"

#include <cstdint>
#include <string>
#include <string_view>

class TCommonPixelFormat;

class TPixelFormat : public TRefObject {
public:
    std::string Name; // UTF-8 bytes, case kept
    bool BitPacked = false;
    bool HasAlpha = false; // some channel has code 4 (alpha or grey)
    bool Premultiplied = false;
    int32_t BytesPerPixel = 0;
    int32_t BitsPerPixel = 0;
};

// Turns a run of pixels of one format into the same run in another. Callers pass rows long enough
// for dstX + count destination pixels and srcOffset + count source pixels.
class TPixelConverter : public TRefObject {
public:
    virtual void ConvertLine8(uint8_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) = 0;
    virtual void ConvertLine16(uint16_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) = 0;
    virtual void ConvertLine24(TFColor* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) = 0;
    virtual void ConvertLine32(TFColorA* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) = 0;
};

// A converter that works on raw addresses; the typed slots forward to ConvertLine.
class TConvertOperator : public TPixelConverter {
public:
    void ConvertLine8(uint8_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) override;
    void ConvertLine16(uint16_t* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) override;
    void ConvertLine24(TFColor* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) override;
    void ConvertLine32(TFColorA* dst, int32_t dstX, const uint8_t* src, int32_t srcOffset, int32_t count) override;
    virtual void ConvertLine(void* dst, const void* src, int32_t count) = 0;
};

using TPixelFormatHook = TCommonPixelFormat* (*)(std::string_view name);
// Answers nullptr for a pair no converter can serve (channels wider than the converters handle).
using TConverterHook = TConvertOperator* (*)(TCommonPixelFormat* dst, TCommonPixelFormat* src);

extern TPixelFormatHook PixelFormatHook;
extern TConverterHook ConverterHook;

// The predefined formats, made at start.
extern TCommonPixelFormat* PixelFormatY8;
extern TCommonPixelFormat* PixelFormatA8;
extern TCommonPixelFormat* PixelFormatR8G8B8;
extern TCommonPixelFormat* PixelFormatA8R8G8B8;
extern TCommonPixelFormat* PixelFormatB8G8R8;
extern TCommonPixelFormat* PixelFormatA8B8G8R8;
extern TCommonPixelFormat* PixelFormatR5G6B5;
extern TCommonPixelFormat* PixelFormatX1R5G5B5;
extern TCommonPixelFormat* PixelFormatX8B8G8R8;
extern TCommonPixelFormat* PixelFormatA8r8g8b8; // premultiplied
extern TCommonPixelFormat* PixelFormatA8b8g8r8; // premultiplied
