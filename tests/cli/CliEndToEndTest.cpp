// Runs velmora-cli as a user would, on the bundled sample store.
#include "tests/common/Base64Text.h"
#include "tests/common/CommandRun.h"
#include "tests/core/LocalServer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using velmora::test::Base64;

namespace {

// Standard error is sent into the same pipe as standard output, so one search covers both.
struct RunResult {
    int status = -1;
    std::string output; // standard output and standard error together
};

// Runs the built CLI against stores in a fresh per-test directory, with the CLI's data folder
// redirected there.
class CliEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep parallel test processes apart.
        work_ = fs::temp_directory_path() /
                ("velmora-cli-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted earlier run may have left.
        fs::remove_all(work_);
        fs::create_directories(work_);
        // The history file goes below the application-data folder: keep it here.
        setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
    }
    // Removes every store, destination and data file the test wrote.
    void TearDown() override { fs::remove_all(work_); }

    // The sample store shipped with the source tree.
    static std::string Samples() { return std::string(VELMORA_SOURCE_DIR) + "/samples/store"; }

    // Runs the CLI through the shell with both streams merged.
    RunResult Run(const std::string& args)
    {
        const velmora::test::CommandOutput run =
            velmora::test::RunCommand(std::string(VELMORA_CLI) + " " + args + " 2>&1");
        RunResult r;
        r.status = run.status;
        r.output = run.out;
        return r;
    }

    // Regular files below dir, as paths relative to it.
    static std::set<std::string> FilesBelow(const fs::path& dir) { return velmora::test::ExtractedFilesBelow(dir); }

    // Single quotes keep paths with spaces, such as 'Sent Items', in one shell argument.
    static std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }


    // A store of .eml files: folder/NNNN.eml, one attachment named `name` each,
    // with the content contentOf(i).
    template <typename Content>
    static void WriteStore(const fs::path& folder, int messages, const std::string& name, Content contentOf)
    {
        // Creates the folder so callers can pass nested paths that do not exist yet.
        fs::create_directories(folder);
        for (int i = 0; i < messages; ++i) {
            char file[32];
            // Zero-padded names: 0000.eml, 0001.eml and so on, which ReadsEveryKindOfStore and
            // FullFolderNameKeepsNestedFoldersApart open by name.
            std::snprintf(file, sizeof file, "%04d.eml", i);
            // Each message has no Date and one text part plus one application/pdf attachment,
            // base64-encoded.
            std::ofstream(folder / file, std::ios::binary)
                << "From: a@example.com\r\nSubject: m" << i
                << "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                   "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
                   "--B\r\nContent-Type: application/pdf; name=\"" << name
                << "\"\r\nContent-Disposition: attachment; filename=\"" << name
                << "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" << Base64(contentOf(i)) << "\r\n--B--\r\n";
        }
    }

    // Mounts a tmpfs with options at dir; false where this process may not.
    bool MountTmpfs(const fs::path& dir, const std::string& options, unsigned long flags = 0)
    {
        // The mount point must exist before mount.
        fs::create_directories(dir);
        // Mounting needs privileges the test process often lacks; then the caller skips the test.
        if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) != 0) return false;
        // Recorded so CliMounts::TearDown unmounts it.
        mounts_.push_back(dir);
        return true;
    }

    // Root of everything a test writes.
    fs::path work_;
    // Mount points made by MountTmpfs, unmounted by CliMounts before the work directory is
    // removed.
    std::vector<fs::path> mounts_;
};

// Unmounts what a test mounted before the work directory goes.
class CliMounts : public CliEndToEnd {
protected:
    // Unmounts before the base class removes work_; otherwise removal would reach into the mounts,
    // and the read-only one cannot be emptied.
    void TearDown() override
    {
        // MNT_DETACH detaches the mount even if something still holds it open.
        for (const fs::path& m : mounts_) ::umount2(m.c_str(), MNT_DETACH);
        CliEndToEnd::TearDown();
    }
};

TEST_F(CliEndToEnd, ExtractsTheSampleStoreWithTheDefaultLists)
{
    // Default include and exclude lists, default file name format.
    const fs::path out = work_ / "out";
    const RunResult r = Run("extract " + Quote(Samples()) + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.output;
    // Paths below out, relative to it.
    const std::set<std::string> files = FilesBelow(out);
    // Same names in one folder get counters; uuencode, quoted-printable and nested
    // parts are all found; excluded and extension-less names are not saved.
    for (const char* expected :
         {"WindowsMail/Inbox/Work/scan.pdf", "WindowsMail/Inbox/Work/scan1.pdf", "WindowsMail/Inbox/Work/scan2.pdf",
          "WindowsMail/Inbox/legacy.zip", "WindowsMail/Inbox/minutes.txt", "WindowsMail/Inbox/Work/logo.png",
          "WindowsMail/Inbox/Work/Projects/draft.txt", "WindowsMail/Inbox/Work/Projects/draft1.txt",
          "WindowsMail/Sent Items/cv.pdf"})
        EXPECT_EQ(files.count(expected), 1u) << expected << "\n" << r.output;
    // Excluded (setup.exe) and extension-less (README) attachments must not appear under any name.
    for (const std::string& f : files) {
        EXPECT_EQ(f.find("setup.exe"), std::string::npos);
        EXPECT_NE(f.substr(f.rfind('/') + 1), "README");
    }
    // Byte counts of decoded files, so a decoder that drops or adds bytes fails here.
    EXPECT_EQ(fs::file_size(out / "WindowsMail/Inbox/report.pdf"), 24000u);
    EXPECT_EQ(fs::file_size(out / "WindowsMail/Inbox/legacy.zip"), 2000u);
    // The closing line of the log.
    EXPECT_NE(r.output.find("Finished extracting all folders."), std::string::npos) << r.output;
    // The closing counts say what the rules kept back (README and setup.exe among them).
    EXPECT_NE(r.output.find("3 refused by the rules (1 without an extension, 0 not included, 2 excluded)\n"),
              std::string::npos)
        << r.output;
    // No link counts are printed without --download-linked.
    EXPECT_EQ(r.output.find("linked files fetched"), std::string::npos) << r.output;
    // Only the destination and the history file are written.
    EXPECT_TRUE(fs::exists(work_ / "data/Velmora/OE/OEMailData.ini"));
}

TEST_F(CliEndToEnd, FolderAndSelectionOptionsNarrowTheRun)
{
    const fs::path out = work_ / "out";
    // --format places files under the folder's own name, so Work's files land in WindowsMail/Work
    // rather than WindowsMail/Inbox/Work.
    const RunResult r = Run("extract " + Quote(Samples()) + " " + Quote(out) +
                            " --folder Inbox/Work --selected --include pdf --format '[FolderName]\\[OriginalFileName]'");
    ASSERT_EQ(r.status, 0) << r.output;
    // original.pdf comes from a forwarded message.
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"WindowsMail/Work/original.pdf", "WindowsMail/Work/scan.pdf",
                                                      "WindowsMail/Work/scan1.pdf", "WindowsMail/Work/scan2.pdf"}))
        << r.output;
}

