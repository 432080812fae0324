/*
 * Drives TAttachmentSaver end to end from raw message text to files on disk. The tests cover the
 * extension filter, the naming format and its collision counters, and confinement below BaseDir.
 * They also cover write failures, attached and wrapped messages up to a depth cap, and files
 * inside winmail.dat streams. Further tests compare work done ahead on the parsing thread against
 * work done during saving, and download linked images. The Base64 and Message helpers build the
 * multipart input. The SaveTest fixture points a TOLThreadParam at a temporary destination and
 * captures every LogLine call, so a test can assert on both the files and the log.
 */
#include "core/AttachmentSaver.h"
#include "core/Catalog.h"
#include "core/NewFile.h"
#include "core/Paths.h"
#include "support/Sha256.h"

#include "LocalServer.h"
#include "TempDir.h"
#include "../mime/TnefStream.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Standard base64 with "=" padding and no line breaks. Each full group of three bytes becomes four
// characters. For example, "A" (65) leaves one byte: v = 65<<16, v>>18 = 16 and (v>>12)&63 =
// 1040&63 = 16, giving "QQ==".
std::string Base64(std::string_view data) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // The loop runs only while three whole bytes remain; i is left at the first byte not yet
    // encoded.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
    }
    // One leftover byte gives two characters plus "==", and two leftover bytes give three
    // characters plus "=". When nothing is left, no padding is added.
    if (i + 1 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16;
        out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
    }
    return out;
}

// A multipart message with a plain-text body, an optional HTML body and one part
// per attachment (name, content).
std::string Message(const std::vector<std::pair<std::string, std::string>>& files,
                    const std::string& html = "", const std::string& text = "Hello") {
    // The boundary is "XYZ". The fixed From display name, subject and date are what the format
    // tokens in FormatBuildsTheTarget resolve to. The text part always comes first, so attachments
    // are never the only part.
    std::string m = "From: \"John Doe\" <john@example.com>\r\n"
                    "To: jane@example.org\r\n"
                    "Subject: FW: Report\r\n"
                    "Date: Fri, 07 Mar 2008 09:05:03 +0000\r\n"
                    "MIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                    "--XYZ\r\nContent-Type: text/plain\r\n\r\n" + text + "\r\n";
    if (!html.empty())
        m += "--XYZ\r\nContent-Type: text/html\r\n\r\n" + html + "\r\n";
    for (const auto& [name, content] : files)
        m += "--XYZ\r\nContent-Type: application/octet-stream; name=\"" + name +
             "\"\r\nContent-Disposition: attachment; filename=\"" + name +
             "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(content) + "\r\n";
    return m + "--XYZ--\r\n";
}

