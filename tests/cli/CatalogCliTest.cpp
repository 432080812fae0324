// The catalog as a user of velmora-cli meets it: skipping what an earlier run
// extracted, a run killed half way, the report, the dry run and --no-catalog.
#include "tests/common/Base64Text.h"
#include "tests/common/CommandRun.h"
#include "core/Catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using velmora::test::Base64;
using testing::HasSubstr;
using velmora::TCatalog;
using velmora::TCatalogRow;

namespace {

// What Run returns: the exit status as RunCommand reports it and both streams, with all holding
// the whole of standard output followed by the whole of standard error, so any order between lines
// of the two streams is lost.
struct RunResult {
    int status = -1;
    std::string out; // standard output
    std::string all; // standard output, then standard error
};

// Single quotes keep a path with spaces in one shell argument, since every command here goes
// through a shell command line.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }


// The name goes into both the name= and filename= parameters of the part, and the content is sent
// base64-encoded.
struct Attachment {
    std::string name, content;
};

// One .eml file with the given attachments.
void WriteMessage(const fs::path& file, const std::string& subject, const std::vector<Attachment>& files,
                  const std::string& messageId = "") {
    // Creating the parent first lets callers pass paths like store/Inbox/000.eml into folders that
    // do not exist yet.
    fs::create_directories(file.parent_path());
    std::ofstream m(file, std::ios::binary);
    m << "From: \"Ann, Sales\" <ann@example.com>\r\nSubject: " << subject << "\r\n";
    // The header is written only when an id is given; 2.eml in the report test is written without
    // one.
    if (!messageId.empty()) m << "Message-ID: " << messageId << "\r\n";
    // Every message gets the same date, which the WithoutSkip test expects back as a MessageDate
    // starting 2008-03-07.
    m << "Date: Fri, 07 Mar 2008 09:05:03 +0000\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
         "--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
    // Each attachment is its own part after the text part, all within boundary B.
    for (const Attachment& a : files)
        m << "--B\r\nContent-Type: application/octet-stream; name=\"" << a.name
          << "\"\r\nContent-Disposition: attachment; filename=\"" << a.name
          << "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" << Base64(a.content) << "\r\n";
    // The closing boundary ends the multipart body; without it the last part would have no end
    // marker.
    m << "--B--\r\n";
}

// Each test gets its own work directory and data folder, so runs of the CLI in one test cannot see
// files of another.
class CatalogCli : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the directory unique when test processes run side by
        // side.
        work_ = fs::temp_directory_path() /
                ("velmora-catalog-" + std::to_string(::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier, interrupted run of the same test may have left.
        fs::remove_all(work_);
        fs::create_directories(work_);
        // The CLI, started later as a child process, inherits this and keeps its application data
        // below work_/data; the dry-run test checks that no history file appears there.
        setenv("XDG_DATA_HOME", (work_ / "data").c_str(), 1);
    }
    // Removes the destinations, stores and catalogs every test writes below work_.
    void TearDown() override { fs::remove_all(work_); }

    // Standard error goes to a file in the work directory, overwritten by each call, and is read
    // back once the command has ended.
    RunResult Run(const std::string& args) {
        const fs::path err = work_ / "stderr.txt";
        const velmora::test::CommandOutput run =
            velmora::test::RunCommand(std::string(VELMORA_CLI) + " " + args + " 2>" + Quote(err));
        RunResult r;
        r.status = run.status;
        r.out = run.out;
        std::ifstream in(err, std::ios::binary);
        // Standard error is appended after standard output, so searches on all see both streams.
        r.all = r.out + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }

    // Regular files below dir, relative to it, the catalog's directory left out.
    static std::set<std::string> FilesBelow(const fs::path& dir) { return velmora::test::ExtractedFilesBelow(dir); }

    // Root of everything the test writes; set in SetUp before any test body runs.
    fs::path work_;
};

// Every message carries the same logo and a report of its own; message 3 also
// carries the report of message 1 under another name.
void WriteLogoStore(const fs::path& folder, int messages) {
    // The logo has identical content in every message, so with skipping on only its first copy is
    // written.
    const std::string logo(3000, 'L');
    for (int i = 0; i < messages; ++i) {
        // Each report differs by its number, so each is written once; message 1's report is the
        // second report.pdf and is saved as report1.pdf.
        std::vector<Attachment> files{{"logo.png", logo}, {"report.pdf", "%PDF report " + std::to_string(i)}};
        // A third attachment with the same bytes as message 1's report but another name, to show
        // that skipping goes by content, not by name.
        if (i == 3) files.push_back({"copy.pdf", "%PDF report 1"});
        char name[32];
        std::snprintf(name, sizeof name, "%03d.eml", i);
        // Message ids differ per message, so each message gets its own key in the catalog.
        WriteMessage(folder / name, "m" + std::to_string(i), files, "<m" + std::to_string(i) + "@example.com>");
    }
}

// Trace: six messages give 12 attachments plus the copy, 13 in all; the first run saves 1 logo and
// 6 reports (7) and skips 5 logos and the copy (6), and the second run skips all 13.
TEST_F(CatalogCli, TwoRunsWithSkipWriteEachFileOnce) {
    WriteLogoStore(work_ / "store" / "Inbox", 6);
    const fs::path out = work_ / "out";
    const std::string args = "extract " + Quote(work_ / "store") + " " + Quote(out) + " --skip-previous";

    // First run into an empty destination, with --skip-previous.
    const RunResult first = Run(args);
    ASSERT_EQ(first.status, 0) << first.all;
    // One logo, six reports; the copy of report 1 is not written again.
    EXPECT_EQ(FilesBelow(out).size(), 7u) << first.all;
    EXPECT_EQ(FilesBelow(out).count("WindowsMail/Inbox/logo.png"), 1u) << first.all;
    // A skip names the file saved earlier in the same run, not only files from earlier runs.
    EXPECT_THAT(first.all, HasSubstr("    Skipped (already extracted as " + (out / "WindowsMail/Inbox/logo.png").string() +
                                     ")\n"));
    // The copy in message 3 points at report1.pdf, the name message 1's report got.
    EXPECT_THAT(first.all, HasSubstr("    Skipped (already extracted as " +
                                     (out / "WindowsMail/Inbox/report1.pdf").string() + ")\n"));
    EXPECT_THAT(first.all, HasSubstr("7 files saved below"));
    EXPECT_THAT(first.all, HasSubstr("6 skipped as already extracted"));

    // Same arguments again: every attachment is now in the catalog and on disk.
    const RunResult second = Run(args);
    ASSERT_EQ(second.status, 0) << second.all;
    EXPECT_EQ(FilesBelow(out).size(), 7u) << second.all;
    EXPECT_THAT(second.all, HasSubstr("0 files saved below"));

    // Opening with TOpen::Existing reads the catalog the runs left in the destination.
    const TCatalog catalog(TCatalog::PathFor(out.string()), TCatalog::TOpen::Existing);
    const auto runs = catalog.Runs();
    // One run row per extract run, oldest first.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Saved, 7);
    EXPECT_EQ(runs[0].Skipped, 6);
    EXPECT_EQ(runs[1].Saved, 0);
    // 13 = the 12 logo and report attachments plus the copy.
    EXPECT_EQ(runs[1].Skipped, 13);
    EXPECT_EQ(runs[1].Messages, 6);
    // Ended is filled in once a run finishes; the killed-run test expects it empty.
    EXPECT_FALSE(runs[1].Ended.empty());
    // The second run's rows name the files of the first.
    std::set<std::string> firstPaths;
    // Collects the paths the first run actually wrote.
    for (const TCatalogRow& row : catalog.Rows(runs[0].Id))
        if (row.Outcome == velmora::TOutcome::Saved) firstPaths.insert(row.Path);
    const auto rows = catalog.Rows(runs[1].Id);
    // The second run records a row for every attachment even though it writes nothing.
    ASSERT_EQ(rows.size(), 13u);
    for (const TCatalogRow& row : rows) {
        EXPECT_EQ(row.Outcome, velmora::TOutcome::Skipped) << row.Name;
        // Each skip row points at a file the first run wrote.
        EXPECT_EQ(firstPaths.count(row.Path), 1u) << row.Path;
        // A SHA-256 digest in hex is 64 characters.
        EXPECT_EQ(row.Sha256.size(), 64u);
    }

    // A file the user deleted is written again; the others stay skipped.
    fs::remove(out / "WindowsMail/Inbox/logo.png");
    // The catalog still lists logo.png, but the file is gone, so this run writes it again.
    const RunResult third = Run(args);
    ASSERT_EQ(third.status, 0) << third.all;
    // Only the deleted logo is written; the other six files stay skipped.
    EXPECT_THAT(third.all, HasSubstr("1 files saved below"));
    // Back to seven files, and the logo comes back under its old name rather than a counter name.
    EXPECT_EQ(FilesBelow(out).size(), 7u) << third.all;
}

// Without --skip-previous each of the three logos is written, so 3 messages give 6 files and 6
// Saved rows.
TEST_F(CatalogCli, WithoutSkipEveryFileIsWrittenAndStillRecorded) {
    WriteLogoStore(work_ / "store" / "Inbox", 3);
    const fs::path out = work_ / "out";
    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(out));
    ASSERT_EQ(r.status, 0) << r.all;
    // 6 = 3 logos and 3 reports, with the duplicate logos saved under counter names.
    EXPECT_EQ(FilesBelow(out).size(), 6u);
    const TCatalog catalog(TCatalog::PathFor(out.string()), TCatalog::TOpen::Existing);
    const auto rows = catalog.Rows();
    ASSERT_EQ(rows.size(), 6u);
    for (const TCatalogRow& row : rows) {
        EXPECT_EQ(row.Outcome, velmora::TOutcome::Saved);
        // Path is relative to the destination.
        EXPECT_TRUE(fs::is_regular_file(out / row.Path)) << row.Path;
        // file_size returns an unsigned count; Size is signed, hence the cast.
        EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out / row.Path)), row.Size);
        // Folder is the store's folder name, not the WindowsMail path the file lands in.
        EXPECT_EQ(row.Folder, "Inbox");
        EXPECT_EQ(row.Subject.substr(0, 1), "m");
        // The Date header Fri, 07 Mar 2008 is stored with the year first.
        EXPECT_EQ(row.MessageDate.substr(0, 10), "2008-03-07");
        EXPECT_THAT(row.Sender, HasSubstr("ann@example.com"));
    }
}

