/*
 * Checks TCatalog, the SQLite record of extraction runs, their per-attachment rows and harvested
 * address counts, kept below the destination. The tests cover its location, WAL mode and schema
 * versioning, which includes refusing newer files and migrating older ones. They also cover
 * reading runs and rows back, looking up files already extracted, adding up address counts, and
 * waiting for another connection's write transaction. RawExec and the direct sqlite3 calls act as
 * a separate connection, so the checks see what is in the file, not what one TCatalog holds in
 * memory.
 */
#include "core/Catalog.h"

#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using testing::HasSubstr;

// Runs sql on its own connection, as another program (or an older or newer
// Velmora) would.
void RawExec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT in a void function only returns from it, so a failed open skips the exec and close.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // sqlite3_free accepts a null pointer, so it is called whether or not an error text was set.
    sqlite3_free(error);
    sqlite3_close(db);
}

TCatalogRow Row(std::int64_t run, std::string name, TOutcome outcome, std::string path = "",
                std::string sha = "", std::int64_t size = 0) {
    // The fixed folder, sender and subject, the last with quotes and a comma, are shared by every
    // row so tests only vary the outcome-related fields.
    TCatalogRow row;
    row.Run = run;
    row.Folder = "Inbox\\Work";
    row.MessageKey = "<1@example.com>";
    row.MessageDate = "2008-03-07 09:05:03";
    row.Sender = "John Doe <john@example.com>";
    row.Subject = "FW: \"Report\", final";
    row.Name = std::move(name);
    row.Size = size;
    row.Sha256 = std::move(sha);
    row.Path = std::move(path);
    row.Outcome = outcome;
    return row;
}

TCatalogRun Store(std::string options = "--skip-previous") {
    TCatalogRun run;
    run.StoreKind = "WindowsMail";
    run.StoreLocation = "/home/u/mail";
    run.Options = std::move(options);
    return run;
}

class CatalogTest : public testing::Test {
protected:
    TempDir dir;
    // dir is declared first and so is created before path is computed from it.
    std::string path = TCatalog::PathFor(dir.Path());
};

TEST_F(CatalogTest, LivesBelowTheDestinationInWalModeWithTheCurrentSchema) {
    // Blanks around the destination are trimmed, and the file always sits in a .velmora
    // subdirectory.
    EXPECT_EQ(TCatalog::PathFor(" /d/x "), "/d/x/.velmora/catalog.sqlite");
    TCatalog catalog(path);
    EXPECT_EQ(catalog.Destination(), dir.Path());
    EXPECT_TRUE(fs::is_regular_file(dir / ".velmora/catalog.sqlite"));
    EXPECT_EQ(TCatalog::FileSchemaVersion(path), TCatalog::SchemaVersion);

    // The mode is read back on a fresh connection, which shows that WAL was stored in the file
    // itself.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* mode = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &mode, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "wal");
    sqlite3_finalize(mode);
    sqlite3_close(db);
}

