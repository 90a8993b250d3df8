/*
 * Checks conversion between UTF-16 and UTF-8 in a form that encodes each unit by itself, so a
 * surrogate pair gives two three-byte sequences. Decoding accepts more than encoding produces:
 * four-byte sequences and overlong short forms also pass. Malformed input raises an assertion,
 * whose debugger line AssertionOf returns for comparison.
 */
#include "base/zvUTF8.h"

#include "base/zpExceptions.h"
#include "tests/common/DebugCapture.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs decode and returns the debugger line of the assertion it raised ("" when none).
template <class F> std::string AssertionOf(F decode) {
    DebugCapture capture;
    try {
        decode();
    } catch (const EAbort&) {
        // Read while the capture still exists. The placeholder keeps an abort without output apart
        // from the empty result that means no assertion.
        return capture.lines().empty() ? "(no line)" : capture.lines().back();
    }
    return "";
}

TEST(UTF8, EachUnitIsEncodedByItself) {
    struct Row {
        const char* name;
        WideString text;
        std::string bytes;
    };
    // The rows sit on the length limits: U+07FF is the last two-byte value, U+0800 the first with
    // three. In the pair, 0xD83D becomes ED A0 BD and 0xDE00 becomes ED B8 80.
    const Row rows[] = {
        {"ascii", u"Az", "Az"},
        {"two bytes", u"\u00E9\u07FF", Bytes({0xC3, 0xA9, 0xDF, 0xBF})},
        {"three bytes", u"\u0800\uFFFF", Bytes({0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
        {"pair as two sequences", u"\U0001F600", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WideToUTF8(row.text), row.bytes);
        EXPECT_EQ(Utf8Length(row.text, 1, int(row.text.size())), int(row.bytes.size()));
        EXPECT_EQ(UTF8ToWide(row.bytes), row.text);
    }
}

TEST(UTF8, FourByteSequenceDecodesToAPair) {
    WideString text = UTF8ToWide(Bytes({0xF0, 0x9F, 0x98, 0x80}));
    // 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and the lower ten,
    // 0x200, give 0xDE00.
    EXPECT_EQ(text, (WideString{0xD83D, 0xDE00}));
    EXPECT_EQ(UTF8CharCount(reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80"),
                            reinterpret_cast<const uint8_t*>("\xF0\x9F\x98\x80") + 4),
              2);
}

TEST(UTF8, OverlongFormsDecodeToTheirValue) {
    // C1 81 carries 1 and 1: 1 * 64 + 1 is 0x41, the letter A.
    EXPECT_EQ(UTF8ToWide(Bytes({0xC1, 0x81})), u"A");
    EXPECT_EQ(UTF8ToWide(Bytes({0xE0, 0x81, 0x81})), u"A");
}

TEST(UTF8, MalformedInputIsAnAssertion) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    // The last row also has the value 0x41, but the four-byte form is refused for values that need
    // no pair.
    const Row rows[] = {
        {"FF lead", Bytes({0xFF})},
        {"lone continuation", Bytes({0x80})},
        {"truncated sequence", Bytes({0x41, 0xE2, 0x82})},
        {"bad continuation", Bytes({0xC3, 0x41})},
        {"four bytes below U+10000", Bytes({0xF0, 0x80, 0x81, 0x81})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string line = AssertionOf([&] { UTF8ToWide(row.bytes); });
        EXPECT_NE(line.find("Invalid UTF8 Char"), std::string::npos) << line;
        EXPECT_FALSE(IsValidUTF8(row.bytes)) << "told before decoding";
    }
    // These bytes give 0x110000, one past the last code point.
    EXPECT_FALSE(IsValidUTF8(Bytes({0xF4, 0x90, 0x80, 0x80}))) << "above U+10FFFF";
    for (const std::string& valid :
         {std::string(), Bytes({0x41, 0xC3, 0xA9}), Bytes({0xF0, 0x9F, 0x98, 0x80}), Bytes({0xC1, 0x81})})
        EXPECT_TRUE(IsValidUTF8(valid));
}

TEST(UTF8, CodePointsAboveUnicodeAreAnAssertion) {
    EXPECT_EQ(CodePointToUtf16(0x10FFFF), (WideString{0xDBFF, 0xDFFF}));
    EXPECT_NE(AssertionOf([] { CodePointToUtf16(0x110000); }).find("Invalud Unicode Range"), std::string::npos);
}

TEST(UTF8, RangesAreOneBasedAndLimitedToTheText) {
    EXPECT_EQ(WideToUTF8Range(u"a\u00E9c", 2, 1), "\xC3\xA9");
    // Start 0 and an excessive count are cut to the text, while a start past the end gives an
    // empty result.
    EXPECT_EQ(WideToUTF8Range(u"abc", 0, 100), "abc");
    EXPECT_EQ(WideToUTF8Range(u"abc", 4, 1), "");
    EXPECT_EQ(UTF8ToWideRange("abcdef", 3, 2), u"cd");
    const uint8_t bytes[] = {'x', 0xC3, 0xA9, 'y'};
    // For a byte array the start counts from zero, unlike the strings above: 1 is the byte C3.
    EXPECT_EQ(UTF8BytesToWide(bytes, 1, 2), u"\u00E9");
    EXPECT_EQ(UTF8BytesToWide(bytes, 3, 10), u"y");
    EXPECT_EQ(WideToUTF8Bytes(u"\u20AC", 1, 1), (TDynByteArray{0xE2, 0x82, 0xAC}));
}

TEST(UTF8, BufferEncodingStopsBeforeASequenceThatDoesNotFit) {
    uint8_t buffer[8] = {};
    int offset = 2;
    // "a" then two three-byte units: only "a" and one of them fit in bytes 2..6.
    EXPECT_EQ(WideToUTF8Buffer(u"a\u20AC\u20AC", 1, 3, buffer, offset, 6), 2);
    EXPECT_EQ(offset, 6);
    EXPECT_EQ(buffer[2], 'a');
    EXPECT_EQ(buffer[3], 0xE2);
}

} // namespace