// One extension-filter case. passes is the answer of AttachmentPassesFilter, and outlookPasses is
// the answer of ExtensionPasses with its flag set, where a name without an extension is let
// through.
struct FilterCase {
    const char* name;
    bool extractAll;
    TStringList include, exclude;
    const char* attachment;
    bool passes;        // this source
    bool outlookPasses; // names without extension pass there
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterTest : public testing::TestWithParam<FilterCase> {};

// include and exclude are passed by pointer into the job, so the case must outlive the saver;
// GetParam's reference guarantees this for the duration of the test.
TEST_P(FilterTest, ExtensionRule) {
    const FilterCase& c = GetParam();
    TOLThreadParam job;
    job.ExtractAll = c.extractAll;
    job.IncludeExtensions = &c.include;
    job.ExcludeExtensions = &c.exclude;
    const TAttachmentSaver saver(job, WindowsMailDirName);
    EXPECT_EQ(saver.AttachmentPassesFilter(c.attachment), c.passes);
    EXPECT_EQ(saver.ExtensionPasses(c.attachment, true), c.outlookPasses);
}

// The cases show several rules. A dot in a directory part is not an extension. Extensions compare
// case-insensitively and whole ("pdfx" is not "pdf"). Trailing blanks are ignored. Exclusion beats
// inclusion. With extractAll, the include list is not consulted.
INSTANTIATE_TEST_SUITE_P(
    Names, FilterTest,
    testing::Values(
        FilterCase{"AllPhoto", true, {}, {".EXE", ".VBS"}, "photo.JPG", true, true},
        FilterCase{"AllExcluded", true, {}, {".EXE", ".VBS"}, "setup.exe", false, false},
        FilterCase{"NoExtension", true, {}, {".EXE"}, "README", false, true},
        FilterCase{"NoExtensionBehindDottedDirectory", true, {}, {}, "c:\\a.b\\file", false, true},
        FilterCase{"IncludedOnly", false, {".PDF"}, {".DOC"}, "a.pdf", true, true},
        FilterCase{"NotIncluded", false, {".PDF"}, {}, "b.doc", false, false},
        FilterCase{"ExcludeWinsOverInclude", false, {".PDF"}, {".PDF"}, "c.pdf", false, false},
        FilterCase{"WholeExtensionOnly", false, {".PDF"}, {}, "d.pdfx", false, false},
        FilterCase{"BlanksAroundExtension", false, {".PDF"}, {}, "e.pdf  ", true, true},
        FilterCase{"IncludeIgnoredWhenAll", true, {".PDF"}, {}, "f.zip", true, true}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

class SaveTest : public testing::Test {
protected:
    // The blanks around DestinationDir are trimmed, as BaseDirectories shows. The pause is set to
    // 0 because the default, 100 milliseconds as asserted later, would slow each save.
    SaveTest() {
        job.DestinationDir = " " + dir.Path() + "/dest ";
        job.FileNameFormat = "[FolderName]\\[OriginalFileName]";
        job.PauseMilliseconds = 0;
        job.ExcludeExtensions = &exclude;
    }
    // The log callback captures this, so a saver returned here must not outlive the fixture.
    TAttachmentSaver Saver() {
        TAttachmentSaver saver(job, WindowsMailDirName);
        saver.LogLine = [this](const std::string& line) { log.push_back(line); };
        return saver;
    }
    std::string Base() const { return dir.Path() + "/dest/WindowsMail"; }
    // Every file below the test directory, relative to it.
    std::vector<std::string> AllFiles() const {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
            if (e.is_regular_file())
                files.push_back(e.path().string().substr(dir.Path().size() + 1));
        std::sort(files.begin(), files.end());
        return files;
    }

    test::TempDir dir;
    TStringList exclude{".EXE"};
    TOLThreadParam job;
    std::vector<std::string> log;
};

// BaseDir is the trimmed destination plus the store's directory name, and images go to an Internet
// directory below it.
TEST_F(SaveTest, BaseDirectories) {
    const TAttachmentSaver saver = Saver();
    EXPECT_EQ(saver.BaseDir, Base());
    EXPECT_EQ(saver.InternetDir, Base() + "/Internet");
    EXPECT_EQ(TAttachmentSaver(job, OutlookDirName).BaseDir, dir.Path() + "/dest/outlook");
    EXPECT_EQ(TOLThreadParam{}.PauseMilliseconds, 100);
}

// Each run uses a fresh saver. The first run writes scan.pdf and scan1.pdf. The second run finds
// both on disk and continues with scan2.pdf and scan3.pdf, so earlier files are never overwritten.
// saved is set to this message's count (from -1 to 2), while folderSaved is added to (5 to 7).
TEST_F(SaveTest, SameNameTwiceAndAgainInASecondRun) {
    const std::string raw = Message({{"scan.pdf", "first"}, {"scan.pdf", "second"}});
    for (int run = 0; run < 2; ++run) {
        TAttachmentSaver saver = Saver();
        int folderSaved = 5, saved = -1;
        EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", raw, saved));
        EXPECT_EQ(saved, 2);
        EXPECT_EQ(folderSaved, 7);
    }
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"dest/WindowsMail/Inbox/scan.pdf", "dest/WindowsMail/Inbox/scan1.pdf",
                                                    "dest/WindowsMail/Inbox/scan2.pdf", "dest/WindowsMail/Inbox/scan3.pdf"}));
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/scan.pdf"), "first");
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/scan3.pdf"), "second");
    EXPECT_TRUE(log.empty());
}

// A message without attachments, or empty input, returns false, sets saved to 0 even from -1, and
// creates no directory at all.
TEST_F(SaveTest, NothingToSave) {
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = -1;
    EXPECT_FALSE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({}), saved));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(folderSaved, 0);
    EXPECT_FALSE(saver.SaveMessageAttachments(folderSaved, "Inbox", "", saved));
    EXPECT_FALSE(fs::exists(Base()));
}

