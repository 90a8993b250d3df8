/*
 * Checks the string helpers: case changes, comparison, code page conversion, trimming, number
 * parsing, argument substitution, hex and GUIDs. Ranges are given as a start counted from 1 and a
 * number of UTF-16 units. The casing and conversion helpers cut a range to fit the text, whereas
 * the hex readers refuse one that doesn't fit.
 */
#include "base/zpStringUtils.h"

#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(StringUtils, ChangeCaseCasesTheRange) {
    // U+00DF has no single capital letter and stays as it is.
    EXPECT_EQ(UpperCase(u"abc\u00E9\u00DF\u03C3z"), u"ABC\u00C9\u00DF\u03A3Z");
    // U+0130 becomes a plain i, so the length doesn't change.
    EXPECT_EQ(LowerCase(u"ABC\u00C9\u0130Z"), u"abc\u00E9iz");
    // A surrogate pair is cased as one character.
    EXPECT_EQ(UpperCase(u"\U00010428"), u"\U00010400");
    // Starts at the second character and takes three: "ELL".
    EXPECT_EQ(UpperCaseRange(u"hello", 2, 3), u"ELL");
    EXPECT_EQ(LowerCaseRange(u"HELLO", 0, 100), u"hello");
    EXPECT_EQ(UpperCasePrefix(u"hello", 2), u"HE");
    EXPECT_EQ(UpperCasePrefix(u"hi", 5), u"HI");
    DebugCapture capture;
    EXPECT_THROW(ChangeCase(u"x", 1, 1, 2), EAbort);
}

TEST(StringUtils, OrdinalAndTextComparison) {
    // Compares two units from position 2 of both texts, "bc" with "bc".
    EXPECT_EQ(CompareOrdinal(u"abcd", u"xbcy", 2, 2, 2), 0);
    EXPECT_EQ(CompareOrdinal(u"abc", u"abd", 1, 3, 1), 'c' - 'd');
    // Past its end the shorter text counts as 0, so the result is 0 - 'c'.
    EXPECT_EQ(CompareOrdinal(u"ab", u"abc", 1, 3, 1), -'c');
    // With equal beginnings the lengths decide: 3 - 4 is -1, and below 5 - 3 is 2.
    EXPECT_EQ(CompareText(u"abc", u"ABCD", true), -1);
    EXPECT_EQ(CompareText(u"abc", u"ABC", true), 0);
    EXPECT_EQ(CompareText(u"abc", u"ABC", false), 'a' - 'A');
    EXPECT_EQ(CompareText(u"abcde", u"abc", false), 2);
}

TEST(StringUtils, AnsiCodePageRoundTripsTheWholeHighHalf) {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes += char(b);
    WideString wide = AnsiToWide(bytes, 1, int(bytes.size()));
    ASSERT_EQ(wide.size(), bytes.size());
    EXPECT_EQ(wide[0x00], u'\u20AC');
    // The index is the byte less 0x80, so this is byte 0x9F.
    EXPECT_EQ(wide[0x1F], u'\u0178');
    EXPECT_EQ(wide[0x20], u'\u00A0');
    // These bytes have no character in code page 1252. They keep their own value, which lets the
    // way back restore them.
    for (int hole : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(wide[size_t(hole - 0x80)], char16_t(hole));
    EXPECT_EQ(WideToAnsiRange(wide, 1, int(wide.size())), bytes);
    EXPECT_EQ(AnsiToWide(bytes, 1, int(bytes.size()), 1252), wide);
}

TEST(StringUtils, AnsiConversionRangesAndOtherCodePages) {
    EXPECT_EQ(AnsiToWide("abcdef", 3, 100), u"cdef");
    EXPECT_EQ(AnsiToWide("abc", 5, 1), u"");
    EXPECT_EQ(AnsiToWide("\xC0\xE9", 1, 2, 1251), u"\u0410\u0439");
    EXPECT_EQ(AnsiToWide("x\xE2\x82\xAC", 1, 4, CP_UTF8), u"x\u20AC");
    // A byte that isn't valid UTF-8 becomes U+FFFD, and decoding goes on after it.
    EXPECT_EQ(AnsiToWide("a\xFFz", 1, 3, CP_UTF8), u"a\uFFFDz");
    // An unknown code page gives empty text, not an exception.
    EXPECT_EQ(AnsiToWide("abc", 1, 3, 4242), u"");
    // The emoji takes two units but gives one question mark, so five units become four characters.
    EXPECT_EQ(WideToAnsiRange(u"x\u4E2D\U0001F600y", 1, 5), "x??y");
    EXPECT_EQ(WideToAnsiRange(u"abcd", 2, 2), "bc");
}

TEST(StringUtils, Trimming) {
    // TrimSpaces takes blanks alone, so the tab stops it. TrimRight also takes tabs and line ends.
    EXPECT_EQ(TrimSpaces(u"  \tab c  "), u"\tab c");
    EXPECT_EQ(TrimSpaces(u"   "), u"");
    EXPECT_EQ(TrimRight(u" ab\t\r\n "), u" ab");
    EXPECT_EQ(TrimRight(u"\t"), u"");
}

TEST(StringUtils, StrToIntParsesTheRunTimeSyntax) {
    struct Row {
        const char16_t* text;
        int32_t value;
    };
    // Hex may fill all 32 bits, so $FFFFFFFF wraps to -1, while decimal numbers must fit the
    // signed range.
    const Row rows[] = {{u"0", 0},
                        {u"+17", 17},
                        {u"-42", -42},
                        {u"  7", 7},
                        {u"$ff", 255},
                        {u"-$10", -16},
                        {u"$FFFFFFFF", -1},
                        {u"2147483647", INT32_MAX},
                        {u"-2147483648", INT32_MIN}};
    for (const Row& row : rows)
        EXPECT_EQ(StrToInt(row.text), row.value) << WideToOSText(row.text);
    // Blanks are allowed before the number but not after it, and U+0661 is a digit outside ASCII.
    for (const char16_t* bad : {u"", u"-", u"$", u"12a", u"1 ", u"2147483648", u"$100000000", u"\u0661"})
        EXPECT_EQ(StrToIntDef(bad, -9), -9) << WideToOSText(bad);
}

TEST(StringUtils, StrToIntFailureNamesTheText) {
    try {
        StrToInt(u"12a");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "\"12a\" is not a valid integer value");
    }
}

