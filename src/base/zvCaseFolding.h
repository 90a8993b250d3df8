// Simple Unicode case folding (Unicode 6.1, statuses C and S, no Turkic and no multi-character
// mappings) for every case-insensitive comparison of names, keys and paths. Positions are
// 1-based, counts in UTF-16 units; surrogate pairs fold and compare as whole code points.
#pragma once

#include "base/SysObj2.h"
#include "base/zpTypes.h"

#include <cstdint>
#include <string_view>

// The folded values of the 256 code points of one page (code point shr 8).
class TCharPage : public TRefObject {
public:
    explicit TCharPage(uint32_t pageNumber);

    uint16_t Values[256];
    uint32_t PageNumber = 0;
    uint32_t HighBits = 0; // code point and 0xFF0000, added back to a folded value
    TCharPage* Next = nullptr;
};

uint32_t FoldCodePoint(uint32_t codePoint);

// Folds the range into buffer[position..capacity) (0-based); stops before a code point that no
// longer fits. Advances position and returns the source units consumed.
int CaseFoldBuffer(std::u16string_view text, int start, int count, WideChar* buffer, int capacity, int& position);

WideString CaseFold(std::u16string_view text, int start = 1, int count = INT32_MAX);

// 0 when equal after folding, else the difference of the first differing folded code points.
// A position past the end of a text reads as 0.
int CompareFoldedRange(std::u16string_view text1, std::u16string_view text2, int start, int count);
int CompareFoldedRanges(std::u16string_view text1, std::u16string_view text2, int start1, int count, int start2);

// Order of two ranges after folding; equal common parts give count1 - count2.
int CompareTextFolded(std::u16string_view text1, std::u16string_view text2, int start1, int start2, int count1,
                      int count2);
int CompareTextFolded(std::u16string_view text1, std::u16string_view text2);
bool SameTextFolded(std::u16string_view text1, std::u16string_view text2);

void InitCaseFolding();
void DoneCaseFolding();
