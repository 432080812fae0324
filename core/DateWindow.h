#pragma once
// The run's date window: which messages a run takes by their date. A message is
// taken when its date falls on one of the calendar days from the window's start
// day to its end day, both included, in local time; the hours of the two bounds
// do not count, since the pickers show days. A message without any date is
// always taken: nothing is dropped for want of a date.
#include "core/OLThreadParam.h"
#include "support/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct TDateWindow {
    bool Enabled = false;
    TDateTime From = 0;
    TDateTime To = 0;

    static TDateWindow Of(const TOLThreadParam& job) { return {job.UseDateWindow, job.DateFrom, job.DateTo}; }

    // True when a message of this date (local time; none: undated) is taken.
    bool Takes(std::optional<TDateTime> date) const;
};

// Why the job's date window cannot be used ("" when it can, or is off): its
// start day after its end day would take no message at all.
std::string DateWindowError(bool useDateWindow, TDateTime from, TDateTime to);
inline std::string DateWindowError(const TOLThreadParam& job) {
    return DateWindowError(job.UseDateWindow, job.DateFrom, job.DateTo);
}

// A moment in seconds since the Unix epoch as a local date-time value; none when
// the system cannot show it as a local date.
std::optional<TDateTime> LocalDateTimeOfUnix(std::int64_t seconds);

// The log line that closes a folder of a run with a date window:
// "    NAME: N messages outside the date window, not opened".
std::string OutsideDateWindowLine(const std::string& folderName, int count);

} // namespace velmora
