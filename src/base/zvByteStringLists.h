// Small parsers over UTF-8 byte strings: fields split at one separator byte, lists of name and
// value pairs read by registered names, and line ranges.
#pragma once

#include "base/zvByteString.h"

#include <cstdint>
#include <string_view>
#include <vector>

// A text split at every occurrence of one separator byte into untrimmed fields.
class TCommaList {
public:
    void Parse(const TByteString& text, uint8_t separator);
    // The text is encoded to UTF-8 first.
    void ParseWide(std::u16string_view text, uint8_t separator);

    const TByteString& Text() const { return FText; }
    // 0 for an empty text, else separators + 1.
    int Count() const;
    // False when field i is missing or empty.
    bool FieldRange(int i, int& start, int& count) const;
    // Empty when the field is missing or empty.
    WideString GetString(int i) const;
    TByteString GetByteString(int i) const;
    // The default when the field is missing or empty, else the byte-string parsers on the field.
    int32_t GetInteger(int i, int32_t defaultValue) const;
    double GetFloat(int i, double defaultValue) const;

private:
    int SeparatorCount() const;
    int SeparatorAt(int k) const;
    void AddSeparator(int offset);

    TByteString FText;
    // Up to five separators at offsets up to 62 are packed here (bit 31 set, offset + 1 of
    // separator k in bits 6k..6k+5); beyond that it holds the count of FPositions. 0: none.
    int32_t FSeparators = 0;
    TDynIntArray FPositions;
};

using TByteStringArray = std::vector<TByteString>;

class TByteStringList {
public:
    int Count() const { return FCount; }
    // Returns the index of the new empty entry.
    int AddEmpty();
    int Add(const TByteString& text);
    // Empty outside the list.
    const TByteString& Get(int i) const;

private:
    friend class TPListParser;
    void Reset(int n);

    TByteStringArray FItems; // its size is the capacity
    int FCount = 0;
};

// Reads "name: value; name: value" lists whose names were registered, in registered order,
// each with the slot of the output list that receives its value.
class TPListParser {
public:
    // Slots must increase from name to name.
    void AddName(std::u16string_view name, int slot);
    // Fills list with one entry per slot and returns the number of pairs read, or (not p), a
    // negative number, when reading failed at offset p.
    int Parse(TByteStringList& list, const TByteString& text, uint8_t nameSeparator, uint8_t pairSeparator) const;

private:
    int SlotOf(int nameIndex) const;
    bool FindName(int& cursor, const TByteString& text, int start, int count) const;

    TByteStringList FNames;
    TDynIntArray FSlots; // empty while every name's slot equals its index
};

// The length of the line that begins at start (up to the next CR or LF); false when start is at
// or beyond the end.
bool LineLengthAt(const TByteString& text, int start, int& length);
// Moves a line range (which must end at a line break or the text's end) past one line break
// (CR, LF, CR LF or LF CR) to the next line; at the text's end the range becomes (end, 0) and
// the result is false.
bool NextLineRange(const TByteString& text, int& start, int& length);