TEST(StringUtils, FormatPercentArgs) {
    EXPECT_EQ(FormatPercentArgs(u"%1 of %2", {u"3", u"9"}), u"3 of 9");
    EXPECT_EQ(FormatPercentArgs(u"%2%1%2", {u"a", u"b"}), u"bab");
    // %0 and %3 have no argument and vanish, a percent sign before w is dropped, and so is the one
    // at the end.
    EXPECT_EQ(FormatPercentArgs(u"x%0y%3z%w%", {u"a", u"b"}), u"xyzw");
    // Reads as argument twelve, not as %1 followed by a 2.
    EXPECT_EQ(FormatPercentArgs(u"%12", {u"a"}), u"");
    // A number too large for an integer is still consumed whole.
    EXPECT_EQ(FormatPercentArgs(u"%99999999999999999999!", {u"a"}), u"!");
}

TEST(StringUtils, HexDigits) {
    uint32_t value = 0;
    EXPECT_TRUE(HexToInt(u"x1aF9", 2, 4, value));
    EXPECT_EQ(value, 0x1AF9u);
    EXPECT_FALSE(HexToInt(u"1G", 1, 2, value));
    // Two digits from position 2 would run past the end.
    EXPECT_FALSE(HexToInt(u"12", 2, 2, value));
    EXPECT_FALSE(HexToInt(u"12", 0, 1, value));
    uint16_t word = 0;
    EXPECT_TRUE(HexToWord(u"BEEF", 1, 4, word));
    EXPECT_EQ(word, 0xBEEF);
    uint8_t byte = 0;
    EXPECT_TRUE(HexToByte(u"7f", 1, 2, byte));
    EXPECT_EQ(byte, 0x7F);
}

TEST(StringUtils, StringToGuid) {
    TGUID guid;
    ASSERT_TRUE(StringToGuid(u"{0123abcd-45ef-6789-abcd-ef0123456789}", guid));
    EXPECT_EQ(guid.D1, 0x0123ABCDu);
    EXPECT_EQ(guid.D2, 0x45EF);
    EXPECT_EQ(guid.D3, 0x6789);
    const uint8_t d4[8] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
    // D4 takes the last two groups byte by byte, in the order they are written.
    EXPECT_TRUE(std::equal(std::begin(d4), std::end(d4), guid.D4));
    EXPECT_EQ(GuidToString(guid), u"{0123ABCD-45EF-6789-ABCD-EF0123456789}");
    // In turn: no braces, a digit short, a plus for a dash, a letter that isn't hex, and round
    // brackets.
    for (const char16_t* bad : {u"0123abcd-45ef-6789-abcd-ef0123456789", u"{0123abcd-45ef-6789-abcd-ef012345678}",
                                u"{0123abcd-45ef-6789-abcd+ef0123456789}", u"{0123abcd-45ef-6789-abcd-ef012345678g}",
                                u"(0123abcd-45ef-6789-abcd-ef0123456789)"})
        EXPECT_FALSE(StringToGuid(bad, guid)) << WideToOSText(bad);
}

} // namespace
