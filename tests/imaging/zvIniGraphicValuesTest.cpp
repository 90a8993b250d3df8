/*
 * Checks how comma-separated INI values become points, colours, rectangles and vectors, and what
 * is left in the result when the value is missing, incomplete or partly unreadable. Each case
 * wraps a text in a key with KeyWithValue, or passes a null key, and compares the outcome with a
 * fallback. A point or vector with the wrong number of fields takes the whole fallback, while one
 * unreadable field of a point or rectangle takes only its own part of it.
 */
#include "imaging/zvIniGraphicValues.h"

#include "tests/common/IniTestItems.h"

#include <gtest/gtest.h>

#include <array>

TEST(IniGraphicValues, ReadIniPoint) {
    const TPoint fallback{-1, -2};
    const struct {
        const char* text;
        TPoint expected;
    } cases[] = {
        {"10,20", {10, 20}}, {"10", {-1, -2}},   {"1,2,3", {-1, -2}},
        {"10,x", {10, -2}},  {" 5,,", {-1, -2}}, {",7", {-1, 7}},
    };
    for (const auto& c : cases) {
        TPoint point;
        ReadIniPoint(KeyWithValue(c.text).get(), fallback, point);
        EXPECT_EQ(point, c.expected) << c.text;
    }
    TPoint point;
    ReadIniPoint(nullptr, fallback, point);
    EXPECT_EQ(point, fallback);
}

TEST(IniGraphicValues, ReadIniColorAndRGB) {
    // The hex colour fills the low 24 bits and 128, which is 0x80, becomes the top byte.
    EXPECT_EQ(ReadIniColor(KeyWithValue("#FF8000,128").get(), 7), 0x80FF8000u);
    // Five fields are too many, so the default is returned whole.
    EXPECT_EQ(ReadIniColor(KeyWithValue("1,2,3,4,5").get(), 7), 7u);
    EXPECT_EQ(ReadIniColor(nullptr, 7), 7u);

    const TFColor fallback = MakeFColor(1, 2, 3);
    TFColor color;
    ReadIniRGB(KeyWithValue("255").get(), color, fallback);
    // One field is enough here: it sets red, and the absent green and blue become 0, not the
    // fallback's 2 and 3.
    EXPECT_EQ(color, MakeFColor(255, 0, 0));
    ReadIniRGB(KeyWithValue("10,20,30,0").get(), color, fallback);
    // A fourth field is accepted and does not change the colour.
    EXPECT_EQ(color, MakeFColor(10, 20, 30));
    ReadIniRGB(KeyWithValue("").get(), color, fallback);
    EXPECT_EQ(color, fallback);
    ReadIniRGB(nullptr, color, fallback);
    EXPECT_EQ(color, fallback);
}

TEST(IniGraphicValues, ReadIniFloatRectAndVector) {
    const TFloatRect fallback{9, 9, 9, 9};
    TFloatRect rect;
    ReadIniFloatRect(KeyWithValue("0,0,1,1.5").get(), fallback, rect);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array{rect.Left, rect.Top, rect.Right, rect.Bottom}), (std::array{0.f, 0.f, 1.f, 1.5f}));
    ReadIniFloatRect(KeyWithValue("0,0,1").get(), fallback, rect);
    EXPECT_EQ(rect.Right, 9.f);
    ReadIniFloatRect(KeyWithValue("1,x,,-2e1").get(), fallback, rect);
    // The unreadable x and the empty field each keep the fallback's 9, and -2e1 is read as -20.
    EXPECT_EQ((std::array{rect.Left, rect.Top, rect.Right, rect.Bottom}), (std::array{1.f, 9.f, 9.f, -20.f}));

    const TVector3 origin{1, 2, 3};
    TVector3 vector;
    ReadIniVector(KeyWithValue("0.5,-1,2").get(), origin, vector);
    EXPECT_EQ((std::array{vector.X, vector.Y, vector.Z}), (std::array{0.5f, -1.f, 2.f}));
    ReadIniVector(KeyWithValue("0.5,-1").get(), origin, vector);
    EXPECT_EQ((std::array{vector.X, vector.Y, vector.Z}), (std::array{1.f, 2.f, 3.f}));
}