// setup.exe is excluded, the blank name is skipped, and README has no extension. Only ok.txt is
// written, yet the call still returns true.
TEST_F(SaveTest, RefusedAndBlankNamesAreSkipped) {
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(
        folderSaved, "Inbox", Message({{"setup.exe", "x"}, {"   ", "x"}, {"README", "x"}, {"ok.txt", "x"}}), saved));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"dest/WindowsMail/Inbox/ok.txt"});
}

// [MessageDateOnly] renders 07 Mar 2008 as 2008.03.07. The colon of "FW: Report" becomes "_". Each
// backslash in the format starts a directory level.
TEST_F(SaveTest, FormatBuildsTheTarget) {
    job.FileNameFormat = "[FullFolderName]\\[MessageDateOnly] [FromName] [MessageSubject]\\[FileNameWithoutExtOnly].[FileExtensionOnly]";
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"a.txt", "A"}}), saved));
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/2008.03.07 John Doe FW_ Report/a.txt"), "A");
}

// The ".." segments of the format become "_" directories. No folder name or attachment name,
// whether relative, absolute or with a drive letter, gets the file outside BaseDir/_/_/.
TEST_F(SaveTest, NoNameOrFormatLeavesTheDestination) {
    job.FileNameFormat = "..\\..\\[FolderName]\\[OriginalFileName]";
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(
        folderSaved, "../..",
        Message({{"../../evil1.txt", "x"}, {"..\\..\\evil2.txt", "x"}, {"/etc/evil3.txt", "x"}, {"C:\\evil4.txt", "x"}}),
        saved));
    EXPECT_EQ(saved, 4);
    for (const std::string& f : AllFiles())
        EXPECT_TRUE(f.starts_with("dest/WindowsMail/_/_/")) << f;
}

// A regular file stands where the destination directory must go. Each attachment then logs its own
// pair of lines, one for the directory and one for the file with the system error text. Both
// attachments fail, and the call still returns true.
TEST_F(SaveTest, UncreatableDirectoryNamesEveryAttachment) {
    dir.Touch("blocker", "a file where a directory should be");
    job.DestinationDir = dir / "blocker";
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"a.txt", "A"}, {"b.txt", "B"}}), saved));
    EXPECT_EQ(saved, 0);
    const std::string inbox = dir.Path() + "/blocker/WindowsMail/Inbox/";
    EXPECT_EQ(log, (std::vector<std::string>{"Unable to Create Directory - " + inbox,
                                             "Unable to save attachment - " + inbox + "a.txt: Not a directory",
                                             "Unable to Create Directory - " + inbox,
                                             "Unable to save attachment - " + inbox + "b.txt: Not a directory"}));
}

TEST_F(SaveTest, FullDiskIsReportedAndLeavesNoFile) {
    TAttachmentSaver saver = Saver();
    std::vector<std::pair<std::string, std::string>> reported;
    saver.AttachmentNotSaved = [&](const std::string& path, const std::string& reason) {
        reported.emplace_back(path, reason);
    };
    // The disk fills up after the first file.
    int writes = 0;
    // The writer hook replaces the write call. The first call writes for real and every later one
    // fails with ENOSPC, which assumes each one-byte file takes a single write.
    saver.Writer().WriteCall = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++writes > 1) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    int folderSaved = 3, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"a.txt", "A"}, {"b.txt", "B"}}), saved));
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(folderSaved, 4);
    // A write failure goes to AttachmentNotSaved with the error text rather than to LogLine. The
    // partly written b.txt is gone, and folderSaved counts only a.txt (3 to 4).
    EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::string>>{
                            {Base() + "/Inbox/b.txt", "No space left on device"}}));
    EXPECT_EQ(AllFiles(), std::vector<std::string>{"dest/WindowsMail/Inbox/a.txt"});
    EXPECT_TRUE(log.empty());
}

// The name is 251 + 4 = 255 characters. The duplicate needs a counter, so one "m" is dropped to
// make room: 250 "m" plus "1.pdf" is again 255.
TEST_F(SaveTest, NameAtTheLimitGetsACounterThatFits) {
    TAttachmentSaver saver = Saver();
    const std::string name = std::string(251, 'm') + ".pdf";
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{name, "1"}, {name, "2"}}), saved));
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/" + std::string(250, 'm') + "1.pdf"), "2");
    EXPECT_TRUE(log.empty()) << log.front();
}