TEST_F(CliEndToEnd, FoldersListsTheTreeWithIdentifiers)
{
    // The folder tree is printed indented two spaces per level, each name followed by two spaces
    // and its identifier in brackets.
    const RunResult r = Run("folders " + Quote(Samples()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("\n  Inbox  ["), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n    Work  ["), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n      Projects  ["), std::string::npos) << r.output;
}

// Folder and attachment names from the store carry a line break, a bell, an
// escape sequence and a right-to-left override: the files get "_" in their
// place (a control at the end of a name is trimmed), and nothing raw reaches the
// terminal.
TEST_F(CliEndToEnd, ControlCharactersInNamesNeverReachFilesOrTerminal)
{
    const std::string rlo = "\xE2\x80\xAE";
    const fs::path store = work_ / "store";
    // One folder with a line break, one with an escape sequence and a closing bell, one with a
    // right-to-left override.
    const std::string folders[] = {"Bad\nName", "Red\x1B[31mX\x07", "invoice" + rlo + "fdp.exe"};
    for (const std::string& folder : folders) {
        fs::create_directories(store / folder);
        // The attachment name is a Q-encoded word decoding to a, CR, b, ESC, BEL, c, RLO, txt.pdf;
        // each control becomes "_", giving a_b__c_txt.pdf.
        std::ofstream(store / folder / "1.eml", std::ios::binary)
            << "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
               "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
               "--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
               "--b\r\nContent-Type: text/plain; name=\"=?utf-8?Q?a=0Db=1B=07" "c=E2=80=AEtxt.pdf?=\"\r\n"
               "Content-Disposition: attachment\r\n\r\nbody\r\n--b--\r\n";
    }
    const RunResult list = Run("folders " + Quote(store));
    ASSERT_EQ(list.status, 0) << list.output;
    for (const char* shown : {"Bad\\nName  [", "Red\\e[31mX\\x07  [", "invoice\\u202efdp.exe  ["})
        EXPECT_NE(list.output.find(shown), std::string::npos) << shown << "\n" << list.output;

    const fs::path out = work_ / "out";
    const RunResult run = Run("extract " + Quote(store) + " " + Quote(out));
    ASSERT_EQ(run.status, 0) << run.output;
    // Bad\nName gives Bad_Name; the trailing bell in Red\x1B[31mX\x07 is trimmed, giving
    // Red_[31mX; the override gives invoice_fdp.exe.
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"WindowsMail/Bad_Name/a_b__c_txt.pdf",
                                                      "WindowsMail/Red_[31mX/a_b__c_txt.pdf",
                                                      "WindowsMail/invoice_fdp.exe/a_b__c_txt.pdf"}))
        << run.output;
    // Neither output may hold a raw CR, ESC, BEL or override; LF is not checked since every output
    // line ends with one.
    for (const RunResult* r : {&list, &run}) {
        for (const std::string& raw : {std::string("\r"), std::string("\x1B"), std::string("\x07"), rlo})
            EXPECT_EQ(r->output.find(raw), std::string::npos) << r->output;
    }
}

