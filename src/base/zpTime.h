// The program clock, sleeping, the local time and the date and time texts of the logs.
#pragma once

#include "base/zpTypes.h"

#include <cstdint>
#include <ctime>
#include <string_view>

struct TSystemTime {
    uint16_t Year = 0;
    uint16_t Month = 0;     // 1..12
    uint16_t DayOfWeek = 0; // 0 = Sunday
    uint16_t Day = 0;
    uint16_t Hour = 0;
    uint16_t Minute = 0;
    uint16_t Second = 0;
    uint16_t Milliseconds = 0;
};

// Milliseconds since the time unit started (wraps after 2^32 ms): the program clock.
uint32_t GetMilliseconds();
// Replaces the clock behind GetMilliseconds (nullptr restores the system clock); returns the previous hook.
using TMillisecondsHook = uint32_t (*)();
TMillisecondsHook SetMillisecondsHook(TMillisecondsHook hook);

void SleepMs(uint32_t milliseconds);
// The system timer resolution; the Linux timers are already fine-grained, so these only pair up.
void BeginTimePeriod(uint32_t period);
void EndTimePeriod(uint32_t period);
void GetLocalTimeNow(TSystemTime& time);
// The local time of a moment given in seconds since 1970 and milliseconds.
TSystemTime LocalSystemTime(time_t seconds, uint16_t milliseconds);

// Pattern letters D, M, Y in runs ("DD.MM.YYYY" when empty); an apostrophe is dropped.
WideString FormatDate(const TSystemTime& time, std::u16string_view pattern);
// Flags: 1 hour, 2 minute, 4 second, 8 milliseconds ("hh:mm:ss.zzz").
constexpr int kTimeHours = 1;
constexpr int kTimeMinutes = 2;
constexpr int kTimeSeconds = 4;
constexpr int kTimeMilliseconds = 8;
WideString FormatTime(const TSystemTime& time, int flags);
WideString FormatSystemTime(const TSystemTime& time, std::u16string_view pattern, int flags);

bool IsLeapYear(int year);
// Days since 1 January of year 1 (that day is 1), proleptic Gregorian.
int32_t DayNumber(int year, int month, int day);
// 0 = Sunday.
int DayOfWeek(const TSystemTime& time);

void InitTime();