struct NamelessCase {
    const char* name;
    const char* format;
    // When set, the directory the format names already exists before saving, so the saver must
    // place the file inside it instead of treating it as the file name.
    bool inboxExists; // Inbox is already a directory below BaseDir
    const char* expected;
};

void PrintTo(const NamelessCase& c, std::ostream* os) { *os << c.name; }

class NamelessFormatTest : public SaveTest, public testing::WithParamInterface<NamelessCase> {};

// A format that yields no file name puts the attachment's own name
// below what it does yield, never "1", "2", ...
TEST_P(NamelessFormatTest, AttachmentKeepsItsName) {
    const NamelessCase& c = GetParam();
    job.FileNameFormat = c.format;
    if (c.inboxExists)
        fs::create_directories(Base() + "/Inbox");
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"report.txt", "A"}, {"report.txt", "B"}}), saved));
    EXPECT_EQ(saved, 2);
    // expected is the directory part below BaseDir, with an empty string for BaseDir itself. The
    // second copy gets counter 1 appended to the attachment's own stem.
    EXPECT_EQ(test::ReadFile(Base() + "/" + c.expected + "report.txt"), "A") << testing::PrintToString(AllFiles());
    EXPECT_EQ(test::ReadFile(Base() + "/" + c.expected + "report1.txt"), "B");
    EXPECT_TRUE(log.empty());
}

// [ToName] is empty because Message's To header has no display name, so the file lands directly in
// BaseDir.
INSTANTIATE_TEST_SUITE_P(
    Formats, NamelessFormatTest,
    testing::Values(NamelessCase{"TrailingDelimiter", "[FolderName]\\", false, "Inbox/"},
                    NamelessCase{"EmptyToken", "[ToName]", false, ""},
                    NamelessCase{"EmptyTokenAfterFolder", "[FolderName]\\[ToEmail]", false, "Inbox/"},
                    NamelessCase{"ExistingDirectory", "[FolderName]", true, "Inbox/"}),
    [](const testing::TestParamInfo<NamelessCase>& info) { return std::string(info.param.name); });

// 300 "n" plus ".txt" is cut to 231 "n" with the extension kept. Saving the long name does not
// disturb the attachment after it.
TEST_F(SaveTest, OverlongNameIsSavedShortened) {
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    const std::string tooLong(300, 'n');
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox",
                                             Message({{tooLong + ".txt", "x"}, {"b.txt", "B"}}), saved));
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"dest/WindowsMail/Inbox/b.txt",
                                                    "dest/WindowsMail/Inbox/" + std::string(231, 'n') + ".txt"}));
    EXPECT_TRUE(log.empty());
}

TEST_F(SaveTest, ParseErrorKeepsWhatWasParsed) {
    // The second part's uuencoded line has an invalid count character: the parser
    // gives up there, after the first part and with the second one begun.
    const std::string raw =
        "From: a@example.com\r\nSubject: uu\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
        "--B\r\nContent-Type: application/octet-stream; name=\"good.txt\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n"
        "--B\r\nContent-Type: application/octet-stream; name=\"bad.txt\"\r\n"
        "Content-Transfer-Encoding: x-uuencode\r\n\r\nbegin 644 bad.txt\r\n\x01" "abc\r\nend\r\n"
        "--B\r\nContent-Type: application/octet-stream; name=\"after.txt\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nSGVsbG8=\r\n--B--\r\n";
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", raw, saved));
    // saved counts good.txt and the begun bad.txt, which exists on disk. after.txt lies past the
    // parse error and is never reached.
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/good.txt"), "Hello");
    EXPECT_TRUE(fs::exists(Base() + "/Inbox/bad.txt"));
    EXPECT_FALSE(fs::exists(Base() + "/Inbox/after.txt"));
}

// A stored message forwarding one as a message/rfc822 part, which holds a file and
// a further message as an .eml attachment, which holds another file.
std::string Forwarded() {
    const std::string inner = Message({{"inner.txt", "INNER"}});
    // inner is embedded as a base64 attachment named Report.eml, so the innermost file sits two
    // message levels down.
    const std::string middle = Message({{"middle.pdf", "MIDDLE"}, {"Report.eml", inner}});
    return "From: a@example.com\r\nSubject: Outer\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"O\"\r\n\r\n"
           "--O\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
           "--O\r\nContent-Type: message/rfc822\r\n\r\n" + middle + "\r\n--O--\r\n";
}

