// UTF-8 of the system: every UTF-16 unit is encoded by itself (a surrogate pair becomes two
// three-byte sequences); the reader also accepts four-byte sequences. Positions are 1-based,
// counts in UTF-16 units (or bytes for byte texts); ranges are limited to the text.
#pragma once

#include "base/zpTypes.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// The 0-based offset and the length of the range (start, count) of a text of the given length:
// a start below 1 counts as 1, the count is limited to the text.
struct TTextRange {
    size_t Offset = 0;
    size_t Count = 0;
};
TTextRange ClampRange(size_t length, int start, int count);

// Bytes the range encodes to: 1 for a unit below 0x80, 2 below 0x800, 3 otherwise.
int Utf8Length(std::u16string_view text, int start, int count);

std::string WideToUTF8(std::u16string_view text);
std::string WideToUTF8Range(std::u16string_view text, int start, int count);
TDynByteArray WideToUTF8Bytes(std::u16string_view text, int start, int count);

// Encodes the range into buffer[offset..bufferEnd) (0-based, end exclusive), stopping before a
// sequence that would not fit; advances offset and returns the units consumed.
int WideToUTF8Buffer(std::u16string_view text, int start, int count, uint8_t* buffer, int& offset, int bufferEnd);

// The number of UTF-16 units the bytes [first, last) decode to; malformed input is the
// assertion "Invalid UTF8 Char".
int UTF8CharCount(const uint8_t* first, const uint8_t* last);

// True when the decoders below take the bytes without an assertion.
bool IsValidUTF8(std::string_view bytes);

// Decoders; malformed input is the assertion "Invalid UTF8 Char" (an EAbort).
WideString UTF8ToWide(std::string_view bytes);
WideString UTF8ToWideRange(std::string_view bytes, int start, int count);
WideString UTF8BytesToWide(std::span<const uint8_t> bytes, int start0, int count);

// One unit, or a surrogate pair for U+10000..U+10FFFF; above that the assertion "Invalud Unicode Range".
WideString CodePointToUtf16(uint32_t codePoint);
