/*
 * Applies the job's date window by calendar day, checks that its bounds are in order, turns Unix
 * seconds into local date-time values and words the log line for messages a folder skipped by
 * date.
 */
#include "core/DateWindow.h"

#include <cstdio>
#include <ctime>

namespace velmora {

bool TDateWindow::Takes(std::optional<TDateTime> date) const {
    if (!Enabled || !date)
        return true;
    const TDateTime day = DateOf(*date);
    // The date and both bounds are cut to their day first, so a message at 23:59 on the end day is
    // still taken.
    return day >= DateOf(From) && day <= DateOf(To);
}

namespace {

// "YYYY-MM-DD": a day no reader can take for another.
std::string DayText(TDateTime value) {
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

} // namespace

std::string DateWindowError(bool useDateWindow, TDateTime from, TDateTime to) {
    if (!useDateWindow || DateOf(from) <= DateOf(to))
        return {};
    return "The start of the date interval (" + DayText(from) + ") is after its end (" + DayText(to) +
           "): no message would be taken. Choose a start day on or before the end day.";
}

std::optional<TDateTime> LocalDateTimeOfUnix(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    TDateTime date = 0, time = 0;
    // tm_sec may be 60 on a leap second, which the time encoding does not take, so it is held at
    // 59.
    if (!TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date) ||
        !TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, 0, time))
        return std::nullopt;
    // The time is added on days at or after the zero day and subtracted before it, so the fraction
    // grows away from zero either way.
    return date >= 0 ? date + time : date - time;
}

std::string OutsideDateWindowLine(const std::string& folderName, int count) {
    // A count of 1 gives "1 message"; any other count, 0 included, takes the plural.
    return "    " + folderName + ": " + std::to_string(count) +
           (count == 1 ? " message" : " messages") + " outside the date window, not opened";
}

} // namespace velmora
