/*
 * Checks the immutable byte string, its parsing, comparison and hashing, and the builder that
 * assembles new ones. Most calls take a range that is clamped to the text instead of being
 * rejected; byte ranges count from 0 and wide-text positions from 1. Supplementary characters are
 * written as two three-byte surrogates but are also read in four-byte form, so many rows test that
 * both forms behave alike. Parsers return a caller-supplied default for text they refuse, and the
 * tests choose defaults that no accepted row yields.
 */
#include "base/zvByteString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using B = TByteString;

// The pointer refers to the string's own storage, so the string must outlive its use and stay
// unmodified.
const uint8_t* U8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// The supplementary character U+1F600 as the system writes it and as standard UTF-8.
const std::string kPairAsSurrogates = "\xED\xA0\xBD\xED\xB8\x80";
const std::string kPairAsFourBytes = "\xF0\x9F\x98\x80";

TEST(ByteStringParse, Integers) {
    struct Row {
        std::string text;
        int32_t expected;
    };
    const int32_t d = -7;
    // Leading blanks are skipped, but one after the sign or the digits makes the text invalid, and
    // so does a tab. Overflow gives the default rather than a wrapped value. Leading zeros do not
    // count toward overflow, so a long run of them before 12 still reads as 12.
    const Row rows[] = {
        {" 42", 42},
        {"+42", 42},
        {"- 42", d},
        {"42 ", d},
        {"\t42", d},
        {"\b42", 42},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", d},
        {"-2147483649", d},
        {"99999999999", d},
        {"00000000000000012", 12},
        {"", d},
        {"  ", d},
        {"-", d},
        {"4a", d},
        {"--4", d},
        {" -0", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(B(row.text).ToIntDef(d), row.expected);
    }
    EXPECT_EQ(B("").ToInteger(), 0);
    EXPECT_EQ(B("x123y").ToIntDef(d, 1, 3), 123);
    // A negative start moves to 0 without shortening the count, so three bytes are still read.
    EXPECT_EQ(B("123").ToIntDef(d, -5, 3), 123);
    // Bytes outside the range play no part: the blank at offset 2 would otherwise make the text
    // invalid.
    EXPECT_EQ(B("12 3").ToIntDef(d, 0, 2), 12);
}

TEST(ByteStringParse, Int64) {
    struct Row {
        std::string text;
        int64_t expected;
    };
    const int64_t d = -7;
    const Row rows[] = {
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", d},
        {"-9223372036854775809", d},
        {"2147483648", 2147483648LL},
        {" -12", -12},
        {"1 ", d},
        {"", d},
        {"99999999999999999999", d},
        {"0000000000000000000000000001", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A count of INT32_MAX means up to the end of the text.
        EXPECT_EQ(B(row.text).ToInt64Def(0, INT32_MAX, d), row.expected);
    }
}

TEST(ByteStringParse, Floats) {
    struct Row {
        std::string text;
        double expected;
    };
    const double d = -7.25;
    const double inf = std::numeric_limits<double>::infinity();
    // A mantissa without digits reads as 0 when a point or an exponent is present, as in "." and
    // "e5", while an empty text or a lone sign is refused. Too large an exponent gives infinity
    // rather than the default, unless the mantissa is 0.
    const Row rows[] = {
        {"1.5", 1.5},      {".5", 0.5},
        {"5.", 5},         {".", 0},
        {"1e3", 1000},     {"1E+2", 100},
        {"1e-3", 0.001},   {"1e -3", 0.001}, // the exponent is read as an integer text, leading blanks included
        {"-0.25e1", -2.5}, {" +7", 7},
        {"0.1", 0.1},      {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"1e99999", inf},  {"-1e99999", -inf},
        {"1e-99999", 0},   {"0e99999", 0},
        {"e5", 0},         {"1,5", d},
        {"1.5 ", d},       {"1e", d},
        {"1e+", d},        {"1e- 2", d},
        {"1e2x", d},       {"1.2.3", d},
        {"", d},           {"-", d},
        {"\t1", d},        {"nan", d},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(B(row.text).ToFloatDef(0, INT32_MAX, d), row.expected);
    }
    // The sign bit is tested because -0.0 == 0.0 holds, so a plain comparison could not tell them
    // apart.
    EXPECT_TRUE(std::signbit(B("-.").ToFloatDef(0, 2, d)));
    EXPECT_EQ(B("[2.5]").ToFloatDef(1, 3, d), 2.5);
}

TEST(ByteStringParse, HexAndBool) {
    const int32_t d = -7;
    // Unlike the decimal parsers, an empty text is 0 here and not the default. Neither a prefix
    // nor a leading blank is accepted.
    EXPECT_EQ(B("").HexToIntDef(d), 0);
    EXPECT_EQ(B("ff").HexToIntDef(d), 255);
    EXPECT_EQ(B("Ab9").HexToIntDef(d), 0xAB9);
    EXPECT_EQ(B("0x10").HexToIntDef(d), d);
    EXPECT_EQ(B(" 1").HexToIntDef(d), d);
    // Eight digits fill all 32 bits, so the result turns negative. With nine, the first digit is
    // shifted out and 0x23456789 remains.
    EXPECT_EQ(B("FFFFFFFF").HexToIntDef(d), -1);
    EXPECT_EQ(B("123456789").HexToIntDef(d), 0x23456789);

    // True requires the range to be exactly the one byte "1"; blanks, words and longer numbers all
    // read as false.
    for (const char* text : {"0", " 1", "11", "true", "", "1 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(B(text).ToBool());
    }
    EXPECT_TRUE(B("1").ToBool());
    EXPECT_TRUE(B("x1y").ToBool(1, 1));
}

TEST(ByteString, DecodeOneCodePoint) {
    struct Row {
        const char* name;
        std::string bytes;
        int32_t expected;
        int offsetAfter;
    };
    // The decoder is lenient: it accepts overlong and five-byte forms and joins a surrogate pair,
    // where 0xD83D and 0xDE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. It returns -1 for
    // invalid input. The offset can then pass the end, as with 3 for two bytes, so a caller's loop
    // must not wait for an exact match with the length.
    const Row rows[] = {
        {"ascii", "A", 'A', 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
        {"four bytes", kPairAsFourBytes, 0x1F600, 4},
        {"surrogate pair", kPairAsSurrogates, 0x1F600, 6},
        {"high surrogate alone",
         "\xED\xA0\xBD"
         "A",
         0xD83D, 3},
        {"high surrogate before a high one", "\xED\xA0\xBD\xED\xA0\xBD", 0xD83D, 3},
        {"low surrogate alone", "\xED\xB8\x80", 0xDE00, 3},
        {"overlong", "\xC1\x81", 'A', 2},
        {"five bytes", "\xF8\x88\x80\x80\x80", 0x200000, 5},
        {"stray continuations skipped",
         "\x80\xBF"
         "A",
         -1, 2},
        {"bad lead byte",
         "\xFF"
         "A",
         -1, 1},
        {"sequence past the end", "\xE2\x82", -1, 3},
        {"bad continuation stays",
         "\xE2"
         "AB",
         -1, 1},
        {"empty", "", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int offset = 0;
        // The second argument is the last valid index, not the length, so an empty text passes -1.
        EXPECT_EQ(DecodeUTF8Char(U8(row.bytes), int(row.bytes.size()) - 1, offset), row.expected);
        EXPECT_EQ(offset, row.offsetAfter);
    }
}

TEST(ByteString, ComparesWithWideAndUtf8Text) {
    struct Row {
        const char* name;
        std::string left;
        WideString right;
        int ordinal;
        int noCase;
    };
    // The result is the difference of the first two code points that differ, or -1 or 1 when one
    // text ends first. Folding maps one character to one, so the sharp s is compared with a single
    // s and gives 0xDF - 's'.
    const Row rows[] = {
        {"equal", "abc", u"abc", 0, 0},
        {"difference of code points", "abd", u"abc", 1, 1},
        {"case", "ABC", u"abc", 'A' - 'a', 0},
        {"left shorter", "ab", u"abc", -1, -1},
        {"left longer", "abc", u"ab", 1, 1},
        {"both empty", "", u"", 0, 0},
        {"no multi-character folding",
         "Stra\xC3\x9F"
         "e",
         u"STRASSE", 't' - 'T', 0xDF - 's'},
        {"final sigma", "\xCE\xA3\xCE\x91\xCE\xA3", u"\u03C3\u03B1\u03C2", 0x3A3 - 0x3C3, 0},
        {"pair as surrogates", kPairAsSurrogates, u"\U0001F600", 0, 0},
        {"pair as four bytes", kPairAsFourBytes, u"\U0001F600", 0, 0},
        {"invalid reads as -1", "\xFF", u"a", -1 - 'a', -1 - 'a'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        B left(row.left);
        EXPECT_EQ(left.CompareWide(row.right), row.ordinal);
        EXPECT_EQ(left.CompareWideNoCase(row.right), row.noCase);
        B rightBytes = WideToByteString(row.right);
        // The same right-hand text in UTF-8 form must give the same result as in wide form.
        EXPECT_EQ(left.CompareNoCase(rightBytes.Bytes()), row.noCase);
    }
}

TEST(ByteString, ComparesRanges) {
    B text("xHELLOx");
    EXPECT_EQ(B("hello").CompareNoCase(text.Bytes(), 1, 5), 0);
    // The range holds just "HELL", so the left text is longer and the result is 1.
    EXPECT_EQ(B("hello").CompareNoCase(text.Bytes(), 1, 4), 1);
    // The byte range starts at index 1 and the wide range at position 2, yet both select "bcd",
    // because bytes count from 0 and wide positions from 1.
    EXPECT_EQ(B("aBcd").CompareRangeNoCase(1, 3, u"XBCDE", 2, 3), 0);
    EXPECT_EQ(B("aBcd").CompareRangeNoCase(-4, 2, u"ab", 0, 9), 0);
    EXPECT_EQ(B("abc").CompareWide(u"zabcz", 2, 3), 0);
}

// Hashes the bytes as they stand, with no decoding or folding, which gives the other hash
// functions a reference.
uint32_t RawHash(const std::string& bytes) {
    return HashBytes(0, U8(bytes), int(bytes.size()) - 1, 0, int(bytes.size()));
}

TEST(ByteString, HashesAgreeBetweenForms) {
    // One step for "a": h = 0x61; h - rol(h, 13).
    EXPECT_EQ(B("a").Hash(), 0xFFF3E061u);
    EXPECT_EQ(RawHash("a"), 0xFFF3E061u);

    EXPECT_EQ(B("ABC").HashNoCase(), B("abc").HashNoCase());
    // Folding happens before hashing and wide text is hashed as its UTF-8 bytes, so texts that are
    // equal apart from case hash alike in both forms.
    EXPECT_EQ(B("ABC").HashNoCase(), WideHashNoCase(u"abc"));
    EXPECT_NE(B("ABC").Hash(), B("abc").Hash());
    EXPECT_EQ(B("abc").Hash(), RawHash("abc"));
    EXPECT_EQ(B("\xC3\x89").HashNoCase(), WideHashNoCase(u"\u00E9"));
    EXPECT_EQ(B("\xCE\xA3\xCE\x91\xCE\xA3").HashNoCase(), WideHashNoCase(u"\u03C3\u03B1\u03C2"));

    // A supplementary character hashes as its two three-byte surrogates in every form.
    EXPECT_EQ(B(kPairAsFourBytes).Hash(), RawHash(kPairAsSurrogates));
    EXPECT_EQ(B(kPairAsSurrogates).Hash(), RawHash(kPairAsSurrogates));
    EXPECT_EQ(WideHashNoCase(u"\U0001F600"), RawHash(kPairAsSurrogates));
    // Invalid sequences are skipped.
    EXPECT_EQ(B("a\xFF"
                "b\x80")
                  .Hash(),
              RawHash("ab"));
    EXPECT_EQ(B("xaby").Hash(1, 2), RawHash("ab"));
    EXPECT_EQ(WideHashNoCase(u"xABy", 2, 2), RawHash("ab"));
}

TEST(ByteString, HashBytesContinuesAHash) {
    std::string digits = "12";
    // A hash can serve as the seed for more bytes: continuing "Item" with "12" equals hashing
    // "item12" in one go. The digits need no folding.
    EXPECT_EQ(HashBytes(WideHashNoCase(u"Item"), U8(digits), 1, 0, 2), B("item12").HashNoCase());
    EXPECT_EQ(HashBytes(HashBytes(0, U8(digits), 1, 0, 1), U8(digits), 1, 1, 2), RawHash("12"));
    // The range stops at the last index.
    EXPECT_EQ(HashBytes(0, U8(digits), 0, 0, 2), RawHash("1"));
    // The start lies past the last index, so no byte is hashed and the seed comes back unchanged.
    EXPECT_EQ(HashBytes(5, U8(digits), 1, 2, 2), 5u);
}

TEST(ByteString, RangesAreClamped) {
    struct Row {
        int start;
        int count;
        int expected;
    };
    // A negative start becomes 0 with the count kept, and a negative count becomes 0. In the last
    // row, start plus count would overflow 32 bits, so the limit cannot be found by adding them
    // first.
    const Row rows[] = {{0, 3, 3}, {-1, 2, 2}, {1, 100, 2}, {3, 1, 0}, {5, 1, 0}, {0, -1, 0}, {1, INT32_MAX, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << ", " << row.count);
        EXPECT_EQ(B("abc").RangeCount(row.start, row.count), row.expected);
    }
}

TEST(ByteString, SubBytesSharesTheWholeArray) {
    // Sixteen bytes is one more than fits inline, so this text has a shared array whose identity
    // can be compared.
    B text("abcdefghijklmnop");
    EXPECT_EQ(text.SubBytes(0, 16), text.Array());
    EXPECT_EQ(text.SubBytes(-2, 100), text.Array());
    // The third argument forces a separate copy even though the range covers the whole text.
    TSharedBytes copy = text.SubBytes(0, 16, true);
    EXPECT_NE(copy, text.Array());
    EXPECT_EQ(*copy, *text.Array());
    // An empty range gives a null pointer rather than an empty array, so callers must check before
    // dereferencing.
    EXPECT_EQ(text.SubBytes(3, 0), nullptr);
    EXPECT_EQ(*text.SubBytes(2, 3), (TDynByteArray{'c', 'd', 'e'}));

    B shared = text;
    EXPECT_EQ(shared.Array(), text.Array());
    EXPECT_EQ(B(TDynByteArray()).Array(), nullptr);
    EXPECT_TRUE(B("").IsEmpty());
}

// Short texts hold their bytes themselves: no array, and a copy is a copy of the bytes.
TEST(ByteString, ShortTextsHoldTheirBytesInline) {
    B inlined("abcdefghijklmno");
    EXPECT_EQ(inlined.Array(), nullptr);
    B copy = inlined;
    // Each object holds its own bytes, so a data pointer belongs to one particular string and not
    // to its copies.
    EXPECT_NE(copy.Data(), inlined.Data());
    EXPECT_EQ(copy.View(), "abcdefghijklmno");
    EXPECT_EQ(*inlined.SubBytes(0, 15), (TDynByteArray(inlined.Data(), inlined.Data() + 15)));
    EXPECT_EQ(B(TDynByteArray{'x', 'y'}).View(), "xy");
    EXPECT_NE(B("abcdefghijklmnop").Array(), nullptr);
}

TEST(ByteString, CopyToStopsAtTheBufferEnd) {
    B text("abcdef");
    uint8_t buffer[4] = {'.', '.', '.', '.'};
    // Five bytes are available from offset 1, but the buffer has room at indexes 1 to 3, so three
    // are copied and that number is returned.
    EXPECT_EQ(text.CopyTo(1, 10, buffer, 1, 3), 3);
    EXPECT_EQ(std::string(buffer, buffer + 4), ".bcd");
    EXPECT_EQ(text.CopyTo(0, 2, buffer, 4, 3), 0);
    EXPECT_EQ(text.CopyTo(6, 2, buffer, 0, 3), 0);
    EXPECT_EQ(text.CopyTo(0, 2, buffer, -1, 3), 0);
}

TEST(ByteString, EqualsBytes) {
    B text("abc");
    EXPECT_TRUE(text.EqualsBytes(text.Bytes(), 0, 3));
    EXPECT_TRUE(text.EqualsBytes(text.Bytes(), -3, 100));
    // The range is cut to the two bytes "bc", so the lengths differ.
    EXPECT_FALSE(text.EqualsBytes(text.Bytes(), 1, 3));
    EXPECT_FALSE(text.EqualsBytes(text.Bytes(), 0, 2));
    B other("xabcx");
    EXPECT_TRUE(text.EqualsBytes(other.Bytes(), 1, 3));
    EXPECT_FALSE(text.EqualsBytes(other.Bytes(), 1, 4));
    EXPECT_FALSE(text.EqualsBytes(other.Bytes(), 1, -1));
    // A negative count selects no bytes, which equals the empty string.
    EXPECT_TRUE(B().EqualsBytes(other.Bytes(), 1, -1));
}

TEST(ByteString, ScansByteSets) {
    const TByteSet blanks(" \t");
    const TByteSet comma(",");
    B text("  a,b");
    // Both scans return an index, and the text length, here 5, when nothing qualifies. Starts
    // outside the text are clamped.
    EXPECT_EQ(text.SkipInSet(0, blanks), 2);
    EXPECT_EQ(text.FindInSet(0, comma), 3);
    EXPECT_EQ(text.FindInSet(4, comma), 5);
    EXPECT_EQ(text.FindInSet(-3, blanks), 0);
    EXPECT_EQ(text.SkipInSet(9, blanks), 5);
    EXPECT_EQ(B().FindInSet(0, comma), 0);
}

TEST(ByteString, IntToBytes) {
    struct Row {
        int32_t value;
        int lastIndex;
        int limit;
        int at;
        int expected;
        std::string buffer;
    };
    // The result is the number of bytes written, or the negated number needed when they do not
    // fit, in which case the buffer is untouched. The limit is an exclusive end: -45 at index 1
    // needs indexes 1 to 3, so it fits with limit 4 and fails with limit 3. A negative position
    // also fails.
    const Row rows[] = {
        {123, 9, 100, 2, 3, "..123....."},          {-45, 9, 4, 1, 3, ".-45......"},
        {-45, 9, 3, 1, -3, ".........."},           {12345, 3, 100, 0, -5, ".........."},
        {INT32_MIN, 10, 100, 0, 11, "-2147483648"}, {7, 9, 100, -1, -1, ".........."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        std::string buffer(row.buffer.size(), '.');
        EXPECT_EQ(IntToBytes(row.value, reinterpret_cast<uint8_t*>(buffer.data()), row.lastIndex, row.limit, row.at),
                  row.expected);
        EXPECT_EQ(buffer, row.buffer);
    }
}

TEST(ByteString, ConvertsWideTextAndGuids) {
    B text = WideToByteString(u"Z\u00FCrich \u20AC");
    EXPECT_EQ(text.View(), "Z\xC3\xBCrich \xE2\x82\xAC");
    EXPECT_EQ(text.ToWide(), u"Z\u00FCrich \u20AC");
    // The range counts bytes, and the two bytes at offset 1 form a single character.
    EXPECT_EQ(text.ToWide(1, 2), u"\u00FC");
    EXPECT_EQ(WideToByteString(u"abcd", 2, 2).View(), "bc");
    EXPECT_EQ(WideToByteString(u"\U0001F600").View(), kPairAsSurrogates);

    const TGUID guid = {0xAE4B9CC2, 0x64FF, 0x4D3A, {0xA7, 0x62, 0x1A, 0x0A, 0xB6, 0xFD, 0xBD, 0x93}};
    EXPECT_EQ(GuidToByteString(guid).View(), "{AE4B9CC2-64FF-4D3A-A762-1A0AB6FDBD93}");
}

std::string FloatText(int decimals, double value) {
    TByteStringBuilder builder;
    builder.InsertFloat(TByteStringBuilder::kEnd, decimals, value);
    // Taking the string also empties the builder.
    return std::string(builder.ToByteString().View());
}

TEST(ByteStringBuilder, InsertFloat) {
    struct Row {
        int decimals;
        double value;
        std::string expected;
    };
    // The decimals are an upper bound, since trailing zeros and a bare point are dropped. A
    // negative number of decimals acts like 0, so 7.75 becomes 8.
    const Row rows[] = {
        {16, 100, "100"},
        {16, -0.5, "-0.5"},
        {16, 1.5, "1.5"},
        {16, 2.0, "2"},
        {16, 0.1, "0.1"},
        {16, 0, "0"},
        {16, 1e20, "100000000000000000000"},
        {16, 0.0625, "0.0625"},
        {2, 0.125, "0.12"}, // an exact half goes to the even digit
        {2, 0.375, "0.38"},
        {0, 2.5, "2"},
        {0, 3.5, "4"},
        {3, 0.0001, "0"},
        {3, 10.25, "10.25"},
        {-4, 7.75, "8"},
        {400, 0.5, "0.5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(FloatText(row.decimals, row.value), row.expected);
    }
    // The largest double has 309 digits before the point, and the minus sign makes 310.
    EXPECT_EQ(FloatText(16, -std::numeric_limits<double>::max()).size(), 310u);
}

TEST(ByteStringBuilder, InsertsAtPositions) {
    TByteStringBuilder builder;
    EXPECT_EQ(builder.Length(), 0);
    builder.InsertInt(TByteStringBuilder::kEnd, 42);
    builder.InsertInt(0, -7);
    builder.InsertWide(2, u"\u00E9");
    // A position past the end appends, and so does the negative one below.
    builder.InsertInt64(99, INT64_MIN);
    std::string digits = "abcdef";
    // Takes up to 10 bytes from index 2, but the last valid index is given as 3, so "cd" is
    // inserted.
    builder.InsertBytes(-5, U8(digits), 10, 2, 3);
    builder.InsertByteString(2, B("[xyz]"), 3, 1);
    EXPECT_EQ(builder.Length(), 31);
    EXPECT_EQ(builder.ToByteString().View(), "-7xyz\xC3\xA9"
                                             "42-9223372036854775808cd");
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_TRUE(builder.ToByteString().IsEmpty());
}

TEST(ByteStringBuilder, InsertSpaceOpensAndFills) {
    TByteStringBuilder builder;
    // Returns the position actually used: 5 in an empty builder becomes 0. The later calls give
    // "x--xx", then 40 y's from 5 and the z at 45.
    EXPECT_EQ(builder.InsertSpace(5, 3, 'x'), 0);
    EXPECT_EQ(builder.InsertSpace(1, 2, '-'), 1);
    EXPECT_EQ(builder.InsertSpace(-1, 40, 'y'), 5);
    EXPECT_EQ(builder.InsertSpace(100, 1, 'z'), 45);
    EXPECT_EQ(builder.ToByteString().View(), "x--xx" + std::string(40, 'y') + "z");
}

TEST(ByteStringBuilder, InsertsWideTextAndGuids) {
    TByteStringBuilder builder;
    // Three units from position 2 cover both halves of the pair and the "b", so the pair is not
    // split.
    builder.InsertWide(TByteStringBuilder::kEnd, u"a\U0001F600b", 3, 2);
    builder.InsertWide(TByteStringBuilder::kEnd, u"");
    const TGUID guid = {0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}};
    builder.InsertGuid(0, guid);
    EXPECT_EQ(builder.ToByteString().View(), "{01234567-89AB-CDEF-0001-020304050607}" + kPairAsSurrogates + "b");
}

} // namespace
