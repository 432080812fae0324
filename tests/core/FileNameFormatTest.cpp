/*
 * Tests how file-name formats expand. Square-bracket tokens are replaced by cleaned values of an
 * attachment and its message. Control and direction-override characters become "_", and dates
 * print in a fixed dotted layout. An expanded path then becomes a relative slash path that cannot
 * climb above its base. Each parameterised suite carries a case name, which serves both as the
 * gtest test name and, through PrintTo, as the label in failure output.
 */
#include "core/FileNameFormat.h"
#include "core/Paths.h"

#include "support/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>
#include <string>

namespace velmora {
namespace {

// One row of the expansion table. The fields feed ExpandFileNameFormatFor in this order. The date
// and the sender's email are the same for every row.
struct ExpandCase {
    const char* name;
    const char* format;
    const char* attachment;
    const char* folder;
    const char* fullFolder;
    const char* subject;
    const char* fromName;
    const char* expected;
};

// Prints only the case name, so a failure shows the label rather than the raw bytes of the values.
void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.name; }

class ExpandTest : public testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, Expands) {
    const ExpandCase& c = GetParam();
    // A fixed date keeps the Dates case exact; its 250 milliseconds must not appear in any
    // formatted value.
    const TDateTime date = EncodeDate(2008, 3, 7) + EncodeTime(9, 5, 3, 250);
    EXPECT_EQ(ExpandFileNameFormatFor(c.format, c.attachment, c.folder, c.fullFolder, c.subject, date,
                                      c.fromName, "john@example.com"),
              c.expected);
}