// Kills velmora-cli (SIGKILL, no chance to tidy up) while it works through a
// store and checks that what it left is a catalog that reads, holding whole
// messages only, and that the next run goes on from it.
TEST_F(CatalogCli, AKilledRunLeavesAReadableCatalog) {
    // 40 messages of two files each, paced by --pause-ms 40 so the kill can land part way through.
    const int messages = 40;
    for (int i = 0; i < messages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%03d.eml", i);
        WriteMessage(work_ / "store" / "Inbox" / name, "m" + std::to_string(i),
                     {{"a.pdf", "A" + std::to_string(i)}, {"b.pdf", "B" + std::to_string(i)}},
                     "<k" + std::to_string(i) + "@example.com>");
    }
    const fs::path out = work_ / "out";
    const std::string catalogPath = TCatalog::PathFor(out.string());

    // A fork and exec is used here rather than RunCommand because the test needs the child's pid
    // to kill it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's output goes to /dev/null so it cannot mix into the test's own output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The strings are built before execl, which takes a null-terminated list of C strings.
        const std::string store = (work_ / "store").string(), dest = out.string();
        ::execl(VELMORA_CLI, VELMORA_CLI, "extract", store.c_str(), dest.c_str(), "--skip-previous", "--pause-ms",
                "40", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Wait for a few messages' rows, then kill between two checks.
    std::size_t seen = 0;
    // Polls every 50 ms, up to 600 times (30 s), until six rows are visible, which is at least
    // three whole messages.
    for (int tries = 0; tries < 600 && seen < 6; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        try {
            // The catalog is opened while the child writes to it; a file that exists but is not
            // yet set up throws ECatalogError.
            if (fs::exists(catalogPath)) seen = TCatalog(catalogPath, TCatalog::TOpen::Existing).Rows().size();
        } catch (const velmora::ECatalogError&) {
            // Not created whole yet.
        }
    }
    ::kill(child, SIGKILL);
    // waitpid reaps the child and fills status, which tells a kill from a normal exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    // If the child finished before the kill, the test would prove nothing about a half-done run.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed";
    // Fails if 30 s passed without six rows appearing.
    ASSERT_GE(seen, 6u);

    {
        // The check uses SQLite directly, not TCatalog, so a damaged file is found even where
        // TCatalog might cope with it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(catalogPath.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        // integrity_check returns a single row "ok" when it finds no problems.
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(db);
    }
    // The file must also open through TCatalog.
    const TCatalog catalog(catalogPath, TCatalog::TOpen::Existing);
    const auto runs = catalog.Runs();
    // The killed run is the only run in the catalog.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].Ended.empty()); // killed: never ended
    // Whole messages only: both files of every message that has rows.
    std::map<std::string, int> perMessage;
    // Counts rows per message key.
    for (const TCatalogRow& row : catalog.Rows()) ++perMessage[row.MessageKey];
    // Fewer keys than messages shows the kill came before the end.
    EXPECT_LT(perMessage.size(), static_cast<std::size_t>(messages));
    // Two rows for every key means no message was recorded with one file only.
    for (const auto& [key, count] : perMessage) EXPECT_EQ(count, 2) << key;

    // The next run finishes the job and writes no file twice.
    const RunResult again = Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --skip-previous");
    // 80 = 40 messages times 2 files; a file written twice would show up as an extra counter-named
    // file.
    ASSERT_EQ(again.status, 0) << again.all;
    EXPECT_EQ(FilesBelow(out).size(), static_cast<std::size_t>(2 * messages)) << again.all;
}

// RFC 4180 records of text (quoted fields, doubled quotes, CRLF inside quotes).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Finished records; record and field hold the ones being built.
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    // True between an opening quote and its closing quote, where commas and CRLF are data.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A doubled quote inside quotes stands for one quote; ++i skips the second.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
            else if (c == '"') quoted = false;
            else field += c;
        } else if (c == '"') {
            // Outside quotes, a quote starts a quoted stretch, even in the middle of a field.
            quoted = true;
        } else if (c == ',') {
            // A comma outside quotes ends the field.
            record.push_back(field), field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // CRLF outside quotes ends both the field and the record; a lone CR or LF is kept as
            // data.
            record.push_back(field), field.clear();
            records.push_back(record), record.clear();
            // Steps past the LF of the pair.
            ++i;
        } else {
            // Example: a,"b""c"\r\n gives the one record {"a", "b\"c"}.
            field += c;
        }
    }
    // Text must end with CRLF; anything left over is a record without one. Empty text gives no
    // records and passes.
    EXPECT_TRUE(field.empty() && record.empty()) << "the last record has no CRLF";
    return records;
}

