/*
 * Supplies the program's millisecond clock and turns calendar time into text. The clock counts
 * from the tick InitTime records, unless a hook replaces it. Calendar time is read separately from
 * the system clock, split into local fields, and formatted by a date pattern and a set of time
 * flags. Weekday names come from a day count over the date, not from the stored weekday field.
 */
#include "base/zpTime.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr const char16_t* kShortMonths[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr const char16_t* kLongMonths[12] = {u"January",   u"February", u"March",    u"April",
                                             u"May",       u"June",     u"July",     u"August",
                                             u"September", u"October",  u"November", u"December"};
constexpr const char16_t* kShortDays[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr const char16_t* kLongDays[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                          u"Thursday", u"Friday", u"Saturday"};
constexpr std::u16string_view kDefaultDatePattern = u"DD.MM.YYYY";

std::atomic<TMillisecondsHook> gHook{nullptr};
// A plain variable, so InitTime has to set it before other threads read the clock.
uint64_t gStartTick = 0;

uint64_t MonotonicMilliseconds() {
    // The monotonic clock does not jump when the system's date or time is changed.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// value in exactly digits digits: zero-padded, only its last digits kept.
WideString Digits(uint32_t value, int digits) {
    WideString text(size_t(digits), u'0');
    // Filled from the right: 7 in two digits gives "07", and 2024 in two digits gives "24".
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        text[size_t(i)] = char16_t(u'0' + value % 10);
    return text;
}

char16_t UpperAscii(char16_t c) {
    return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
}

// The text of a run of n pattern letters of one kind (D, M or Y).
WideString DateField(const TSystemTime& time, char16_t kind, int n) {
    uint32_t value = kind == 'D' ? time.Day : kind == 'M' ? time.Month : time.Year;
    // A single D or M takes as many digits as the value needs: 7 gives "7", 12 gives "12".
    if (kind != 'Y' && n == 1)
        return Digits(value, value > 9 ? 2 : 1);
    if (kind == 'D' && (n == 3 || n == 4))
        return (n == 3 ? kShortDays : kLongDays)[DayOfWeek(time)];
    // A month outside 1..12 falls through to plain digits instead of indexing past the table.
    if (kind == 'M' && (n == 3 || n == 4) && value >= 1 && value <= 12)
        return (n == 3 ? kShortMonths : kLongMonths)[value - 1];
    return Digits(value, n);
}

} // namespace

uint32_t GetMilliseconds() {
    TMillisecondsHook hook = gHook.load();
    // The cast to 32 bits makes the clock wrap after about 49.7 days, so intervals must be taken
    // by unsigned subtraction.
    return hook ? hook() : uint32_t(MonotonicMilliseconds() - gStartTick);
}

// Returns the previous hook so that the caller can put it back; a null hook restores the real
// clock.
TMillisecondsHook SetMillisecondsHook(TMillisecondsHook hook) {
    return gHook.exchange(hook);
}

void SleepMs(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Does nothing here: the clock's resolution does not depend on a requested period.
void BeginTimePeriod(uint32_t) {}

void EndTimePeriod(uint32_t) {}

TSystemTime LocalSystemTime(time_t seconds, uint16_t milliseconds) {
    tm local{};
    localtime_r(&seconds, &local);
    TSystemTime time;
    // The C library counts years from 1900 and months from 0. Its weekday already starts with 0
    // for Sunday, like the name tables.
    time.Year = uint16_t(local.tm_year + 1900);
    time.Month = uint16_t(local.tm_mon + 1);
    time.DayOfWeek = uint16_t(local.tm_wday);
    time.Day = uint16_t(local.tm_mday);
    time.Hour = uint16_t(local.tm_hour);
    time.Minute = uint16_t(local.tm_min);
    time.Second = uint16_t(local.tm_sec);
    time.Milliseconds = milliseconds;
    return time;
}

void GetLocalTimeNow(TSystemTime& time) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time = LocalSystemTime(now.tv_sec, uint16_t(now.tv_nsec / 1000000));
}

WideString FormatDate(const TSystemTime& time, std::u16string_view pattern) {
    if (pattern.empty())
        pattern = kDefaultDatePattern;
    WideString result;
    for (size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '\'') {
            ++i;
            continue;
        }
        char16_t kind = UpperAscii(pattern[i]);
        if (kind != 'D' && kind != 'M' && kind != 'Y') {
            result += pattern[i++];
            continue;
        }
        size_t runEnd = i;
        // A run ignores case, so "dD" counts as two letters. For 5 March 2024, "DD.MM.YYYY" splits
        // into runs of 2, 2 and 4 and gives "05.03.2024".
        while (runEnd < pattern.size() && UpperAscii(pattern[runEnd]) == kind)
            ++runEnd;
        result += DateField(time, kind, int(runEnd - i));
        i = runEnd;
    }
    return result;
}

WideString FormatTime(const TSystemTime& time, int flags) {
    WideString result;
    const struct {
        int Flag;
        uint32_t Value;
        int Digits;
        char16_t Separator;
    } fields[] = {{kTimeHours, time.Hour, 2, u':'},
                  {kTimeMinutes, time.Minute, 2, u':'},
                  {kTimeSeconds, time.Second, 2, u':'},
                  {kTimeMilliseconds, time.Milliseconds, 3, u'.'}};
    for (const auto& field : fields) {
        if (!(flags & field.Flag))
            continue;
        // The separator belongs to the field after it and is left out at the start: milliseconds
        // alone give "007", while seconds and milliseconds give "05.007".
        if (!result.empty())
            result += field.Separator;
        result += Digits(field.Value, field.Digits);
    }
    return result;
}

WideString FormatSystemTime(const TSystemTime& time, std::u16string_view pattern, int flags) {
    return FormatDate(time, pattern) + u' ' + FormatTime(time, flags);
}

bool IsLeapYear(int year) {
    // Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Counts days so that 1 January of year 1 is day 1, using Gregorian rules throughout. For 1 March
// 2024 the 2023 full years give 738885 days; adding day 1, the 59 days before March and the leap
// day makes 738946.
int32_t DayNumber(int year, int month, int day) {
    static constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    int y = year - 1;
    int32_t days = y * 365 + y / 4 - y / 100 + y / 400 + day;
    if (month >= 1 && month <= 12)
        days += kDaysBefore[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0);
    return days;
}

int DayOfWeek(const TSystemTime& time) {
    // Day 1 is a Monday, so the remainder matches the name tables with Sunday at 0: 738946 leaves
    // 5, a Friday.
    return DayNumber(time.Year, time.Month, time.Day) % 7;
}

void InitTime() {
    // Calling this again restarts the clock near 0, which upsets intervals already being measured.
    gStartTick = MonotonicMilliseconds();
}
