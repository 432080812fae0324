// Reading messages ahead of the saving: a run that reads and parses the next
// messages on a second thread must leave the same files and show the same window,
// event for event, as a run that reads each message when its turn comes; and the
// reader holds no more than its window.
#include "OeFixture.h"

#include "core/Catalog.h"
#include "core/MemoryFolderTree.h"
#include "sources/oe/MessageReadAhead.h"
#include "support/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace oetest;

namespace {

// A message whose attached files are named by names, each holding body.
std::string MessageWithFiles(const std::string& subject, const std::vector<std::string>& names,
                             const std::string& body)
{
    std::string text = "From: Sender <sender@example.com>\n"
                       "Subject: " + subject + "\n"
                       "Date: Tue, 4 Mar 2003 03:33:20 +0000\n"
                       "MIME-Version: 1.0\n"
                       "Content-Type: multipart/mixed; boundary=\"XX\"\n\n"
                       "--XX\nContent-Type: text/plain\n\nSee the files.\n";
    for (const std::string& name : names)
        text += "--XX\nContent-Type: application/octet-stream; name=\"" + name +
                "\"\nContent-Disposition: attachment; filename=\"" + name + "\"\n\n" + body + "\n";
    return text + "--XX--\n";
}

// A message carrying another, whose file is named name.
std::string ForwardedMessage(const std::string& subject, const std::string& name)
{
    return "From: Sender <sender@example.com>\n"
           "Subject: " + subject + "\n"
           "Date: Wed, 5 Mar 2003 03:33:20 +0000\n"
           "MIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"OUT\"\n\n"
           "--OUT\nContent-Type: text/plain\n\nForwarded.\n"
           "--OUT\nContent-Type: message/rfc822; name=\"inner.eml\"\n"
           "Content-Disposition: attachment; filename=\"inner.eml\"\n\n" +
           MessageWithFiles("inner " + subject, {name}, "inner body") + "\n--OUT--\n";
}

// Inbox: an mbox of 40 messages whose files mostly share a few names, so that
// the run's unique names depend on the order of the saving; one message is
// damaged and some carry messages. Work: a folder of message files.
void WriteBusyStore(const TempDir& dir)
{
    std::string mbox;
    for (int n = 1; n <= 40; ++n) {
        mbox += "From sender@example.com Tue Mar  4 03:33:20 2003\n";
        const std::string body(static_cast<std::size_t>(50 + n * 37), static_cast<char>('a' + n % 26));
        if (n == 13)
            mbox += "Subject: damaged\nContent-Type: multipart/mixed; boundary=\"never\n\n--never\n";
        else if (n % 9 == 0)
            mbox += ForwardedMessage("fwd " + std::to_string(n), "report.pdf");
        else
            mbox += MessageWithFiles("message " + std::to_string(n),
                                     {"report.pdf", "scan" + std::to_string(n % 3) + ".jpg"}, body);
        mbox += "\n";
    }
    dir.Write("store/Inbox", mbox);
    for (int n = 1; n <= 6; ++n)
        dir.Write("store/Work/" + std::to_string(n) + ".eml",
                  MessageWithFiles("work " + std::to_string(n), {"notes.txt", "notes.txt"},
                                   "work " + std::to_string(n)));
}

// What one run left: its files with their contents, every window event, and
// the catalog's rows for the files (with their digests).
struct RunResult {
    std::map<std::string, std::string> files;
    std::vector<std::string> events;
    std::vector<std::string> catalog;
};

class ReadAheadTest : public testing::Test {
protected:
    void SetUp() override { WriteBusyStore(dir); }