TEST_F(CatalogTest, RunsAndRowsReadBackAsWritten) {
    std::vector<TCatalogRow> written;
    std::int64_t first = 0, second = 0;
    {
        TCatalog catalog(path);
        first = catalog.BeginRun(Store());
        std::vector<TCatalogRow> message{
            Row(first, "a.pdf", TOutcome::Saved, "WindowsMail/Inbox/a.pdf", std::string(64, 'a'), 3),
            Row(first, "b", TOutcome::RefusedNoExtension),
            Row(first, "c.exe", TOutcome::RefusedExcluded),
            Row(first, "d.doc", TOutcome::RefusedNotIncluded),
            Row(first, "e.pdf", TOutcome::Failed, "WindowsMail/Inbox/e.pdf", "", 0),
        };
        message.back().Reason = "No space left on device";
        // A downloaded image has no attachment name but carries its source URL.
        TCatalogRow link = Row(first, "", TOutcome::Saved, "WindowsMail/Internet/Inbox/x.png",
                               std::string(64, 'b'), 10);
        link.Url = "http://example.com/x.png";
        message.push_back(link);
        catalog.AddRows(message);
        TCatalogRun counts;
        counts.Messages = 1;
        counts.Saved = 2;
        counts.Refused = 3;
        counts.Failed = 1;
        counts.Downloaded = 1;
        // The counts are stored on the run row at its end, and BeginRun alone leaves them unset.
        catalog.EndRun(first, counts);

        second = catalog.BeginRun(Store(""));
        std::vector<TCatalogRow> again{Row(second, "a.pdf", TOutcome::Skipped,
                                           "WindowsMail/Inbox/a.pdf", std::string(64, 'a'), 3)};
        catalog.AddRows(again);
        // The copy is taken after AddRows because AddRows fills each row's Id in place, as the
        // next check shows.
        for (auto& row : message)
            written.push_back(row);
        written.push_back(again[0]);
        EXPECT_GT(written.front().Id, 0);
    }
    for (auto& row : written) {
        // Rows read back carry their run's store kind and location, so the expected rows get them
        // too.
        row.StoreKind = "WindowsMail";
        row.StoreLocation = "/home/u/mail";
    }

    // A fresh connection reads what the first one committed.
    TCatalog catalog(path, TCatalog::TOpen::Existing);
    EXPECT_EQ(catalog.Rows(), written);
    // Rows(run) filters to one run, and LastRun is the most recently begun, even though it never
    // ended.
    EXPECT_EQ(catalog.Rows(second), std::vector<TCatalogRow>{written.back()});
    EXPECT_EQ(catalog.LastRun(), second);

    const std::vector<TCatalogRun> runs = catalog.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].Id, first);
    EXPECT_EQ(runs[0].Options, "--skip-previous");
    EXPECT_EQ(runs[0].Saved, 2);
    EXPECT_EQ(runs[0].Refused, 3);
    EXPECT_EQ(runs[0].Downloaded, 1);
    EXPECT_FALSE(runs[0].Started.empty());
    EXPECT_FALSE(runs[0].Ended.empty());
    // The second run never ended: that is how a killed run looks.
    EXPECT_TRUE(runs[1].Ended.empty());
}

// FindExtracted considers only Saved rows whose digest and size match. It returns the path only if
// a regular file of that exact size is still there. When several qualify, the earlier-added row
// wins.
TEST_F(CatalogTest, FindsAnExtractedFileOnlyWhileItIsThereWithItsSize) {
    TCatalog catalog(path);
    const std::int64_t run = catalog.BeginRun(Store());
    const std::string sha(64, 'c');
    std::vector<TCatalogRow> rows{
        // Rows that never put these bytes on disk do not count.
        Row(run, "f.pdf", TOutcome::Failed, "WindowsMail/f.pdf", sha, 5),
        Row(run, "s.pdf", TOutcome::Skipped, "WindowsMail/s.pdf", sha, 5),
        Row(run, "a.pdf", TOutcome::Saved, "WindowsMail/a.pdf", sha, 5),
        Row(run, "b.pdf", TOutcome::Saved, "WindowsMail/b.pdf", sha, 5),
    };
    catalog.AddRows(rows);
    dir.Touch("WindowsMail/f.pdf", "12345");
    dir.Touch("WindowsMail/s.pdf", "12345");

    // Failed and Skipped files exist on disk but do not count, and the saved ones are not there
    // yet.
    EXPECT_EQ(catalog.FindExtracted(sha, 5), std::nullopt);
    dir.Touch("WindowsMail/b.pdf", "12345");
    EXPECT_EQ(catalog.FindExtracted(sha, 5), "WindowsMail/b.pdf");
    dir.Touch("WindowsMail/a.pdf", "12345");
    EXPECT_EQ(catalog.FindExtracted(sha, 5), "WindowsMail/a.pdf"); // the first saved
    EXPECT_EQ(catalog.FindExtracted(sha, 6), std::nullopt);
    EXPECT_EQ(catalog.FindExtracted(std::string(64, 'd'), 5), std::nullopt);

    // Edited to another size, or replaced by a link: no longer that file.
    dir.Touch("WindowsMail/a.pdf", "1234");
    fs::remove(dir / "WindowsMail/b.pdf");
    fs::create_symlink(dir / "WindowsMail/f.pdf", dir / "WindowsMail/b.pdf");
    EXPECT_EQ(catalog.FindExtracted(sha, 5), std::nullopt);
}