// The rows pin down these rules. A run of dots is replaced by "_" two at a time ("..." gives "_.",
// "...." gives "__"). Token names match case-sensitively. Tokens are replaced in a fixed order, so
// a token inside a value expands only if its turn comes later. An empty format gives an empty
// result. The format's own text, including ":" and "..", is copied uncleaned. A name without an
// extension yields an empty extension part.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ExpandTest,
    testing::Values(
        ExpandCase{"SlashColonQuestion", "[OriginalFileName]", "a/b:c?.txt", "", "", "", "",
                   "a_b_c_.txt"},
        ExpandCase{"DotsAndBackslash", "[OriginalFileName]", "..\\x.doc", "", "", "", "", "__x.doc"},
        ExpandCase{"ThreeAndFourDots", "[OriginalFileName]|[FolderName]", "a...b", "c....d", "", "",
                   "", "a_.b|c__d"},
        ExpandCase{"FullFolderKeepsLevels", "[FullFolderName]", "", "", "Inbox\\Sub:1", "", "",
                   "Inbox\\Sub_1"},
        ExpandCase{"FolderFlattensLevels", "[FolderName]", "", "Inbox\\Sub:1", "", "", "",
                   "Inbox_Sub_1"},
        ExpandCase{"BlankSubject", "[MessageSubject]", "", "", "", " \t ", "", "No Subject"},
        ExpandCase{"SubjectCleaned", "[MessageSubject]", "", "", "", "  FW: Mail Message ", "",
                   "FW_ Mail Message"},
        ExpandCase{"NameParts", "[FileNameWithoutExtOnly]+[FileExtensionOnly]", "report.final.pdf",
                   "", "", "", "", "report.final+pdf"},
        ExpandCase{"NoExtension", "[FileNameWithoutExtOnly]+[FileExtensionOnly]", "README", "", "",
                   "", "", "README+"},
        ExpandCase{"NameWithDirectoryParts", "[FileNameWithoutExtOnly]", "c:\\tmp\\x.y.z", "", "", "",
                   "", "x.y"},
        ExpandCase{"Dates", "[MessageDateTime]|[MessageDateOnly]|[MessageTimeOnly]", "", "", "", "",
                   "", "2008.03.07 09.05.03|2008.03.07|09.05.03"},
        ExpandCase{"Sender", "[FromName] <[FromEmail]>", "", "", "", "", "John Doe",
                   "John Doe <john@example.com>"},
        ExpandCase{"RecipientEmptyInRuns", "x[ToName][ToEmail]y", "", "", "", "", "", "xy"},
        ExpandCase{"OtherCaseIsText", "[ORIGINALFILENAME][originalfilename]", "a.txt", "", "", "", "",
                   "[ORIGINALFILENAME][originalfilename]"},
        ExpandCase{"LaterTokenInsideValueExpands", "[OriginalFileName]", "[FromName].txt", "", "", "",
                   "John", "John.txt"},
        ExpandCase{"EarlierTokenInsideValueStays", "[FromName]", "a.txt", "", "", "",
                   "[OriginalFileName]", "[OriginalFileName]"},
        ExpandCase{"RepeatedToken", "[FolderName]\\[FolderName]", "", "In", "", "", "", "In\\In"},
        ExpandCase{"EmptyFormat", "", "a.txt", "Inbox", "", "", "", ""},
        ExpandCase{"FormatNotCleaned", " a:b\\..\\[FolderName] ", "", "In", "", "", "",
                   " a:b\\..\\In "}),
    [](const testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

// The value is a std::string so a case can hold an embedded NUL.
struct CleanCase {
    const char* name;
    std::string value;
    std::string expected;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class ControlCharsTest : public testing::TestWithParam<CleanCase> {};

// Every value a format inserts is cleaned the same way, so each token must turn
// the characters into "_": an attachment name, the folder names, the subject and
// the sender.
TEST_P(ControlCharsTest, BecomeUnderscoreInEveryValue) {
    const CleanCase& c = GetParam();
    // Both settings of the second argument must clean these characters identically.
    EXPECT_EQ(MakeSafeNamePart(c.value, false), c.expected);
    EXPECT_EQ(MakeSafeNamePart(c.value, true), c.expected);
    const std::string v = c.value;
    const std::string e = c.expected;
    // The same dirty value goes into every value argument. Each of the seven tokens must then come
    // out as the same cleaned text, joined by the literal "|" of the format.
    EXPECT_EQ(ExpandFileNameFormat("[OriginalFileName]|[FileNameWithoutExtOnly]|[FolderName]|"
                                   "[FullFolderName]|[MessageSubject]|[FromName]|[FromEmail]",
                                   v, v, "", v, v, v, 0, v, v, "", ""),
              e + "|" + e + "|" + e + "|" + e + "|" + e + "|" + e + "|" + e);
}

// The NUL row passes its length 4 explicitly, because a plain literal would end at the NUL.
// Literals such as "a\x7F" "b" are split so the hex escape does not swallow the next letter. A
// multi-byte sequence cut off at the end passes through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Classes, ControlCharsTest,
    testing::Values(
        CleanCase{"NewlineAndReturn", "a\nb\r\nc", "a_b__c"},
        CleanCase{"EscapeSequence", "x\x1B[31mred", "x_[31mred"},
        CleanCase{"BellTabBackspace", "a\ab\tc\bd", "a_b_c_d"},
        CleanCase{"NulAndUnitSeparator", std::string("a\0b\x1F", 4) + "c", "a_b_c"},
        CleanCase{"Delete", "a\x7F" "b", "a_b"},
        CleanCase{"C1Controls", "a\xC2\x85" "b\xC2\x9B" "c", "a_b_c"},
        // "invoice" RLO "fdp.exe" shows as "invoiceexe.pdf".
        CleanCase{"RightToLeftOverride", "invoice\xE2\x80\xAE" "fdp.exe", "invoice_fdp.exe"},
        CleanCase{"EmbeddingsAndPop", "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD",
                  "_a_b_c_"},
        CleanCase{"Isolates", "a\xE2\x81\xA6" "b\xE2\x81\xA7" "c\xE2\x81\xA8" "d\xE2\x81\xA9",
                  "a_b_c_d_"},
        // Direction marks are part of right-to-left text and stay, like other letters.
        CleanCase{"MarksStay", "\xD7\xA9\xE2\x80\x8F.txt\xE2\x80\x8E\xD8\x9C",
                  "\xD7\xA9\xE2\x80\x8F.txt\xE2\x80\x8E\xD8\x9C"},
        CleanCase{"NeighboursOfTheControlsStay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0",
                  "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xC2\xA0"},
        CleanCase{"CutSequenceIsNoControl", "a\xE2\x80", "a\xE2\x80"},
        // At the ends controls are trimmed as before; inside they are replaced.
        CleanCase{"TrimmedAtTheEnds", "\n\x1B a\tb \r", "a_b"}),
    [](const testing::TestParamInfo<CleanCase>& info) { return std::string(info.param.name); });

// A date value of 0 formats as the base day of the day-count date type at midnight. Years below
// 1000 are not padded to four digits.
TEST(FileNameFormatTest, DateZeroIsTheBaseDay) {
    EXPECT_EQ(FormatMessageDateOnly(0), "1899.12.30");
    EXPECT_EQ(FormatMessageTimeOnly(0), "00.00.00");
    EXPECT_EQ(FormatMessageDateTime(0), "1899.12.30 00.00.00");
    EXPECT_EQ(FormatMessageDateOnly(EncodeDate(987, 1, 2)), "987.01.02");
}

// The random number is derived from the current second, so both tokens in one expansion must
// match. The test accepts the value for the second just before or just after the call, in case the
// clock ticks over during it.
TEST(FileNameFormatTest, RandomNumberIsOnePerSecond) {
    const std::time_t before = std::time(nullptr);
    const std::string expanded = ExpandFileNameFormat("[RandomNumber]-[RandomNumber]", "", "", "", "",
                                                      "", "", 0, "", "", "", "");
    const std::time_t after = std::time(nullptr);
    const std::size_t dash = expanded.find('-');
    ASSERT_NE(dash, std::string::npos);
    const std::string first = expanded.substr(0, dash);
    EXPECT_EQ(first, expanded.substr(dash + 1));
    EXPECT_TRUE(first == RandomNumberForSeconds(before) || first == RandomNumberForSeconds(after));
    EXPECT_EQ(RandomNumberForSeconds(12345), RandomNumberForSeconds(12345));
    // Across sample seconds, from zero to far in the future, the number must stay below 2147483647
    // and never start with a zero unless it is "0".
    for (std::int64_t s : {0LL, 1LL, 1700000000LL, 4102444800LL}) {
        const std::string n = RandomNumberForSeconds(s);
        EXPECT_LT(std::stoll(n), 2147483647LL);
        EXPECT_TRUE(n == "0" || n[0] != '0') << n;
    }
}

// Preview fills the tokens with fixed sample values. Its date comes from the current day, so the
// day before is also accepted in case midnight passes between the preview and the Now() calls.
TEST(FileNameFormatTest, Preview) {
    EXPECT_EQ(PreviewFileNameFormat("[FullFolderName]\\[OriginalFileName]"),
              "Inbox\\PersonalFolder\\Office document.doc");
    EXPECT_EQ(PreviewFileNameFormat("[FileNameWithoutExtOnly].[FileExtensionOnly]"), "Office document.doc");
    EXPECT_EQ(PreviewFileNameFormat("[MessageSubject]|[ToName]|[FolderName]"),
              "FW_ Mail Message|Jane Doe|PersonalFolder");
    const std::string date = PreviewFileNameFormat("[MessageDateOnly]");
    EXPECT_TRUE(date == FormatMessageDateOnly(Now()) || date == FormatMessageDateOnly(Now() - 1));
}

// Three defaults are kept distinct. Only the dialog default has no separator between folder and
// file name.
TEST(FileNameFormatTest, DefaultFormatsDiffer) {
    EXPECT_EQ(DefaultFileNameFormat, "[FullFolderName]\\[OriginalFileName]");
    EXPECT_EQ(DialogDefaultFileNameFormat, "[FullFolderName][OriginalFileName]");
    EXPECT_EQ(RunFallbackFileNameFormat, "[FolderName]\\[OriginalFileName]");
}

// The expanded path is a std::string so the Nul row can hold an embedded NUL.
struct PathCase {
    const char* name;
    std::string expanded;
    const char* expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class RelativePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(RelativePathTest, StaysBelowItsBase) {
    EXPECT_EQ(RelativeFormatPath(GetParam().expanded), GetParam().expected);
}

// The rows pin down these rules. Backslashes become "/". A "." or ".." level becomes "_", while
// dots inside a longer name stay. Leading and doubled delimiters are dropped and a trailing one is
// kept. A NUL becomes "_". Together these keep the result below its base directory.
INSTANTIATE_TEST_SUITE_P(
    Formats, RelativePathTest,
    testing::Values(PathCase{"Levels", "Inbox\\Sub\\a.txt", "Inbox/Sub/a.txt"},
                    PathCase{"ParentLevels", "..\\..\\etc\\passwd", "_/_/etc/passwd"},
                    PathCase{"SlashParent", "a/../b", "a/_/b"},
                    PathCase{"CurrentLevel", ".\\a", "_/a"},
                    PathCase{"LeadingDelimiter", "\\abs\\x", "abs/x"},
                    PathCase{"DoubledDelimiter", "a\\\\b", "a/b"},
                    PathCase{"TrailingDelimiterKept", "x\\", "x/"},
                    PathCase{"Nul", std::string("a\0b.txt", 7), "a_b.txt"},
                    PathCase{"DotsInsideNameKept", "a..b\\...", "a..b/..."}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

// MakeBaseDir trims surrounding spaces and a trailing slash before appending the client folder.
// JoinTargetPath converts a backslash format path to slashes. ExtractFileExt looks only at the
// last path part, so a dot in a directory gives no extension, and only the last extension counts.
TEST(PathsTest, BaseAndInternetDirs) {
    EXPECT_EQ(MakeBaseDir("  /data/att  ", "WindowsMail"), "/data/att/WindowsMail");
    EXPECT_EQ(MakeBaseDir("/data/att/", "outlook"), "/data/att/outlook");
    EXPECT_EQ(MakeInternetDir("/data/att/outlook"), "/data/att/outlook/Internet");
    EXPECT_EQ(JoinTargetPath("/d/WindowsMail", "Inbox\\a.txt"), "/d/WindowsMail/Inbox/a.txt");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFilePath("/a/c.txt"), "/a/");
    EXPECT_EQ(ExtractFileName("/a/c.txt"), "c.txt");
}

} // namespace
} // namespace velmora