    // A run of every folder with the given read-ahead window, into out/<label>.
    RunResult Run(const std::string& label, TMessageReadAhead::TLimits limits)
    {
        TQueueDispatcher dispatcher;
        TWinMailStore store = HookedStore(dir / "store", hooks);
        window.StopRequested = false;
        {
            TWinMailExtracter fill(TWinMailMode::FolderTree, nullptr, window, dispatcher, store);
            EXPECT_TRUE(RunToEnd(dispatcher, fill));
        }
        for (TMemoryFolderTreeItem* item : window.Tree().Items())
            item->SetChecked(true);
        TOLThreadParam job;
        job.DestinationDir = dir / ("out/" + label);
        job.FileNameFormat = "[FolderName]\\[OriginalFileName]";
        job.PauseMilliseconds = 0;
        job.Catalog = std::make_shared<TCatalog>(TCatalog::PathFor(job.DestinationDir));
        job.SkipPreviouslyExtracted = skipPrevious;
        window.Events.clear();
        window.StopRequested = false;
        hooks.calls.clear();
        TWinMailExtracter run(TWinMailMode::Extract, &job, window, dispatcher, store);
        run.ReadAhead = limits;
        EXPECT_TRUE(RunToEnd(dispatcher, run));
        EXPECT_EQ(window.OffThreadCalls, 0);

        RunResult result;
        const std::string root = dir / ("out/" + label);
        const std::string catalogDir = fs::path(job.Catalog->Path()).parent_path().string();
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && !e.path().string().starts_with(catalogDir))
                result.files[e.path().string().substr(root.size())] = ReadFile(e.path());
        for (const TCatalogRow& row : job.Catalog->Rows()) {
            // A digest taken while parsing is the digest of the file written.
            if (row.Outcome == TOutcome::Saved) {
                const auto file = result.files.find("/" + row.Path);
                EXPECT_TRUE(file != result.files.end() && Sha256Hex(file->second) == row.Sha256 &&
                            file->second.size() == static_cast<std::size_t>(row.Size))
                    << label << ": " << row.Path;
            }
            result.catalog.push_back(row.Folder + "|" + row.MessageKey + "|" + row.Name + "|" +
                                     std::string(OutcomeText(row.Outcome)) + "|" + row.Path + "|" +
                                     std::to_string(row.Size) + "|" + row.Sha256 + "|" + row.Reason);
        }
        // The destination is in some lines; it is the one thing that differs.
        for (std::string event : window.Events) {
            for (std::size_t at; (at = event.find(root)) != std::string::npos;)
                event.replace(at, root.size(), "OUT");
            result.events.push_back(std::move(event));
        }
        return result;
    }

    // Runs sequentially, then with each window, and compares.
    void ExpectSameAsSequential(const char* what)
    {
        const RunResult sequential = Run("sequential", {0, 0});
        ASSERT_FALSE(sequential.files.empty()) << what;
        const TMessageReadAhead::TLimits windows[] = {{1, 8u << 20}, {3, 8u << 20}, {4, 1}};
        for (const TMessageReadAhead::TLimits& limits : windows) {
            const std::string label = "ahead" + std::to_string(limits.Messages) + "-" +
                                      std::to_string(limits.Bytes);
            const RunResult ahead = Run(label, limits);
            EXPECT_EQ(ahead.files, sequential.files) << what << ", " << label;
            EXPECT_EQ(ahead.events, sequential.events) << what << ", " << label;
            EXPECT_EQ(ahead.catalog, sequential.catalog) << what << ", " << label;
        }
    }

    class StopWindow : public TRecordingWindow {
    public:
        std::string stopOnStatus;
        void PostStatusLine(const std::string& text) override
        {
            TRecordingWindow::PostStatusLine(text);
            if (!stopOnStatus.empty() && text == stopOnStatus)
                StopRequested = true;
        }
    };

    TempDir dir;
    ScopedEnv appData{"XDG_DATA_HOME", dir / "appdata"};
    bool skipPrevious = false;
    StopWindow window;
    StoreHooks hooks;
};

TEST_F(ReadAheadTest, RunLeavesTheSameFilesAndWindowAsASequentialRun)
{
    ExpectSameAsSequential("whole run");
}

// Skipping what the destination holds: the digests the reading thread took
// decide the same files skipped, under the same rows.
TEST_F(ReadAheadTest, SkippingLeavesTheSameFilesAndRowsAsASequentialRun)
{
    skipPrevious = true;
    ExpectSameAsSequential("skip previously extracted");
}

