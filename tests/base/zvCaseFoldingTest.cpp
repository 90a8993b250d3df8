/*
 * Checks one-to-one case folding, first as a census over the whole code point range, then through
 * comparison and copying. Wide-text positions start at 1, and surrogate pairs are folded as one
 * code point.
 */
#include "base/zvCaseFolding.h"

#include <gtest/gtest.h>

namespace {

TEST(CaseFolding, TablesHoldTheSimpleFoldingsOfUnicode61) {
    int count = 0;
    uint32_t first = 0x10FFFF, last = 0;
    // Visits every code point, so one added, lost or moved folding changes the count or a bound.
    for (uint32_t c = 0; c <= 0x10FFFF; ++c)
        if (FoldCodePoint(c) != c) {
            ++count;
            first = std::min(first, c);
            last = std::max(last, c);
        }
    EXPECT_EQ(count, 1055);
    EXPECT_EQ(first, 0x41u);
    EXPECT_EQ(last, 0x10427u);
}

TEST(CaseFolding, FoldsSingleCodePoints) {
    struct Row {
        uint32_t from, to;
    };
    // Characters without a single-character folding, and values beyond 0x10FFFF, come back
    // unchanged. Both sigma forms, 0x3A3 and 0x3C2, meet at 0x3C3.
    const Row rows[] = {
        {'A', 'a'},       {'a', 'a'},       {0xC0, 0xE0},         {0x3A3, 0x3C3},     {0x3C2, 0x3C3},
        {0x130, 0x130},   {0x1E9E, 0xDF},   {0xDF, 0xDF},         {0x10400, 0x10428}, {0xFF21, 0xFF41},
        {0x13A0, 0x13A0}, {0x1C90, 0x1C90}, {0x110000, 0x110000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FoldCodePoint(row.from), row.to) << std::hex << row.from;
}

TEST(CaseFolding, SameTextFolded) {
    EXPECT_FALSE(SameTextFolded(u"Stra\u00DFe", u"STRASSE"));
    EXPECT_TRUE(SameTextFolded(u"\u03A3\u0391\u03A3", u"\u03C3\u03B1\u03C2"));
    EXPECT_TRUE(SameTextFolded(u"Key", u"kEY"));
    EXPECT_FALSE(SameTextFolded(u"Key", u"Keys"));
    EXPECT_TRUE(SameTextFolded(u"\U00010400x", u"\U00010428X"));
}

TEST(CaseFolding, CompareTextFoldedOrdersRanges) {
    // When one text is a prefix of the other, the shorter orders first with exactly -1.
    EXPECT_EQ(CompareTextFolded(u"abc", u"ABCD"), -1);
    EXPECT_EQ(CompareTextFolded(u"ABCD", u"abc"), 1);
    EXPECT_LT(CompareTextFolded(u"apple", u"BANANA"), 0);
    // A start of 0 acts as position 1, and a count of 100 is cut to the text.
    EXPECT_EQ(CompareTextFolded(u"xxHELLO", u"hello", 3, 0, 100, 5), 0);
    // A supplementary code point orders above every BMP one, not by its surrogate units.
    EXPECT_GT(CompareTextFolded(u"\U00010428", u"\uFFFD\uFFFD"), 0);
}

TEST(CaseFolding, CompareFoldedRangesAtDifferentStarts) {
    EXPECT_EQ(CompareFoldedRanges(u"..ABC", u"abc", 3, 3, 1), 0);
    EXPECT_EQ(CompareFoldedRange(u"xAbCx", u"yaBcy", 2, 3), 0);
    EXPECT_EQ(CompareFoldedRange(u"ab", u"ac", 1, 2), 'b' - 'c');
    // Past the end of a text reads as 0.
    EXPECT_EQ(CompareFoldedRange(u"ab", u"abc", 1, 3), -'c');
}

TEST(CaseFolding, CaseFoldCopiesTheFoldedRange) {
    EXPECT_EQ(CaseFold(u"HeLLo World", 0, 5), u"hello");
    // Position 3 is the last character, so the count of 10 is cut to 1.
    EXPECT_EQ(CaseFold(u"ABC", 3, 10), u"c");
    // An unpaired surrogate folds to itself.
    EXPECT_EQ(CaseFold(WideString{0xD801, 0xDC00, 0xD800, u'Z'}), (WideString{0xD801, 0xDC28, 0xD800, u'z'}));
    WideString longText(3000, u'Q');
    longText += u"\U00010401";
    EXPECT_EQ(CaseFold(longText), WideString(3000, u'q') + u"\U00010429");
}

TEST(CaseFolding, BufferStopsBeforeAPairThatDoesNotFit) {
    WideChar buffer[3];
    // This is the next free buffer index. After 'a' goes to index 1 a single unit remains, too few
    // for the pair, which is left out whole instead of being halved.
    int position = 1;
    EXPECT_EQ(CaseFoldBuffer(u"A\U00010400", 1, 3, buffer, 3, position), 1);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(buffer[1], u'a');
}

} // namespace
