/*
 * Exercises a font parameter record through free functions that build it, compare it with or
 * without colours, switch its transparency and copy parts of it under a mask. Arial() builds a
 * fresh bold record on each call, red on blue, so a test can change one copy and compare it with
 * another. The Transparent field takes the values 0, 1 and 2 here, and that value decides whether
 * the background colour counts in a comparison.
 */
#include "imaging/zvFontParams.h"

#include <gtest/gtest.h>

namespace {

TFontParams Arial() {
    return MakeFontParams(u"Arial", kFontBold, false, 12, MakeFColor(255, 0, 0), MakeFColor(0, 0, 255));
}

} // namespace

TEST(FontParams, MakeFillsTheRecord) {
    const TFontParams params = MakeFontParams(u"Arial", kFontItalic, true, 10.5f, MakeFColor(1, 2, 3), {});
    EXPECT_EQ(params.Name, u"Arial");
    EXPECT_EQ(params.Size, 10.5f);
    EXPECT_EQ(params.Style, kFontItalic);
    EXPECT_EQ(params.Color, MakeFColor(1, 2, 3));
    EXPECT_EQ(params.Transparent, 1);
    EXPECT_TRUE(FontParamsTransparent(params));
}

TEST(FontParams, SameFontParamsIgnoresColours) {
    TFontParams other = Arial();
    other.Color = MakeFColor(9, 9, 9);
    EXPECT_TRUE(SameFontParams(Arial(), other));
    // Names are compared case-sensitively, so a lower-case first letter already makes the fonts
    // differ.
    other.Name = u"arial";
    EXPECT_FALSE(SameFontParams(Arial(), other));
}

TEST(FontParams, TransparentTwoLeavesBackgroundOut) {
    TFontParams a = Arial();
    TFontParams b = Arial();
    b.BkColor = MakeFColor(7, 7, 7);
    EXPECT_FALSE(SameFontParamsColors(a, b));

    SetFontParamsTransparent(a, true);
    SetFontParamsTransparent(b, true);
    EXPECT_EQ(a.Transparent, 2);
    // With both records at 2 the background is skipped, so blue against (7, 7, 7) still compares
    // equal.
    EXPECT_TRUE(SameFontParamsColors(a, b));

    // An explicit 1 stays, and then the background is still compared.
    a.Transparent = 1;
    b.Transparent = 1;
    SetFontParamsTransparent(a, true);
    EXPECT_EQ(a.Transparent, 1);
    EXPECT_FALSE(SameFontParamsColors(a, b));

    SetFontParamsTransparent(a, false);
    EXPECT_EQ(a.Transparent, 0);
}

TEST(FontParams, AssignCopiesOnlyMaskedGroups) {
    TFontParams source = MakeFontParams(u"Tahoma", kFontItalic, true, 20, MakeFColor(0, 255, 0), MakeFColor(1, 1, 1));
    TFontParams target = Arial();
    EXPECT_TRUE(AssignFontParams(target, source, kAssignFontName | kAssignFontSize));
    EXPECT_EQ(target.Name, u"Tahoma");
    EXPECT_EQ(target.Size, 20);
    EXPECT_EQ(target.Style, kFontBold);
    EXPECT_EQ(target.Color, MakeFColor(255, 0, 0));

    // The result reports whether the target changed. Repeating the same masked copy finds equal
    // values and returns false.
    EXPECT_FALSE(AssignFontParams(target, source, kAssignFontName | kAssignFontSize));
    EXPECT_TRUE(AssignFontParams(target, source, kAssignFontStyle | kAssignFontColors));
    EXPECT_EQ(target.Style, kFontItalic);
    EXPECT_EQ(target.Color, MakeFColor(0, 255, 0));
    EXPECT_EQ(target.BkColor, MakeFColor(1, 1, 1));
    EXPECT_EQ(target.Transparent, 1);
    EXPECT_FALSE(AssignFontParams(target, source, 15));
}
