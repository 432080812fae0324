/*
 * Tests IsSeparatorLine, BuildMboxIndex and StartsLikeMbox. Mailboxes are written to a temporary
 * file and indexed through a file descriptor, and each message's start and end offsets are
 * compared with the bytes written. A message begins after its separator line and ends before the
 * next one, leaving out a blank line that precedes the next separator or ends the file. The cases
 * cover bare and dated separators, body lines that begin with "From", CR LF files with a
 * byte-order mark, degenerate files, dates taken from separators or Date fields, and a file large
 * enough to cross read windows.
 */
#include "platform/storens/MboxIndex.h"

#include "StoreFixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <random>

using namespace velmora::storens;
using storetest::TempDir;

namespace {

struct SeparatorCase {
    const char* line;
    // Whether the line before was blank; bare forms need this unless their address is "-" or
    // contains "@".
    bool previousBlank;
    // The line after the candidate, which must be a header field for the bare forms.
    const char* next;
    bool separator;
};

void PrintTo(const SeparatorCase& c, std::ostream* os)
{
    *os << '"' << c.line << "\" blank-before=" << c.previousBlank << " next=\"" << c.next << '"';
}

class SeparatorLine : public testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorLine, IsRecognised)
{
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(IsSeparatorLine(c.line, c.previousBlank, c.next), c.separator);
}

// A full date lets a separator stand without a blank line before it and tolerates a trailing CR.
// None of these is ever a separator: an address followed by other words, a "From:" field, a quoted
// ">From" or a lowercase "from".
INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorLine,
    testing::Values(
        SeparatorCase{"From news@gmane.org Tue Mar 04 03:33:20 2003", false, "body", true},
        SeparatorCase{"From someone@example.com Wed Feb  9 22:02 MET 2000\r", true, "X: y", true},
        SeparatorCase{"From - Mon Jun  3 12:50:27 1996", false, "Return-Path: <a@b>", true},
        SeparatorCase{"From - ", true, "Message-ID: <x@y>", true},
        SeparatorCase{"From -", true, "From: Jeffrey <j@x>", true},
        SeparatorCase{"From 1844347792267117879@xxx", true, "MIME-Version: 1.0", true},
        // Bare forms need a header field after, and a blank line before unless the
        // address is "-" or has an "@".
        SeparatorCase{"From -", false, "From: Jeffrey <j@x>", true},
        SeparatorCase{"From a@b", false, "From: Jeffrey <j@x>", true},
        SeparatorCase{"From Russia", false, "Year: 1963", false},
        SeparatorCase{"From Russia", true, "Year: 1963", true},
        SeparatorCase{"From -", true, "Just text", false},
        SeparatorCase{"From -", true, "", false},
        // Body text that happens to start with "From ".
        SeparatorCase{"From Russia with love", true, "Year: 1963", false},
        SeparatorCase{"From here on, we use the new server.", true, "Thanks", false},
        SeparatorCase{"From: someone@example.com", true, "To: x", false},
        SeparatorCase{">From news@gmane.org Tue Mar 04 03:33:20 2003", true, "X: y", false},
        SeparatorCase{"from news@gmane.org Tue Mar 04 03:33:20 2003", true, "X: y", false}));

std::string IndexedText(const std::string& bytes, const MboxMessage& m)
{
    // Extracts a message's bytes from the written text using its start and end offsets.
    return bytes.substr(static_cast<std::size_t>(m.start),
                        static_cast<std::size_t>(m.end - m.start));
}

// Writes bytes to a file and indexes it.
MboxIndex IndexOf(const TempDir& dir, const std::string& bytes)
{
    // Failures are reported with EXPECT because ASSERT macros need a function returning void.
    std::string path = dir.Write("box", bytes);
    int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    MboxIndex index;
    EXPECT_EQ(BuildMboxIndex(fd, index), S_OK);
    ::close(fd);
    return index;
}

TEST(MboxIndex, SplitsAtSeparatorsOnly)
{
    TempDir dir;
    const std::string box =
        "From a@example.com Tue Mar 04 03:33:20 2003\n"
        "Subject: one\n"
        "\n"
        "From here on, text.\n"
        ">From quoted Tue Mar 04 03:33:20 2003\n"
        "\n"
        "From Russia with love\n"
        "Year: 1963\n"
        "\n"
        "From -\n"
        "Subject: two\n"
        "Date: Fri, 26 Sep 2025 10:18:40 -0700\n"
        "\n"
        "body two\n"
        "From - Mon Jun  3 12:50:27 1996\n"
        "Subject: three\n"
        "\n"
        "last line without line end";
    MboxIndex index = IndexOf(dir, box);
    // Only "From -" followed by a header field and the dated line split the file; "From here on",
    // ">From" and "From Russia with love" stay inside message one.
    ASSERT_EQ(index.messages.size(), 3u);
    // The blank line before "From -" belongs to no message.
    EXPECT_EQ(IndexedText(box, index.messages[0]),
              "Subject: one\n\nFrom here on, text.\n>From quoted Tue Mar 04 03:33:20 2003\n\n"
              "From Russia with love\nYear: 1963\n");
    // The separator of message two has no date: the Date field gives it.
    EXPECT_EQ(IndexedText(box, index.messages[1]),
              "Subject: two\nDate: Fri, 26 Sep 2025 10:18:40 -0700\n\nbody two\n");
    // The last message runs to the end of the file even without a final line end.
    EXPECT_EQ(IndexedText(box, index.messages[2]), "Subject: three\n\nlast line without line end");

    EXPECT_TRUE(index.messages[0].hasReceived);
    EXPECT_EQ(index.messages[0].received, 1046748800);
    EXPECT_TRUE(index.messages[1].hasReceived);
    EXPECT_EQ(index.messages[1].received, 1758907120);
    // A separator date without a zone is read as UTC.
    EXPECT_EQ(index.messages[2].received, 833806227); // 1996-06-03 12:50:27
}