TEST_F(CliEndToEnd, DateWindowFileTimesAndAddressHarvest)
{
    const fs::path store = work_ / "store" / "Inbox";
    fs::create_directories(store);
    // date is a whole header line or empty; the sender's domain is in mixed case to test
    // harvesting.
    const auto write = [&](const char* file, const char* date, const char* attachment) {
        std::ofstream(store / file, std::ios::binary)
            << "From: Ann <ann@Example.COM>\r\nTo: bob@example.com\r\n" << date
            << "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
               "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
               "--B\r\nContent-Type: application/pdf; name=\"" << attachment
            << "\"\r\nContent-Disposition: attachment; filename=\"" << attachment
            << "\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGk=\r\n--B--\r\n";
    };
    // 9 March, before the window.
    write("1.eml", "Date: Sat, 09 Mar 2024 12:00:00 +0000\r\n", "before.pdf");
    write("2.eml", "Date: Mon, 11 Mar 2024 12:00:00 +0000\r\n", "inside.pdf");
    // No Date header at all.
    write("3.eml", "", "undated.pdf");
    const fs::path out = work_ / "out";
    // The window runs from 10 to 12 March 2024; --harvest-addresses collects sender and recipient
    // addresses.
    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(out) +
                            " --from 2024-03-10 --to 2024-03-12 --harvest-addresses");
    EXPECT_EQ(r.status, 0) << r.output;
    // before.pdf falls outside the window; a message without a date is kept; Emails.txt holds the
    // harvested addresses.
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"WindowsMail/Inbox/inside.pdf", "WindowsMail/Inbox/undated.pdf",
                                                      "Velmora/Emails.txt"}))
        << r.output;
    // The catalog is written by default.
    EXPECT_TRUE(fs::exists(out / ".velmora/catalog.sqlite"));
    // The message outside the window is counted, not opened.
    EXPECT_NE(r.output.find("Inbox: 1 message outside the date window, not opened"), std::string::npos) << r.output;
    std::ifstream emails(out / "Velmora/Emails.txt");
    // Addresses are lowercased, Example.COM becoming example.com, one per line.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(emails), {}), "ann@example.com\nbob@example.com\n");
    struct stat st {};
    ASSERT_EQ(::stat((out / "WindowsMail/Inbox/inside.pdf").c_str(), &st), 0);
    // 1710158400 is 11 March 2024 12:00 UTC in seconds since the epoch.
    EXPECT_EQ(st.st_mtime, 1710158400); // the message's Date

    // With --file-times now the file gets the time it was written, later than the message date; no
    // --harvest-addresses here, so no Emails.txt.
    const RunResult now = Run("extract " + Quote(work_ / "store") + " " + Quote(work_ / "now") + " --file-times now");
    EXPECT_EQ(now.status, 0) << now.output;
    ASSERT_EQ(::stat((work_ / "now/WindowsMail/Inbox/inside.pdf").c_str(), &st), 0);
    EXPECT_GT(st.st_mtime, 1710158400);
    EXPECT_FALSE(fs::exists(work_ / "now/Velmora/Emails.txt"));
}

TEST_F(CliEndToEnd, NoNestedLeavesAttachedMessagesClosed)
{
    const fs::path store = work_ / "store";
    fs::create_directories(store / "Inbox");
    // The PDF sits inside an attached message/rfc822 part, not directly in the outer message.
    std::ofstream(store / "Inbox" / "1.eml", std::ios::binary)
        << "From: a@example.org\r\nSubject: Fwd\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nsee below\r\n"
           "--b\r\nContent-Type: message/rfc822\r\n\r\n"
           "Subject: Report\r\nMIME-Version: 1.0\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\n\r\nPDF\r\n"
           "--b--\r\n";
    // By default attached messages are opened and their attachments saved.
    const RunResult nested = Run("extract " + Quote(store) + " " + Quote(work_ / "on"));
    ASSERT_EQ(nested.status, 0) << nested.output;
    EXPECT_EQ(FilesBelow(work_ / "on"), (std::set<std::string>{"WindowsMail/Inbox/r.pdf"})) << nested.output;
    // --no-nested before STORE: the attached message is not opened, so nothing is saved.
    const RunResult closed = Run("extract --no-nested " + Quote(store) + " " + Quote(work_ / "off"));
    ASSERT_EQ(closed.status, 0) << closed.output;
    EXPECT_EQ(FilesBelow(work_ / "off"), std::set<std::string>{}) << closed.output;
}

// One argument mistake or runtime failure and the status and message it must end with.
struct FailureCase {
    const char* name;
    const char* args; // {store}, {file} and {out} are replaced
    // Expected exit status: 1 for problems found while running, 2 for command line mistakes.
    int status;
    // Must appear somewhere in the merged output.
    const char* message;
};

