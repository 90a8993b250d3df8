/*
 * Checks how text elements count fitting characters, measure ranges and compute bounds, and that a
 * font thread keeps its own font entries. The fake element advances 10 per character, so expected
 * widths are multiples of 10. Its Measured counter shows whether a width came from a new
 * measurement or from a remembered one.
 */
#include "text/zvTextElement.h"
#include "tests/text/FakeVectorizer.h"

#include <gtest/gtest.h>

namespace {

TFontParams Font(uint8_t style = 0, bool transparent = true) {
    TFontParams font = DefaultFontParams();
    font.Style = style;
    SetFontParamsTransparent(font, transparent);
    return font;
}

// Serves as the step callback of FitChars: after a count that is too wide, it proposes one
// character fewer.
int32_t StepDown(TTextElement*, int32_t count) {
    return count - 1;
}

} // namespace

TEST(TextElement, FitCharsCountsWhatFits) {
    auto element = MakeRef<FakeElement>(Font(), u"abcdef");
    // Four characters need 40 and three need 30, so 3 is the most that fits in 35.
    EXPECT_EQ(element->FitChars(1, 35, StepDown), 3);
    EXPECT_EQ(element->FitChars(0, 35, StepDown), 3);  // first 0 acts as 1
    EXPECT_EQ(element->FitChars(5, 100, StepDown), 2); // only the characters from first
    EXPECT_EQ(element->FitChars(9, 5, StepDown), 0);   // first beyond the end is the last character
    // A callback that proposes 0 ends the search with 0 rather than looping.
    EXPECT_EQ(element->FitChars(1, 35, [](TTextElement*, int32_t) { return 0; }), 0);
    auto empty = MakeRef<FakeElement>(Font(), u"");
    EXPECT_EQ(empty->FitChars(1, 100, StepDown), 0);
}

TEST(TextElement, FitCharsOfTheWholeWidthDoesNotMeasure) {
    auto element = MakeRef<FakeElement>(Font(), u"abcdef");
    EXPECT_EQ(element->FitChars(1, 60, StepDown), 6);
    EXPECT_EQ(element->Measured, 0);
}

// The arguments are a 1-based first character and a count. Prefixes and suffixes of equal length
// can differ in width, so each kind needs its own cache; a range touching neither end is not
// remembered.
TEST(TextElement, RangeWidthRemembersPrefixesAndSuffixes) {
    auto element = MakeRef<FakeElement>(Font(), u"abcd");
    EXPECT_EQ(element->RangeWidth(1, 4), 40); // the whole text: the extent, no cache
    EXPECT_TRUE(element->PrefixWidths.empty());
    EXPECT_EQ(element->RangeWidth(1, 3), 30);
    EXPECT_EQ(element->RangeWidth(1, 3), 30);
    EXPECT_EQ(element->Measured, 1);
    EXPECT_EQ(element->RangeWidth(2, 3), 30); // the suffix of 3 is not the prefix of 3
    EXPECT_EQ(element->RangeWidth(2, 3), 30);
    EXPECT_EQ(element->Measured, 2);
    EXPECT_EQ(element->RangeWidth(2, 2), 20); // in the middle: measured every time
    EXPECT_EQ(element->RangeWidth(2, 2), 20);
    EXPECT_EQ(element->Measured, 4);
}

TEST(TextElement, BoundsCoverTheAdvanceBoxUnlessTransparentAndPlain) {
    struct Case {
        const char* Name;
        uint8_t Style;
        bool Transparent;
        TRect Bounds;
    };
    // Three characters advance 30. Their ink starts 1 pixel in and is 28 wide, and one extra pixel
    // is added on the right, giving 101 to 130. Opaque, underlined or struck-out text covers the
    // whole advance instead, 100 to 131.
    const Case cases[] = {
        {"transparent: the ink", 0, true, {101, 50, 100 + 1 + 28 + 1, 62}},
        {"opaque: the advance box", 0, false, {100, 50, 100 + 30 + 1, 62}},
        {"underlined: the bar below", kFontUnderline, true, {100, 50, 131, 62}},
        {"struck out", kFontStrikeOut, true, {100, 50, 131, 62}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto element = MakeRef<FakeElement>(Font(c.Style, c.Transparent), u"abc");
        EXPECT_EQ(element->GetBounds(100, 50), c.Bounds);
    }
    auto element = MakeRef<FakeElement>(Font(), u"abc");
    // The advance rectangle lacks the extra pixel on the right: it ends at 130, not 131.
    EXPECT_EQ(element->GetAdvanceRect(100, 50), (TRect{100, 50, 130, 62}));
}

TEST(TextElement, UnderlineBelowTheFontReachesFurtherDown) {
    class LowBar : public FakeElement {
    public:
        using FakeElement::FakeElement;
        // A negative position lies below the baseline. The bottom becomes 9 + 5 + 1 = 15, beyond
        // the usual height of 12.
        int32_t GetUnderlinePosition() override { return -5; }
    };
    auto element = MakeRef<LowBar>(Font(kFontUnderline), u"abc");
    EXPECT_EQ(element->GetBounds(0, 0).Bottom, 9 + 5 + 1);
}

TEST(FontThread, SetFontsCopiesTheEntries) {
    auto thread = MakeRef<TFontThread>();
    TRef<TStringList> fonts(New<TStringList>());
    auto* info = New<TFontInfo>();
    info->Name = u"DejaVu Sans";
    info->Scalable = 1;
    fonts->AddObject(u"DejaVu Sans", info);
    thread->SetFonts(fonts.get());
    // The second call must replace the entries, not append to them, so the count stays 1.
    thread->SetFonts(fonts.get());
    ASSERT_EQ(thread->Fonts->Count(), 1);
    auto* copy = dynamic_cast<TFontInfo*>(thread->Fonts->GetObject(0));
    ASSERT_TRUE(copy);
    // The thread holds a different object, so the source list can drop its entry without affecting
    // the thread.
    EXPECT_NE(copy, info);
    EXPECT_EQ(copy->Scalable, 1);
    fonts->ClearObjects(true);
}
