#include "mime/Charset.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <string>

using namespace velmora;

namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
    std::string asName; // EightBitNameToUtf8
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class EightBitNames : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(EightBitNames, AreReadAsUtf8OrWindows1252)
{
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
    EXPECT_EQ(EightBitNameToUtf8(GetParam().text), GetParam().asName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EightBitNames,
    ::testing::Values(
        Utf8Case{"Ascii", "report.pdf", true, "report.pdf"},
        Utf8Case{"Utf8", "R\xC3\xA9sum\xC3\xA9", true, "R\xC3\xA9sum\xC3\xA9"},
        Utf8Case{"FourByteUtf8", "\xF0\x9F\x93\x8E.txt", true, "\xF0\x9F\x93\x8E.txt"},
        Utf8Case{"Latin1Byte", "caf\xE9", false, "caf\xC3\xA9"},
        Utf8Case{"Windows1252Quotes", "\x93quoted\x94", false, "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        Utf8Case{"TruncatedSequence", "a\xC3", false, "a\xC3\x83"},
        Utf8Case{"OverlongSlash", "\xC0\xAF", false, "\xC3\x80\xC2\xAF"},
        Utf8Case{"Surrogate", "\xED\xA0\x80", false, "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        Utf8Case{"UndefinedWindows1252Byte", "a\x81", false, "a\xEF\xBF\xBD"},
        // UTF-8 names cut inside their last character keep their UTF-8 ("Карта").
        Utf8Case{"CutTwoByteTail", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0", false,
                 "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82"},
        Utf8Case{"CutThreeByteTailAfterOne", "\xE6\x97\xA5\xE6\x9C", false, "\xE6\x97\xA5"},
        Utf8Case{"CutFourByteTailAfterTwo", "\xC3\xA9\xF0\x9F\x93", false, "\xC3\xA9"},
        // Not evidence enough of UTF-8: an ASCII name ending in a Latin-1 letter, a
        // bad sequence before the end, a tail that no UTF-8 character starts with.
        Utf8Case{"AsciiThenLeadByteIsWindows1252", "caf\xE9", false, "caf\xC3\xA9"},
        Utf8Case{"BadSequenceBeforeCutTail", "\xC3\xA9\xE9t\xC3", false,
                 "\xC3\x83\xC2\xA9\xC3\xA9t\xC3\x83"},
        Utf8Case{"SurrogateLeadIsNoCutTail", "\xC3\xA9\xED\xA0", false, "\xC3\x83\xC2\xA9\xC3\xAD\xC2\xA0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharsetToUtf8, StatefulCharsetsAreFlushed)
{
    // ISO-2022-JP switches to JIS X 0208 and back to ASCII.
    EXPECT_EQ(CharsetToUtf8("\x1B$BF|K\\\x1B(B.txt", "iso-2022-jp"), "\xE6\x97\xA5\xE6\x9C\xAC.txt");
}

struct ConvertCase {
    const char* name;
    std::string bytes;
    const char* charset;
    std::string expected;
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class StatefulCharsets : public ::testing::TestWithParam<ConvertCase> {};

// A character the converter does not define must not cost the shift state: the
// text after it is still read in the set that was shifted in.
TEST_P(StatefulCharsets, KeepTheirShiftStatePastUndefinedCharacters)
{
    EXPECT_EQ(CharsetToUtf8(GetParam().bytes, GetParam().charset), GetParam().expected);
}

// "こんにちは" in JIS X 0208, between ESC $ B and ESC ( B.
const std::string kJisHello = "\x24\x33\x24\x73\x24\x4B\x24\x41\x24\x4F";
const std::string kUtf8Hello = "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF";
const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, StatefulCharsets,
    ::testing::Values(
        // Row 15 is empty in every JIS X 0208 variant.
        ConvertCase{"UndefinedFirst", "\x1B$B\x2F\x21" + kJisHello + "\x1B(B!", "ISO-2022-JP",
                    kFffd + kUtf8Hello + "!"},
        ConvertCase{"UndefinedBetween", "\x1B$B\x24\x33\x2F\x21\x24\x73\x1B(B", "iso-2022-jp",
                    "\xE3\x81\x93" + kFffd + "\xE3\x82\x93"},
        ConvertCase{"UndefinedLast", "\x1B$B\x24\x33\x2F\x21\x1B(Bab", "ISO-2022-JP",
                    "\xE3\x81\x93" + kFffd + "ab"},
        ConvertCase{"TwoUndefinedInARow", "\x1B$B\x2F\x21\x2F\x22\x24\x33\x1B(B", "ISO-2022-JP",
                    kFffd + kFffd + "\xE3\x81\x93"},
        // The NEC special characters of row 13 that Windows mailers write: № and ①.
        ConvertCase{"NecRow13", "\x1B$B\x2D\x62" + kJisHello + "\x2D\x21\x1B(B!", "ISO-2022-JP",
                    "\xE2\x84\x96" + kUtf8Hello + "\xE2\x91\xA0!"},
        ConvertCase{"AsciiAfterShiftBackUnaffected", "\x1B$B\x2F\x21\x1B(B\x2F\x21", "ISO-2022-JP",
                    kFffd + "/!"},
        ConvertCase{"Jp2KeepsStateToo", "\x1B$B\x2F\x21\x24\x33\x1B(B", "ISO-2022-JP-2",
                    kFffd + "\xE3\x81\x93"},
        // ISO-2022-KR shifts its two-byte set in with SO: 가 after an empty row.
        ConvertCase{"KoreanShiftedOut", "\x1B$)C\x0E\x2F\x21\x30\x21\x0F" "a", "ISO-2022-KR",
                    kFffd + "\xEA\xB0\x80" "a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shift sequences, shifts and two-byte codes in any order, cut anywhere: each
// input ends, and what comes out is UTF-8.
TEST(CharsetToUtf8, ArbitraryIso2022BytesGiveUtf8)
{
    const std::string pieces[] = {"\x1B$B", "\x1B(B", "\x1B$(D", "\x1B$)C", "\x1B$A",
                                  "\x1B(I", "\x1B",   "\x0E",    "\x0F",    "\x2F\x21",
                                  "\x2D\x62", "\x24\x33", "\x30", "\xE9", "\n"};
    std::mt19937 random(2024);
    for (const char* charset :
         {"ISO-2022-JP", "ISO-2022-JP-2", "ISO-2022-JP-3", "ISO-2022-KR", "ISO-2022-CN"}) {
        for (int round = 0; round < 500; ++round) {
            std::string text;
            const int count = static_cast<int>(random() % 12);
            for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
            EXPECT_TRUE(IsValidUtf8(CharsetToUtf8(text, charset))) << charset << " round " << round;
        }
    }
}

TEST(CharsetToUtf8, LongTextIsConvertedWhole)
{
    const std::string text(5000, '\xE9');
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(CharsetToUtf8(text, "ISO-8859-1"), expected);
}

} // namespace
