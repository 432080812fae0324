/*
 * Checks that ParseMailDate turns separator-line and header dates into seconds since the Unix
 * epoch in UTC, and gives nullopt for text that is not a complete, valid date.
 */
#include "platform/storens/MailDate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using velmora::storens::ParseMailDate;

namespace {

struct DateCase {
    const char* text;
    // Seconds since the Unix epoch in UTC, or nullopt when the text must be rejected.
    std::optional<std::int64_t> expected;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class MailDate : public testing::TestWithParam<DateCase> {};

TEST_P(MailDate, Parses)
{
    // Offsets and zone names are folded into UTC: 10:18:40 at -0700 and 13:18:40 EDT both give
    // 17:18:40 UTC. Other rows cover a two-digit year read as 1996, full day and month names, and
    // surrounding spaces. They also reject a missing time, 31 June, hour 25 and an unknown month
    // word.
    EXPECT_EQ(ParseMailDate(GetParam().text), GetParam().expected);
}

// 2003-03-04 03:33:20 UTC = 1046748800; 2025-09-26 17:18:40 UTC = 1758907120;
// 2000-02-09 22:02:00 UTC = 950133720; 1996-02-29 00:00:00 UTC = 825552000.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailDate,
    testing::Values(DateCase{"Tue Mar 04 03:33:20 2003", 1046748800},
                    DateCase{"Tue Mar  4 03:33:20 2003", 1046748800},
                    DateCase{"Fri, 26 Sep 2025 10:18:40 -0700", 1758907120},
                    DateCase{"26 Sep 2025 17:18:40 +0000", 1758907120},
                    DateCase{"Fri, 26 Sep 2025 13:18:40 EDT", 1758907120},
                    DateCase{"Wed Feb  9 22:02 MET 2000", 950133720},
                    DateCase{"Thu, 29 Feb 96 00:00:00 GMT", 825552000},
                    DateCase{"  Tuesday, 4 March 2003 03:33:20  ", 1046748800},
                    DateCase{"", std::nullopt},
                    DateCase{"with love", std::nullopt},
                    DateCase{"Mon Jun  3 1996", std::nullopt},          // no time
                    DateCase{"Mon Jun 31 12:00:00 1996", std::nullopt}, // no such day
                    DateCase{"Mon Jun 3 25:00:00 1996", std::nullopt},
                    DateCase{"Marvin 3 12:00:00 1996", std::nullopt}));

} // namespace
