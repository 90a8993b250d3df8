/*
 * Converts text between cases, code pages, numbers and GUIDs without keeping state between calls.
 * Range functions first limit a 1-based start and count to the text, then work on that part. The
 * integer readers share one parser and differ in how they report failure, while the hexadecimal
 * readers build on one another up to the GUID parser. Parsers that report success as a bool write
 * their output only once the whole input is accepted.
 */
#include "base/zpStringUtils.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zvCaseFolding.h"
#include "base/zvUTF8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

constexpr uint32_t kAnsiCodePage = 1252;

// Windows-1252 at 0x80..0x9F; the five bytes it leaves unassigned map to the C1 controls.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Outside 0x80..0x9F a byte equals its Unicode code, so only that block needs the table: 0x80
// gives 0x20AC, 0xE9 stays 0xE9.
WideChar Cp1252ToWide(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : WideChar(byte);
}

// The inverse of Cp1252ToWide: the position found in the table gives the byte, so 0x20AC at index
// 0 becomes 0x80. A unit found nowhere becomes "?".
char WideToCp1252(WideChar unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return char(unit);
    const char16_t* found = std::find(std::begin(kCp1252High), std::end(kCp1252High), unit);
    return found != std::end(kCp1252High) ? char(0x80 + (found - kCp1252High)) : '?';
}

std::string IconvName(uint32_t codePage) {
    return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// Decodes through iconv; a byte the code page cannot decode becomes U+FFFD.
WideString IconvToWide(std::string_view bytes, uint32_t codePage) {
    // Naming the byte order keeps iconv from putting a byte order mark in front of the text.
    iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
    if (cd == iconv_t(-1))
        return {};
    WideString result;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char16_t chunk[512];
    while (inLeft > 0) {
        char* out = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        // iconv advances in and inLeft itself, so a full chunk (E2BIG) needs no handling: the next
        // round goes on with an empty chunk.
        size_t rc = iconv(cd, &in, &inLeft, &out, &outLeft);
        for (const char* p = reinterpret_cast<char*>(chunk); p < out; p += 2)
            result += char16_t(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
        // Skipping one byte after an invalid or cut-off sequence guarantees progress and lets
        // decoding resume at the next byte.
        if (rc == size_t(-1) && errno != E2BIG) {
            result += char16_t(0xFFFD);
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return result;
}

WideChar AsciiCase(WideChar unit, int mode) {
    if (mode == kCaseUpper && unit >= 'a' && unit <= 'z')
        return WideChar(unit - 32);
    if (mode == kCaseLower && unit >= 'A' && unit <= 'Z')
        return WideChar(unit + 32);
    return unit;
}

// Cases text[offset..end) code point by code point (surrogate pairs joined).
void AppendUnicodeCase(WideString& out, std::u16string_view text, int mode) {
    for (size_t i = 0; i < text.size();) {
        UChar32 c = text[i++];
        if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i]))
            c = U16_GET_SUPPLEMENTARY(c, text[i++]);
        // These ICU calls map one code point to one code point, so "ß" stays "ß" in upper case. An
        // unpaired surrogate goes through as a code point of its own.
        out += CodePointToUtf16(uint32_t(mode == kCaseUpper ? u_toupper(c) : u_tolower(c)));
    }
}

int HexDigit(WideChar c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The run time's integer syntax: blanks, an optional sign, decimal digits or "$" and hexadecimal digits.
bool ParseInt(std::u16string_view text, int32_t& value) {
    size_t i = text.find_first_not_of(u' ');
    if (i == text.npos)
        return false;
    bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+')
        ++i;
    bool hex = i < text.size() && text[i] == '$';
    i += hex ? 1 : 0;
    uint32_t base = hex ? 16 : 10;
    // Decimal input must fit a signed 32-bit value, so -2147483648 passes and 2147483648 fails.
    // Hexadecimal input may use all 32 bits: "$FFFFFFFF" gives -1.
    uint64_t limit = hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    uint64_t magnitude = 0;
    // A sign or "$" without digits after it is no number.
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i) {
        int digit = HexDigit(text[i]);
        if (digit < 0 || uint32_t(digit) >= base)
            return false;
        magnitude = magnitude * base + uint32_t(digit);
        // Checking after each digit keeps the magnitude small enough that the next multiplication
        // cannot overflow 64 bits, however long the text is.
        if (magnitude > limit)
            return false;
    }
    uint32_t bits = uint32_t(magnitude);
    // Negating as unsigned avoids signed overflow for 0x80000000, the magnitude of the lowest
    // value.
    value = int32_t(negative ? 0u - bits : bits);
    return true;
}

// Keeps the low bits that fit T: the five digits "12345" read into a byte give 0x45. On failure
// value is left as it was.
template <class T> bool HexToNarrow(std::u16string_view text, int start, int digits, T& value) {
    uint32_t wide;
    if (!HexToInt(text, start, digits, wide))
        return false;
    value = T(wide);
    return true;
}

} // namespace

