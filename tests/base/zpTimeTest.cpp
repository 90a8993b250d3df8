/*
 * Checks date and time formatting, calendar arithmetic and the millisecond clock against fixed
 * values. Dates come from a helper that derives the weekday, so the weekday names in formatted
 * text depend on the same function the calendar test checks. The clock test swaps a process-wide
 * hook and must put it back.
 */
#include "base/zpTime.h"

#include <gtest/gtest.h>

namespace {

TSystemTime Date(int year, int month, int day) {
    TSystemTime time;
    time.Year = uint16_t(year);
    time.Month = uint16_t(month);
    time.Day = uint16_t(day);
    // Set last, because the weekday is computed from the year, month and day already stored.
    time.DayOfWeek = uint16_t(DayOfWeek(time));
    return time;
}

TEST(Time, FormatDatePatterns) {
    struct Row {
        const char16_t* pattern;
        const char16_t* text;
    };
    const TSystemTime march5 = Date(2009, 3, 5);
    // An empty pattern means DD.MM.YYYY. Long runs of Y or D become zero-padded numbers, and
    // quotes vanish without protecting the letters between them, so the quoted d still prints 5.
    const Row rows[] = {
        {u"", u"05.03.2009"},           {u"D.M.YY", u"5.3.09"}, {u"DDDD, D MMMM YYYY", u"Thursday, 5 March 2009"},
        {u"ddd mmm", u"Thu Mar"},       {u"MMM", u"Mar"},       {u"Y", u"9"},
        {u"YYYYYY", u"002009"},         {u"DDDDD", u"00005"},   {u"D'd 'Y\u00E4", u"55 9\u00E4"},
        {u"yyyy-mm-dd", u"2009-03-05"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FormatDate(march5, row.pattern), row.text) << WideToOSText(row.pattern);
    EXPECT_EQ(FormatDate(Date(2009, 12, 15), u"D/M"), u"15/12");
}

TEST(Time, FormatTimeFlags) {
    TSystemTime time;
    time.Hour = 9;
    time.Minute = 5;
    time.Second = 7;
    time.Milliseconds = 42;
    struct Row {
        int flags;
        const char16_t* text;
    };
    // The flags are bits: 1 hours, 2 minutes, 4 seconds, 8 milliseconds. Thus 9 is 1 + 8 and gives
    // "09.042".
    const Row rows[] = {{15, u"09:05:07.042"}, {3, u"09:05"}, {6, u"05:07"}, {8, u"042"}, {9, u"09.042"}, {0, u""}};
    for (const Row& row : rows)
        EXPECT_EQ(FormatTime(time, row.flags), row.text) << row.flags;
    time.Year = 2024;
    time.Month = 2;
    time.Day = 29;
    EXPECT_EQ(FormatSystemTime(time, u"", 7), u"29.02.2024 09:05:07");
}

TEST(Time, CalendarArithmetic) {
    EXPECT_EQ(DayNumber(1, 1, 1), 1);
    EXPECT_EQ(DayOfWeek(Date(2000, 1, 1)), 6);
    EXPECT_EQ(DayOfWeek(Date(2009, 3, 5)), 4);
    EXPECT_EQ(DayNumber(2000, 3, 1) - DayNumber(2000, 2, 28), 2);
    EXPECT_EQ(DayNumber(1900, 3, 1) - DayNumber(1900, 2, 28), 1);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
}

uint32_t gFakeNow = 0;
uint32_t FakeClock() {
    return gFakeNow;
}

TEST(Time, MillisecondsComeFromTheInjectedClock) {
    TMillisecondsHook previous = SetMillisecondsHook(&FakeClock);
    // Sixteen ticks before the 32-bit wrap: adding 1000 leaves 984, and the unsigned difference is
    // still 1000.
    gFakeNow = 0xFFFFFFF0u;
    uint32_t before = GetMilliseconds();
    gFakeNow += 1000;
    EXPECT_EQ(uint32_t(GetMilliseconds() - before), 1000u);
    SetMillisecondsHook(previous);
    // The real clock counts from the start of the unit, which ran moments ago.
    EXPECT_LT(GetMilliseconds(), 60u * 60 * 1000);
}

TEST(Time, LocalTimeIsAValidDate) {
    TSystemTime now;
    GetLocalTimeNow(now);
    EXPECT_GE(now.Year, 2020);
    EXPECT_GE(now.Month, 1);
    EXPECT_LE(now.Month, 12);
    EXPECT_EQ(now.DayOfWeek, DayOfWeek(now));
    EXPECT_LT(now.Milliseconds, 1000);
}

} // namespace