// One JSON Lines object of strings and integers, as text values by key.
std::map<std::string, std::string> ParseJsonObject(const std::string& line) {
    // Every value is kept as text, so integers compare against std::to_string in RowFields.
    std::map<std::string, std::string> object;
    std::size_t i = 0;
    // Checks the next character and moves past it even when it is wrong, so parsing goes on and
    // later mismatches are reported too.
    auto expect = [&](char c) {
        EXPECT_LT(i, line.size());
        EXPECT_EQ(line[i], c) << "at " << i << " of " << line;
        ++i;
    };
    auto string = [&] {
        expect('"');
        std::string s;
        while (i < line.size() && line[i] != '"') {
            if (line[i] == '\\') {
                // Moves onto the character after the backslash.
                const char e = line[++i];
                if (e == 'n') s += '\n';
                else if (e == 'r') s += '\r';
                else if (e == 't') s += '\t';
                else if (e == 'u') s += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)), i += 4;
                else s += e;
                ++i;
            } else {
                s += line[i++];
            }
        }
        expect('"');
        return s;
    };
    // No whitespace is accepted anywhere: the report is expected to write compact objects.
    expect('{');
    while (i < line.size() && line[i] != '}') {
        const std::string key = string();
        expect(':');
        // A quote starts a string value; anything else is taken raw up to the next comma or
        // closing brace.
        if (line[i] == '"') {
            object[key] = string();
        } else {
            const std::size_t end = line.find_first_of(",}", i);
            object[key] = line.substr(i, end - i);
            i = end;
        }
        // A comma between pairs is skipped; the loop stops at the closing brace.
        if (line[i] == ',') ++i;
    }
    expect('}');
    // Nothing may follow the closing brace on the line.
    EXPECT_EQ(i, line.size());
    return object;
}

