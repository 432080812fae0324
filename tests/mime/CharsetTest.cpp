#include "mime/Charset.h"

#include <gtest/gtest.h>

#include <ostream>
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
        Utf8Case{"UndefinedWindows1252Byte", "a\x81", false, "a\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharsetToUtf8, StatefulCharsetsAreFlushed)
{
    // ISO-2022-JP switches to JIS X 0208 and back to ASCII.
    EXPECT_EQ(CharsetToUtf8("\x1B$BF|K\\\x1B(B.txt", "iso-2022-jp"), "\xE6\x97\xA5\xE6\x9C\xAC.txt");
}

TEST(CharsetToUtf8, LongTextIsConvertedWhole)
{
    const std::string text(5000, '\xE9');
    std::string expected;
    for (int i = 0; i < 5000; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(CharsetToUtf8(text, "ISO-8859-1"), expected);
}

} // namespace
