#include "support/Utf8Text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace velmora;

namespace {

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

// Lets the test framework name a failing case by its name rather than by dumping its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class TerminalEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TerminalEscapes, LeaveNothingThatActsOnATerminal)
{
    const std::string escaped = EscapeControlChars(GetParam().text);
    EXPECT_EQ(escaped, GetParam().escaped);
    // What is left is printable: no control, no bidirectional control, no bad UTF-8.
    for (std::size_t i = 0; i < escaped.size(); ++i) EXPECT_EQ(ControlCharLength(escaped.substr(i)), 0u) << i;
    // The escaped output has no control at any offset, so replacing controls with _ leaves it as
    // it is.
    EXPECT_EQ(ReplaceControlChars(escaped, "_"), escaped);
}

// The case name becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalEscapes,
    ::testing::Values(
        EscapeCase{"Plain", "Inbox/Work 2024", "Inbox/Work 2024"},
        EscapeCase{"Utf8Kept", "Entw\xC3\xBC" "rfe \xE6\x97\xA5\xF0\x9F\x93\x8E",
                   "Entw\xC3\xBC" "rfe \xE6\x97\xA5\xF0\x9F\x93\x8E"},
        EscapeCase{"LineBreaks", "a\nb\r\nc", "a\\nb\\r\\nc"},
        EscapeCase{"TabAndEscape", "a\tb\x1B]0;title\x07", "a\\tb\\e]0;title\\x07"},
        EscapeCase{"NulAndDelete", std::string("a\0b\x7F", 4), "a\\x00b\\x7f"},
        EscapeCase{"C1Controls", "a\xC2\x9B" "2J\xC2\x85", "a\\u009b2J\\u0085"},
        EscapeCase{"BidiControls", "a\xE2\x80\xAE" "b\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9",
                   "a\\u202eb\\u202a\\u2066\\u2069"},
        EscapeCase{"MarksKept", "\xD7\xA9\xE2\x80\x8F", "\xD7\xA9\xE2\x80\x8F"},
        // A lone 0x9B byte is CSI to an 8-bit terminal.
        EscapeCase{"BytesThatAreNotUtf8", "caf\xE9 \x9B" "2J \xE2\x80", "caf\\xe9 \\x9b2J \\xe2\\x80"},
        EscapeCase{"OverlongAndSurrogate", "\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
