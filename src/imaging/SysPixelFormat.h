// The formats, the line converters and the one registry that holds both for the life of the
// program. Two formats are the same exactly when they are the same object.
#pragma once

#include "imaging/zvPixelFormat.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// Channel codes; alpha and grey share code 4.
constexpr uint8_t kChannelX = 0;
constexpr uint8_t kChannelR = 1;
constexpr uint8_t kChannelG = 2;
constexpr uint8_t kChannelB = 3;
constexpr uint8_t kChannelA = 4;

struct TConvertPart {
    uint8_t Channel = 0;
    int32_t Width = 0; // bits
};

// The parts from the lowest bits of the pixel upward.
struct TConvertFormat {
    std::vector<TConvertPart> Parts;
    int32_t Count = 0;
};

class TCommonPixelFormat : public TPixelFormat {
public:
    TConvertFormat Parts;
    void SetName(std::string_view name);
    // The widest part in bits (0 without parts).
    int32_t WidestPart() const;
};

// The same format on both sides: a byte copy.
class TDirectConvertor : public TConvertOperator {
public:
    explicit TDirectConvertor(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}
    void ConvertLine(void* dst, const void* src, int32_t count) override;

private:
    int32_t FBytesPerPixel;
};

// Between formats whose parts are all single bytes.
struct TConvertByte {
    std::vector<std::pair<uint8_t, uint8_t>> Copies; // (source byte, destination byte)
    std::vector<std::pair<uint8_t, uint8_t>> Fills;  // (destination byte, constant)
    int32_t SrcBytes = 0;
    int32_t DstBytes = 0;
};

class TByteConvertor : public TConvertOperator {
public:
    TByteConvertor(const TCommonPixelFormat* src, const TCommonPixelFormat* dst);
    void ConvertLine(void* dst, const void* src, int32_t count) override;

private:
    TConvertByte FConvert;
};

// When either side is bit-packed: one table lookup per channel.
struct TBitConvert {
    TConvertFormat Src, Dst;
    int32_t SrcBytes = 0;
    int32_t DstBytes = 0;
    std::array<int32_t, 5> TableOffset{}; // per channel 1..4, -1 = no table
    std::array<uint32_t, 5> Default{};
    std::vector<uint32_t> Table;
};

class TBitConvertor : public TConvertOperator {
public:
    TBitConvertor(const TCommonPixelFormat* src, const TCommonPixelFormat* dst);
    void ConvertLine(void* dst, const void* src, int32_t count) override;

private:
    TBitConvert FConvert;
};

// Grey (or alpha) byte to blue, green and red.
class TAYtoRGBConvertor : public TConvertOperator {
public:
    void ConvertLine(void* dst, const void* src, int32_t count) override;
};

// Grey (or alpha) byte to a 16-bit pixel with 5 bits of red and blue and greenBits of green.
class TAYto16Convertor : public TConvertOperator {
public:
    explicit TAYto16Convertor(int32_t greenBits) : FGreenBits(greenBits) {}
    void ConvertLine(void* dst, const void* src, int32_t count) override;

private:
    int32_t FGreenBits;
};

// Three bytes, then 255 (byte order kept).
class TRGBToRGBA : public TConvertOperator {
public:
    void ConvertLine(void* dst, const void* src, int32_t count) override;
};

// The first three of four bytes.
class TRGBAToRGB : public TConvertOperator {
public:
    void ConvertLine(void* dst, const void* src, int32_t count) override;
};

// A 16-bit pixel with 5 bits of blue and red and GreenBits of green to blue, green and red bytes
// by a plain shift (31 gives 248).
template <int GreenBits> class T16ToBGR8 : public TConvertOperator {
public:
    void ConvertLine(void* dst, const void* src, int32_t count) override;
};
using TR5G6B5ToBGR8 = T16ToBGR8<6>;
using TX1R5G5B5ToBGR8 = T16ToBGR8<5>;

// Straight to premultiplied: channel x alpha shr 8; alpha 0 gives 0, alpha 255 keeps the pixel.
class TBGRAToPremulBGRA : public TConvertOperator {
public:
    void ConvertLine(void* dst, const void* src, int32_t count) override;
};

// The registry's format of that exact name, made on first use.
TCommonPixelFormat* PixelFormatByName(std::string_view name);
// The registry's converter for the pair, made on first use; nullptr when a side has channels wider
// than 8 bits (byte-aligned formats) or 16 bits (bit-packed formats), or pixels wider than 64 bits.
TConvertOperator* GetConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src);
// Stores a converter for the pair, replacing (and freeing) one stored before; the registry owns it.
void RegisterConverter(TCommonPixelFormat* dst, TCommonPixelFormat* src, TConvertOperator* converter);

void InitSysPixelFormat();
void DoneSysPixelFormat();
