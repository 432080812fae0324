/*
 * Converts between TDateTime day counts and calendar or clock fields. Date arithmetic runs on
 * whole days counted from 1970-01-01 and is moved onto the 1899 base by adding or subtracting
 * UnixDateDelta. Encoding validates the fields first and computes only if they pass. Decoding goes
 * through SplitValue to get whole days and milliseconds, then derives the date, the clock fields
 * and the weekday. Now and the Unix conversions go through localtime_r and mktime, so their values
 * are local time.
 */
#include "DateTime.h"

#include <chrono>
#include <cmath>

namespace velmora {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts January and February as months of the previous year, so each year starts in March and
    // the leap day falls at its end; 2024-02-10 is computed with y = 2023.
    y -= m <= 2;
    // Floors the division for negative years, so that yoe stays within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: March 1 gives (153*0+2)/5+0 = 0, and January counts as
    // month index 10.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    // Reverses DaysFromCivil. Rebasing onto the March-based era start makes the year and month
    // math below work without negative values.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February were counted in the previous March-based year, so one is added back.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Whole days and milliseconds of the day, as the fraction rule says.
bool SplitValue(TDateTime value, std::int64_t& days, std::int64_t& msecs)
{
    // Beyond 31 Dec 9999 (2958465) or before 1 Jan 0001 (-693593): not a date.
    if (!std::isfinite(value) || value > 2958466.0 || value < -693594.0) return false;
    // Truncating toward zero keeps the fraction as the time for negative values as well: -1.25
    // gives days -1 and msecs 0.25 * 86400000 = 21600000, which is 06:00.
    const double whole = std::trunc(value);
    days = static_cast<std::int64_t>(whole);
    msecs = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MSecsPerDay));
    // Rounding can reach a full day (for example a fraction of 0.9999999999). The excess then
    // carries into days, away from zero.
    if (msecs >= static_cast<std::int64_t>(MSecsPerDay)) {
        msecs -= static_cast<std::int64_t>(MSecsPerDay);
        days += value < 0 ? -1 : 1;
    }
    return true;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 here makes IsValidDate fail for any day, because a day must be at least 1.
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

bool IsValidTime(int hour, int min, int sec, int msec)
{
    return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 &&
           msec < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& date)
{
    if (!IsValidDate(year, month, day)) return false;
    // 1970-01-01 gives 0 + 25569 = 25569.
    date = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day))) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time)
{
    if (!IsValidTime(hour, min, sec, msec)) return false;
    // 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    time = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime d = 0;
    // When validation fails, d keeps its 0.
    TryEncodeDate(year, month, day, d);
    return d;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime t = 0;
    TryEncodeTime(hour, min, sec, msec, t);
    return t;
}

DateParts DecodeDateTime(TDateTime value)
{
    DateParts p;
    std::int64_t days = 0, msecs = 0;
    if (!SplitValue(value, days, msecs)) return p;
    // Removes the 1899-to-1970 offset, because CivilFromDays counts from 1970.
    CivilFromDays(days - static_cast<std::int64_t>(UnixDateDelta), p.year, p.month, p.day);
    p.hour = static_cast<int>(msecs / 3600000);
    p.minute = static_cast<int>(msecs / 60000 % 60);
    p.second = static_cast<int>(msecs / 1000 % 60);
    p.msec = static_cast<int>(msecs % 1000);
    // 30 Dec 1899 was a Saturday (7).
    p.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    const DateParts p = DecodeDateTime(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec)
{
    const DateParts p = DecodeDateTime(value);
    hour = p.hour;
    min = p.minute;
    sec = p.second;
    msec = p.msec;
}

TDateTime Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    // tm_sec may be 60 on a leap second. IsValidTime rejects 60, which would make EncodeTime
    // return midnight, so it is clamped to 59.
    return EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec,
                      static_cast<int>(ms % 1000));
}

TDateTime Date() { return DateOf(Now()); }

// Truncating toward zero keeps a negative value's day, matching SplitValue.
TDateTime DateOf(TDateTime value) { return std::trunc(value); }

// The absolute value follows the rule that a negative value's time is its fraction without the
// sign.
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

TDateTime UnixToDateTime(std::int64_t seconds)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // localtime_r returns null when it cannot convert, and 0 is returned then.
    if (!localtime_r(&t, &tm)) return 0;
    TDateTime d = 0;
    if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, d)) return 0;
    return d + EncodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec > 59 ? 59 : tm.tm_sec, 0);
}

std::int64_t DateTimeToUnix(TDateTime value)
{
    const DateParts p = DecodeDateTime(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // -1 lets mktime decide itself whether daylight saving time applies on that date.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(mktime(&tm));
}

} // namespace velmora
