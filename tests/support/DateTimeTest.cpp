/*
 * Checks the serial date-time encoding, in which whole numbers count days from 30 December 1899
 * and the fraction is the time of day, along with its inverse and the Unix-time conversions.
 */
#include "support/DateTime.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(DateTime, EncodesKnownDays)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    // Day 0 is 1899-12-30, so 1 January 1900 lands two days later at 2.0.
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
}

TEST(DateTime, RejectsInvalidParts)
{
    // A sentinel of -1 shows that each failed Try call leaves its output untouched.
    TDateTime d = -1;
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, d));
    EXPECT_FALSE(TryEncodeDate(2001, 13, 1, d));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, d));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeTime(1, 60, 0, 0, d));
    EXPECT_EQ(d, -1);
}

TEST(DateTime, DecodeInvertsEncodeIncludingWeekday)
{
    const TDateTime v = EncodeDate(2008, 12, 31) + EncodeTime(17, 7, 9, 250);
    const DateParts p = DecodeDateTime(v);
    EXPECT_EQ(p.year, 2008);
    EXPECT_EQ(p.month, 12);
    EXPECT_EQ(p.day, 31);
    EXPECT_EQ(p.hour, 17);
    EXPECT_EQ(p.minute, 7);
    EXPECT_EQ(p.second, 9);
    EXPECT_EQ(p.msec, 250);
    // With Wednesday expected as 4, the numbering counts Sunday as 1.
    EXPECT_EQ(p.dayOfWeek, 4); // a Wednesday
}

TEST(DateTime, HostileValuesDecodeToTheBaseDay)
{
    // Overflowing and NaN inputs must not fail; each decodes to a year of 1899.
    for (double v : {1e300, -1e300, std::numeric_limits<double>::quiet_NaN()}) {
        const DateParts p = DecodeDateTime(v);
        EXPECT_EQ(p.year, 1899);
    }
}

TEST(DateTime, UnixRoundTripInLocalTime)
{
    const std::int64_t t = 1200000000;
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(t)), t);
}
