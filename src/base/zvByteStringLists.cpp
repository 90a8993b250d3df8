/*
 * Cuts byte strings into fields, name and value pairs, and lines, all by byte offsets. A comma
 * list first records where its separators are; its getters then derive a field's range from the
 * separators on either side. The pair parser moves forward through its text and its registered
 * names together, so the names must be registered before parsing and in the order the text uses.
 * The line functions keep no state: the caller carries start and length from call to call.
 */
#include "base/zvByteStringLists.h"

#include "base/zpAssertions.h"

#include <algorithm>

namespace {

constexpr int kMaxPacked = 5;
// A packed field has 6 bits and holds offset + 1, so 62 is the largest offset that fits, as 63;
// the value 0 is left to mean an unused field.
constexpr int kMaxPackedOffset = 62;
constexpr int32_t kPackedFlag = INT32_MIN;
constexpr TByteSet kLineBreaks("\r\n");

int PackedField(int32_t word, int k) {
    return int((uint32_t(word) >> (6 * k)) & 63);
}

// Offset of the first byte b at or after from, -1 when none.
int FindByte(const TByteString& text, int from, uint8_t b) {
    for (int i = from; i < text.Length(); ++i)
        if (text.ByteAt(i) == b)
            return i;
    return -1;
}

// The end of [from, end) with trailing bytes up to 0x20 removed.
int TrimEnd(const TByteString& text, int from, int end) {
    while (end > from && text.ByteAt(end - 1) <= 0x20)
        --end;
    return end;
}

int SkipBlanks(const TByteString& text, int pos) {
    while (pos < text.Length() && text.ByteAt(pos) <= 0x20)
        ++pos;
    return pos;
}

} // namespace

void TCommaList::Parse(const TByteString& text, uint8_t separator) {
    FText = text;
    FSeparators = 0;
    FPositions.clear();
    for (int i = 0; i < text.Length(); ++i)
        if (text.ByteAt(i) == separator)
            AddSeparator(i);
}

void TCommaList::ParseWide(std::u16string_view text, uint8_t separator) {
    Parse(WideToByteString(text), separator);
}

// A non-negative word is the count itself. A packed word is counted up to its first zero field,
// which works because fields are filled from k = 0 without gaps.
int TCommaList::SeparatorCount() const {
    if (FSeparators >= 0)
        return FSeparators;
    int n = 0;
    while (n < kMaxPacked && PackedField(FSeparators, n) != 0)
        ++n;
    return n;
}

int TCommaList::SeparatorAt(int k) const {
    return FSeparators < 0 ? PackedField(FSeparators, k) - 1 : FPositions[size_t(k)];
}

void TCommaList::AddSeparator(int offset) {
    int n = SeparatorCount();
    if (FSeparators <= 0 && n < kMaxPacked && offset <= kMaxPackedOffset) {
        // For "a,b,c" the offsets 1 and 3 are stored as 2 in bits 0..5 and as 4 in bits 6..11.
        FSeparators = int32_t(uint32_t(FSeparators | kPackedFlag) | uint32_t(offset + 1) << (6 * n));
        return;
    }
    // The packed word cannot take this offset. Its old offsets must be unpacked while FSeparators
    // is still negative, because SeparatorAt picks its source by that sign; the positive count
    // stored at the end switches the list over to FPositions.
    if (FSeparators < 0) {
        FPositions.resize(8);
        for (int k = 0; k < n; ++k)
            FPositions[size_t(k)] = SeparatorAt(k);
    }
    if (size_t(n) >= FPositions.size())
        FPositions.resize(std::max<size_t>(8, FPositions.size() * 2));
    ZV_ASSERT_MSG(size_t(n) < FPositions.size(), "Separator positions did not grow");
    FPositions[size_t(n)] = offset;
    FSeparators = n + 1;
}

int TCommaList::Count() const {
    return FText.IsEmpty() ? 0 : SeparatorCount() + 1;
}

bool TCommaList::FieldRange(int i, int& start, int& count) const {
    start = 0;
    count = 0;
    int n = Count();
    if (i < 0 || i >= n)
        return false;
    start = i == 0 ? 0 : SeparatorAt(i - 1) + 1;
    // For "a,,b" field 1 starts at 2 and ends at the separator at 2, so its count is 0 and the
    // result is false.
    count = (i == n - 1 ? FText.Length() : SeparatorAt(i)) - start;
    return count > 0;
}

WideString TCommaList::GetString(int i) const {
    int start, count;
    return FieldRange(i, start, count) ? FText.ToWide(start, count) : WideString();
}

TByteString TCommaList::GetByteString(int i) const {
    int start, count;
    return FieldRange(i, start, count) ? TByteString(FText.SubBytes(start, count)) : TByteString();
}

int32_t TCommaList::GetInteger(int i, int32_t defaultValue) const {
    int start, count;
    return FieldRange(i, start, count) ? FText.ToIntDef(defaultValue, start, count) : defaultValue;
}