// With .eml excluded, only the leaf files are saved. They go to the same Inbox directory as
// top-level attachments, and both count toward saved and folderSaved.
TEST_F(SaveTest, AttachedMessagesAreOpenedToAnyDepth) {
    exclude.push_back(".EML");
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Forwarded(), saved));
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(folderSaved, 2);
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"dest/WindowsMail/Inbox/inner.txt",
                                                    "dest/WindowsMail/Inbox/middle.pdf"}));
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/inner.txt"), "INNER");
    EXPECT_TRUE(log.empty());
}

// With .eml allowed, the rfc822 part is saved too, under "FW Report.eml" taken from its Subject,
// along with Report.eml. Their contents are still opened, giving 4 files.
TEST_F(SaveTest, AttachedMessagesAreSavedThemselvesWhenTheFilterLetsThem) {
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Forwarded(), saved));
    EXPECT_EQ(saved, 4);
    EXPECT_EQ(AllFiles(), (std::vector<std::string>{"dest/WindowsMail/Inbox/FW Report.eml",
                                                    "dest/WindowsMail/Inbox/Report.eml",
                                                    "dest/WindowsMail/Inbox/inner.txt",
                                                    "dest/WindowsMail/Inbox/middle.pdf"}));
}

// With nested extraction off and .eml excluded, nothing is saved and no directory is made.
// Extraction is on by default, as the last check shows.
TEST_F(SaveTest, AttachedMessagesStayClosedWhenTheJobSaysSo) {
    job.ExtractNestedMessages = false;
    exclude.push_back(".EML");
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Forwarded(), saved));
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(fs::exists(Base()));
    EXPECT_TRUE(TOLThreadParam{}.ExtractNestedMessages);
}

TEST_F(SaveTest, WinmailDatFilesAreSavedLikeAttachments) {
    struct Case {
        const char* name;
        bool datExcluded;
        std::string stream;
        std::vector<std::string> files;
        std::vector<std::string> log;
    };
    // Two files inside one stream. setup.exe is always excluded below, so only a.txt can be saved
    // from it.
    const std::string two = test::TnefStream({{"a.txt", "A"}, {"setup.exe", std::string(200, 'X')}});
    // Streams libytnef refuses: a wrong checksum on the first file's data, and an
    // attachment whose fields are empty.
    const std::size_t dataAt = two.find('A', two.find("a.txt")) - 9;
    std::string badChecksum = two;
    // Flips the low bit of a byte within that attribute's bytes, which the damage log reports as a
    // wrong checksum.
    badChecksum[dataAt + 10] ^= 0x01;
    std::string empty = test::TnefHead();
    test::Attribute(empty, 2, 0x00069002, "");
    test::Attribute(empty, 2, 0x00018010, std::string("empty.txt\0", 10));
    test::Attribute(empty, 2, 0x0006800F, "");
    const std::vector<Case> cases = {
        {"EmptyFileSaved", true, empty, {"dest/WindowsMail/Inbox/empty.txt"}, {}},
        {"WrappingKeptWhenDatPasses", false, two,
         {"dest/WindowsMail/Inbox/a.txt", "dest/WindowsMail/Inbox/winmail.dat"}, {}},
        {"WrappingRefused", true, two, {"dest/WindowsMail/Inbox/a.txt"}, {}},
        {"DamagedSavesWhatWasRead", true, two.substr(0, two.size() - 100),
         {"dest/WindowsMail/Inbox/a.txt"},
         {"Damaged winmail.dat - winmail.dat: saved 1 of 1 file(s) read before the damage (Checksum mismatch. Data corruption?)"}},
        {"WrongChecksumReadOnAndSaid", true, badChecksum, {"dest/WindowsMail/Inbox/a.txt"},
         {"Damaged winmail.dat - winmail.dat: saved 1 of 2 file(s) read before the damage (attribute 0x0006800F at byte " +
          std::to_string(dataAt) + " has a wrong checksum)"}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty destination and an empty log, so files and lines from
        // earlier cases do not mix in.
        fs::remove_all(dir.Path() + "/dest");
        log.clear();
        // With .DAT excluded, only the files inside the stream are written. Otherwise winmail.dat
        // is kept as well.
        exclude = c.datExcluded ? TStringList{".EXE", ".DAT"} : TStringList{".EXE"};
        TAttachmentSaver saver = Saver();
        int folderSaved = 0, saved = 0;
        // The truncated stream drops its last 100 bytes. The a.txt read before that point is still
        // saved, and the damage is logged once with counts of saved versus read files.
        EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"winmail.dat", c.stream}}), saved))
            << c.name;
        EXPECT_EQ(AllFiles(), c.files) << c.name;
        EXPECT_EQ(saved, static_cast<int>(c.files.size())) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/a.txt"), "A");
}