TEST_F(CatalogTest, AddressCountsAddUpAndReadSorted) {
    TCatalog catalog(path);
    EXPECT_TRUE(catalog.Addresses().empty());
    // Counts for the same address add up, here 1 + 3 = 4 for ann. Addresses come back sorted by
    // address, not by count.
    catalog.AddAddressCounts({{"zed@example.com", 2}, {"ann@example.org", 1}});
    catalog.AddAddressCounts({{"ann@example.org", 3}, {"bob@example.net", 1}});
    EXPECT_EQ(catalog.Addresses(), (std::vector<TAddressCount>{{"ann@example.org", 4},
                                                               {"bob@example.net", 1},
                                                               {"zed@example.com", 2}}));
}

TEST_F(CatalogTest, ACatalogOfANewerSchemaIsRefusedUntouched) {
    { TCatalog catalog(path); }
    // The version is raised past the supported one through a separate connection.
    RawExec(path, "PRAGMA user_version=" + std::to_string(TCatalog::SchemaVersion + 1));
    try {
        TCatalog catalog(path);
        FAIL() << "opened";
    } catch (const ECatalogError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr("newer version of Velmora"));
    }
    // The refusal left the file's version as it was.
    EXPECT_EQ(TCatalog::FileSchemaVersion(path), TCatalog::SchemaVersion + 1);
}

TEST_F(CatalogTest, AnOlderDatabaseIsMigrated) {
    // Version 0: a database without our tables, as an interrupted first open leaves it.
    fs::create_directories(dir / ".velmora");
    // A valid SQLite file whose user_version is still 0 counts as version 0 and is brought up to
    // SchemaVersion on open.
    RawExec(path, "CREATE TABLE unrelated(x)");
    ASSERT_EQ(TCatalog::FileSchemaVersion(path), 0);
    TCatalog catalog(path);
    EXPECT_EQ(TCatalog::FileSchemaVersion(path), TCatalog::SchemaVersion);
    EXPECT_GT(catalog.BeginRun(Store()), 0);
}

TEST_F(CatalogTest, OpeningFailuresSayWhatIsWrong) {
    EXPECT_THROW(TCatalog(path, TCatalog::TOpen::Existing), ECatalogError);
    EXPECT_FALSE(fs::exists(path)); // a report creates nothing

    // A file of 4096 "x" bytes is not a SQLite database, and opening it reports "not a catalog".
    dir.Touch(".velmora/catalog.sqlite", std::string(4096, 'x'));
    try {
        TCatalog catalog(path);
        FAIL() << "opened";
    } catch (const ECatalogError& e) {
        EXPECT_THAT(e.what(), HasSubstr("not a catalog"));
    }

    // The directory cannot be made where a file is in the way.
    TempDir other;
    other.Touch(".velmora", "a file");
    EXPECT_THROW(TCatalog(TCatalog::PathFor(other.Path())), ECatalogError);
}

TEST_F(CatalogTest, AWriterWaitsForAnotherRunsTransaction) {
    TCatalog mine(path);
    const std::int64_t run = mine.BeginRun(Store());

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The other connection takes the write lock with BEGIN IMMEDIATE and keeps it until its COMMIT
    // below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO runs(started, store_kind, store_location)"
                                  " VALUES('x', 'outlook', 'p')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::vector<TCatalogRow> rows{Row(run, "a.pdf", TOutcome::Saved)};
        mine.AddRows(rows);
        written = true;
    });
    // For 300 milliseconds AddRows must still be waiting on the lock. Afterwards, both runs and
    // the row are present.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(written) << "wrote while the other run held the lock";
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    sqlite3_close(other);

    EXPECT_TRUE(written);
    EXPECT_EQ(mine.Rows(run).size(), 1u);
    EXPECT_EQ(mine.Runs().size(), 2u);
}

TEST(CatalogOutcome, TextRoundTrips) {
    for (TOutcome o : {TOutcome::Saved, TOutcome::Skipped, TOutcome::RefusedNoExtension,
                       TOutcome::RefusedNotIncluded, TOutcome::RefusedExcluded, TOutcome::Failed})
        EXPECT_EQ(OutcomeFromText(OutcomeText(o)), o);
    // The text form of an outcome is not simply "Saved", and unknown text gives nullopt.
    EXPECT_EQ(OutcomeFromText("Saved"), std::nullopt);
}

} // namespace
} // namespace velmora
