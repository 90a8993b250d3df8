/*
 * Folds code points through a table of 256-entry pages and builds buffer folding and text
 * comparison on that one lookup. InitCaseFolding expands the compact run tables into pages and
 * must come before any folding, because without pages every code point maps to itself. The pages
 * are shared by all callers and read without a lock; folding does not change them, so only setup
 * and DoneCaseFolding need to be kept apart from use.
 */
#include "base/zvCaseFolding.h"

#include "base/private/zvCaseFoldingRes.h"
#include "base/zpAssertions.h"
#include "base/zvUTF8.h"

#include <algorithm>

namespace {

constexpr uint32_t kPageCount = 0x110000 >> 8;
constexpr int kFoldChunk = 1024;

// A null entry means that all 256 code points of the page fold to themselves, so pages exist only
// where a run touches them.
TCharPage* gPages[kPageCount];
TCharPage* gPageChain = nullptr;

TCharPage* PageFor(uint32_t codePoint) {
    TCharPage*& page = gPages[codePoint >> 8];
    if (!page) {
        page = New<TCharPage>(codePoint >> 8);
        page->Next = gPageChain;
        gPageChain = page;
    }
    return page;
}

// The running value carries over from run to run, so the runs must be taken in table order, and
// Step is added before each entry, the first included. With running at 0x40, a run of Step 1,
// Count 26 and Delta 32 maps 0x41..0x5A to 0x61..0x7A; a negative Count uses the same length with
// the delta negated.
void ExpandTable(const TFoldRunTable& table) {
    uint16_t running = 0;
    for (const TFoldRun& run : table.Runs) {
        int16_t delta = run.Count < 0 ? int16_t(-run.Delta) : run.Delta;
        for (int i = 0; i < std::abs(int(run.Count)); ++i) {
            running = uint16_t(running + run.Step);
            uint32_t codePoint = table.HighBits | running;
            PageFor(codePoint)->Values[codePoint & 0xFF] = uint16_t(running + delta);
        }
    }
}

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point at offset of text, limited to end: a surrogate pair joined, a position
// past the text 0. Sets units to the units it takes.
uint32_t CodePointAt(std::u16string_view text, size_t offset, size_t end, int& units) {
    units = 1;
    if (offset >= text.size())
        return 0;
    uint32_t unit = text[offset];
    // A pair cut by the end of the range is not joined; its high half is returned alone. D801 DC00
    // joins to 0x10400.
    if (IsHighSurrogate(unit) && offset + 1 < std::min(end, text.size()) && IsLowSurrogate(text[offset + 1])) {
        units = 2;
        return 0x10000 + ((unit - 0xD800) << 10) + (text[offset + 1] - 0xDC00);
    }
    return unit;
}

} // namespace

// Every entry starts as its own code point, so the runs write only those that change. Page 0x104
// gets HighBits 0x10000 and values from 0x0400, which lets 16 bits per entry suffice.
TCharPage::TCharPage(uint32_t pageNumber) : PageNumber(pageNumber), HighBits((pageNumber << 8) & 0xFF0000) {
    for (int i = 0; i < 256; ++i)
        Values[i] = uint16_t((pageNumber << 8) + i);
}

uint32_t FoldCodePoint(uint32_t codePoint) {
    const TCharPage* page = codePoint < 0x110000 ? gPages[codePoint >> 8] : nullptr;
    return page ? page->HighBits + page->Values[codePoint & 0xFF] : codePoint;
}