WideString ChangeCase(std::u16string_view text, int start, int count, int mode) {
    ZV_ASSERT_MSG(mode == kCaseUpper || mode == kCaseLower, "Invalid case mode");
    TTextRange range = ClampRange(text.size(), start, count);
    std::u16string_view part = text.substr(range.Offset, range.Count);
    WideString result;
    result.reserve(part.size());
    size_t i = 0;
    // The leading ASCII part needs no Unicode lookup. The first unit from 128 up hands the whole
    // rest to AppendUnicodeCase, including later ASCII letters.
    for (; i < part.size() && part[i] < 128; ++i)
        result += AsciiCase(part[i], mode);
    AppendUnicodeCase(result, part.substr(i), mode);
    return result;
}

WideString UpperCase(std::u16string_view text) {
    return ChangeCase(text, 1, int(std::min<size_t>(text.size(), INT32_MAX)), kCaseUpper);
}

WideString LowerCase(std::u16string_view text) {
    return ChangeCase(text, 1, int(std::min<size_t>(text.size(), INT32_MAX)), kCaseLower);
}

WideString UpperCaseRange(std::u16string_view text, int start, int count) {
    return ChangeCase(text, start, count, kCaseUpper);
}

WideString LowerCaseRange(std::u16string_view text, int start, int count) {
    return ChangeCase(text, start, count, kCaseLower);
}

WideString UpperCasePrefix(std::u16string_view text, int count) {
    return ChangeCase(text, 1, count, kCaseUpper);
}

// A start below 1 counts as 1, and a count of 0 or less compares nothing and gives 0. Comparing
// "ab" with "abc" over 3 units gives 0 - 99 = -99, because the missing unit reads as 0.
int CompareOrdinal(std::u16string_view text1, std::u16string_view text2, int start1, int count, int start2) {
    size_t offset1 = size_t(std::max(start1, 1) - 1);
    size_t offset2 = size_t(std::max(start2, 1) - 1);
    for (size_t i = 0; i < size_t(std::max(count, 0)); ++i) {
        int c1 = offset1 + i < text1.size() ? text1[offset1 + i] : 0;
        int c2 = offset2 + i < text2.size() ? text2[offset2 + i] : 0;
        if (c1 != c2)
            return c1 - c2;
    }
    return 0;
}

int CompareText(std::u16string_view text1, std::u16string_view text2, bool ignoreCase) {
    if (ignoreCase)
        return CompareTextFolded(text1, text2);
    // Only the common length is compared, then the lengths decide: "ab" against "abc" gives -1.
    // Reading past the end instead would make a text equal to the same text with a trailing zero
    // unit.
    int order = CompareOrdinal(text1, text2, 1, int(std::min(text1.size(), text2.size())), 1);
    return order != 0 ? order : int(text1.size()) - int(text2.size());
}

// The range counts bytes and is cut before decoding, so in a multi-byte code page it can split a
// character, whose bytes then decode as U+FFFD. The Windows-1252 path yields exactly one unit per
// byte.
WideString AnsiToWide(std::string_view bytes, int start, int count, uint32_t codePage) {
    TTextRange range = ClampRange(bytes.size(), start, count);
    std::string_view part = bytes.substr(range.Offset, range.Count);
    if (codePage != CP_ACP && codePage != kAnsiCodePage)
        return IconvToWide(part, codePage);
    WideString result(part.size(), u'\0');
    std::transform(part.begin(), part.end(), result.begin(), [](char c) { return Cp1252ToWide(uint8_t(c)); });
    return result;
}

