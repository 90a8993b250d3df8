// Small readers of ini values and show texts that need nothing of the imaging layer: option
// flags, float texts, font styles and the "TextWithSize:" picture names.
#pragma once

#include "base/zpTypes.h"

#include <array>
#include <cstdint>
#include <string_view>

class TIniItem;

// True when the text is exactly "1".
bool TextIsOne(std::u16string_view text);
// Fixed notation with 6 decimals, trailing zeros and a bare decimal point removed.
WideString FloatToText(double value);
// The style bits of the comma-separated words "Bold" 1, "Italic" 2, "Underline" 4 and
// "StrikeOut" 8, each compared whole with exact case; other words add nothing.
uint8_t ReadIniFontStyle(const TIniItem* item);
// A 0xRRGGBB value as the bytes red, green, blue.
void ColorToRGBBytes(uint32_t color, std::array<uint8_t, 3>& bytes);

// Reads "<13-character prefix>number:number:text", the prefix not compared. Each number is an
// optional sign and decimal digits, or hexadecimal digits after "$", "x" or "0x"; 0 when empty or
// malformed. Missing fields leave their outputs unchanged.
void ParseTextWithSize(std::u16string_view text, std::array<int32_t, 2>& numbers, WideString& rest);