// The row in report column order; the CSV test compares it by position and the JSON test by the
// CSV header names.
std::vector<std::string> RowFields(const TCatalogRow& r) {
    // Numbers are turned into text the same way ParseJsonObject keeps them.
    return {std::to_string(r.Id), std::to_string(r.Run), r.StoreKind, r.StoreLocation, r.Folder, r.MessageKey,
            r.MessageDate, r.Sender, r.Subject, r.Name, r.Url, std::to_string(r.Size), r.Sha256, r.Path,
            std::string(velmora::OutcomeText(r.Outcome)), r.Reason};
}

TEST_F(CatalogCli, ReportOutputParsesBackToTheRows) {
    // Names and subjects that CSV must quote, refusals of every kind, a second run.
    WriteMessage(work_ / "store" / "Inbox" / "1.eml", "Q3, \"final\" \t figures",
                 {{"a,b.pdf", "x"}, {"setup.exe", "MZ"}, {"README", "r"}, {"notes.xyz", "n"}}, "<1@x>");
    // Message 1's subject and first name need CSV quoting; setup.exe is excluded, README has no
    // extension, and notes.xyz is saved by the first run but refused by the second as not
    // included.
    WriteMessage(work_ / "store" / "Inbox" / "2.eml", "plain", {{"c.pdf", "y"}});
    const fs::path out = work_ / "out";
    const std::string extract = "extract " + Quote(work_ / "store") + " " + Quote(out);
    // First run with the default lists, where any extension not excluded is saved: five rows.
    ASSERT_EQ(Run(extract).status, 0);
    // Second run saves only pdf, so notes.xyz is refused as not included; five more rows make ten.
    ASSERT_EQ(Run(extract + " --selected --include pdf").status, 0);

    const TCatalog catalog(TCatalog::PathFor(out.string()), TCatalog::TOpen::Existing);
    const std::vector<TCatalogRow> all = catalog.Rows();
    ASSERT_GE(all.size(), 10u);
    std::set<velmora::TOutcome> outcomes;
    for (const TCatalogRow& r : all) outcomes.insert(r.Outcome);
    EXPECT_EQ(outcomes.size(), 4u); // saved and the three refusals

    struct Case {
        std::string args;
        std::vector<TCatalogRow> rows;
    };
    // No option lists every row, --last the second run's rows and --run 1 the first run's.
    const std::vector<Case> cases{{"", all}, {" --last", catalog.Rows(2)}, {" --run 1", catalog.Rows(1)}};
    for (const Case& c : cases) {
        // CSV is what report writes without --format.
        const RunResult csv = Run("report " + Quote(out) + c.args);
        ASSERT_EQ(csv.status, 0) << csv.all;
        const auto records = ParseCsv(csv.out);
        // One header record plus one record per row.
        ASSERT_EQ(records.size(), c.rows.size() + 1) << c.args;
        // The header names the columns; its first column is id.
        EXPECT_EQ(records[0][0], "id");
        // Compared position by position, so the columns must come in RowFields order.
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(records[i + 1], RowFields(c.rows[i])) << c.args;

        // JSON Lines: one object per row, same selection options.
        const RunResult json = Run("report " + Quote(out) + " --format json" + c.args);
        ASSERT_EQ(json.status, 0) << json.all;
        std::vector<std::string> lines;
        // Splits at each \n; text after the last \n, if any, is not taken.
        for (std::size_t at = 0, nl; (nl = json.out.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(json.out.substr(at, nl - at));
        ASSERT_EQ(lines.size(), c.rows.size()) << c.args;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const auto object = ParseJsonObject(lines[i]);
            // Each object has exactly as many keys as the CSV has columns.
            ASSERT_EQ(object.size(), records[0].size());
            const std::vector<std::string> fields = RowFields(c.rows[i]);
            // Values are looked up by CSV header name, so both formats must use the same field
            // names.
            for (std::size_t k = 0; k < fields.size(); ++k) EXPECT_EQ(object.at(records[0][k]), fields[k]);
        }
    }

    // Asking for a run the catalog does not hold ends with status 1 and names it.
    const RunResult missingRun = Run("report " + Quote(out) + " --run 9");
    EXPECT_EQ(missingRun.status, 1);
    EXPECT_THAT(missingRun.all, HasSubstr("no run 9"));
    // A directory with no catalog also ends with status 1.
    const RunResult noCatalog = Run("report " + Quote(work_ / "elsewhere"));
    EXPECT_EQ(noCatalog.status, 1);
    EXPECT_THAT(noCatalog.all, HasSubstr("No catalog"));
}

TEST_F(CatalogCli, ACatalogOfANewerSchemaIsRefusedBeforeTheRun) {
    WriteMessage(work_ / "store" / "Inbox" / "1.eml", "s", {{"a.pdf", "x"}});
    const fs::path out = work_ / "out";
    { TCatalog created(TCatalog::PathFor(out.string())); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(TCatalog::PathFor(out.string()).c_str(), &db), SQLITE_OK);
    // Sets a schema version above any this build writes.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(out));
    // The run stops before it starts, with status 1.
    EXPECT_EQ(r.status, 1) << r.all;
    EXPECT_THAT(r.all, HasSubstr("newer version of Velmora"));
    // Refused before any file is written.
    EXPECT_TRUE(FilesBelow(out).empty());
    const RunResult report = Run("report " + Quote(out));
    EXPECT_EQ(report.status, 1);
    EXPECT_THAT(report.all, HasSubstr("newer version of Velmora"));
    // The catalog is left at the newer version, neither rewritten nor downgraded.
    EXPECT_EQ(TCatalog::FileSchemaVersion(TCatalog::PathFor(out.string())), 99);
}

TEST_F(CatalogCli, DryRunPlansAndRecordsNothing) {
    // Two attachments named a.pdf: the plan gives the second one the counter name a1.pdf, as a
    // real run would.
    WriteMessage(work_ / "store" / "Inbox" / "1.eml", "s",
                 {{"a.pdf", "x"}, {"a.pdf", "y"}, {"setup.exe", "MZ"}, {"README", "r"}});
    const fs::path out = work_ / "out";
    // --dry-run prints the plan to standard output.
    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --dry-run");
    ASSERT_EQ(r.status, 0) << r.all;
    EXPECT_THAT(r.out, HasSubstr("Would save a.pdf as " + (out / "WindowsMail/Inbox/a.pdf").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Would save a.pdf as " + (out / "WindowsMail/Inbox/a1.pdf").string() + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Would refuse setup.exe: .EXE is in the exclude list\n"));
    EXPECT_THAT(r.out, HasSubstr("Would refuse README: it has no extension\n"));
    // Nothing is written: no files, no catalog directory, no history file.
    EXPECT_FALSE(fs::exists(out / "WindowsMail"));
    EXPECT_FALSE(fs::exists(out / ".velmora"));
    EXPECT_FALSE(fs::exists(work_ / "data/Velmora/OE/OEMailData.ini"));

    // With skip set, the plan names what an earlier run already wrote.
    ASSERT_EQ(Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --skip-previous").status, 0);
    // Snapshot of the destination before the dry run.
    const auto before = FilesBelow(out);
    // Dry run with skipping reads the catalog to plan skips.
    const RunResult planned =
        Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --dry-run --skip-previous");
    ASSERT_EQ(planned.status, 0) << planned.all;
    EXPECT_THAT(planned.out, HasSubstr("Would skip a.pdf (already extracted as " +
                                       (out / "WindowsMail/Inbox/a.pdf").string() + ")\n"));
    // The destination is unchanged by the dry run.
    EXPECT_EQ(FilesBelow(out), before);
    // The dry run adds no run to the catalog.
    EXPECT_EQ(TCatalog(TCatalog::PathFor(out.string()), TCatalog::TOpen::Existing).Runs().size(), 1u);
}

TEST_F(CatalogCli, NoCatalogLeavesTheDestinationToTheFiles) {
    WriteMessage(work_ / "store" / "Inbox" / "1.eml", "s", {{"a.pdf", "x"}});
    const fs::path out = work_ / "out";
    // --no-catalog writes the attachments only.
    const RunResult r = Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --no-catalog");
    ASSERT_EQ(r.status, 0) << r.all;
    // Only the attachment is below the destination.
    EXPECT_EQ(FilesBelow(out), std::set<std::string>{"WindowsMail/Inbox/a.pdf"});
    EXPECT_FALSE(fs::exists(out / ".velmora"));
    // Skipping needs the catalog: asking for both is a mistake worth naming.
    const RunResult both = Run("extract " + Quote(work_ / "store") + " " + Quote(out) + " --no-catalog --skip-previous");
    // Status 2, the status used for command line mistakes in these tests.
    EXPECT_EQ(both.status, 2);
}

} // namespace
