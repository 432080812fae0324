#pragma once
// Dates as mail stores write them: the date of an mbox "From " separator line
// ("Tue Mar  4 03:33:20 2003", "Wed Feb  9 22:02 MET 2000") and the Date field
// ("Fri, 26 Sep 2025 10:18:40 -0700").
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::storens {

// Finds a month name, a day, a time (h:mm or h:mm:ss) and a four- or two-digit
// year among the blank-separated words of text, in any order, and answers the
// moment in seconds since the Unix epoch. A numeric zone (+hhmm/-hhmm) after the
// time and the North American zone names are applied; other zone names count as
// UTC. Empty when a part is missing or out of range.
std::optional<std::int64_t> ParseMailDate(std::string_view text);

} // namespace velmora::storens