// Failures and a stop come at the same message, whatever was read ahead: a
// message that cannot be read, one that will not open (its folder ends there),
// and a stop asked for upon seeing a message's status line.
TEST_F(ReadAheadTest, FailuresAndStopsComeAtTheSameMessage)
{
    hooks.fail = {"Read:Inbox:5", "Read:Inbox:6", "OpenMessage:Work:4"};
    ExpectSameAsSequential("failures");
    hooks.fail.clear();
    window.stopOnStatus = "Reading 17/40 From Inbox";
    ExpectSameAsSequential("stop");
    window.stopOnStatus = "Reading 1/6 From Work";
    ExpectSameAsSequential("stop at a folder's first message");
}

// The reader on its own: it holds at most its window of messages ahead of the
// one being saved, and a message over the byte budget only when it holds nothing else.
class ReadAheadWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int n = 1; n <= 8; ++n)
            dir.Write("store/Inbox/" + std::to_string(n) + ".eml",
                      MessageWith("m" + std::to_string(n), std::to_string(n) + ".txt"));
        hooks.onCall = [this](const std::string& call) {
            if (call.rfind("OpenMessage:", 0) == 0)
                ++opened;
        };
        TWinMailStore store = HookedStore(dir / "store", hooks);
        ASSERT_EQ(store.CoCreateInstance(ns), S_OK);
        ASSERT_EQ(ns->Initialize(store.Settings), S_OK);
        FOLDERPROPS props;
        props.cbSize = FOLDERPROPS_SIZE;
        HENUMSTORE handle = 0;
        ASSERT_EQ(ns->GetFirstSubFolder(FOLDERID_ROOT, props, handle), S_OK);
        ns->GetSubFolderClose(handle);
        ASSERT_EQ(ns->OpenFolder(props.dwFolderId, 0, folder), S_OK);
    }

    int Opened() const { return opened.load(); }

    // Waits until the reader has opened `count` messages, then a while longer so
    // that it could open more if it were allowed; returns how many it opened.
    int OpenedAfterSettling(int count)
    {
        for (int i = 0; i < 2000 && Opened() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Opened();
    }

    TempDir dir;
    StoreHooks hooks;
    // Counted on the reader's thread as it opens messages.
    std::atomic<int> opened{0};
    std::unique_ptr<IStoreNamespace> ns;
    std::unique_ptr<IStoreFolder> folder;
};

TEST_F(ReadAheadWindowTest, HoldsNoMoreThanItsWindow)
{
    TMessageReadAhead messages(*folder, {2, 8u << 20}, nullptr);
    ASSERT_TRUE(messages.Next());
    TFolderMessage first = messages.Take();
    EXPECT_EQ(first.State, TFolderMessage::TState::Parsed);
    ASSERT_TRUE(first.Parsed.Message);
    // The one taken and two ahead.
    EXPECT_EQ(OpenedAfterSettling(3), 3);
    int taken = 1;
    while (messages.Next()) {
        EXPECT_EQ(messages.Take().State, TFolderMessage::TState::Parsed);
        ++taken;
    }
    EXPECT_EQ(taken, 8);
    EXPECT_EQ(Opened(), 8);
}

TEST_F(ReadAheadWindowTest, MessageOverTheByteBudgetWaitsUntilNothingIsHeld)
{
    TMessageReadAhead messages(*folder, {4, 1}, nullptr);
    ASSERT_TRUE(messages.Next());
    TFolderMessage first = messages.Take();
    // While the first is being saved nothing more is read.
    EXPECT_EQ(OpenedAfterSettling(1), 1);
    ASSERT_TRUE(messages.Next());
    EXPECT_EQ(messages.Take().State, TFolderMessage::TState::Parsed);
    EXPECT_EQ(OpenedAfterSettling(2), 2);
}

TEST_F(ReadAheadWindowTest, StopEndsTheReadingAndDroppingCloses)
{
    std::atomic<bool> stop{false};
    {
        TMessageReadAhead messages(*folder, {3, 8u << 20}, [&] { return stop.load(); });
        ASSERT_TRUE(messages.Next());
        messages.Take();
        stop = true;
        // What was read before the stop still comes, then one message not read.
        TFolderMessage::TState last = TFolderMessage::TState::Parsed;
        int more = 0;
        while (messages.Next()) {
            last = messages.Take().State;
            ++more;
        }
        EXPECT_EQ(last, TFolderMessage::TState::NotRead);
        EXPECT_LE(more, 4);
    }
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "GetMessageClose"), 1);
}

} // namespace
