/*
 * Tests for turning RTF that wraps an HTML or plain-text body back into that body. EncapsulationOf
 * picks the mode from the \fromhtml or \fromtext marker. DeencapsulateRtf then either pulls HTML
 * out of htmltag groups while dropping \htmlrtf sections, or turns text RTF into text with CRLF
 * line breaks, tabs and hex escapes. RTF without a marker comes back as is. The table-driven cases
 * cover each rule, and the fixture files cover whole bodies.
 */
#include "platform/mapi/Deencapsulate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace velmora;

namespace {

struct DecodeCase {
    const char* name;
    std::string rtf;
    std::string expected;
};

// Names each parameterized case in gtest output.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, GivesTheEncapsulatedBody)
{
    EXPECT_EQ(DeencapsulateRtf(GetParam().rtf), GetParam().expected);
}

// Shared prologues: H selects HTML and already emits "<html>"; T selects text, and the body starts
// after \fs20 and its blank.
const std::string H = "{\\rtf1\\fromhtml1 {\\*\\htmltag19 <html>}"; // HTML prologue
const std::string T = "{\\rtf1\\fromtext \\fs20 ";                     // text prologue

INSTANTIATE_TEST_SUITE_P(
    Rules, Decode,
    ::testing::Values(
        DecodeCase{"HtmlRoundTrip",
                   "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag64 }\\htmlrtf {\\b Hi\\b0}"
                   "\\htmlrtf0 Hi{\\*\\htmltag27 </html>}}",
                   "<html>Hi</html>"},
        DecodeCase{"HtmlStartsAtLiteralHtmlTag", "{\\rtf1\\fromhtml junk <html><b>x</b>}", "<html><b>x</b>"},
        DecodeCase{"HtmlWithoutStartIsEmpty", "{\\rtf1\\fromhtml1 nothing here}", ""},
        DecodeCase{"MhtmltagDropsItsTwin",
                   H + "{\\*\\mhtmltag84 <img src=cid:x>}{\\*\\htmltag84 <img src=y>}}", "<html><img src=cid:x>"},
        DecodeCase{"MhtmltagWithOtherNumberKeepsBoth",
                   H + "{\\*\\mhtmltag84 <img src=cid:x>}{\\*\\htmltag85 <img src=y>}}",
                   "<html><img src=cid:x><img src=y>"},
        DecodeCase{"DropNumberIsForgottenAfterUse",
                   H + "{\\*\\mhtmltag5 <a>}{\\*\\htmltag5 <b>}{\\*\\htmltag5 <c>}}", "<html><a><c>"},
        DecodeCase{"TagNumberWithLeadingZeros", H + "{\\*\\mhtmltag007 <a>}{\\*\\htmltag7 <b>}}", "<html><a>"},
        DecodeCase{"TagWithoutNumberIsZero", H + "{\\*\\mhtmltag <a>}{\\*\\htmltag0 <b>}}", "<html><a>"},
        DecodeCase{"DroppedGroupUnterminated", H + "{\\*\\mhtmltag1 <a>}{\\*\\htmltag1 <b>", "<html><a>"},
        DecodeCase{"ParSkipsOneBlank", T + "a\\par  b}", "a\r\n b"},
        DecodeCase{"ParIsPrefixMatched", T + "a\\pard b}", "a\r\nd b"},
        DecodeCase{"Tab", T + "a\\tab b}", "a\tb"},
        DecodeCase{"IndentsAreDropped", T + "\\li720 a\\lin0 b\\fi-360 c}", "an0 bc"},
        DecodeCase{"HexEscapes", T + "\\'e9\\'E9\\'zz}", "\xE9\xE9S"},
        DecodeCase{"HexEscapeOfZeroAddsNothing", T + "a\\'G0b\\'00c}", "abc"},
        DecodeCase{"TruncatedEscapeEndsTheScan", T + "a\\'e", "a"},
        DecodeCase{"EscapeExactlyAtTheEnd", T + "a\\'41", "aA"},
        DecodeCase{"Braces", T + "\\{x\\} {y}}", "{x} y"},
        DecodeCase{"BackslashEscapeIsCopied", T + "a\\\\b}", "a\\\\b"},
        DecodeCase{"UnknownControlWordsAreCopied", T + "\\b x\\cf0 \\u8217}", "\\b x\\cf0 \\u8217"},
        DecodeCase{"LineEndsAreDropped", T + "a\r\nb\rc\n}", "abc"},
        DecodeCase{"PntextDropsNumbering", T + "{\\pntext\\f3 1.\\tab}item}", "item"},
        DecodeCase{"PntextUnterminated", T + "x{\\pntext 1.", "x"},
        DecodeCase{"HtmlrtfDropsBracesAndTags",
                   H + "\\htmlrtf {\\*\\htmltag3 <p>}\\'41\\htmlrtf0 z}", "<html>z"},
        DecodeCase{"StrayHtmlrtf0StartsASection", H + "a\\htmlrtf0 b\\htmlrtf0 c}", "<html>ac"},
        DecodeCase{"UnterminatedHtmlrtf", H + "a\\htmlrtf b}", "<html>a"},
        DecodeCase{"TextModeCopiesHtmlWords", T + "\\htmlrtf x\\htmlrtf0 }", "\\htmlrtf x\\htmlrtf0 "},
        DecodeCase{"TextModeKeepsTagWords", T + "{\\*\\htmltag1 x}}", "\\*\\htmltag1 x"},
        DecodeCase{"TextWithoutFs20IsEmpty", "{\\rtf1\\fromtext hello}", ""},
        DecodeCase{"Fs20WithoutBlank", "{\\rtf1\\fromtext\\fs20hello}", "hello"},
        DecodeCase{"PlainRtfIsReturnedRaw", "{\\rtf1\\ansi {\\b bold}\\par}", "{\\rtf1\\ansi {\\b bold}\\par}"},
        DecodeCase{"MarkerInsideTextStillSelectsHtml",
                   "{\\rtf1 see \\\\fromhtml {\\*\\htmltag1 <p>}}", "<p>"},
        DecodeCase{"HtmlWinsOverText", "{\\rtf1\\fromtext\\fromhtml <html>\\fs20 x}", "<html>\\fs20 x"},
        DecodeCase{"NulEndsTheText", std::string("{\\rtf1\\fromtext\\fs20 ab\0cd}", 27), "ab"},
        DecodeCase{"EmptyInput", "", ""}));

TEST(EncapsulationOf, ReadsTheMarkers)
{
    EXPECT_EQ(EncapsulationOf("{\\rtf1\\fromhtml1}"), RtfEncapsulation::Html);
    EXPECT_EQ(EncapsulationOf("{\\rtf1\\fromtext}"), RtfEncapsulation::Text);
    EXPECT_EQ(EncapsulationOf("{\\rtf1\\FromHtml}"), RtfEncapsulation::None); // case-sensitive
    // The 16-byte length keeps the NUL, and a marker after a NUL is not seen.
    EXPECT_EQ(EncapsulationOf(std::string("{\\rtf1\0\\fromhtml", 16)), RtfEncapsulation::None);
}

TEST(Deencapsulate, DecodedHtmlIsNotDecodedAgain)
{
    const std::string once = DeencapsulateRtf(H + "<p>\\{x\\}</p>}");
    EXPECT_EQ(once, "<html><p>{x}</p>");
    // The decoded HTML has no RTF marker, so a second pass returns it unchanged.
    EXPECT_EQ(DeencapsulateRtf(once), once);
}

TEST(Deencapsulate, LargeBodyInOnePass)
{
    std::string rtf = H;
    // Each repetition adds only "ab\r\n" (4 bytes) because the \htmlrtf section is dropped; with
    // the 6 bytes of "<html>" this gives 6 + 200000 * 4.
    for (int i = 0; i < 200000; ++i) rtf += "\\htmlrtf {\\b x}\\htmlrtf0 ab\\par ";
    const std::string out = DeencapsulateRtf(rtf);
    EXPECT_EQ(out.size(), 6 + 200000u * 4);
    EXPECT_EQ(out.substr(0, 10), "<html>ab\r\n");
}

} // namespace

namespace {

std::string Fixture(const char* name)
{
    // Reads a data file from the source tree in binary mode, so CR and LF bytes reach the decoder
    // unchanged.
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/data/outlook/deencapsulate/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Deencapsulate, Fixtures)
{
    EXPECT_EQ(DeencapsulateRtf(Fixture("html.rtf")),
              "<html><head></head><body><p>Hello \xE9t\xE9\r\n<img src=\"cid:a\"></p></body></html>");
    EXPECT_EQ(DeencapsulateRtf(Fixture("text.rtf")), "First line\r\nSecond {braced}\tx\r\n");
    // plain.rtf has no marker and so must come back byte for byte.
    EXPECT_EQ(DeencapsulateRtf(Fixture("plain.rtf")), Fixture("plain.rtf"));
}

} // namespace