// An Outlook message attached inside a winmail.dat is kept whole (when the filter
// lets it) and its files are saved too, unless the job leaves attached messages closed.
TEST_F(SaveTest, FilesOfMessagesAttachedInsideWinmailDat) {
    // The stream's one attachment is an embedded message object named note.msg whose own stream
    // holds inner.txt.
    std::string stream = test::TnefHead();
    test::Attribute(stream, 2, 0x00069002, std::string(14, '\0'));
    test::Attribute(stream, 2, 0x00018010, std::string("note.msg\0", 9));
    const std::string object = "IID-IMessage-16b" + test::TnefStream({{"inner.txt", "INNER"}});
    test::Attribute(stream, 2, 0x00069005, test::PropertyList({test::Property(0x000D, 0x3701, object)}));
    // note.msg passes the filter in both passes, because only .DAT is excluded. inner.txt appears
    // only when nested extraction is on.
    for (const bool nested : {true, false}) {
        fs::remove_all(dir.Path() + "/dest");
        job.ExtractNestedMessages = nested;
        exclude = {".DAT"};
        TAttachmentSaver saver = Saver();
        int folderSaved = 0, saved = 0;
        saver.SaveMessageAttachments(folderSaved, "Inbox", Message({{"winmail.dat", stream}}), saved);
        std::vector<std::string> files{"dest/WindowsMail/Inbox/note.msg"};
        if (nested)
            files.push_back("dest/WindowsMail/Inbox/inner.txt");
        std::sort(files.begin(), files.end());
        EXPECT_EQ(AllFiles(), files) << nested;
        EXPECT_EQ(saved, static_cast<int>(files.size())) << nested;
    }
    EXPECT_EQ(test::ReadFile(Base() + "/Inbox/note.msg"), object);
}

// levels messages wrapped around one holding deep.txt, each the whole body of the next.
std::string Wrapped(int levels) {
    std::string m = Message({{"deep.txt", "D"}});
    for (int i = 0; i < levels; ++i)
        m = "Subject: L" + std::to_string(i) + "\r\nMIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\n" + m;
    return m;
}

// Exactly MaxNestedMessageDepth wrappers still reach deep.txt silently. One more wrapper saves
// nothing and logs a single line naming L0, the innermost wrapper.
TEST_F(SaveTest, NestingDepthIsCapped) {
    exclude.push_back(".EML");
    const int cap = TAttachmentSaver::MaxNestedMessageDepth;
    {
        TAttachmentSaver saver = Saver();
        int folderSaved = 0, saved = 0;
        saver.SaveMessageAttachments(folderSaved, "Inbox", Wrapped(cap), saved);
        EXPECT_EQ(saved, 1);
        EXPECT_TRUE(log.empty());
    }
    fs::remove_all(dir.Path() + "/dest");
    TAttachmentSaver saver = Saver();
    int folderSaved = 0, saved = 0;
    saver.SaveMessageAttachments(folderSaved, "Inbox", Wrapped(cap + 1), saved);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(log, std::vector<std::string>{"Attached message not opened - L0.eml: nested deeper than 100 messages"});
}

