#pragma once
// The process-wide date and time formats, read once from the user's LC_TIME
// locale, and the conversions between date-time values and text that use them.
//
// Pictures use the classic desktop date-time picture language: d dd ddd dddd,
// m mm mmm mmmm (minutes when right after an hour), yy yyyy, h hh, n nn, s ss,
// z zzz, t (short time), tt (long time), c (short date and long time), ampm,
// am/pm, a/p, "/" (date separator), ":" (time separator), '...' and "..." literals.
#include "DateTime.h"

#include <string>
#include <string_view>

namespace velmora {

struct TFormatSettings {
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "mm/dd/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string LongMonthNames[12] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};
    std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string LongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};
};

// The settings of the C locale (US-style month/day/year, 24-hour time).
TFormatSettings CFormatSettings();
// The settings of the locale that LC_TIME names (from the environment); the C
// locale's when it names none or one this machine does not have.
TFormatSettings LocaleFormatSettings();

// The process-wide settings: taken from the user's locale on first use. Changed
// only at start-up (the progress window fixes the long time format); read afterwards.
TFormatSettings& FormatSettings();

std::string FormatDateTime(std::string_view picture, TDateTime value,
                           const TFormatSettings& fs = FormatSettings());
// The standard date-time text: the short date, and when the time is not exactly
// midnight, a blank and the long time.
std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime value, const TFormatSettings& fs = FormatSettings());

// Reads a time written with the settings' time separator: h[:n[:s[.z]]] with an
// optional AM/PM marker before or after it (blanks allowed around the marker).
bool TryStrToTime(std::string_view text, TDateTime& value,
                  const TFormatSettings& fs = FormatSettings());
// Reads a date of up to three numbers separated by the date separator, in the order
// of the short date format; a missing year is this year; two-digit years count
// from 1950.
bool TryStrToDate(std::string_view text, TDateTime& value,
                  const TFormatSettings& fs = FormatSettings());
// A date, optionally followed by a blank and a time.
bool TryStrToDateTime(std::string_view text, TDateTime& value,
                      const TFormatSettings& fs = FormatSettings());

} // namespace velmora