int CaseFoldBuffer(std::u16string_view text, int start, int count, WideChar* buffer, int capacity, int& position) {
    TTextRange range = ClampRange(text.size(), start, count);
    size_t end = range.Offset + range.Count;
    size_t offset = range.Offset;
    while (offset < end) {
        int units;
        uint32_t folded = FoldCodePoint(CodePointAt(text, offset, end, units));
        ZV_ASSERT_MSG(folded <= 0x10FFFF, "Illegal char range for surrogates");
        int needed = folded > 0xFFFF ? 2 : 1;
        // Checked before anything is written, so a surrogate pair is never split across two
        // buffers and the returned count ends on a code point boundary where the caller can
        // resume.
        if (position + needed > capacity)
            break;
        if (needed == 2) {
            // For 0x10428 the remainder is 0x428, which gives D801 and then DC28.
            buffer[position++] = WideChar(0xD800 + ((folded - 0x10000) >> 10));
            buffer[position++] = WideChar(0xDC00 + ((folded - 0x10000) & 0x3FF));
        } else {
            buffer[position++] = WideChar(folded);
        }
        offset += size_t(units);
    }
    return int(offset - range.Offset);
}

WideString CaseFold(std::u16string_view text, int start, int count) {
    TTextRange range = ClampRange(text.size(), start, count);
    WideString result;
    result.reserve(range.Count);
    WideChar chunk[kFoldChunk];
    size_t done = 0;
    while (done < range.Count) {
        int position = 0;
        // The range offset is 0-based and the start parameter 1-based, hence the + 1. The chunk
        // has room for at least one whole code point, so each pass consumes something and the loop
        // ends.
        done += size_t(
            CaseFoldBuffer(text, int(range.Offset + done + 1), int(range.Count - done), chunk, kFoldChunk, position));
        result.append(chunk, size_t(position));
    }
    return result;
}

int CompareFoldedRange(std::u16string_view text1, std::u16string_view text2, int start, int count) {
    return CompareFoldedRanges(text1, text2, start, count, start);
}

int CompareFoldedRanges(std::u16string_view text1, std::u16string_view text2, int start1, int count, int start2) {
    size_t offset1 = size_t(std::max(start1, 1) - 1);
    size_t offset2 = size_t(std::max(start2, 1) - 1);
    for (int done = 0; done < count;) {
        int units1, units2;
        int32_t c1 = int32_t(FoldCodePoint(CodePointAt(text1, offset1, offset1 + size_t(count - done), units1)));
        int32_t c2 = int32_t(FoldCodePoint(CodePointAt(text2, offset2, offset2 + size_t(count - done), units2)));
        // Both values lie far below the 32-bit limit, so the subtraction cannot overflow.
        if (c1 != c2)
            return c1 - c2;
        offset1 += size_t(units1);
        offset2 += size_t(units2);
        done += units1;
    }
    return 0;
}

int CompareTextFolded(std::u16string_view text1, std::u16string_view text2, int start1, int start2, int count1,
                      int count2) {
    TTextRange range1 = ClampRange(text1.size(), start1, count1);
    TTextRange range2 = ClampRange(text2.size(), start2, count2);
    int common = int(std::min(range1.Count, range2.Count));
    int order = CompareFoldedRanges(text1, text2, int(range1.Offset + 1), common, int(range2.Offset + 1));
    // "abc" against "AB" is equal over the common 2 units, so the result is 3 - 2 = 1.
    return order != 0 ? order : int(range1.Count) - int(range2.Count);
}

int CompareTextFolded(std::u16string_view text1, std::u16string_view text2) {
    return CompareTextFolded(text1, text2, 1, 1, int(text1.size()), int(text2.size()));
}

bool SameTextFolded(std::u16string_view text1, std::u16string_view text2) {
    return text1.size() == text2.size() && CompareFoldedRange(text1, text2, 1, int(text1.size())) == 0;
}

void InitCaseFolding() {
    for (const TFoldRunTable& table : CaseFoldingTables())
        ExpandTable(table);
}

void DoneCaseFolding() {
    while (gPageChain) {
        TCharPage* page = gPageChain;
        gPageChain = page->Next;
        // Clearing the entry makes FoldCodePoint return its input again instead of reading a freed
        // page, and lets a later InitCaseFolding build the page anew.
        gPages[page->PageNumber] = nullptr;
        Free(page);
    }
}
