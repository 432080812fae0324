/*
 * Tests for expanding Windows-style date and time pictures from DateParts. At() builds its input
 * by encoding and decoding, so each case passes through the same conversions the code uses.
 * Expansion runs in two steps, dates then times, and each step leaves the other step's letters
 * alone. Quotes mark literal text, and the AM/PM designators come from the TFormatSettings passed
 * in.
 */
#include "sources/outlook/DateTimePictures.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

DateParts At(int y, int mo, int d, int h, int mi, int s)
{
    return DecodeDateTime(EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0));
}

struct PictureCase {
    const char* picture;
    DateParts when;
    const char* expected;
};

// Names each parameterized case by its picture in gtest output.
void PrintTo(const PictureCase& c, std::ostream* os) { *os << '"' << c.picture << '"'; }

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, Expand)
{
    EXPECT_EQ(ExpandDateTimePictures(GetParam().picture, GetParam().when, CFormatSettings()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Pictures,
    ::testing::Values(
        PictureCase{"MM/dd/yyyy hh:mm:ss tt", At(2008, 12, 31, 17, 7, 9), "12/31/2008 05:07:09 PM"},
        PictureCase{"MM/dd/yyyy hh:mm:ss tt", At(2009, 1, 2, 0, 0, 0), "01/02/2009 12:00:00 AM"},
        PictureCase{"MM/dd/yyyy hh:mm:ss tt", At(2009, 1, 2, 12, 30, 0), "01/02/2009 12:30:00 PM"},
        PictureCase{"M/d/y H:m:s t", At(2005, 3, 4, 9, 5, 6), "3/4/5 9:5:6 A"},
        PictureCase{"HH:mm", At(2005, 3, 4, 9, 5, 6), "09:05"},
        PictureCase{"g yy", At(2008, 3, 5, 0, 0, 0), "A.D. 08"},
        PictureCase{"", At(2008, 3, 5, 0, 0, 0), ""}));

TEST(Pictures, NamesAndQuotes)
{
    const DateParts d = At(2008, 3, 5, 0, 0, 0);
    const TFormatSettings fs = CFormatSettings();
    EXPECT_EQ(ExpandDatePictures("ddd dddd MMM MMMM", d, fs), "Wed Wednesday Mar March");
    // Runs of d, y and M longer than the named forms fall back to the longest form: six d's give
    // the full day name and five or three y's the four-digit year.
    EXPECT_EQ(ExpandDatePictures("dddddd yyyyy yyy", d, fs), "Wednesday 2008 2008");
    // Text inside quotes is copied without its quotes, and two quotes in a row give one literal
    // quote, both inside and outside a quoted run.
    EXPECT_EQ(ExpandDatePictures("'MM' ''dd'' 'it''s'", d, fs), "MM '05' it's");
    // An unterminated quote makes the rest of the picture literal and drops the quote itself.
    EXPECT_EQ(ExpandDatePictures("'unterminated", d, fs), "unterminated");
    EXPECT_EQ(ExpandTimePictures("'hh' hh", At(2008, 3, 5, 7, 0, 0), fs), "hh 07");
}

TEST(Pictures, DateAndTimeStepsAreSeparate)
{
    const DateParts t = At(2008, 12, 31, 17, 7, 9);
    EXPECT_EQ(ExpandDatePictures("MM/dd hh:mm tt", t, CFormatSettings()), "12/31 hh:mm tt");
    EXPECT_EQ(ExpandTimePictures("MM/dd hh:mm tt", t, CFormatSettings()), "MM/dd 05:07 PM");
    // The time step reads the date step's output: a month name with an "h" in it
    // gets the hour, as the two-step expansion always has.
    EXPECT_EQ(ExpandDateTimePictures("MMMM", At(2008, 3, 5, 17, 0, 0), CFormatSettings()), "Marc5");
}

TEST(Pictures, DesignatorsComeFromTheSettings)
{
    TFormatSettings fs = CFormatSettings();
    fs.TimeAMString = "vorm.";
    fs.TimePMString = "nachm.";
    // tt prints the whole designator from the settings and t only its first character, so "nachm."
    // becomes "n".
    EXPECT_EQ(ExpandTimePictures("h tt", At(2008, 1, 1, 1, 0, 0), fs), "1 vorm.");
    EXPECT_EQ(ExpandTimePictures("h t", At(2008, 1, 1, 13, 0, 0), fs), "1 n");
}

} // namespace
