/*
 * Checks the text helpers: trimming, case handling limited to ASCII, line splitting and joining,
 * MD5 digests and the mapping between extensions and content types.
 */
#include "support/ContentTypes.h"
#include "support/Lines.h"
#include "support/Md5.h"
#include "support/StringUtils.h"

#include <gtest/gtest.h>

#include <random>

using namespace velmora;

TEST(Text, TrimRemovesCodesUpTo32)
{
    // The explicit length of 10 keeps the leading NUL, where a plain C string would end.
    EXPECT_EQ(Trim(std::string("\0\t x y \x1f\r\n", 10)), "x y");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("\x80z\xa0"), "\x80z\xa0"); // 8-bit bytes are text, not blanks
}

TEST(Text, CaseHelpersAreAsciiOnly)
{
    // Only a to z change case; the byte 0xE4 stays as it is.
    EXPECT_EQ(UpperCase("ab\xe4z"), "AB\xe4Z");
    EXPECT_TRUE(SameText("Content-Type", "CONTENT-type"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    // Matching ignores case and gives the offset of the first hit, here 2.
    EXPECT_EQ(FindText("xxBoundary=", "boundary"), 2u);
    EXPECT_EQ(FindText("short", "longer needle"), std::string_view::npos);
}

TEST(Text, SplitLinesAcceptsEveryLineEnd)
{
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (TStringList{"a", "b", "c", "d"}));
    // A final line end does not add an empty line after it.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (TStringList{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
    EXPECT_EQ(SplitLines(std::string("x\0y", 3)).front().size(), 3u);
    EXPECT_EQ(LinesText({"a", ""}), "a\r\n\r\n");
    // A value past the end stops at the last line, giving b and c.
    EXPECT_EQ(LinesText({"a", "b", "c"}, 1, 99), "b\r\nc\r\n");
}

TEST(Text, LineViewsAreTheLinesOfSplitLines)
{
    for (const std::string& text : {std::string("a\r\nb\nc\rd"), std::string("a\r\n\r\n"), std::string(),
                                   std::string("\r"), std::string("\r\r\n\n"), std::string("x\ry\r"),
                                   std::string("no end"), std::string("x\0y\r\n\0", 6), std::string("\n\r")}) {
        const TLineViews views = SplitLineViews(text);
        EXPECT_EQ(TStringList(views.begin(), views.end()), SplitLines(text)) << testing::PrintToString(text);
        for (const std::string_view line : views) {
            // Views into text itself, not into copies.
            EXPECT_TRUE(line.data() >= text.data() && line.data() + line.size() <= text.data() + text.size());
        }
        EXPECT_EQ(LinesText(views), LinesText(SplitLines(text)));
    }
}

// Texts of line ends and few other bytes, long enough to span the blocks the
// splitter looks at together (a CR LF across two blocks, ends at a block's
// first and last byte), against the rule applied a byte at a time.
TEST(Text, LongTextsSplitAsByteByByte)
{
    // Reference rule: CR, LF or CR LF ends a line, and text after the last end is a line of its
    // own.
    const auto byteByByte = [](const std::string& text) {
        TStringList lines;
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n') {
                line += text[i];
                continue;
            }
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
        // An empty tail is not a line, which matches SplitLines on text that ends with a line end.
        if (!line.empty()) lines.push_back(line);
        return lines;
    };
    // A fixed seed makes every failing text reproducible.
    std::mt19937 random(5);
    const char alphabet[] = {'\r', '\n', 'a', '\0', '\xff'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 299 and density from 2 to 41, from texts thick with line ends to
        // nearly plain ones.
        std::string text(random() % 300, 'x');
        const unsigned density = 2 + random() % 40; // one byte in density is from alphabet
        for (char& c : text)
            if (random() % density == 0) c = alphabet[random() % sizeof alphabet];
        EXPECT_EQ(SplitLines(text), byteByByte(text)) << testing::PrintToString(text);
    }
    std::string blockEdges(64, 'x');
    blockEdges[0] = '\n';
    blockEdges[63] = '\r';
    blockEdges += "\nyy\r";
    // The 64 bytes give an empty line, then the 62 x between the two ends, and the CR at the last
    // byte joins the next LF as one end.
    EXPECT_EQ(SplitLines(blockEdges), (TStringList{"", std::string(62, 'x'), "yy"}));
}

TEST(Text, Md5MatchesPublishedVectors)
{
    EXPECT_EQ(MD5DigestToStr(MD5String("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5DigestToStr(MD5String("abc")), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Text, ContentTypesFallBackToOctetStream)
{
    EXPECT_EQ(ContentTypeOfExtension(".PDF"), "application/pdf");
    EXPECT_EQ(ContentTypeOfExtension(".no-such-extension"), "application/octet-stream");
    EXPECT_EQ(ContentTypeOfExtension(""), "application/octet-stream");
}

TEST(ContentTypes, ExtensionOfContentType)
{
    // Case and any parameters after ';' are ignored; octet-stream, unknown and empty types give no
    // extension.
    const std::pair<const char*, const char*> cases[] = {
        {"image/jpeg", ".jpg"},          {"IMAGE/JPEG; name=x", ".jpg"}, {"application/pdf", ".pdf"},
        {"text/plain; charset=utf-8", ".txt"}, {"audio/mpeg", ".mp3"},  {"image/png", ".png"},
        {"application/octet-stream", ""}, {"application/x-no-such-type", ""}, {"", ""},
    };
    for (const auto& [type, ext] : cases) EXPECT_EQ(ExtensionOfContentType(type), ext) << type;
}
