// Whole runs over real stores: the project's sample store and, when present, the
// shared corpus's mailboxes. Every ticked folder must be read to its end.
#include "OeFixture.h"

#include "core/MemoryFolderTree.h"

#include <gtest/gtest.h>

using namespace oetest;

namespace {

// What a whole run leaves behind: the window's log lines and per-row state, the thread's folder
// names indexed like the rows, and how many files were written.
struct RunOutcome {
    std::vector<std::string> log;
    std::map<int, TRecordingWindow::Row> rows;
    TStringList names;
    std::size_t files = 0;
};

// Fills the tree from the store at location, ticks every item, extracts everything into dir/out,
// and gathers the outcome. XDG_DATA_HOME points into dir for the whole run.
RunOutcome RunEverything(const std::string& location, const TempDir& dir)
{
    RunOutcome outcome;
    ScopedEnv appData("XDG_DATA_HOME", dir / "appdata");
    TQueueDispatcher dispatcher;
    TRecordingWindow window;
    TWinMailStore store;
    store.Settings.location = location;
    {
        TWinMailExtracter fill(TWinMailMode::FolderTree, nullptr, window, dispatcher, store);
        EXPECT_TRUE(RunToEnd(dispatcher, fill));
        EXPECT_TRUE(fill.Ok);
    }
    for (TMemoryFolderTreeItem* item : window.Tree().Items())
        item->SetChecked(true);
    TOLThreadParam job;
    job.DestinationDir = dir / "out";
    job.FileNameFormat = "[FullFolderName]\\[OriginalFileName]";
    job.PauseMilliseconds = 0;
    TWinMailExtracter run(TWinMailMode::Extract, &job, window, dispatcher, store);
    EXPECT_TRUE(RunToEnd(dispatcher, run));
    outcome.log = window.LogLines;
    outcome.rows = window.Rows;
    outcome.names = run.FolderNames;
    std::error_code ec;
    // Counting goes through an error_code, so a missing or unreadable output directory stops the
    // walk instead of throwing.
    for (auto it = fs::recursive_directory_iterator(dir / "out", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file())
            ++outcome.files;
    return outcome;
}

// Checks that no log line starts with "Error", that the last line is the finish line, and that
// every row ended Finished with all its messages read. Rows and names must match one to one,
// because the names are looked up by row index.
void ExpectEveryFolderReadToItsEnd(const RunOutcome& outcome)
{
    for (const std::string& line : outcome.log)
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
    EXPECT_EQ(outcome.log.back(), "Finished extracting all folders.");
    ASSERT_EQ(outcome.rows.size(), outcome.names.size());
    for (const auto& [row, r] : outcome.rows) {
        EXPECT_EQ(r.Status, TFolderStatus::Finished) << outcome.names[row];
        EXPECT_EQ(r.Read, r.Total) << outcome.names[row];
    }
}

TEST(StoreRun, SampleStore)
{
    TempDir dir;
    RunOutcome outcome = RunEverything(std::string(VELMORA_SOURCE_DIR) + "/samples/store", dir);
    // Names come in tree order, with each parent listed before its children.
    EXPECT_EQ(outcome.names, (TStringList{"Archive", "2009", "Drafts", "Inbox", "Work", "Projects",
                                          "Sent Items"}));
    ExpectEveryFolderReadToItsEnd(outcome);
    EXPECT_GT(outcome.files, 10u);
}

TEST(StoreRun, CorpusMailboxes)
{
    const std::string location = std::string(VELMORA_CORPUS_DIR) + "/mbox";
    if (!fs::is_directory(location))
        GTEST_SKIP() << "no corpus at " << location;
    TempDir dir;
    RunOutcome outcome = RunEverything(location, dir);
    ExpectEveryFolderReadToItsEnd(outcome);
    // Messages read are summed over all rows, so the check holds however the corpus spreads its
    // messages among folders.
    int read = 0;
    for (const auto& [row, r] : outcome.rows)
        read += r.Read;
    EXPECT_GT(read, 170);
    EXPECT_GT(outcome.files, 0u);
}

} // namespace
