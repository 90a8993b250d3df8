// Shared value types and small helpers: dynamic arrays, GUIDs, rectangles, number texts,
// byte-buffer readers and writers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TRefObject;

// Wide text is UTF-16, counted in UTF-16 units.
using WideString = std::u16string;
using WideChar = char16_t;

using TDynByteArray = std::vector<uint8_t>;
using TDynWordArray = std::vector<uint16_t>;
using TDynIntArray = std::vector<int32_t>;
using TDynObjectArray = std::vector<TRefObject*>; // references, not owned

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

struct TRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A method reference: code address and object.
struct TMethod {
    void* Code = nullptr;
    void* Data = nullptr;
};

WideString IntToHex(int digits, int64_t value);
WideString IntToStr(int32_t value);
WideString IntToStrPad(int32_t value, int width, WideChar fill);
WideString FloatToStr(int decimals, double value);
WideString WideFromBuffer(const uint16_t* buffer, int index, int count);
bool CompareMem(const void* a, const void* b, int count);
bool SameMethod(const TMethod& m1, const TMethod& m2);
TGUID CreateGuid();
WideString GuidToString(const TGUID& guid);
int32_t MulDiv(int32_t a, int32_t b, int32_t c);
bool IsRectEmpty(const TRect& rect);

int32_t ReadInt32LE(const uint8_t* buffer, int index);
int32_t ReadInt32BE(const uint8_t* buffer, int index);
int64_t ReadInt64LE(const uint8_t* buffer, int index);
float ReadSingleLE(const uint8_t* buffer, int index);
void WriteUInt32LE(uint32_t value, uint8_t* buffer, int index);
void WriteInt32LE(uint8_t* buffer, int index, int32_t value);

// Standard UTF-8 for text handed to the operating system, a log file or a terminal
// (surrogate pairs joined; an unpaired surrogate becomes U+FFFD), and back.
std::string WideToOSText(std::u16string_view text);
WideString OSTextToWide(std::string_view text);
// ASCII-only widening and narrowing for literals and number texts.
WideString AsciiToWide(std::string_view text);
std::string WideToAscii(std::u16string_view text);