// Digests and attached messages done on the parsing thread give the files and
// catalog rows the saving gives when it does them itself: refused files, files
// inside attached messages and the nesting cap included.
TEST_F(SaveTest, WorkDoneAheadLeavesTheSameFilesAndCatalog) {
    exclude.push_back(".PDF");
    // The second message is over the nesting cap, so the refusal path is compared as well.
    const std::string messages[] = {Forwarded(), Wrapped(TAttachmentSaver::MaxNestedMessageDepth + 1)};
    std::vector<std::string> rows[2];
    std::vector<std::string> logs[2];
    for (const bool ahead : {false, true}) {
        const std::string dest = dir.Path() + (ahead ? "/ahead" : "/plain");
        job.DestinationDir = dest;
        // Each pass writes to its own destination and catalog, so their rows can be compared
        // without mixing.
        job.Catalog = std::make_shared<TCatalog>(TCatalog::PathFor(dest));
        log.clear();
        {
            TAttachmentSaver saver = Saver();
            for (const std::string& text : messages) {
                // An empty TParseAhead leaves hashing and attached-message parsing to
                // SaveParsedMessage. saver.ParseAhead() has ParseMessage do them first.
                TParsedMessage parsed = TAttachmentSaver::ParseMessage(text, ahead ? saver.ParseAhead() : TParseAhead{});
                int folderSaved = 0, saved = 0;
                saver.SaveParsedMessage(folderSaved, "Inbox", parsed, saved);
            }
            // EndRun happens, and the saver is destroyed, before the rows are read, so every row
            // is in the catalog by then.
            saver.EndRun(false);
        }
        for (const TCatalogRow& row : job.Catalog->Rows()) {
            if (row.Outcome == TOutcome::Saved) {
                const std::string bytes = test::ReadFile(dest + "/" + row.Path);
                // Saved rows must describe the bytes on disk: their digest and size are recomputed
                // from the file.
                EXPECT_EQ(row.Sha256, Sha256Hex(bytes)) << row.Path;
                EXPECT_EQ(row.Size, static_cast<std::int64_t>(bytes.size())) << row.Path;
            }
            // Paths are relative to each destination, so the two passes' rows compare equal as
            // text.
            rows[ahead].push_back(row.Name + "|" + std::string(OutcomeText(row.Outcome)) + "|" + row.Path + "|" +
                                  std::to_string(row.Size) + "|" + row.Sha256 + "|" + row.Reason);
        }
        logs[ahead] = log;
        job.Catalog.reset();
    }
    EXPECT_EQ(rows[true], rows[false]);
    EXPECT_EQ(logs[true], logs[false]);
    // This guards against both passes being equal only because both wrote nothing.
    EXPECT_GT(rows[false].size(), 5u);
}

TEST_F(SaveTest, LinkedImagesAreDownloadedAndCounted) {
    test::LocalServer server;
    job.DownloadEmbeddedImages = true;
    TAttachmentSaver saver = Saver();
    saver.Download.ConnectTimeoutMs = 2000;
    saver.Download.ReceiveTimeoutMs = 2000;
    saver.Download.UrlListPath = dir / "URLList.txt";
    // The image tag points at no URL and only the two links are fetched. Both are saved under the
    // Internet directory, including the empty file.
    const std::string html = "<img src=x><a href=\"" + server.Url("/pics/a.jpg") + "\">a</a>" +
                             "<a href=\"" + server.Url("/empty.gif") + "\">b</a>";
    int folderSaved = 1, saved = 0;
    // The "/" in the folder name becomes "_", so it does not create a second directory level. Two
    // downloads raise folderSaved from 1 to 3.
    EXPECT_TRUE(saver.SaveMessageAttachments(folderSaved, "In/box", Message({}, html), saved));
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(folderSaved, 3);
    EXPECT_EQ(test::ReadFile(Base() + "/Internet/In_box/a.jpg"), "JPEGDATA");
    EXPECT_TRUE(fs::exists(Base() + "/Internet/In_box/empty.gif"));
}

// A link planted where the image directory goes is not followed: nothing is
// written outside the destination, and the file that could not be saved is named.
TEST_F(SaveTest, LinkPlantedAtTheImageDirectoryIsNotFollowed) {
    test::LocalServer server;
    job.DownloadEmbeddedImages = true;
    TAttachmentSaver saver = Saver();
    saver.Download.UrlListPath = dir / "URLList.txt";
    fs::create_directories(Base());
    fs::create_directories(dir.Path() + "/elsewhere");
    fs::create_directory_symlink(dir.Path() + "/elsewhere", Base() + "/Internet");
    const std::string html = "<a href=\"" + server.Url("/pics/a.jpg") + "\">a</a>";
    int folderSaved = 0, saved = 0;
    saver.SaveMessageAttachments(folderSaved, "Inbox", Message({}, html), saved);
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(fs::is_empty(dir.Path() + "/elsewhere"));
    // The failure is logged exactly once, with the path below the link, and the link's target
    // stays empty.
    const std::string line = UnableToSaveAttachmentLine(Base() + "/Internet/Inbox/a.jpg", "Symbolic link not followed");
    EXPECT_EQ(std::count(log.begin(), log.end(), line), 1);
}

} // namespace
} // namespace velmora
