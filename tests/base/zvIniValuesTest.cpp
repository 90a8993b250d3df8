/*
 * Pins down how ini text turns into typed values and back: flags, floats, font styles, colour
 * bytes and sized text. Table cases feed each parser odd spacing, missing parts and bad numbers. A
 * failing case prints its input.
 */
#include "base/zvIniValues.h"

#include "tests/common/IniTestItems.h"

#include <gtest/gtest.h>

TEST(IniValues, TextIsOne) {
    EXPECT_TRUE(TextIsOne(u"1"));
    for (std::u16string_view text : {u"01", u"1 ", u"", u"true"})
        EXPECT_FALSE(TextIsOne(text));
}

TEST(IniValues, FloatToText) {
    EXPECT_EQ(FloatToText(2.5), u"2.5");
    EXPECT_EQ(FloatToText(3), u"3");
    EXPECT_EQ(FloatToText(0.1234567), u"0.123457");
    EXPECT_EQ(FloatToText(-12.25), u"-12.25");
}

TEST(IniValues, ReadIniFontStyle) {
    const struct {
        const char* text;
        uint8_t style;
    } cases[] = {
        {"Bold,Italic", 3}, {"Bold, Italic", 1}, {"bold", 0}, {"Underline,StrikeOut", 12}, {"", 0},
        {"Bold,,Bold", 1},  {"Italic,", 2},
    };
    // A blank after the comma stays part of the name, so "Bold, Italic" yields just 1, while a
    // repeated name sets the same bit again.
    for (const auto& c : cases)
        EXPECT_EQ(ReadIniFontStyle(KeyWithValue(c.text).get()), c.style) << c.text;
    EXPECT_EQ(ReadIniFontStyle(nullptr), 0);
}

TEST(IniValues, ColorToRGBBytes) {
    std::array<uint8_t, 3> bytes{};
    ColorToRGBBytes(0x123456, bytes);
    EXPECT_EQ(bytes, (std::array<uint8_t, 3>{0x12, 0x34, 0x56}));
}

TEST(IniValues, ParseTextWithSize) {
    const struct {
        std::u16string_view text;
        std::array<int32_t, 2> numbers;
        std::u16string_view rest;
    } cases[] = {
        {u"TextWithSize:12: 34:Hello: world", {12, 34}, u"Hello: world"},
        {u"TextWithSize:a:5:x", {0, 5}, u"x"},
        {u"TextWithSize:$1F:-x10:  t", {31, -16}, u"t"},
        {u"TextWithSize:0x10:+7:", {16, 7}, u""},
        {u"TextWithSize:5 :- 3:z", {0, 0}, u"z"},
        {u"TextWithSize:3", {3, -1}, u"unchanged"},
        {u"TextWithSize:3:", {3, 0}, u"unchanged"},
        {u"TextWithSiz", {-1, -1}, u"unchanged"},
    };
    for (const auto& c : cases) {
        // The -1 and "unchanged" presets reveal which outputs were written: "TextWithSize:3"
        // leaves the second number at -1, whereas "TextWithSize:3:" turns it into 0 and still
        // leaves the rest alone.
        std::array<int32_t, 2> numbers{-1, -1};
        WideString rest = u"unchanged";
        ParseTextWithSize(c.text, numbers, rest);
        EXPECT_EQ(numbers, c.numbers) << WideToOSText(c.text);
        EXPECT_EQ(rest, c.rest) << WideToOSText(c.text);
    }
}