// gtest prints a parameter through PrintTo, so a failing case shows its name.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CliFailures : public CliEndToEnd, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailures, EndWithAClearMessage)
{
    const FailureCase& c = GetParam();
    {
        // A regular file, so {file}/sub names a directory beneath a file, which cannot be created.
        FILE* f = fopen((work_ / "plain-file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    std::string args = c.args;
    // Each placeholder is replaced with a quoted path.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{store}", Quote(Samples())},
                              {"{file}", Quote(work_ / "plain-file")},
                              {"{out}", Quote(work_ / "out")}}) {
        // Replaces every occurrence of the placeholder, not only the first.
        for (std::size_t p; (p = args.find(key)) != std::string::npos;) args.replace(p, key.size(), value);
    }
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // No failure may leave extracted files behind.
    EXPECT_FALSE(fs::exists(work_ / "out" / "WindowsMail")) << r.output;
}

// Runtime failures end with 1 (missing store, destination under a file, unknown folder) and
// command line mistakes with 2; in the last case --folder takes Inbox, leaving STORE without a
// DEST.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailures,
    ::testing::Values(
        FailureCase{"MissingStore", "extract /no/such/store {out}", 1, "no such store: /no/such/store"},
        FailureCase{"DestinationUnderAFile", "extract {store} {file}/sub", 1, "cannot create the destination"},
        FailureCase{"MissingDestination", "extract {store}", 2, "extract needs STORE and DEST"},
        FailureCase{"BadDate", "extract {store} {out} --from 2010-13-01", 2, "not a date: 2010-13-01"},
        FailureCase{"FromAfterTo", "extract {store} {out} --from 2024-03-11 --to '2024-03-10 23:00'", 2,
                    "--from is after --to"},
        FailureCase{"BadFileTimes", "extract {store} {out} --file-times later", 2, "--file-times"},
        FailureCase{"AllAndSelected", "extract {store} {out} --all --selected", 2, "excludes"},
        FailureCase{"UnknownFolder", "extract {store} {out} --folder Nowhere", 1, "no folder named \"Nowhere\""},
        FailureCase{"NoSubcommand", "", 2, "subcommand"},
        FailureCase{"ZeroDownloadSize", "extract {store} {out} --max-download-mb 0", 2, "not in range"},
        FailureCase{"ZeroDownloadTime", "extract {store} {out} --max-download-seconds 0", 2, "not in range"},
        FailureCase{"WildcardInsideAnExtension", "extract {store} {out} --include 'pd*'", 2,
                    "--include: \"pd*\" is not an extension; write it as pdf, .pdf, *.pdf or PDF"},
        FailureCase{"PathAsAnExtension", "extract {store} {out} --exclude-add a/b.exe", 2,
                    "--exclude-add: \"a/b.exe\" is not an extension"},
        FailureCase{"NameAsAnExtension", "extract {store} {out} --exclude pdf,report.pdf", 2,
                    "--exclude: \"report.pdf\" is not an extension"},
        FailureCase{"AllWithInclude", "extract {store} {out} --all --include pdf", 2, "--include excludes --all"},
        FailureCase{"UnknownCommand", "extrct {store} {out}", 2, "unknown command \"extrct\""},
        FailureCase{"ProfileWithAMailStore", "extract {store} {out} --profile Work", 2,
                    "--profile names an Outlook profile; it cannot be used with a mail store"},
        FailureCase{"StoreAndDestinationNotSwallowed", "extract --folder Inbox {store}", 2,
                    "extract needs STORE and DEST"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// Two runs into one destination at once, each with 500 messages holding a
// scan.pdf: every file lands, under its own name, whole.
TEST_F(CliEndToEnd, TwoRunsIntoOneDestinationLoseNothing)
{
    // 500 messages per store, all with the same attachment name, so both runs compete for
    // scan.pdf, scan1.pdf and the like in one folder.
    constexpr int messages = 500;
    auto content = [](char run) {
        // Distinct content per run and index, with lengths varying by i % 7; for i = 9 it is
        // "%PDF-A-9" followed by 200 'A's.
        return [run](int i) { return std::string("%PDF-") + run + "-" + std::to_string(i) + std::string(i % 7 * 100, run); };
    };
    WriteStore(work_ / "storeA" / "Inbox", messages, "scan.pdf", content('A'));
    WriteStore(work_ / "storeB" / "Inbox", messages, "scan.pdf", content('B'));
    const fs::path out = work_ / "out";
    RunResult a, b;
    // Each thread starts its own CLI process; both write into WindowsMail/Inbox of one destination
    // at once.
    std::thread runA([&] { a = Run("extract " + Quote(work_ / "storeA") + " " + Quote(out)); });
    std::thread runB([&] { b = Run("extract " + Quote(work_ / "storeB") + " " + Quote(out)); });
    runA.join();
    runB.join();
    EXPECT_EQ(a.status, 0) << a.output;
    EXPECT_EQ(b.status, 0) << b.output;

    const std::set<std::string> files = FilesBelow(out);
    // 1000 files: none lost, none merged into another.
    EXPECT_EQ(files.size(), 2u * messages);
    // Every content is distinct, so a matching set proves each file landed whole and none was
    // overwritten.
    std::set<std::string> expected, found;
    for (int i = 0; i < messages; ++i) {
        expected.insert(content('A')(i));
        expected.insert(content('B')(i));
    }
    for (const std::string& f : files) {
        std::ifstream in(out / f, std::ios::binary);
        found.insert(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    EXPECT_EQ(found, expected);
}

// The same for two runs over an Outlook data file with hundreds of attachments:
// the second copy of every file lands beside the first, none is overwritten.
TEST_F(CliEndToEnd, TwoOutlookRunsIntoOneDestinationLoseNothing)
{
    const fs::path pst =
        fs::path(VELMORA_CORPUS_DIR) / "pst/hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst";
    // The corpus is not part of the source tree; the test is skipped without it.
    if (!fs::exists(pst)) GTEST_SKIP() << "no corpus";
    auto contents = [](const fs::path& dir) {
        // A multiset, because the data file holds attachments with the same content.
        std::multiset<std::string> all;
        for (const std::string& f : FilesBelow(dir)) {
            std::ifstream in(dir / f, std::ios::binary);
            all.insert(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        return all;
    };
    // --exclude '' empties the exclude list, so with --all every attachment is saved; --pause-ms 0
    // removes any pause between messages.
    const std::string options = " --pause-ms 0 --all --exclude ''";
    const RunResult single = Run("extract --outlook " + Quote(pst) + " " + Quote(work_ / "one") + options);
    ASSERT_EQ(single.status, 0) << single.output;
    // A single run gives the baseline contents.
    const std::multiset<std::string> once = contents(work_ / "one");
    ASSERT_GT(once.size(), 100u);
    // Two runs should leave every content exactly twice.
    std::multiset<std::string> expected = once;
    expected.insert(once.begin(), once.end());

    RunResult a, b;
    std::thread runA([&] { a = Run("extract --outlook " + Quote(pst) + " " + Quote(work_ / "out") + options); });
    std::thread runB([&] { b = Run("extract --outlook " + Quote(pst) + " " + Quote(work_ / "out") + options); });
    runA.join();
    runB.join();
    EXPECT_EQ(a.status, 0) << a.output;
    EXPECT_EQ(b.status, 0) << b.output;
    // Any overwritten file would leave a content once and another three times.
    EXPECT_EQ(contents(work_ / "out"), expected);
}

TEST_F(CliEndToEnd, LinkPlantedInTheDestinationEndsWithStatus3)
{
    fs::create_directories(work_ / "outside");
    fs::create_directories(work_ / "out" / "WindowsMail" / "Inbox");
    // A symbolic link where the run will want the folder Work, pointing outside the destination.
    fs::create_symlink(work_ / "outside", work_ / "out" / "WindowsMail" / "Inbox" / "Work");
    const RunResult r = Run("extract " + Quote(Samples()) + " " + Quote(work_ / "out"));
    // Status 3: the run finished but some attachments were not saved.
    EXPECT_EQ(r.status, 3) << r.output;
    // Nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(work_ / "outside"));
    // Each refused file is named with its path and the reason.
    EXPECT_NE(r.output.find("Unable to save attachment - " + (work_ / "out/WindowsMail/Inbox/Work/scan.pdf").string() +
                            ": Symbolic link not followed"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Attachments not saved: "), std::string::npos) << r.output;
    // The files of the other folders are saved all the same.
    EXPECT_TRUE(fs::exists(work_ / "out/WindowsMail/Inbox/minutes.txt")) << r.output;
}

TEST_F(CliMounts, DestinationThatCannotBeWrittenIsFoundBeforeTheRun)
{
    const fs::path ro = work_ / "ro";
    // A 64 KiB tmpfs mounted read-only; skipped where mounting is not allowed.
    if (!MountTmpfs(ro, "size=64k", MS_RDONLY)) GTEST_SKIP() << "cannot mount a tmpfs here";
    const RunResult r = Run("extract " + Quote(Samples()) + " " + Quote(ro));
    // Status 1 and a message before extraction, rather than one failure per attachment.
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("cannot write to the destination " + ro.string() + ": Read-only file system"),
              std::string::npos)
        << r.output;
    // No per-file failure line appears, since no file was attempted.
    EXPECT_EQ(r.output.find("Unable to"), std::string::npos) << r.output;
}

TEST_F(CliMounts, FullDiskNamesEveryLostFileAndEndsWithStatus3)
{
    const fs::path small = work_ / "small";
    // A 96 KiB tmpfs cannot hold eight attachments of 20001 bytes each.
    if (!MountTmpfs(small, "size=96k")) GTEST_SKIP() << "cannot mount a tmpfs here";
    constexpr int messages = 8;
    const std::string big(20000, 'z');
    // Each content is one digit plus 20000 'z's: 20001 bytes.
    WriteStore(work_ / "store" / "Inbox", messages, "big.pdf", [&](int i) { return std::to_string(i) + big; });
    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(small));
    // Status 3: the run goes on after a failed file.
    EXPECT_EQ(r.status, 3) << r.output;
    const std::set<std::string> files = FilesBelow(small);
    std::size_t lost = 0;
    // Counts every line reporting a full disk.
    for (std::size_t at = 0; (at = r.output.find(": No space left on device", at)) != std::string::npos; ++at) ++lost;
    EXPECT_GT(lost, 0u) << r.output;
    // Each of the eight files is either on disk or reported lost.
    EXPECT_EQ(files.size() + lost, static_cast<std::size_t>(messages)) << r.output;
    EXPECT_NE(r.output.find("Attachments not saved: " + std::to_string(lost)), std::string::npos) << r.output;
    // Every file that remains is whole: no partial file is left behind.
    for (const std::string& f : files) EXPECT_EQ(fs::file_size(small / f), big.size() + 1) << f;
}

TEST_F(CliEndToEnd, ReadsAnOutlookDataFile)
{
    const fs::path pst = fs::path(VELMORA_CORPUS_DIR) /
                         "pst/hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst";
    if (!fs::exists(pst)) GTEST_SKIP() << "corpus absent";
    // Reading the folder tree of an Outlook data file.
    const RunResult tree = Run("folders --outlook " + Quote(pst));
    ASSERT_EQ(tree.status, 0) << tree.output;
    EXPECT_NE(tree.output.find("[Deleted Items]"), std::string::npos) << tree.output;

    const fs::path out = work_ / "out";
    // Every attachment saved, none excluded.
    const RunResult r = Run("extract --outlook " + Quote(pst) + " " + Quote(out) + " --all --exclude ''");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(FilesBelow(out / "outlook").empty()) << r.output;
    // An Outlook run keeps its history in its own file under the data folder.
    EXPECT_TRUE(fs::exists(work_ / "data/Velmora/Outlook/OLMailData.ini"));
}

// A store whose one message links to the given URLs, in folder "Inbox".
fs::path LinkingStore(const fs::path& work, const std::vector<std::string>& urls)
{
    // A message with a plain body of one URL per line and LF line endings.
    const fs::path store = work / "store";
    fs::create_directories(store / "Inbox");
    std::string body;
    for (const std::string& url : urls) body += url + "\n";
    std::ofstream(store / "Inbox/m.eml") << "From: a@example.com\nSubject: links\n\n" << body;
    return store;
}

TEST_F(CliEndToEnd, DownloadLimitsComeFromTheCommandLine)
{
    // The local server's /endless.bin, /drip.jpg and /pics/a.jpg are fetched with a 1 MB and 1 s
    // cap.
    velmora::test::LocalServer server;
    const fs::path store =
        LinkingStore(work_, {server.Url("/endless.bin"), server.Url("/drip.jpg"), server.Url("/pics/a.jpg")});
    const fs::path out = work_ / "out";
    const RunResult r = Run("extract " + Quote(store) + " " + Quote(out) +
                            " --download-linked --exclude '' --max-download-mb 1 --max-download-seconds 1");
    EXPECT_EQ(r.status, 0) << r.output;
    // Only a.jpg arrives; linked files land below WindowsMail/Internet.
    EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"WindowsMail/Internet/Inbox/a.jpg"})) << r.output;
    // Stopped for passing the size cap.
    EXPECT_NE(r.output.find("Download abandoned - " + server.Url("/endless.bin") + ": larger than 1 MB"),
              std::string::npos)
        << r.output;
    // Stopped for passing the time cap.
    EXPECT_NE(r.output.find("Download abandoned - " + server.Url("/drip.jpg") + ": not complete within 1 seconds"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("1 linked files fetched\n"), std::string::npos) << r.output;
    // Every link tried is listed in the user's data folder, not beside the program.
    std::ifstream list(work_ / "data/Velmora/URLList.txt");
    // URLList.txt is read from the redirected data folder.
    const std::string urls{std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()};
    // A fetched link is listed with =y after it.
    EXPECT_NE(urls.find(server.Url("/pics/a.jpg") + "=y"), std::string::npos) << urls;

    // Both limits are listed in the extract help.
    const RunResult help = Run("extract --help");
    EXPECT_NE(help.output.find("--max-download-mb"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("--max-download-seconds"), std::string::npos) << help.output;
}

TEST_F(CliEndToEnd, CtrlCEndsATransferAndRemovesItsFile)
{
    velmora::test::LocalServer server;
    const fs::path store = LinkingStore(work_, {server.Url("/drip.jpg"), server.Url("/pics/a.jpg")});
    const fs::path out = work_ / "out";
    const fs::path log = work_ / "log.txt";
    // exec makes the CLI replace the shell, so the forked pid is the CLI and gets the SIGINT
    // directly; the shell handles the log redirection.
    const std::string command = std::string("exec ") + VELMORA_CLI + " extract " + Quote(store) + " " + Quote(out) +
                                " --download-linked --max-download-seconds 120 >" + Quote(log) + " 2>&1";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Interrupt once the dripping file has begun.
    const fs::path drip = out / "WindowsMail/Internet/Inbox/drip.jpg";
    const auto started = std::chrono::steady_clock::now();
    // Waits up to 60 s for the partial drip.jpg to appear.
    while (!fs::exists(drip) && std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(drip));
    ::kill(pid, SIGINT);
    // Raw wait status, decoded below.
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    // Far below the 120 s that would end the transfer without the interrupt.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    std::string output;
    {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // 130 is 128 plus SIGINT's number 2, the shell convention for an interrupted program.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 130) << output;
    // The partial drip.jpg is removed, and a.jpg is never fetched.
    EXPECT_TRUE(FilesBelow(out).empty()) << output;
    EXPECT_NE(output.find("Download abandoned - " + server.Url("/drip.jpg") + ": stopped by user"), std::string::npos)
        << output;
    // The log ends with the stop notice.
    EXPECT_NE(output.find("Stopped by User."), std::string::npos) << output;
}

// Argument forms of a run on the sample store; the format keeps the folder's own name.
struct ArgumentCase {
    const char* name;
    const char* args; // {store} and {out} are replaced
    // Relative to out/WindowsMail, under each folder's own name.
    std::set<std::string> files; // below out/WindowsMail
    const char* message;         // on standard error; "" for none
};

// Prints the case by name in test output.
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class CliArguments : public CliEndToEnd, public ::testing::WithParamInterface<ArgumentCase> {};

// Every case runs with a --format that keeps only the folder's own name.
TEST_P(CliArguments, SelectTheFilesTheyName)
{
    const ArgumentCase& c = GetParam();
    std::string args = c.args;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{store}", Quote(Samples())},
                              {"{out}", Quote(work_ / "out")}}) {
        for (std::size_t p; (p = args.find(key)) != std::string::npos;) args.replace(p, key.size(), value);
    }
    // The same format for every case, so the expected file sets line up.
    const RunResult r = Run(args + " --format '[FolderName]\\[OriginalFileName]'");
    ASSERT_EQ(r.status, 0) << r.output;
    // Only files below WindowsMail are compared.
    EXPECT_EQ(FilesBelow(work_ / "out" / "WindowsMail"), c.files) << r.output;
    // An empty message is found at position 0, so the check always passes then.
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
}

// original.pdf comes from the message forwarded in Work.
const std::set<std::string> kWorkPdfs = {"Work/original.pdf", "Work/scan.pdf", "Work/scan1.pdf", "Work/scan2.pdf"};

// Options may come before, between or after STORE and DEST; .PDF is shown as PDF and *.pdf as pdf;
// repeats and commas add up; --exclude-add appends to the default list; Work alone holds no txt
// files.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliArguments,
    ::testing::Values(
        ArgumentCase{"OptionsBeforeTheStore", "extract --folder Work --include pdf {store} {out}", kWorkPdfs,
                     "Include: pdf\n"},
        ArgumentCase{"OptionsBetweenStoreAndDestination", "extract {store} --folder Work --include .PDF {out}",
                     kWorkPdfs, "Include: PDF\n"},
        ArgumentCase{"WildcardForm", "extract {store} {out} --folder Work --include '*.pdf'", kWorkPdfs,
                     "Include: pdf\n"},
        ArgumentCase{"RepeatedAndCommaLists",
                     "extract {store} {out} --folder Work --folder 'Sent Items' --include pdf --include txt,zip",
                     {"Work/original.pdf", "Work/scan.pdf", "Work/scan1.pdf", "Work/scan2.pdf", "Sent Items/cv.pdf"},
                     "Include: pdf,txt,zip\n"},
        ArgumentCase{"SubfoldersOfANamedFolder", "extract {store} {out} --folder Work --with-subfolders --include txt",
                     {"Projects/draft.txt", "Projects/draft1.txt", "Projects/specs.txt"}, ""},
        ArgumentCase{"NamedFolderAlone", "extract {store} {out} --folder Work --include txt", {}, ""},
        ArgumentCase{"ExcludeAddKeepsTheDefaults", "extract {store} {out} --folder 'Sent Items' --exclude-add pdf",
                     {"Sent Items/letter.doc", "Sent Items/photo.jpg"}, "Exclude: VBS,VB,JS,COM,BAT,PIF,BIN,DLL,EXE,SCR,HTM,HTML,SHTML,PHP,ASP,ASPX,PL,CGI,EML,CFM,pdf\n"},
        ArgumentCase{"AllByDefault", "extract {store} {out} --folder 'Sent Items'",
                     {"Sent Items/cv.pdf", "Sent Items/letter.doc", "Sent Items/photo.jpg"},
                     "Include: every extension not excluded\n"}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// Standard output carries the log; the counts and warnings go to standard error.
TEST_F(CliEndToEnd, QuietDropsTheLogAndVerboseNamesEachFile)
{
    // Sent Items holds four messages with three attachments.
    const std::string args = "extract " + Quote(Samples()) + " " + Quote(work_ / "out") + " --folder 'Sent Items' ";
    struct Case {
        const char* flag;
        bool log, names;
    };
    // Default: log, no names; --quiet: no log; -q with --verbose: file names, still no log.
    for (const Case& c : {Case{"", true, false}, Case{"--quiet", false, false}, Case{"-q --verbose", false, true}}) {
        // Each pass starts from an empty destination.
        fs::remove_all(work_ / "out");
        const RunResult r = Run(args + c.flag);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Finished extracting all folders.") != std::string::npos, c.log) << c.flag << r.output;
        EXPECT_EQ(r.output.find("saved WindowsMail/Sent Items/cv.pdf\n") != std::string::npos, c.names)
            << c.flag << r.output;
        // The counts appear with every flag.
        EXPECT_NE(r.output.find("4 messages read\n3 files saved below"), std::string::npos) << c.flag << r.output;
    }
}

TEST_F(CliEndToEnd, HelpAndVersion)
{
    // Both help texts list every file name token, each indented two spaces and followed by two
    // spaces.
    for (const char* args : {"--help", "extract --help"}) {
        const RunResult help = Run(args);
        EXPECT_EQ(help.status, 0);
        for (const char* token : {"[OriginalFileName]", "[FileNameWithoutExtOnly]", "[FileExtensionOnly]", "[FolderName]",
                                  "[FullFolderName]", "[MessageSubject]", "[MessageDateTime]", "[MessageDateOnly]",
                                  "[MessageTimeOnly]", "[FromName]", "[FromEmail]", "[ToName]", "[ToEmail]",
                                  "[RandomNumber]"})
            EXPECT_NE(help.output.find(std::string("  ") + token + "  "), std::string::npos) << token << help.output;
    }
    // The extract help says that --exclude replaces the default list.
    EXPECT_NE(Run("extract --help").output.find("replaces the default list"), std::string::npos);
    for (const char* flag : {"--version", "-V"}) {
        const RunResult version = Run(flag);
        EXPECT_EQ(version.status, 0) << flag;
        // The version line starts with the program name.
        EXPECT_EQ(version.output.rfind("velmora-cli ", 0), 0u) << version.output;
    }
}

TEST_F(CliEndToEnd, UnknownFormatTokenIsNamedAndTheRunGoesOn)
{
    // [FoldrName] is a misspelled token.
    const RunResult r = Run("extract " + Quote(Samples()) + " " + Quote(work_ / "out") +
                            " --folder 'Sent Items' --format '[FoldrName]\\[OriginalFileName]'");
    EXPECT_EQ(r.status, 0) << r.output;
    // The unknown token is named as a warning and the run goes on.
    EXPECT_NE(r.output.find("warning: [FoldrName] in --format is no token"), std::string::npos) << r.output;
    // The unknown token is kept as literal text in the path.
    EXPECT_EQ(FilesBelow(work_ / "out"), (std::set<std::string>{"WindowsMail/[FoldrName]/cv.pdf", "WindowsMail/[FoldrName]/letter.doc",
                                            "WindowsMail/[FoldrName]/photo.jpg"})) << r.output;
}

// Each kind of STORE, end to end: the files it holds are saved.
TEST_F(CliEndToEnd, ReadsEveryKindOfStore)
{
    // Two .eml messages with one a.pdf each.
    WriteStore(work_ / "src", 2, "a.pdf", [](int i) { return "content " + std::to_string(i); });
    const fs::path eml = work_ / "src/0000.eml";
    // An mbox file of the two messages.
    const fs::path mbox = work_ / "box";
    {
        std::ofstream out(mbox, std::ios::binary);
        for (const char* name : {"0000.eml", "0001.eml"}) {
            std::ifstream in(work_ / "src" / name, std::ios::binary);
            // An mbox separator line starts each message and a blank line ends it.
            out << "From a@example.com Mon Jan  1 00:00:00 2024\n" << in.rdbuf() << "\n";
        }
    }
    // Where a message given alone or on standard input is kept during the run.
    fs::create_directories(work_ / "tmp");
    // Single messages and standard input are copied below TMPDIR during the run; the test checks
    // nothing is left.
    setenv("TMPDIR", (work_ / "tmp").c_str(), 1);
    struct Case {
        std::string name, args;
        std::size_t files;
    };
    // A single message gives one file, the two-message mbox gives two, from a file or from
    // standard input.
    const std::vector<Case> cases = {
        {"message file", Quote(eml) + " " + Quote(work_ / "o1"), 1},
        {"mbox file", Quote(mbox) + " " + Quote(work_ / "o2"), 2},
        {"message on standard input", "- " + Quote(work_ / "o3") + " < " + Quote(eml), 1},
        {"mbox on standard input", "- " + Quote(work_ / "o4") + " < " + Quote(mbox), 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        const RunResult r = Run("extract " + c.args + " --include pdf");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
        // ++n gives o1 to o4 in case order.
        EXPECT_EQ(FilesBelow(work_ / ("o" + std::to_string(++n))).size(), c.files) << c.name << "\n" << r.output;
    }
    // A store on standard input is listed under the name stdin.
    const RunResult listed = Run("folders - < " + Quote(eml));
    EXPECT_EQ(listed.status, 0) << listed.output;
    EXPECT_NE(listed.output.find("stdin"), std::string::npos) << listed.output;
    // Nothing kept for a run outlives it.
    EXPECT_TRUE(fs::is_empty(work_ / "tmp"));
    // Unset so later tests in this process do not inherit it.
    unsetenv("TMPDIR");
}

// Two folders of one name under different parents stay apart with the default
// format, in a Maildir++ tree and in an mbox tree with .sbd folders.
TEST_F(CliEndToEnd, FullFolderNameKeepsNestedFoldersApart)
{
    // Two messages with a bill.pdf each.
    WriteStore(work_ / "src", 2, "bill.pdf", [](int i) { return "year " + std::to_string(2024 + i); });
    const auto message = [&](int i) {
        std::ifstream in(work_ / "src" / (i == 0 ? "0000.eml" : "0001.eml"), std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const fs::path maildir = work_ / "maildir";
    // A Maildir++ root with subfolders; .2024.Invoices is Invoices inside 2024.
    for (const char* sub : {"", ".2024", ".2024.Invoices", ".2025", ".2025.Invoices"})
        for (const char* part : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub / part);
    // Message files carry a ":2,S" info suffix, as Maildir names do.
    std::ofstream(maildir / ".2024.Invoices/cur/1:2,S", std::ios::binary) << message(0);
    std::ofstream(maildir / ".2025.Invoices/cur/2:2,S", std::ios::binary) << message(1);

    const fs::path mbox = work_ / "mbox";
    fs::create_directories(mbox / "2024.sbd");
    fs::create_directories(mbox / "2025.sbd");
    for (int i : {0, 1}) {
        const std::string year = std::to_string(2024 + i);
        // An empty mbox for the parent folder; its children live in the .sbd directory beside it.
        std::ofstream(mbox / year); // the parent folder, empty
        std::ofstream(mbox / (year + ".sbd") / "Invoices", std::ios::binary)
            << "From a@example.com Mon Jan  1 00:00:00 2024\n" << message(i) << "\n";
    }

    struct Case {
        fs::path store;
        std::set<std::string> files;
    };
    // Both layouts must give 2024/Invoices and 2025/Invoices; keeping only the folder's name would
    // put both bills into one Invoices folder.
    for (const Case& c : {Case{maildir, {"WindowsMail/2024/Invoices/bill.pdf",
                                         "WindowsMail/2025/Invoices/bill.pdf"}},
                          Case{mbox, {"WindowsMail/2024/Invoices/bill.pdf", "WindowsMail/2025/Invoices/bill.pdf"}}}) {
        const fs::path out = work_ / "out";
        fs::remove_all(out);
        const RunResult r = Run("extract " + Quote(c.store) + " " + Quote(out));
        EXPECT_EQ(r.status, 0) << r.output;
        // On failure the folder tree of the store is printed to help.
        EXPECT_EQ(FilesBelow(out), c.files) << c.store << "\n" << Run("folders " + Quote(c.store)).output;
    }
}

TEST_F(CliEndToEnd, OutlookDataFileIsKnownWithoutTheOption)
{
    const fs::path pst = fs::path(VELMORA_CORPUS_DIR) /
                         "pst/hughbe-PstReader/simiden/pst2john/2k_outlook_qwerty1234.pst";
    if (!fs::exists(pst)) GTEST_SKIP() << "corpus absent";
    // A name that says nothing: the content tells.
    const fs::path copy = work_ / "mail.data";
    // The copy's name gives no hint; only its content shows it is an Outlook file.
    fs::copy_file(pst, copy);
    const fs::path out = work_ / "out";
    const RunResult r = Run("extract " + Quote(copy) + " " + Quote(out) + " --all --exclude ''");
    ASSERT_EQ(r.status, 0) << r.output;
    // Outlook files go below outlook in the destination.
    EXPECT_FALSE(FilesBelow(out / "outlook").empty()) << r.output;
}

TEST_F(CliEndToEnd, OutlookNeedsOnlyTheDestination)
{
    // With --outlook, STORE is not taken as an argument; two positionals are a mistake.
    const RunResult r = Run("extract --outlook x.pst a b");
    EXPECT_EQ(r.status, 2);
    // Status 2 and the message say only DEST is expected.
    EXPECT_NE(r.output.find("takes only DEST"), std::string::npos) << r.output;
}

} // namespace
