#include "text/zvWideStringUtils.h"
#include "text/zvUnicodeCharInfo.h"

#include <gtest/gtest.h>

TEST(UnicodeCharInfo, KindsCaseAndDecompositions) {
    EXPECT_EQ(WideCharInfo(u'A').Kind, kCharLetter);
    EXPECT_EQ(WideCharInfo(u'A').Lower, u'a');
    EXPECT_EQ(WideCharInfo(u'a').Upper, u'A');
    EXPECT_EQ(WideCharInfo(u' ').Kind, kCharSeparator);
    EXPECT_EQ(WideCharInfo(u'5').Kind, kCharNumber);
    EXPECT_EQ(WideCharInfo(u',').Kind, kCharPunctuation);
    EXPECT_EQ(WideCharInfo(u'+').Kind, kCharSymbol);
    EXPECT_EQ(WideCharInfo(0x0007).Kind, kCharOther);
    EXPECT_EQ(WideCharInfo(0x0301).Kind, kCharMark);
    EXPECT_EQ(WideCharInfo(0x0301).CombiningClass, 230);
    // Titlecase letters map to both neighbours.
    EXPECT_EQ(WideCharInfo(0x01C5).Upper, 0x01C4);
    EXPECT_EQ(WideCharInfo(0x01C5).Lower, 0x01C6);
    // The 3.0 range lines contribute only their ends; surrogates and later characters are unlisted.
    EXPECT_EQ(WideCharInfo(0x4E00).Kind, kCharLetter);
    EXPECT_EQ(WideCharInfo(0x9FA5).Kind, kCharLetter);
    EXPECT_EQ(WideCharInfo(0x4E01).Kind, kCharUnlisted);
    EXPECT_EQ(WideCharInfo(0x4E01).Upper, 0x4E01);
    EXPECT_EQ(WideCharInfo(0xAC01).Kind, kCharUnlisted);
    EXPECT_TRUE(WideCharInfo(0xAC00).Decomposition.empty());
    EXPECT_EQ(WideCharInfo(0xD800).Kind, kCharUnlisted);
    EXPECT_EQ(WideCharInfo(0x20AC).Kind, kCharSymbol);   // euro sign, 2.1
    EXPECT_EQ(WideCharInfo(0x0220).Kind, kCharUnlisted); // added in 3.2
    // Decomposition bases are stored lowercase, except for the dotted capital I.
    EXPECT_EQ(WideCharInfo(0x00C9).Decomposition, (TDynWordArray{0x0065, 0x0301}));
    EXPECT_EQ(WideCharInfo(0x0130).Decomposition, (TDynWordArray{0x0049, 0x0307}));
    // A mark that ends a decomposition keeps its own case.
    EXPECT_EQ(WideCharInfo(0x0345).Upper, 0x0345);
}

TEST(WideStringUtils, FoldingKeys) {
    EXPECT_EQ(FoldWideString(u"Arial"), u"arial");
    EXPECT_EQ(FoldWideString(u"ARIAL"), u"arial");
    EXPECT_EQ(FoldWideString(u"\u00C9"), u"e\u0301");
    EXPECT_EQ(FoldWideString(u"e\u0301"), u"e\u0301");
    // Marks of different classes order by class (220 below 230), equal classes by value.
    EXPECT_EQ(FoldWideString(u"a\u0301\u0316"), FoldWideString(u"a\u0316\u0301"));
    EXPECT_EQ(FoldWideString(u"a\u0301\u0300"), u"a\u0300\u0301");
    // A base character is never crossed.
    EXPECT_EQ(FoldWideString(u"a\u0301b\u0316"), u"a\u0301b\u0316");
    EXPECT_EQ(FoldWideString(u"\u4E01x"), u"\u4E01x");
    EXPECT_EQ(FoldWideString(u"xABCy", 2, 3), u"abc");
    EXPECT_EQ(FoldWideString(u"ab", 5, 3), u"");
}

TEST(WideStringUtils, CharBaseFollowsDecompositions) {
    EXPECT_EQ(CharBase(0x1E08), u'c'); // C with cedilla and acute
    EXPECT_EQ(CharBase(u'x'), u'x');
    EXPECT_TRUE(IsFixedMark(0x094D));  // virama, class 9
    EXPECT_TRUE(IsFixedMark(0x064B));  // fathatan, class 27
    EXPECT_TRUE(IsFixedMark(0x0903));  // spacing mark, class 0
    EXPECT_FALSE(IsFixedMark(0x0301)); // class 230
    EXPECT_FALSE(IsFixedMark(u'a'));
}

TEST(WideStringUtils, Comparisons) {
    struct TCase {
        std::u16string_view S, T;
        int32_t Result;
    };
    for (const TCase& c : {
             TCase{u"Fade", u"FADE", 1},
             TCase{u"Fade", u"F\u00E4de", 0},
             TCase{u"a", u"a\u0300", 0},
             TCase{u"a\u0300", u"a", 2},
             TCase{u"\u00C9", u"E\u0301", 1},
             TCase{u"\u00E9", u"E\u0301", 1},
             TCase{u"abc", u"abd", 0},
             TCase{u"b", u"a", 2},
             TCase{u" ", u"a", 0}, // separators sort before letters
             TCase{u"1", u",", 2}, // punctuation before numbers
             TCase{u"\u4E01", u"\u4E01", 1},
             TCase{u"\u4E01", u"a", 2}, // unlisted after everything
             TCase{u"", u"", 1},
         })
        EXPECT_EQ(CompareWideRanges(c.S, 1, int32_t(c.S.size()), c.T, 1, int32_t(c.T.size())), c.Result)
            << std::string(c.S.begin(), c.S.end());
    EXPECT_TRUE(WideTextEquals(u"Fade", u"FADE"));
    EXPECT_FALSE(WideTextEquals(u"Fade", u"F\u00E4de"));
    EXPECT_EQ(CompareWideRanges(u"xFADEx", 2, 4, u"fade", 1, 4), 1);
}
