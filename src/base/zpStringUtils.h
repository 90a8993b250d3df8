// Upper and lower case, ordinal and folded comparison, ANSI code pages, trimming and the small
// text-to-number helpers. Positions are 1-based, counts in UTF-16 units, ranges limited to the text.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int kCaseUpper = 0;
constexpr int kCaseLower = 1;

// Code pages: 0 is the ANSI code page of the system (Windows-1252).
constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF8 = 65001;

// The range (start, count) of text in upper (mode 0) or lower (mode 1) case; another mode is an assertion.
WideString ChangeCase(std::u16string_view text, int start, int count, int mode);
WideString UpperCase(std::u16string_view text);
WideString LowerCase(std::u16string_view text);
WideString UpperCaseRange(std::u16string_view text, int start, int count);
WideString LowerCaseRange(std::u16string_view text, int start, int count);
// The first count characters of text, upper-cased.
WideString UpperCasePrefix(std::u16string_view text, int count);

// The difference of the first differing UTF-16 units of the two ranges, or 0; a position past
// the end of a text reads as 0.
int CompareOrdinal(std::u16string_view text1, std::u16string_view text2, int start1, int count, int start2);
int CompareText(std::u16string_view text1, std::u16string_view text2, bool ignoreCase);

// The bytes (start, count) of bytes in the code page as wide text; empty when the code page is unknown.
WideString AnsiToWide(std::string_view bytes, int start, int count, uint32_t codePage = CP_ACP);
// The range of text in the ANSI code page; characters it lacks become "?".
std::string WideToAnsiRange(std::u16string_view text, int start, int count);

// Removes leading and trailing " " only.
WideString TrimSpaces(std::u16string_view text);
// Removes trailing characters with codes up to 32.
WideString TrimRight(std::u16string_view text);

// Optional sign, then decimal digits or "$" and hexadecimal digits; otherwise EConvertError
// "\"<text>\" is not a valid integer value".
int32_t StrToInt(std::u16string_view text);
int32_t StrToIntDef(std::u16string_view text, int32_t defaultValue);

// Replaces "%N" by args[N - 1]; a "%" whose number is 0, too large or missing goes with its digits.
WideString FormatPercentArgs(std::u16string_view pattern, const std::vector<WideString>& args);

// Exactly digits hexadecimal characters from start, most significant first.
bool HexToInt(std::u16string_view text, int start, int digits, uint32_t& value);
bool HexToWord(std::u16string_view text, int start, int digits, uint16_t& value);
bool HexToByte(std::u16string_view text, int start, int digits, uint8_t& value);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters) to a GUID.
bool StringToGuid(std::u16string_view text, TGUID& guid);
