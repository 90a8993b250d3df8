/*
 * Pins the edge behaviour of the small value helpers: number formatting, byte-order access, GUID
 * text, scaled division, memory comparison and UTF-8 conversion. Each test calls the helpers
 * directly with literals and shares no state with the others.
 */
#include "base/zpTypes.h"

#include "base/zpExceptions.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ValueHelpers, IntToHexPadsAndGrows) {
    // The width is a minimum: longer numbers keep all their digits, and a width of zero or less
    // still prints at least one.
    EXPECT_EQ(IntToHex(4, 0x1F), u"001F");
    EXPECT_EQ(IntToHex(4, 0x12345), u"12345");
    EXPECT_EQ(IntToHex(0, 0), u"0");
    EXPECT_EQ(IntToHex(-3, 0xAB), u"AB");
}

TEST(ValueHelpers, IntToStrPadPutsFillBeforeSign) {
    EXPECT_EQ(IntToStrPad(-5, 4, u'0'), u"00-5");
    EXPECT_EQ(IntToStrPad(12345, 3, u' '), u"12345");
}

TEST(ValueHelpers, FloatToStrDropsTrailingZeros) {
    EXPECT_EQ(FloatToStr(3, 1.0), u"1");
    EXPECT_EQ(FloatToStr(2, 2.5), u"2.5");
    EXPECT_EQ(FloatToStr(0, 2.5), u"2");
    // An exact half goes to the even digit, so -0.125 becomes -0.12 and 2.5 without decimals
    // becomes 2.
    EXPECT_EQ(FloatToStr(2, -0.125), u"-0.12");
    EXPECT_EQ(FloatToStr(1, 10.0), u"10");
    EXPECT_EQ(FloatToStr(100, 1e300).size(), 301u);
    EXPECT_EQ(FloatToStr(2, std::numeric_limits<double>::infinity()), u"inf");
}

TEST(ValueHelpers, ByteReadersAgreeOnByteOrder) {
    const uint8_t be[] = {1, 2, 3, 4};
    const uint8_t le[] = {4, 3, 2, 1};
    EXPECT_EQ(ReadInt32BE(be, 0), ReadInt32LE(le, 0));
    EXPECT_EQ(ReadInt32LE(le, 0), 0x01020304);
    uint8_t buffer[8] = {};
    WriteInt32LE(buffer, 4, -2);
    EXPECT_EQ(ReadInt32LE(buffer, 4), -2);
    WriteUInt32LE(0x3F800000, buffer, 0);
    EXPECT_EQ(ReadSingleLE(buffer, 0), 1.0f);
    // Depends on both writes above: the low half holds 0x3F800000 and the high half holds -2,
    // which is 0xFFFFFFFE.
    EXPECT_EQ(ReadInt64LE(buffer, 0), int64_t(0xFFFFFFFE3F800000));
}

TEST(ValueHelpers, GuidTextHasRegistryForm) {
    TGUID guid{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    EXPECT_EQ(GuidToString(guid), u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
    EXPECT_NE(CreateGuid(), CreateGuid());
}

TEST(ValueHelpers, MulDivUsesWideProductAndRefusesZero) {
    // The product is 10^10, beyond 32 bits, before the division brings it back to 10000. The next
    // row shows truncation toward zero: -21 / 2 gives -10.
    EXPECT_EQ(MulDiv(100000, 100000, 1000000), 10000);
    EXPECT_EQ(MulDiv(-7, 3, 2), -10);
    EXPECT_THROW(MulDiv(1, 2, 0), EDivByZero);
}

TEST(ValueHelpers, SmallPredicates) {
    // One zero extent is enough to make a rectangle empty, here a width of 0 with a height of 5.
    EXPECT_TRUE(IsRectEmpty({0, 0, 0, 5}));
    EXPECT_FALSE(IsRectEmpty({0, 0, 1, 1}));
    EXPECT_TRUE(CompareMem("abcdefg", "abcdefx", 6));
    EXPECT_FALSE(CompareMem("abcdefg", "abcdefx", 7));
    EXPECT_TRUE(CompareMem("a", "b", 0));
    int a = 0, b = 0;
    EXPECT_TRUE(SameMethod({&a, &b}, {&a, &b}));
    EXPECT_FALSE(SameMethod({&a, &b}, {&a, &a}));
    const uint16_t units[] = {'a', 'b', 'c'};
    EXPECT_EQ(WideFromBuffer(units, 1, 2), u"bc");
}

TEST(ValueHelpers, OSTextIsStandardUtf8) {
    EXPECT_EQ(WideToOSText(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(OSTextToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(OSTextToWide("a\xFF"), u"a\uFFFD");
}

} // namespace