double TCommaList::GetFloat(int i, double defaultValue) const {
    int start, count;
    return FieldRange(i, start, count) ? FText.ToFloatDef(start, count, defaultValue) : defaultValue;
}

int TByteStringList::AddEmpty() {
    if (size_t(FCount) >= FItems.size())
        FItems.resize(std::max<size_t>(16, FItems.size() * 2));
    FItems[size_t(FCount)] = TByteString();
    return FCount++;
}

int TByteStringList::Add(const TByteString& text) {
    int i = AddEmpty();
    FItems[size_t(i)] = text;
    return i;
}

const TByteString& TByteStringList::Get(int i) const {
    static const TByteString kEmpty;
    return i >= 0 && i < FCount ? FItems[size_t(i)] : kEmpty;
}

void TByteStringList::Reset(int n) {
    FItems.assign(size_t(std::max(n, 16)), TByteString());
    FCount = n;
}

void TPListParser::AddName(std::u16string_view name, int slot) {
    int index = FNames.Count();
    ZV_ASSERT_MSG(slot >= 0 && (index == 0 || slot > SlotOf(index - 1)), "Slots of a list parser must increase");
    FNames.Add(WideToByteString(name));
    // Slots start at 0 or above and strictly increase, so once one runs ahead of its index all
    // later ones do too, and this return is not taken again.
    if (slot == index)
        return;
    // Names registered before the first gap keep their index as slot.
    for (size_t k = FSlots.size(); k < FNames.FItems.size(); ++k)
        FSlots.push_back(int32_t(k));
    // With slots 0, 1 and 3 the third name finds the table filled with 0, 1, 2 and so on, and
    // changes entry 2 to 3.
    FSlots[size_t(index)] = slot;
}

int TPListParser::SlotOf(int nameIndex) const {
    return size_t(nameIndex) < FSlots.size() ? FSlots[size_t(nameIndex)] : nameIndex;
}

// The cursor only moves forward and stays on the name it matched. Names may therefore be left out
// or repeated directly, but a name that comes after a later one fails.
bool TPListParser::FindName(int& cursor, const TByteString& text, int start, int count) const {
    for (; cursor < FNames.Count(); ++cursor)
        if (FNames.Get(cursor).CompareNoCase(text.Bytes(), start, count) == 0)
            return true;
    return false;
}

int TPListParser::Parse(TByteStringList& list, const TByteString& text, uint8_t nameSeparator,
                        uint8_t pairSeparator) const {
    list.Reset(FNames.Count() == 0 ? 0 : SlotOf(FNames.Count() - 1) + 1);
    int pos = 0;
    int cursor = 0;
    int pairs = 0;
    for (;;) {
        pos = SkipBlanks(text, pos);
        int separator = FindByte(text, pos, nameSeparator);
        // The complement is negative even for offset 0, which gives -1. Values stored before the
        // failure stay in the list.
        if (separator < 0 || !FindName(cursor, text, pos, TrimEnd(text, pos, separator) - pos))
            return ~pos;
        int valueStart = SkipBlanks(text, separator + 1);
        int pairEnd = FindByte(text, valueStart, pairSeparator);
        int valueEnd = TrimEnd(text, valueStart, pairEnd < 0 ? text.Length() : pairEnd);
        if (valueEnd > valueStart)
            list.FItems[size_t(SlotOf(cursor))] = TByteString(text.SubBytes(valueStart, valueEnd - valueStart));
        ++pairs;
        // A pair separator as the very last byte closes the list and does not open another pair.
        if (pairEnd < 0 || pairEnd == text.Length() - 1)
            return pairs;
        pos = pairEnd + 1;
    }
}

bool LineLengthAt(const TByteString& text, int start, int& length) {
    length = 0;
    if (start >= text.Length())
        return false;
    start = std::max(start, 0);
    length = text.FindInSet(start, kLineBreaks) - start;
    return true;
}

bool NextLineRange(const TByteString& text, int& start, int& length) {
    int len = text.Length();
    int end = std::max(start, 0) + std::max(length, 0);
    ZV_ASSERT_MSG(end >= len || kLineBreaks.Contains(text.ByteAt(end)), "Line range does not end at a line break");
    if (end >= len) {
        start = len;
        length = 0;
        return false;
    }
    uint8_t first = text.ByteAt(end++);
    // A second break byte is joined only when it differs from the first: CR LF is one break, while
    // LF LF is two with an empty line between them.
    if (end < len && kLineBreaks.Contains(text.ByteAt(end)) && text.ByteAt(end) != first)
        ++end;
    start = end;
    // After a break that ends the text, start equals the text length and the length becomes 0.
    // That empty last line is still reported with true; the next call returns false.
    LineLengthAt(text, start, length);
    return true;
}
