/*
 * Checks the text conversions from code-page bytes to UTF-8, from UTF-16LE to UTF-8 and from UTF-8
 * to UTF-16, including how each handles NUL and cut or invalid sequences.
 */
#include "platform/mapi/Text.h"

#include <gtest/gtest.h>

namespace velmora::mapi {
namespace {

struct CodePageCase {
  const char* name;
  std::string bytes;
  int codePage;
  std::string utf8;
};
void PrintTo(const CodePageCase& c, std::ostream* os) { *os << c.name; }

class CodePages : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePages, ConvertToUtf8) { EXPECT_EQ(CodePageToUtf8(GetParam().bytes, GetParam().codePage), GetParam().utf8); }

// An unknown code page is read as 1252, and a NUL ends the input. A multibyte lead byte with
// nothing after it becomes one U+FFFD, which is EF BF BD in UTF-8. Under 65001, valid UTF-8 passes
// through and broken bytes are replaced the same way.
INSTANTIATE_TEST_SUITE_P(
    Text, CodePages,
    testing::Values(CodePageCase{"Ascii", "Hello", 1252, "Hello"},
                    CodePageCase{"Windows1252", "Caf\xE9 \x80", 1252, "Caf\xC3\xA9 \xE2\x82\xAC"},
                    CodePageCase{"Windows1251", "\xCF\xF0\xE8", 1251, "\xD0\x9F\xD1\x80\xD0\xB8"},
                    CodePageCase{"ShiftJis", "\x83\x65\x83\x58\x83\x67", 932, "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
                    CodePageCase{"UnknownCodePageReadsAs1252", "\xE9", 4242, "\xC3\xA9"},
                    CodePageCase{"StopsAtNul", std::string("ab\0cd", 5), 1252, "ab"},
                    CodePageCase{"CutMultibyteBecomesReplacement", "a\x83", 932, "a\xEF\xBF\xBD"},
                    CodePageCase{"Utf8KeepsValidText", "\xC3\xA9", 65001, "\xC3\xA9"},
                    CodePageCase{"Utf8ReplacesBrokenBytes", "a\xC3(", 65001, "a\xEF\xBF\xBD("}));

TEST(Text, Utf16LittleEndianToUtf8) {
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\0\xE9\0", 4)), "A\xC3\xA9");
  // A surrogate pair, then an unpaired high surrogate, then a NUL that ends the text.
  EXPECT_EQ(Utf16LeToUtf8(std::string("\x3D\xD8\x00\xDE\x3D\xD8\x41\x00\x00\x00\x42\x00", 12)),
            "\xF0\x9F\x98\x80\xEF\xBF\xBD" "A");
  EXPECT_EQ(Utf16LeToUtf8(std::string("A\0B", 3)), "A");  // an odd last byte is dropped
}

TEST(Text, Utf8ToUtf16) {
  EXPECT_EQ(Utf8ToUtf16("Zo\xC3\xAB \xF0\x9F\x98\x80"), u"Zo\u00EB \U0001F600");
  // Each byte of a rejected sequence becomes its own U+FFFD, rather than one replacement for the
  // whole sequence.
  EXPECT_EQ(Utf8ToUtf16("\xE0\x80\x80"), u"\uFFFD\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
}

} // namespace
} // namespace velmora::mapi