TEST(MboxIndex, CrLfFileAndByteOrderMark)
{
    TempDir dir;
    const std::string box =
        "\xEF\xBB\xBF"
        "From -\r\n"
        "Subject: one\r\n"
        "\r\n"
        "body\r\n"
        "\r\n"
        "From -\r\n"
        "Subject: two\r\n"
        "\r\n"
        "body two\r\n"
        "\r\n";
    MboxIndex index = IndexOf(dir, box);
    ASSERT_EQ(index.messages.size(), 2u);
    // fromLine is the byte offset of the separator line, and the three-byte order mark puts it at
    // 3.
    EXPECT_EQ(index.messages[0].fromLine, 3u);
    EXPECT_EQ(IndexedText(box, index.messages[0]), "Subject: one\r\n\r\nbody\r\n");
    // The blank line that ends the file is left out of the last message.
    EXPECT_EQ(IndexedText(box, index.messages[1]), "Subject: two\r\n\r\nbody two\r\n");
    // A bare separator and no Date field leave the message without a received time.
    EXPECT_FALSE(index.messages[0].hasReceived);
}

TEST(MboxIndex, EmptyAndDegenerateFiles)
{
    TempDir dir;
    EXPECT_TRUE(IndexOf(dir, "").messages.empty());
    // Text before the first separator belongs to no message.
    MboxIndex noLead = IndexOf(dir, "junk\n\nFrom a Tue Mar 04 03:33:20 2003\nX: 1\n");
    ASSERT_EQ(noLead.messages.size(), 1u);
    // "junk\n\n" is six bytes, so the separator starts at offset 6.
    EXPECT_EQ(noLead.messages[0].fromLine, 6u);
    MboxIndex bare = IndexOf(dir, "From a Tue Mar 04 03:33:20 2003");
    ASSERT_EQ(bare.messages.size(), 1u);
    // A separator with nothing after it still makes a message, with start equal to end.
    EXPECT_EQ(bare.messages[0].start, bare.messages[0].end);
    MboxIndex twoSeparators = IndexOf(dir, "From a Tue Mar 04 03:33:20 2003\n"
                                           "From b Tue Mar 04 03:33:20 2003\nX: 1\n");
    ASSERT_EQ(twoSeparators.messages.size(), 2u);
    // Two separators in a row give an empty first message.
    EXPECT_EQ(twoSeparators.messages[0].start, twoSeparators.messages[0].end);
}

// A file of several window lengths, with separators, quoted lines and long lines
// falling on every kind of boundary; the expected offsets are noted while writing.
TEST(MboxIndex, LargeFileMatchesTheOffsetsItWasWrittenWith)
{
    TempDir dir;
    // The fixed seed makes the generated file the same on every run.
    std::mt19937 random(7);
    std::string box;
    std::vector<std::pair<std::size_t, std::size_t>> expected; // start, end
    while (box.size() < 11u * 1024 * 1024) {
        box += "From sender@example.com Tue Mar 04 03:33:20 2003\n";
        // The message starts right after the dated separator, which needs no blank line before it.
        std::size_t start = box.size();
        box += "Subject: m" + std::to_string(expected.size()) + "\n\n";
        int lines = static_cast<int>(random() % 200);
        for (int i = 0; i < lines; ++i) {
            // Cases 3 to 5 fall to the default, so on average half of the lines are ordinary text.
            switch (random() % 6) {
            case 0:
                box += ">From quoted line\n";
                break;
            case 1:
                box += std::string(random() % 200000, 'x') + "\n"; // longer than the look-ahead
                break;
            case 2:
                box += "\n";
                break;
            default:
                box += "Some text of a line\n";
            }
        }
        // The end is recorded before the blank line that follows, since the index leaves that line
        // out.
        expected.emplace_back(start, box.size());
        box += "\n";
    }
    MboxIndex index = IndexOf(dir, box);
    ASSERT_EQ(index.messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(index.messages[i].start, expected[i].first) << i;
        EXPECT_EQ(index.messages[i].end, expected[i].second) << i;
    }
}

TEST(MboxIndex, StartsLikeMbox)
{
    // True only for "From " at the very start, after an optional UTF-8 byte-order mark; "From:"
    // and input too short to hold "From " are false.
    EXPECT_TRUE(StartsLikeMbox("From x"));
    EXPECT_TRUE(StartsLikeMbox("\xEF\xBB\xBF" "From -"));
    EXPECT_FALSE(StartsLikeMbox("From:x"));
    EXPECT_FALSE(StartsLikeMbox("Fro"));
    EXPECT_FALSE(StartsLikeMbox(""));
}

} // namespace
