/*
 * Checks how picture strings expand into date and time text under settings from CFormatSettings(),
 * and how text is read back as dates and times. Both parsing and formatting take a
 * TFormatSettings, so changing its separators or ShortDateFormat changes what is written and what
 * is accepted.
 */
#include "support/FormatSettings.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Pairs a picture string with the text it should produce for the fixed moment in Expands.
struct PictureCase {
    const char* picture;
    const char* expected;
};

// Lets gtest name a failing case by its picture instead of raw struct bytes.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << '"' << c.picture << '"'; }

class Picture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Picture, Expands)
{
    // The fixed moment is Wednesday 2008-03-05 at 17:07:09.045, so "zzz" shows the 45 milliseconds
    // padded to 045.
    const TDateTime v = EncodeDate(2008, 3, 5) + EncodeTime(17, 7, 9, 45);
    EXPECT_EQ(FormatDateTime(GetParam().picture, v, CFormatSettings()), GetParam().expected);
}

// Quoted text in a picture is copied literally, and "c" gives the short date followed by the time.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Picture,
    ::testing::Values(PictureCase{"yyyy-mm-dd", "2008-03-05"}, PictureCase{"d/m/yy", "5/3/08"},
                      PictureCase{"hh:mm:ss", "17:07:09"},       // m after h is minutes
                      PictureCase{"hh:nn ampm", "05:07 PM"},     // 12-hour with marker
                      PictureCase{"h:nn a/p", "5:07 p"}, PictureCase{"zzz", "045"},
                      PictureCase{"mmm mmmm ddd dddd", "Mar March Wed Wednesday"},
                      PictureCase{"'yyyy' \"mm\"", "yyyy mm"}, PictureCase{"c", "03/05/2008 17:07:09"}));

TEST(FormatSettings, StandardTextLeavesOutMidnight)
{
    const TFormatSettings fs = CFormatSettings();
    // A time part of exactly midnight is left out, while even one second after it is shown.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2010, 1, 2), fs), "01/02/2010");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2010, 1, 2) + EncodeTime(0, 0, 1, 0), fs), "01/02/2010 00:00:01");
}

TEST(FormatSettings, SeparatorsComeFromTheSettings)
{
    TFormatSettings fs = CFormatSettings();
    fs.DateSeparator = '.';
    fs.TimeSeparator = '.';
    // The '/' and ':' in the picture are replaced by the settings' separators, not printed as
    // written.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", EncodeDate(2010, 1, 2) + EncodeTime(3, 4, 0, 0), fs),
              "02.01.2010 03.04");
}

// When ok is false, the h, n and s fields are never checked.
struct TimeCase {
    const char* text;
    bool ok;
    int h, n, s;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TimeText : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeText, Reads)
{
    const TimeCase& c = GetParam();
    TDateTime v = 0;
    // ASSERT stops the test here, so a parse result that differs from the expected one never
    // reaches DecodeTime.
    ASSERT_EQ(TryStrToTime(c.text, v, CFormatSettings()), c.ok) << c.text;
    if (!c.ok) return;
    int h, n, s, ms;
    DecodeTime(v, h, n, s, ms);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(n, c.n);
    EXPECT_EQ(s, c.s);
}

// "12:00 AM" maps to hour 0. A zone offset, a fourth field, letters or an out-of-range hour or
// minute makes the parse fail.
INSTANTIATE_TEST_SUITE_P(
    Times, TimeText,
    ::testing::Values(TimeCase{"10:20:30", true, 10, 20, 30}, TimeCase{"7:05", true, 7, 5, 0},
                      TimeCase{"07:05 PM", true, 19, 5, 0}, TimeCase{"12:00 AM", true, 0, 0, 0},
                      TimeCase{"25:00", false, 0, 0, 0}, TimeCase{"10:61", false, 0, 0, 0},
                      TimeCase{"10:20:30+0100", false, 0, 0, 0}, TimeCase{"", false, 0, 0, 0},
                      TimeCase{"1:2:3:4", false, 0, 0, 0}, TimeCase{"ab:cd", false, 0, 0, 0}));

TEST(FormatSettings, ReadsDatesInTheShortDateOrder)
{
    TFormatSettings fs = CFormatSettings();
    TDateTime v = 0;
    // The default short date order reads the month first.
    ASSERT_TRUE(TryStrToDate("12/31/2008", v, fs));
    EXPECT_EQ(v, EncodeDate(2008, 12, 31));
    // Fields are read in the order given by ShortDateFormat, split by DateSeparator rather than
    // the '/' in the format.
    fs.ShortDateFormat = "yyyy/mm/dd";
    fs.DateSeparator = '-';
    ASSERT_TRUE(TryStrToDateTime("2008-12-31 10:00:00", v, fs));
    EXPECT_DOUBLE_EQ(v, EncodeDate(2008, 12, 31) + EncodeTime(10, 0, 0, 0));
    // A day that does not exist in its month is rejected even though it parses as numbers.
    EXPECT_FALSE(TryStrToDate("2008-02-30", v, fs));
}

} // namespace
