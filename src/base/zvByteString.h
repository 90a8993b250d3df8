// UTF-8 byte strings: the form in which show texts are held and parsed in place, with
// comparisons and hashes that work against wide text without converting either side, the
// number parsers that decide how every numeric value of a show text is read, and a builder.
//
// Byte ranges are a 0-based start and a count; wide-text ranges a 1-based start and a count.
// Ranges are clamped: a start below the first position counts as the first, a count runs at
// most to the end, a negative count is an empty range.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

using TSharedBytes = std::shared_ptr<const TDynByteArray>;

// A set of byte values.
struct TByteSet {
    uint32_t Bits[8] = {};

    constexpr TByteSet() = default;
    constexpr explicit TByteSet(std::string_view members) {
        for (char c : members)
            Include(uint8_t(c));
    }
    constexpr void Include(uint8_t b) { Bits[b >> 5] |= 1u << (b & 31); }
    constexpr bool Contains(uint8_t b) const { return (Bits[b >> 5] >> (b & 31)) & 1u; }
};

// An immutable UTF-8 byte string. A text of up to kInlineBytes bytes is held in the string
// itself (no heap block); copies of a longer one share one array. The empty string has no array.
class TByteString {
public:
    static constexpr int kInlineBytes = 15;

    TByteString() = default;
    explicit TByteString(TDynByteArray bytes);
    explicit TByteString(std::string_view bytes);
    explicit TByteString(TSharedBytes bytes);

    int Length() const { return FBytes ? int(FBytes->size()) : FInlineLength; }
    bool IsEmpty() const { return Length() == 0; }
    // The caller keeps i within the string.
    uint8_t ByteAt(int i) const { return Data()[i]; }
    const uint8_t* Data() const { return FBytes ? FBytes->data() : FInlineLength ? FInline : nullptr; }
    std::span<const uint8_t> Bytes() const { return {Data(), size_t(Length())}; }
    std::string_view View() const { return {reinterpret_cast<const char*>(Data()), size_t(Length())}; }
    // The shared array; null for the empty string and for a text held inline.
    const TSharedBytes& Array() const { return FBytes; }

    // Bytes available in the range, never negative.
    int RangeCount(int start, int count) const;
    // The range decoded from UTF-8 (malformed UTF-8 is the decoder's assertion).
    WideString ToWide(int start = 0, int count = INT32_MAX) const;
    // Null for an empty range; the string's own array when the range is all of it, it has one
    // and no copy is forced; else a copy.
    TSharedBytes SubBytes(int start, int count, bool forceCopy = false) const;
    // Copies into buffer from offset at, never beyond lastIndex; returns the number copied.
    int CopyTo(int start, int count, uint8_t* buffer, int at, int lastIndex) const;
    // Byte-for-byte equality of the whole string with a range of array.
    bool EqualsBytes(std::span<const uint8_t> array, int start, int count) const;

    // First offset at or after from whose byte is in (is not in) the set; Length() when none.
    int FindInSet(int from, const TByteSet& set) const;
    int SkipInSet(int from, const TByteSet& set) const;

    // Comparisons code point by code point of the whole string with a range of the other side:
    // the difference of the first differing code points, else 1, -1 or 0 as the left side is
    // longer, shorter or of equal length. The case-insensitive forms use simple case folding.
    int CompareNoCase(std::span<const uint8_t> array, int start = 0, int count = INT32_MAX) const;
    int CompareWide(std::u16string_view text, int start = 1, int count = INT32_MAX) const;
    int CompareWideNoCase(std::u16string_view text, int start = 1, int count = INT32_MAX) const;
    int CompareRangeNoCase(int start, int count, std::u16string_view text, int wstart = 1,
                           int wcount = INT32_MAX) const;

    // Hashes of the code points as their UTF-16 units in UTF-8; invalid sequences are skipped.
    uint32_t Hash(int start = 0, int count = INT32_MAX) const;
    uint32_t HashNoCase(int start = 0, int count = INT32_MAX) const;

    // Integers: leading blanks (0x20, 0x08), one optional sign, then only decimal digits within
    // the type's range; anything else gives the default.
    int32_t ToIntDef(int32_t defaultValue, int start = 0, int count = INT32_MAX) const;
    int32_t ToInteger(int start = 0, int count = INT32_MAX) const;
    int64_t ToInt64Def(int start, int count, int64_t defaultValue) const;
    // Decimal with one optional "." and an optional exponent ("E" or "e" and an integer as
    // ToIntDef reads it); anything else gives the default.
    double ToFloatDef(int start, int count, double defaultValue) const;
    // Hexadecimal digits only (0 for an empty range); the low eight digits count.
    int32_t HexToIntDef(int32_t defaultValue, int start = 0, int count = INT32_MAX) const;
    // True only for exactly the one byte "1".
    bool ToBool(int start = 0, int count = INT32_MAX) const;

private:
    void SetInline(const uint8_t* bytes, size_t count);

    TSharedBytes FBytes;
    uint8_t FInline[kInlineBytes] = {};
    uint8_t FInlineLength = 0;
};

TByteString WideToByteString(std::u16string_view text, int start = 1, int count = INT32_MAX);
// The braced 8-4-4-4-12 hexadecimal text of a GUID.
TByteString GuidToByteString(const TGUID& guid);

// Equal to TByteString::HashNoCase of the text's UTF-8 form.
uint32_t WideHashNoCase(std::u16string_view text, int start = 1, int count = INT32_MAX);
// Continues the raw byte hash from seed over array[from..to-1], limited to lastIndex.
uint32_t HashBytes(uint32_t seed, const uint8_t* array, int lastIndex, int from, int to);
// Writes the decimal text of value at buffer[at] and returns its length; returns minus the
// length and writes nothing when the text would pass min(limit, lastIndex + 1).
int IntToBytes(int32_t value, uint8_t* buffer, int lastIndex, int limit, int at);
// One code point from bytes[offset..lastIndex], advancing offset; -1 for an invalid sequence.
// A high surrogate followed by a low one (two three-byte sequences) gives the joined code point.
int32_t DecodeUTF8Char(const uint8_t* bytes, int lastIndex, int& offset);

// Writes numbers and text into a growing byte buffer. A position beyond the used length, or a
// negative one, means the end.
class TByteStringBuilder {
public:
    static constexpr int kEnd = -1;

    // Opens n bytes at the position, filled with fill when it is 0..255 (-1 leaves them);
    // returns the position used.
    int InsertSpace(int at, int n, int fill = -1);
    // Inserts buffer[from..min(from + count, lastIndex + 1) - 1].
    void InsertBytes(int at, const uint8_t* buffer, int count, int from, int lastIndex);
    void InsertByteString(int at, const TByteString& text, int count = INT32_MAX, int start = 0);
    void InsertWide(int at, std::u16string_view text, int count = INT32_MAX, int start = 1);
    void InsertInt(int at, int32_t value);
    void InsertInt64(int at, int64_t value);
    // Fixed-point with the given decimals, rounded to nearest; trailing zeros after the point
    // are dropped, and the point with them when nothing is left after it.
    void InsertFloat(int at, int decimals, double value);
    void InsertGuid(int at, const TGUID& guid);

    int Length() const { return FUsed; }
    // Hands the bytes over; the builder is left empty.
    TByteString ToByteString();

private:
    TDynByteArray FBuffer; // its size is the capacity
    int FUsed = 0;
};
