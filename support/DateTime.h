#pragma once
// Date-time values as mail programs on the desktop have long kept them: a double
// counting days since 30 December 1899, the fraction being the time of day, in
// local time. Negative values count back from that day; their time is the
// absolute value of the fraction.
#include <cstdint>
#include <ctime>

namespace velmora {

using TDateTime = double;

// Days between 30 December 1899 and 1 January 1970.
inline constexpr double UnixDateDelta = 25569.0;
inline constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int min, int sec, int msec);

bool TryEncodeDate(int year, int month, int day, TDateTime& date);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time);
// Invalid values give 0 (the base day, or midnight); callers validate first.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    int dayOfWeek = 7; // 1 = Sunday .. 7 = Saturday
};
// Values outside what a date can show (beyond year 9999, NaN) decode as the base day.
DateParts DecodeDateTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec);

TDateTime Now();
TDateTime Date(); // today, midnight
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);

// Seconds since the Unix epoch, read as local time, and back.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);

} // namespace velmora