std::string WideToAnsiRange(std::u16string_view text, int start, int count) {
    TTextRange range = ClampRange(text.size(), start, count);
    std::string result;
    result.reserve(range.Count);
    for (size_t i = range.Offset; i < range.Offset + range.Count; ++i) {
        result += WideToCp1252(text[i]);
        // A surrogate pair is one character the code page lacks.
        if (U16_IS_LEAD(text[i]) && i + 1 < range.Offset + range.Count && U16_IS_TRAIL(text[i + 1]))
            ++i;
    }
    return result;
}

WideString TrimSpaces(std::u16string_view text) {
    size_t first = text.find_first_not_of(u' ');
    if (first == text.npos)
        return {};
    // A non-blank unit is known to exist here, so the backward search cannot fail.
    return WideString(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

WideString TrimRight(std::u16string_view text) {
    size_t end = text.size();
    // This takes tabs, line ends and other control characters as well as blanks, but leaves a
    // no-break space (160).
    while (end > 0 && text[end - 1] <= 32)
        --end;
    return WideString(text.substr(0, end));
}

int32_t StrToInt(std::u16string_view text) {
    int32_t value;
    // The text goes in as an argument, which is copied unscanned, so a "%" inside it shows up
    // unchanged in the message.
    if (!ParseInt(text, value))
        throw EConvertError(
            WideToOSText(FormatPercentArgs(u"\"%1\" is not a valid integer value", {WideString(text)})));
    return value;
}

// The default also covers numbers that are out of range, not just malformed text.
int32_t StrToIntDef(std::u16string_view text, int32_t defaultValue) {
    int32_t value;
    return ParseInt(text, value) ? value : defaultValue;
}

WideString FormatPercentArgs(std::u16string_view pattern, const std::vector<WideString>& args) {
    WideString result;
    result.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            result += pattern[i++];
            continue;
        }
        size_t number = 0;
        for (++i; i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9'; ++i)
            number = std::min<size_t>(number * 10 + (pattern[i] - '0'), args.size() + 1);
        if (number >= 1 && number <= args.size())
            result += args[number - 1];
    }
    return result;
}

bool HexToInt(std::u16string_view text, int start, int digits, uint32_t& value) {
    // The signs are tested before the casts, since a negative number cast to size_t would turn
    // huge. A count of 0 succeeds with value 0.
    if (start < 1 || digits < 0 || size_t(start - 1) + size_t(digits) > text.size())
        return false;
    uint32_t result = 0;
    for (int i = 0; i < digits; ++i) {
        int digit = HexDigit(text[size_t(start - 1 + i)]);
        if (digit < 0)
            return false;
        // Each digit moves the earlier ones up by four bits: "1F" gives 1, then 31. Beyond eight
        // digits the highest ones are shifted out.
        result = (result << 4) | uint32_t(digit);
    }
    value = result;
    return true;
}

bool HexToWord(std::u16string_view text, int start, int digits, uint16_t& value) {
    return HexToNarrow(text, start, digits, value);
}

bool HexToByte(std::u16string_view text, int start, int digits, uint8_t& value) {
    return HexToNarrow(text, start, digits, value);
}

bool StringToGuid(std::u16string_view text, TGUID& guid) {
    // The 1-based positions of the last eight bytes; the step from 23 to 26 jumps the dash at 25.
    static constexpr int kBytePositions[8] = {21, 23, 26, 28, 30, 32, 34, 36};
    if (text.size() != 38 || text[0] != '{' || text[37] != '}')
        return false;
    for (int dash : {10, 15, 20, 25})
        if (text[size_t(dash - 1)] != '-')
            return false;
    // Filled locally so that a bad digit late in the text leaves the caller's guid untouched.
    TGUID result;
    if (!HexToInt(text, 2, 8, result.D1) || !HexToWord(text, 11, 4, result.D2) || !HexToWord(text, 16, 4, result.D3))
        return false;
    for (int i = 0; i < 8; ++i)
        if (!HexToByte(text, kBytePositions[i], 2, result.D4[i]))
            return false;
    guid = result;
    return true;
}
