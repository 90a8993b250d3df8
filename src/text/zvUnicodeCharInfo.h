// The wide-character table: kind, simple case mappings, canonical combining class and canonical
// two-unit decomposition of every UTF-16 code unit, built once at start.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>

constexpr uint8_t kCharUnlisted = 0;
constexpr uint8_t kCharLetter = 1;
constexpr uint8_t kCharMark = 2;
constexpr uint8_t kCharNumber = 3;
constexpr uint8_t kCharSeparator = 4;
constexpr uint8_t kCharOther = 5; // control, format, private use
constexpr uint8_t kCharPunctuation = 6;
constexpr uint8_t kCharSymbol = 7;

struct TWideCharInfo {
    uint16_t Upper = 0;
    uint16_t Lower = 0;
    uint8_t Kind = kCharUnlisted;
    uint8_t CombiningClass = 0;
    // (base, mark) or empty; the base in its lowercase form, except for U+0130.
    TDynWordArray Decomposition;
};

// Valid between the unit's start and end.
const TWideCharInfo& WideCharInfo(char16_t c);

void InitUnicodeCharInfo();
void DoneUnicodeCharInfo();
