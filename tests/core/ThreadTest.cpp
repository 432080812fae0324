/*
 * Exercises the worker-thread layer with a TQueueDispatcher acting as the main thread. Each test
 * runs on its own thread, starts a worker and pumps the dispatcher with WaitAndProcess until the
 * worker's effect is seen. ScriptThread checks Synchronize, OnTerminate and FreeOnTerminate.
 * ReportingThread and StopOnStatusWindow check that TExtractionThread's update calls reach a
 * TRecordingWindow on the main thread, in order and with few round trips. The remaining tests
 * cover the folder status tables, extension entries and TMemoryFolderTree ordering, tagging and
 * clearing.
 */
#include "core/ExtractionThread.h"
#include "core/FolderStatus.h"
#include "core/OLThreadParam.h"
#include "core/RecordingWindow.h"
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Pumps the dispatcher until pred holds; fails the test after 10 s instead of hanging.
template <class Pred>
bool PumpUntil(TQueueDispatcher& d, Pred pred) {
    // The deadline is checked before each pump, so a pred that never holds costs about 10 s plus
    // one 5 ms wait. Then false is returned for the caller's ASSERT_TRUE to report.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        d.WaitAndProcess(5ms);
    }
    return true;
}

TEST(FolderStatusTest, WordsAndPictures) {
    struct Case {
        int code;
        const char* word;
        int image;
    };
    // Codes 0 to 10 each have a word and an image index; 11 and -1 lie outside that range and must
    // give an empty word and image -1.
    const Case cases[] = {
        {0, "Waiting", 0},   {1, "Starting", 3},      {2, "Progress", 3},
        {3, "Finished", 1},  {4, "Stopped", 2},       {5, "Error Opening Mailbox", 2},
        {6, "Not Available", 2}, {7, "Error", 2},     {8, "Ok", 1},
        {9, "No File", 2},   {10, "Skipped", 2},      {11, "", -1},
        {-1, "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderStatusText(c.code), c.word) << c.code;
        EXPECT_EQ(FolderStatusImage(c.code), c.image) << c.code;
    }
}

TEST(JobTest, ExtensionEntryIsDotTrimmedUpper) {
    EXPECT_EQ(MakeExtensionEntry(" pdf "), ".PDF");
    EXPECT_EQ(MakeExtensionEntry("Jpeg"), ".JPEG");
}

// A worker whose work is a list of steps, each recorded with the thread it ran on.
class ScriptThread : public TThread {
public:
    // When given, destroyed is incremented by the destructor, so a test can see when a
    // FreeOnTerminate thread has been deleted without deleting it itself.
    ScriptThread(TMainThreadDispatcher& d, std::function<void(ScriptThread&)> work,
                 std::atomic<int>* destroyed = nullptr)
        : TThread(d), work_(std::move(work)), destroyed_(destroyed) {}
    ~ScriptThread() override {
        if (destroyed_)
            ++*destroyed_;
    }
    using TThread::Synchronize;
    // Set only after work returns normally, so it stays false when work throws; it is atomic
    // because tests poll it from the main thread.
    std::atomic<bool> executed{false};
    std::thread::id workerId;

protected:
    void Execute() override {
        workerId = std::this_thread::get_id();
        work_(*this);
        executed = true;
    }

private:
    std::function<void(ScriptThread&)> work_;
    std::atomic<int>* destroyed_;
};

TEST(ThreadTest, SynchronizeRunsOnMainThreadWhileWorkerWaits) {
    TQueueDispatcher d;
    const auto mainId = std::this_thread::get_id();
    std::vector<std::string> seen; // touched only on the main thread and by the
                                   // worker while the main thread runs its call
    std::atomic<bool> allOnMain{true};
    ScriptThread t(d, [&](ScriptThread& self) {
        for (int i = 0; i < 5; ++i) {
            int value = -1;
            // Synchronize must block the worker until this lambda has run on the main thread. The
            // 2 ms sleep widens the window in which a non-blocking Synchronize would let the
            // worker check value before it was set.
            self.Synchronize([&] {
                if (std::this_thread::get_id() != mainId)
                    allOnMain = false;
                std::this_thread::sleep_for(2ms);
                value = i;
                seen.push_back("call" + std::to_string(i));
            });
            // The call has completed before Synchronize returns.
            if (value != i)
                allOnMain = false;
        }
    });
    t.Start();
    // The worker's Synchronize calls run only while this loop pumps, so executed can turn true
    // only after all five calls were served. WaitFor then waits for the worker to end.
    ASSERT_TRUE(PumpUntil(d, [&] { return t.executed.load(); }));
    t.WaitFor();
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(seen, (std::vector<std::string>{"call0", "call1", "call2", "call3", "call4"}));
}

TEST(ThreadTest, SynchronizeCarriesExceptionBackToWorker) {
    TQueueDispatcher d;
    std::string caught;
    ScriptThread t(d, [&](ScriptThread& self) {
        try {
            // The exception is thrown inside the main thread's pump and must come out of
            // Synchronize on the worker, where the catch records its message.
            self.Synchronize([] { throw std::runtime_error("from main"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
    });
    t.Start();
    ASSERT_TRUE(PumpUntil(d, [&] { return t.executed.load(); }));
    t.WaitFor();
    EXPECT_EQ(caught, "from main");
}

TEST(ThreadTest, EndHandlerRunsOnMainAfterExecuteThenObjectIsFreed) {
    TQueueDispatcher d;
    const auto mainId = std::this_thread::get_id();
    std::atomic<int> destroyed{0};
    std::vector<std::string> order;
    // Allocated with new and never deleted by the test: with FreeOnTerminate set, the thread
    // deletes itself, which the destroyed counter reveals.
    auto* t = new ScriptThread(
        d, [&](ScriptThread&) { std::this_thread::sleep_for(10ms); }, &destroyed);
    t->FreeOnTerminate = true;
    bool endOnMain = false, executedBeforeEnd = false, aliveInEnd = false;
    t->OnTerminate = [&](TThread& self) {
        endOnMain = std::this_thread::get_id() == mainId;
        executedBeforeEnd = static_cast<ScriptThread&>(self).executed;
        // destroyed is still 0 here, which shows OnTerminate runs before the object is freed.
        aliveInEnd = destroyed == 0;
        order.push_back("end");
    };
    t->Start();
    // Pumping stops once the destructor has run; OnTerminate was served by this loop on the main
    // thread, as endOnMain checks.
    ASSERT_TRUE(PumpUntil(d, [&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(endOnMain);
    EXPECT_TRUE(executedBeforeEnd);
    EXPECT_TRUE(aliveInEnd);
    EXPECT_EQ(order, std::vector<std::string>{"end"});
}

TEST(ThreadTest, ExceptionInExecuteStillEndsTheThread) {
    TQueueDispatcher d;
    std::atomic<int> destroyed{0};
    bool ended = false;
    // The work throws, so executed is never set. The thread must still call OnTerminate and free
    // itself; otherwise destroyed stays 0 and PumpUntil times out.
    auto* t = new ScriptThread(d, [](ScriptThread&) { throw std::runtime_error("x"); }, &destroyed);
    t->FreeOnTerminate = true;
    t->OnTerminate = [&](TThread&) { ended = true; };
    t->Start();
    ASSERT_TRUE(PumpUntil(d, [&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(ended);
}

// Nothing pumps the dispatcher in this test, so the 20 Synchronize calls can be served only from
// inside WaitFor. A WaitFor that merely blocked would leave the worker waiting on the main thread
// while the main thread waits on the worker.
TEST(ThreadTest, OwnerDestroyingWhileWorkerSynchronizesDoesNotDeadlock) {
    TQueueDispatcher d;
    std::atomic<int> calls{0};
    {
        ScriptThread t(d, [&](ScriptThread& self) {
            for (int i = 0; i < 20; ++i)
                self.Synchronize([&] { ++calls; });
        });
        t.Start();
        t.WaitFor(); // serves the worker's calls without anyone pumping
    }
    // All 20 calls ran before the thread object's scope ended.
    EXPECT_EQ(calls.load(), 20);
}

// A source-like thread that reports through the update operations.
class ReportingThread : public TExtractionThread {
public:
    using TExtractionThread::TExtractionThread;
    // The body Execute runs on the worker; each test assigns it before Start.
    std::function<void(ReportingThread&)> work;

protected:
    void Execute() override {
        // Finished is reset before the work runs, so the main thread's wait on it cannot end early
        // on a stale true.
        Finished = false;
        work(*this);
        MarkFinished();
    }
};

// A window that asks for a stop when a status line appears, as a user pressing
// the button on seeing it would.
class StopOnStatusWindow : public TRecordingWindow {
public:
    std::string stopOnStatus;
    // The window records the line first, then compares it exactly with stopOnStatus, so in the
    // test below only "Reading 2/3" requests the stop.
    void PostStatusLine(const std::string& text) override {
        TRecordingWindow::PostStatusLine(text);
        if (text == stopOnStatus)
            StopRequested = true;
    }
};

// Updates that need no answer are queued and go over together; the window still
// sees every one in order, before any call that waits, before a stop is read and
// before the thread counts as finished.
TEST(ExtractionThreadTest, QueuedUpdatesKeepTheirOrderAndReachTheWindowInTime) {
    TQueueDispatcher d;
    StopOnStatusWindow w;
    // The stop is requested when the second status line reaches the window. The first
    // StopRequested read should then see false and the later two true, but only if each queued
    // status line is delivered before the read that follows it.
    w.stopOnStatus = "Reading 2/3";
    ReportingThread t(d, w);
    std::vector<bool> stops;
    std::vector<std::string> logSeenByTheItemCall;
    t.work = [&](ReportingThread& self) {
        for (int n = 1; n <= 3; ++n) {
            self.UpdateFolderRow(0, 3, n, 0, TFolderStatus::Progress);
            self.PostStatusLine("Reading " + std::to_string(n) + "/3");
            stops.push_back(self.StopRequested());
        }
        // 300 log lines that need no answer: they must stay queued behind the earlier updates and
        // ahead of AddFolderItem, which returns an item and so has to wait for the main thread.
        for (int i = 0; i < 300; ++i)
            self.PostLogLine("line " + std::to_string(i));
        self.AddFolderItem(nullptr, "item");
        self.PostLogLine("last");
    };
    std::size_t mainThreadCalls = 0;
    t.Start();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!t.Finished && std::chrono::steady_clock::now() < deadline)
        mainThreadCalls += d.WaitAndProcess(5ms);
    ASSERT_TRUE(t.Finished);
    // Everything was on the window when Finished was set.
    EXPECT_EQ(w.LogLines.size(), 301u);
    EXPECT_EQ(w.LogLines.back(), "last");
    t.WaitFor();

    EXPECT_EQ(stops, (std::vector<bool>{false, true, true}));
    std::vector<std::string> expected;
    for (int n = 1; n <= 3; ++n) {
        // Each row event reads "row:" followed by row, total, read, saved and the status as its
        // int value. For n = 1 that is row 0, total 3, read 1, saved 0.
        expected.push_back("row:0,3," + std::to_string(n) + ",0," + std::to_string(static_cast<int>(TFolderStatus::Progress)));
        expected.push_back("status:Reading " + std::to_string(n) + "/3");
    }
    for (int i = 0; i < 300; ++i)
        expected.push_back("log:line " + std::to_string(i));
    expected.push_back("add:item");
    expected.push_back("log:last");
    EXPECT_EQ(w.Events, expected);
    EXPECT_EQ(w.OffThreadCalls, 0);
    // Three stop checks, the item and the end (and a flush now and then on a slow
    // machine): a handful of calls, not one per update.
    EXPECT_LT(mainThreadCalls, 50u);
}

TEST(ExtractionThreadTest, UpdateOperationsReachTheWindowOnTheMainThread) {
    TQueueDispatcher d;
    TRecordingWindow w;
    ReportingThread t(d, w);
    t.work = [](ReportingThread& self) {
        self.PostStatusLine("Getting Folder List...");
        self.PostLogLine("Starting With Options :");
        self.SetProgressMax(0);
        self.SetProgressPosition(0);
        self.ShowFolderRow(1);
        // The window shows row 1 with status Ok as text "Ok" and image 1, the same pair that
        // FolderStatusText and FolderStatusImage give for code 8.
        self.UpdateFolderRow(1, 120, 3, 2, TFolderStatus::Ok);
        self.SetFolderRowState(0, TFolderStatus::Skipped);
        self.ClearFolderTree();
        // AddFolderItem hands back the new item so later calls can nest under it: Inbox and Sent
        // under the root, and Sub under Inbox.
        TFolderTreeItem* root = self.AddFolderItem(nullptr, "Windows Mail");
        TFolderTreeItem* inbox = self.AddFolderItem(root, "Inbox");
        self.AddFolderItem(inbox, "Sub");
        self.AddFolderItem(root, "Sent");
        self.ExpandFolderItem(root);
    };
    t.Start();
    ASSERT_TRUE(PumpUntil(d, [&] { return t.Finished.load(); }));
    t.WaitFor();

    EXPECT_EQ(w.OffThreadCalls, 0);
    EXPECT_EQ(w.StatusLine, "Getting Folder List...");
    EXPECT_EQ(w.LogLines, std::vector<std::string>{"Starting With Options :"});
    EXPECT_EQ(w.ProgressMax, 1); // a count of 0 still gives a usable bar
    EXPECT_EQ(w.ProgressPosition, 0);
    EXPECT_EQ(w.ShownRow, 1);
    EXPECT_EQ(w.Rows[1].StatusText, "Ok");
    EXPECT_EQ(w.Rows[1].Image, 1);
    EXPECT_EQ(w.Rows[1].Total, 120);
    EXPECT_EQ(w.Rows[1].Read, 3);
    EXPECT_EQ(w.Rows[1].Saved, 2);
    EXPECT_EQ(w.Rows[0].StatusText, "Skipped");

    std::vector<std::string> texts;
    bool allExpanded = true;
    // Items() lists the tree in order, a parent before its children and a child's subtree before
    // its next sibling: Windows Mail, Inbox, Sub, Sent.
    for (TMemoryFolderTreeItem* item : w.Tree().Items()) {
        texts.push_back(item->Text());
        allExpanded = allExpanded && item->Expanded();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Windows Mail", "Inbox", "Sub", "Sent"}));
    EXPECT_TRUE(allExpanded);
    EXPECT_EQ(w.Tree().Item(2)->Text(), "Sub");
    // Index 4 is one past the four items at 0 to 3 and yields null.
    EXPECT_EQ(w.Tree().Item(4), nullptr);
}

TEST(MemoryFolderTreeTest, TagsAndTicksStayWithTheirItems) {
    TMemoryFolderTree tree;
    TFolderTreeItem* root = tree.AddChild(nullptr, "Store");
    TFolderTreeItem* a = tree.AddChild(root, "A");
    TFolderTreeItem* b = tree.AddChild(root, "B");
    TFolderTreeItem* a1 = tree.AddChild(a, "A1"); // added after B, shown before it
    a1->SetTag("7");
    a1->SetChecked(true);
    b->SetTag("9");
    EXPECT_FALSE(root->HasTag());
    ASSERT_EQ(tree.Count(), 4);
    // In tree order Store, A, A1, B, index 2 is A1, and the tag and tick set through the pointer
    // are read back through the index.
    EXPECT_EQ(tree.Item(2)->Text(), "A1");
    EXPECT_EQ(tree.Item(2)->Tag(), "7");
    EXPECT_TRUE(tree.Item(2)->Checked());
    EXPECT_EQ(tree.FindByTag("9"), b);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
}

TEST(MemoryFolderTreeTest, DeepTreeClearsWithoutRecursion) {
    TMemoryFolderTree tree;
    TFolderTreeItem* parent = nullptr;
    // Each item is the child of the previous one, giving a single chain 200000 levels deep that a
    // per-level recursive Clear would have to descend.
    for (int i = 0; i < 200000; ++i)
        parent = tree.AddChild(parent, "f");
    EXPECT_EQ(tree.Count(), 200000);
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
}

} // namespace
} // namespace velmora
