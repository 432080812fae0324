/*
 * Tests TWinMailExtracter in its two modes against a directory store wrapped by the fixture's
 * hooks. FolderTree mode fills the window's tree and tags each folder item with its store id.
 * Extract mode walks the ticked items, counts their messages into rows, reads messages and saves
 * attachments, and logs a header and closing lines. WinMailTest keeps one window, dispatcher and
 * hook set across a fill and the runs after it, so a test ticks items between FillTree and Run.
 * Later groups cover failures and stops at each store call, planted links, the history file, the
 * date window, file times and address harvesting.
 */
#include "OeFixture.h"

#include "core/Catalog.h"
#include "core/MemoryFolderTree.h"
#include "sources/oe/MessageDate.h"
#include "sources/oe/OEHistory.h"
#include "support/FormatSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>

#include <sys/stat.h>

using namespace oetest;

namespace {

// The rule line that ends the run's log header: 86 dashes.
const std::string kRule(86, '-');

// A recording window that can ask for a stop when a given status line appears,
// as a user closing the window at that moment would.
class StopWindow : public TRecordingWindow {
public:
    std::string stopOnStatus;
    // The line is recorded before the stop is raised, so the status that triggers the stop is
    // itself among the events.
    void PostStatusLine(const std::string& text) override
    {
        TRecordingWindow::PostStatusLine(text);
        if (!stopOnStatus.empty() && text == stopOnStatus)
            StopRequested = true;
    }
};

class WinMailTest : public testing::Test {
protected:
    // Writes WriteStore's store before each test; WinMailDateTest overrides this and writes its
    // own folders instead.
    void SetUp() override { WriteStore(dir); }

    // Each call builds a new store access bound to the same hooks, so the fail list and call log
    // span both the fill and the run.
    TWinMailStore Store() { return HookedStore(dir / "store", hooks); }

    // Fills the window's tree as the window does before the folder page.
    bool FillTree()
    {
        // A fill takes no job; it only reads the store and posts the tree to the window.
        TWinMailExtracter thread(TWinMailMode::FolderTree, nullptr, window, dispatcher, Store());
        EXPECT_TRUE(RunToEnd(dispatcher, thread));
        return thread.Ok;
    }

    // Ticks every item whose text equals any given name. Items that share a name are all ticked,
    // and the root "Windows Mail" can be ticked this way too.
    void Tick(std::initializer_list<const char*> names)
    {
        for (TMemoryFolderTreeItem* item : window.Tree().Items())
            for (const char* name : names)
                if (item->Text() == name)
                    item->SetChecked(true);
    }

    // The default job saves into dir/out under each folder's full store path, with no pause
    // between messages.
    TOLThreadParam Job()
    {
        TOLThreadParam job;
        job.DestinationDir = dir / "out";
        job.FileNameFormat = "[FullFolderName]\\[OriginalFileName]";
        job.PauseMilliseconds = 0;
        return job;
    }

    // One run; the thread object is kept for its lists and flags.
    std::unique_ptr<TWinMailExtracter> Run(const TOLThreadParam& job)
    {
        // Events and log lines are cleared so assertions see only this run; Rows are kept, so
        // tests that need fresh rows clear them themselves.
        window.Events.clear();
        window.LogLines.clear();
        auto thread = std::make_unique<TWinMailExtracter>(TWinMailMode::Extract, &job, window,
                                                          dispatcher, Store());
        EXPECT_TRUE(RunToEnd(dispatcher, *thread));
        // Every window call must have come through the dispatcher on the test's thread, never
        // straight from the worker.
        EXPECT_EQ(window.OffThreadCalls, 0);
        return thread;
    }

    // The events that touched the status list, the label and the bar, in order.
    std::vector<std::string> EventsOf(std::initializer_list<const char*> prefixes) const
    {
        std::vector<std::string> out;
        for (const std::string& e : window.Events)
            for (const char* p : prefixes)
                if (e.rfind(p, 0) == 0)
                    out.push_back(e);
        return out;
    }

    TempDir dir;
    ScopedEnv appData{"XDG_DATA_HOME", dir / "appdata"};
    TQueueDispatcher dispatcher;
    StopWindow window;
    StoreHooks hooks;
};

// Row event text for UpdateFolderRow.
std::string RowEvent(int row, int total, int read, int saved, TFolderStatus status)
{
    // For example, RowEvent(2, 3, 1, 0, Progress) gives "row:2,3,1,0," followed by the status's
    // integer value.
    return "row:" + std::to_string(row) + "," + std::to_string(total) + "," + std::to_string(read) +
           "," + std::to_string(saved) + "," + std::to_string(static_cast<int>(status));
}

// ---- folder tree ----

TEST_F(WinMailTest, FolderTreeShowsTheStoreHierarchyWithIdentifiers)
{
    ASSERT_TRUE(FillTree());
    std::vector<std::string> shape;
    // Each item's text is indented two spaces per level and marked when collapsed, so one list
    // shows both the nesting and the expansion.
    for (TMemoryFolderTreeItem* item : window.Tree().Items())
        shape.push_back(std::string(static_cast<std::size_t>(item->Level()) * 2, ' ') + item->Text() +
                        (item->Expanded() ? "" : " (collapsed)"));
    EXPECT_EQ(shape, (std::vector<std::string>{"Windows Mail", "  Archive", "    2009", "  Drafts",
                                               "  Inbox", "    Work"}));
    auto items = window.Tree().Items();
    // The root item is not a store folder and carries no tag.
    EXPECT_FALSE(items[0]->HasTag());

    // Every other item carries its folder's identifier, in decimal.
    std::unique_ptr<IStoreNamespace> ns;
    ASSERT_EQ(CreateStoreNamespace(ns), S_OK);
    ASSERT_EQ(ns->Initialize(StoreSettings{dir / "store"}), S_OK);
    std::map<std::string, STOREFOLDERID> ids;
    // Walks the store directly and recursively to map each folder name to its id; the folder names
    // in WriteStore's store are all distinct, so a map keyed by name is enough.
    std::function<void(STOREFOLDERID)> collect = [&](STOREFOLDERID parent) {
        FOLDERPROPS props;
        props.cbSize = FOLDERPROPS_SIZE;
        HENUMSTORE h = 0;
        for (HRESULT hr = ns->GetFirstSubFolder(parent, props, h); hr == S_OK;
             hr = ns->GetNextSubFolder(h, props)) {
            ids[props.szName] = props.dwFolderId;
            collect(props.dwFolderId);
        }
        // Only a handle that an enumeration actually opened is closed.
        if (h)
            ns->GetSubFolderClose(h);
    };
    collect(FOLDERID_ROOT);
    // Index 0 is the untagged root; every other tag must equal its folder's id as a decimal
    // string.
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_EQ(items[i]->Tag(), std::to_string(ids[items[i]->Text()])) << items[i]->Text();

    // The window's end of it: cleared, then every item added, each subtree expanded
    // after its last descendant was added.
    EXPECT_EQ(window.Events,
              (std::vector<std::string>{"clear", "add:Windows Mail", "add:Archive", "add:2009",
                                        "expand:2009", "expand:Archive", "add:Drafts",
                                        "expand:Drafts", "add:Inbox", "add:Work", "expand:Work",
                                        "expand:Inbox", "expand:Windows Mail"}));
    EXPECT_EQ(window.OffThreadCalls, 0);
    // The history file belongs to runs only.
    EXPECT_FALSE(fs::exists(OEHistoryFileName()));
}

TEST_F(WinMailTest, SecondFillDropsTheTagsOfTheFirst)
{
    ASSERT_TRUE(FillTree());
    const std::size_t count = window.Tree().Items().size();
    {
        TWinMailExtracter second(TWinMailMode::FolderTree, nullptr, window, dispatcher, Store());
        auto items = window.Tree().Items();
        // Before it starts, the tree it is about to replace has lost its tags.
        EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                                 [](TMemoryFolderTreeItem* i) { return i->HasTag(); }));
        ASSERT_TRUE(RunToEnd(dispatcher, second));
    }
    auto items = window.Tree().Items();
    // The refilled tree has the same number of items as the first, and each non-root item is
    // tagged again.
    ASSERT_EQ(items.size(), count);
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_TRUE(items[i]->HasTag()) << items[i]->Text();
}

TEST_F(WinMailTest, FolderTreeOfAStoreWithoutFolders)
{
    // The root's enumeration then ends at once, so the tree holds only its root item.
    hooks.noFolders = true;
    ASSERT_TRUE(FillTree());
    auto items = window.Tree().Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->Text(), "Windows Mail");
}

TEST_F(WinMailTest, FolderTreeOfAStoreThatCannotBeOpened)
{
    // Whichever of the three start-up steps fails, the same status line and log line appear and
    // the tree stays empty; events are cleared per case so each case sees only its own.
    for (const char* failing : {"CoInitialize", "CoCreateInstance", "Initialize"}) {
        hooks.fail = {failing};
        window.Events.clear();
        EXPECT_FALSE(FillTree()) << failing;
        EXPECT_EQ(window.Events,
                  (std::vector<std::string>{"status:Unable to Intialize Windows Mail .",
                                            "log:Unable to Intialize Windows Mail ."}))
            << failing;
        EXPECT_EQ(window.Tree().Count(), 0);
    }
    // A location that holds no store fails the same way.
    hooks.fail.clear();
    // This store access is not built by HookedStore: only its location is set and no hooks see its
    // calls.
    TWinMailStore nowhere;
    nowhere.Settings.location = dir / "no-such-store";
    TWinMailExtracter thread(TWinMailMode::FolderTree, nullptr, window, dispatcher, nowhere);
    // The thread still runs to its end; the failure shows only in Ok and the status line.
    ASSERT_TRUE(RunToEnd(dispatcher, thread));
    EXPECT_FALSE(thread.Ok);
    EXPECT_EQ(window.StatusLine, "Unable to Intialize Windows Mail .");
}

TEST_F(WinMailTest, StopWhileTheStoreIsScannedForTheTree)
{
    // Asked for as the store begins to look for its folders: the store gives up, and
    // the fill ends without a tree and without calling the store unreachable.
    hooks.onCall = [&](const std::string& call) {
        // The stop is raised inside the Initialize hook, before the inner Initialize runs.
        if (call == "Initialize")
            window.StopRequested = true;
    };
    window.Events.clear();
    EXPECT_FALSE(FillTree());
    hooks.onCall = nullptr;
    // Not a single event is sent: neither the clearing of the tree nor the unreachable-store
    // message.
    EXPECT_TRUE(window.Events.empty());
    EXPECT_EQ(window.Tree().Count(), 0);
}

// ---- extraction runs ----

TEST_F(WinMailTest, RunOverTickedFolders)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox", "2009", "Drafts"});
    auto thread = Run(Job());

    // FolderNames follow tree order, not the order given to Tick: 2009, under Archive, comes
    // before Drafts and Inbox.
    EXPECT_EQ(thread->FolderNames, (TStringList{"2009", "Drafts", "Inbox"}));
    // With no options set, the header names only the default option, then the rule; a run without
    // trouble logs only the finish line after it.
    EXPECT_EQ(window.LogLines,
              (std::vector<std::string>{"Starting With Options :",
                                        "    Extract All Message Attachments", kRule,
                                        "Finished extracting all folders."}));
    // Rows: 0 = 2009 (2 messages), 1 = Drafts (empty), 2 = Inbox (3 messages).
    EXPECT_EQ(EventsOf({"row:", "show:", "max:"}),
              (std::vector<std::string>{
                  RowEvent(0, 2, 0, 0, TFolderStatus::Waiting),
                  RowEvent(1, 0, 0, 0, TFolderStatus::Waiting),
                  RowEvent(2, 3, 0, 0, TFolderStatus::Waiting),
                  "show:0",
                  RowEvent(0, 2, 0, 0, TFolderStatus::Progress),
                  RowEvent(0, 2, 0, 0, TFolderStatus::Progress),
                  "max:2",
                  RowEvent(0, 2, 1, 0, TFolderStatus::Progress),
                  RowEvent(0, 2, 2, 1, TFolderStatus::Progress),
                  RowEvent(0, 2, 2, 2, TFolderStatus::Finished),
                  "show:1",
                  RowEvent(1, 0, 0, 0, TFolderStatus::Progress),
                  RowEvent(1, 0, 0, 0, TFolderStatus::Finished),
                  "show:2",
                  RowEvent(2, 3, 0, 0, TFolderStatus::Progress),
                  RowEvent(2, 3, 0, 0, TFolderStatus::Progress),
                  "max:3",
                  RowEvent(2, 3, 1, 0, TFolderStatus::Progress),
                  RowEvent(2, 3, 2, 1, TFolderStatus::Progress),
                  RowEvent(2, 3, 3, 2, TFolderStatus::Progress),
                  RowEvent(2, 3, 3, 3, TFolderStatus::Finished),
              }));
    // The rows above show each message counted as read before it is counted as saved. For 2009,
    // reading 1 gives 1,0, reading 2 gives 2,1, and the Finished row brings 2,2. Below, substr(7)
    // drops the "status:" prefix.
    std::vector<std::string> statuses;
    for (const std::string& e : EventsOf({"status:"}))
        statuses.push_back(e.substr(7));
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            "Getting Folder List...", "Extracting From 2009",
                            "Reading 1/2 From 2009", "Reading 2/2 From 2009",
                            "Extracting From Drafts", "Extracting From Inbox",
                            "Reading 1/3 From Inbox", "Reading 2/3 From Inbox",
                            "Reading 3/3 From Inbox", "Finished extracting all folders."}));
    // The bar ends full: 3 of 3.
    EXPECT_EQ(window.ProgressMax, 3);
    // The bar's maximum follows the folder being read, so after Inbox it is Inbox's 3, not the
    // run's 5.
    EXPECT_EQ(window.ProgressPosition, 3);
    // Rows[2] is Inbox; its Finished status also shows as that text.
    EXPECT_EQ(window.Rows[2].StatusText, "Finished");

    // The empty folder was never opened; the unticked Work was not either.
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "OpenFolder:Drafts"), 0);
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "OpenFolder:Work"), 0);

    // A run saves below a WindowsMail folder inside the destination, and the thread exposes that
    // folder as BaseDir.
    const std::string base = dir / "out/WindowsMail";
    EXPECT_EQ(thread->BaseDir, base);
    // Each folder lands at its path in the store.
    for (const char* file : {"Inbox/one.txt", "Inbox/two.txt", "Inbox/three.txt", "Archive/2009/five.txt",
                             "Archive/2009/six.txt"})
        EXPECT_EQ(ReadFile(base + "/" + file), "hello world") << file;
    // Work was not ticked, so nothing lands under Inbox/Work even though Inbox itself was ticked.
    EXPECT_FALSE(fs::exists(base + "/Inbox/Work"));
}

TEST_F(WinMailTest, FolderTokensGiveThePathOrTheOwnName)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work", "2009"});
    TOLThreadParam job = Job();
    // Each token expands where it stands, even inside a directory part. For Work, [FolderName]
    // gives Work and [FullFolderName] gives Inbox/Work, so this format yields
    // Work-Inbox/Work/Inbox/Work.
    job.FileNameFormat = "[FolderName]-[FullFolderName]\\[FullFolderName]\\[OriginalFileName]";
    auto thread = Run(job);
    const fs::path base = dir / "out/WindowsMail";
    EXPECT_TRUE(fs::exists(base / "Work-Inbox/Work/Inbox/Work/four.txt"));
    EXPECT_TRUE(fs::exists(base / "2009-Archive/2009/Archive/2009/five.txt"));
}

TEST_F(WinMailTest, SubfolderOfAnUntickedFolderIsExtracted)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work"});
    auto thread = Run(Job());
    // Work is row 0, the only row: a subfolder ticked alone gets its own row with its 1 message,
    // and its parent gets none.
    EXPECT_EQ(window.Rows[0].Total, 1);
    EXPECT_EQ(window.Rows[0].Read, 1);
    EXPECT_EQ(window.Rows[0].Saved, 1);
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Finished);
    EXPECT_TRUE(fs::exists(dir / "out/WindowsMail/Inbox/Work/four.txt"));
}

TEST_F(WinMailTest, NoMessagesInTheTickedFolders)
{
    ASSERT_TRUE(FillTree());
    Tick({"Drafts", "Archive"});
    auto thread = Run(Job());
    // Each empty ticked folder gets two row events: Waiting from the counting pass, then
    // NotAvailable. Archive counts 0 because it holds no message of its own.
    EXPECT_EQ(EventsOf({"row:"}), (std::vector<std::string>{
                                      RowEvent(0, 0, 0, 0, TFolderStatus::Waiting),
                                      RowEvent(1, 0, 0, 0, TFolderStatus::Waiting),
                                      RowEvent(0, 0, 0, 0, TFolderStatus::NotAvailable),
                                      RowEvent(1, 0, 0, 0, TFolderStatus::NotAvailable)}));
    // The run's last four events are the no-messages status, the bar reset to 0, and the finish
    // line as both status and log.
    std::vector<std::string> tail(window.Events.end() - 4, window.Events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"status:No Messages available.", "pos:0",
                                              "status:Finished extracting all folders.",
                                              "log:Finished extracting all folders."}));
    EXPECT_EQ(window.Rows[0].StatusText, "Not Available");
}

TEST_F(WinMailTest, ItemsWithoutAUsableTagArePassedOver)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox", "Work"});
    window.Tree().Items()[0]->SetChecked(true); // the root: never a folder
    for (TMemoryFolderTreeItem* item : window.Tree().Items())
        if (item->Text() == "Work")
            item->SetTag("not a number");
    auto thread = Run(Job());
    EXPECT_EQ(thread->FolderNames, (TStringList{"Inbox"}));
    EXPECT_EQ(thread->FolderIds.size(), 1u);
}

TEST_F(WinMailTest, LogHeaderWithDateWindow)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work"});
    // The global format settings are replaced by the fixed ones and put back afterwards, so the
    // header's date text does not depend on the machine's locale.
    TFormatSettings saved = FormatSettings();
    FormatSettings() = CFormatSettings();
    TOLThreadParam job = Job();
    job.SkipPreviouslyExtracted = true;
    job.UseDateWindow = true;
    // Only the date part of each bound appears in the header; the time given with DateFrom is not
    // shown.
    job.DateFrom = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0);
    job.DateTo = EncodeDate(2024, 12, 31);
    auto thread = Run(job);
    FormatSettings() = saved;
    ASSERT_GE(window.LogLines.size(), 4u);
    // With skipping on, the ignore line takes the place of the default option line, and the window
    // line follows it.
    EXPECT_EQ(std::vector<std::string>(window.LogLines.begin(), window.LogLines.begin() + 4),
              (std::vector<std::string>{"Starting With Options :",
                                        "    Ignore Previously Extracted Attachments",
                                        "    Messages received between : 03/05/2024 and 12/31/2024",
                                        kRule}));
}

TEST(LogHeaderDate, GroupsOfTheStandardTextOrToday)
{
    TFormatSettings saved = FormatSettings();
    const TDateTime value = EncodeDate(2024, 3, 5) + EncodeTime(7, 8, 9, 0);
    struct Case {
        const char* shortDate;
        char separator;
        std::string expected;
    } cases[] = {
        {"mm/dd/yyyy", '/', "03/05/2024"},
        {"d.m.yyyy", '.', "05.03.2024"}, // one-digit groups get their "0"
        {"yyyy-mm-dd", '-', "2024-03-05"},
        // "March 5, 2024 07:08:09": the groups 5, 2024, 07 make no date: today instead.
        {"mmmm d, yyyy", '/', ""},
    };
    // Each case starts from fresh settings and changes only the short date format and the
    // separator.
    for (const Case& c : cases) {
        FormatSettings() = CFormatSettings();
        FormatSettings().ShortDateFormat = c.shortDate;
        FormatSettings().DateSeparator = c.separator;
        // An empty expectation means today's date in the same settings, computed after they are
        // set.
        std::string expected = c.expected.empty() ? DateToStr(Date()) : c.expected;
        EXPECT_EQ(LogHeaderDateText(value), expected) << c.shortDate;
    }
    // The settings are put back so later tests see the machine's own format.
    FormatSettings() = saved;
}

TEST_F(WinMailTest, StoreThatCannotBeOpenedEndsTheRunWithItsError)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox"});
    struct Case {
        const char* failing;
        const char* line;
    } cases[] = {
        {"CoInitialize", "Windows Mail Error."},
        {"CoCreateInstance", "Windows Mail Store Creation Error."},
        {"Initialize", "Windows Mail Store Init Error."},
    };
    // Each start-up failure is logged as its own line between the rule and the finish line. No row
    // event is sent in any case.
    for (const Case& c : cases) {
        // The fail list is replaced per case, so exactly one step fails each time, while the tree
        // from the single fill stays in use.
        hooks.fail = {c.failing};
        auto thread = Run(Job());
        EXPECT_EQ(window.LogLines, (std::vector<std::string>{"Starting With Options :",
                                                            "    Extract All Message Attachments",
                                                            kRule, c.line,
                                                            "Finished extracting all folders."}))
            << c.failing;
        EXPECT_TRUE(EventsOf({"row:"}).empty()) << c.failing;
    }
}

TEST_F(WinMailTest, FolderAndMessageFailures)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox", "2009", "Work"});
    struct Case {
        const char* failing;
        const char* line;
        int inboxRead; // "Msgs" of Inbox at the end
        int inboxSaved;
        int notRead;   // Inbox's messages counted as not read
    } cases[] = {
        {"OpenFolder:Inbox", "Error opening folder.", 0, 0, 3},
        {"GetFolderProps:Inbox", "Error getting Folder Properties.", 0, 0, 3},
        // The rest of the folder is skipped.
        {"OpenMessage:Inbox:2", "Error opening message.", 2, 1, 2},
        // Only that message is lost.
        {"Read:Inbox:2", "Error reading message.", 3, 2, 1},
    };
    // Row 1 is Inbox. For OpenMessage:Inbox:2, message 1 is saved and message 2 counts as read but
    // does not open, which ends the folder: Read 2, Saved 1, and messages 2 and 3 not read. For
    // Read:Inbox:2, all 3 are read, 2 are saved and 1 is not read.
    for (const Case& c : cases) {
        hooks.fail = {c.failing};
        auto thread = Run(Job());
        EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), c.line), 1) << c.failing;
        // Rows: 0 = 2009, 1 = Inbox, 2 = Work; every one ends Finished.
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(window.Rows[row].Status, TFolderStatus::Finished) << c.failing << row;
        EXPECT_EQ(window.Rows[1].Read, c.inboxRead) << c.failing;
        EXPECT_EQ(window.Rows[1].Saved, c.inboxSaved) << c.failing;
        EXPECT_EQ(window.Rows[2].Saved, 1) << c.failing; // the walk went on
        // The per-folder count for row 1 equals the run's total, since only Inbox lost messages.
        EXPECT_EQ(thread->MessagesNotRead(1), c.notRead) << c.failing;
        EXPECT_EQ(thread->MessagesNotRead(), c.notRead) << c.failing;
        EXPECT_TRUE(thread->RunHadFailures());
        // The closing lines count what was lost.
        const std::vector<std::string> tail(window.LogLines.end() - 4, window.LogLines.end());
        EXPECT_EQ(tail, (std::vector<std::string>{
                            "Attachments not saved: 0", "Messages not read: " + std::to_string(c.notRead),
                            "    Inbox: 0 attachments not saved, " + std::to_string(c.notRead) + " messages not read",
                            "Finished extracting all folders."}))
            << c.failing;
        // The output is removed between cases, so each case saves into an empty destination.
        fs::remove_all(dir / "out");
    }
}

// Links planted in the destination are never written through: at a folder level
// every attachment below it is named as not saved; at a file name the next name
// is taken.
TEST_F(WinMailTest, LinksPlantedInTheDestination)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox"});
    struct Case {
        const char* name;
        const char* link;   // below out/WindowsMail
        const char* target; // below the test directory
        int notSaved;
        std::vector<std::string> files; // below out/WindowsMail/Inbox afterwards
    } cases[] = {
        {"FolderLevel", "Inbox", "outside", 3, {}},
        {"StoreLevel", "", "outside", 3, {}},
        {"FileName", "Inbox/two.txt", "outside/target.txt", 0, {"one.txt", "three.txt", "two1.txt"}},
    };
    for (const Case& c : cases) {
        fs::create_directories(dir / "outside");
        const fs::path store = dir / "out/WindowsMail";
        // An empty link path makes WindowsMail itself the link, so the whole store level points
        // outside.
        const fs::path link = *c.link ? store / c.link : store;
        fs::create_directories(link.parent_path());
        // Every link points into dir/outside, which must still be empty after the run in each
        // case.
        fs::create_symlink(dir / c.target, link);
        auto thread = Run(Job());
        EXPECT_TRUE(fs::is_empty(dir / "outside")) << c.name;
        EXPECT_EQ(thread->AttachmentsNotSaved(0), c.notSaved) << c.name;
        const auto unable = std::count_if(window.LogLines.begin(), window.LogLines.end(), [](const std::string& l) {
            return l.starts_with("Unable to save attachment - ") && l.ends_with(": Symbolic link not followed");
        });
        EXPECT_EQ(unable, c.notSaved) << c.name;
        if (c.notSaved > 0) {
            EXPECT_NE(std::find(window.LogLines.begin(), window.LogLines.end(),
                                "Attachments not saved: " + std::to_string(c.notSaved)),
                      window.LogLines.end()) << c.name;
        }
        std::vector<std::string> files;
        // symlink_status keeps a linked Inbox from counting as a directory, so the folder-level
        // case lists no files. Only regular files are listed, so the planted two.txt link drops
        // out and the next name, two1.txt, shows.
        if (fs::is_directory(fs::symlink_status(dir / "out/WindowsMail/Inbox")))
            for (const auto& e : fs::directory_iterator(dir / "out/WindowsMail/Inbox"))
                if (e.symlink_status().type() == fs::file_type::regular) files.push_back(e.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files) << c.name;
        // Both trees are removed between cases, so the next link is planted fresh.
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "outside");
    }
}

// A stop at each checkpoint: what was reached ends Finished, what was not keeps
// Waiting, and the closing line says so.
TEST_F(WinMailTest, StopRequestsAtEachCheckpoint)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox", "2009"});
    struct Case {
        const char* stopAtCall;    // a store call, or
        const char* stopAtStatus;  // a status line
        bool rowsUpdated;          // the counting pass ran
        TFolderStatus first, second; // rows 0 = 2009, 1 = Inbox
        int secondRead;
    } cases[] = {
        {"CoInitialize", "", false, {}, {}, 0},
        {"CoCreateInstance", "", false, {}, {}, 0},
        {"Initialize", "", false, {}, {}, 0},
        {"", "Extracting From 2009", true, TFolderStatus::Finished, TFolderStatus::Waiting, 0},
        {"OpenFolder:2009", "", true, TFolderStatus::Finished, TFolderStatus::Waiting, 0},
        {"GetFolderProps:2009", "", true, TFolderStatus::Finished, TFolderStatus::Waiting, 0},
        {"", "Reading 2/3 From Inbox", true, TFolderStatus::Finished, TFolderStatus::Finished, 2},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.stopAtCall) + c.stopAtStatus;
        hooks.fail.clear();
        hooks.calls.clear();
        window.Rows.clear();
        window.StopRequested = false;
        // An empty stopOnStatus turns the status trigger in StopWindow off.
        window.stopOnStatus = c.stopAtStatus;
        // Every name passed to Hit is non-empty, so an empty stopAtCall never raises the stop.
        hooks.onCall = [&](const std::string& call) {
            if (call == c.stopAtCall)
                window.StopRequested = true;
        };
        auto thread = Run(Job());
        hooks.onCall = nullptr;
        // Whatever the checkpoint, the run ends with exactly one stop line, in both the log and
        // the status.
        EXPECT_EQ(window.LogLines.back(), "Stopped by User.") << label;
        EXPECT_EQ(window.StatusLine, "Stopped by User.") << label;
        EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), "Stopped by User."), 1)
            << label;
        if (!c.rowsUpdated) {
            EXPECT_TRUE(window.Rows.empty()) << label;
            EXPECT_EQ(window.LogLines.size(), 4u) << label; // header and closing line only
            continue;
        }
        EXPECT_EQ(window.Rows[0].Status, c.first) << label;
        EXPECT_EQ(window.Rows[1].Status, c.second) << label;
        EXPECT_EQ(window.Rows[1].Read, c.secondRead) << label;
        // The message whose status line came with the stop is not saved (it may
        // have been read ahead: that work is dropped), nor any after it.
        EXPECT_TRUE(fs::exists(dir / "out/WindowsMail/Inbox/one.txt") == (c.secondRead == 2)) << label;
        EXPECT_FALSE(fs::exists(dir / "out/WindowsMail/Inbox/two.txt")) << label;
        EXPECT_FALSE(fs::exists(dir / "out/WindowsMail/Inbox/three.txt")) << label;
        fs::remove_all(dir / "out");
    }
    window.stopOnStatus.clear();
}

TEST_F(WinMailTest, StopDuringTheCountingPass)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox", "2009"});
    window.StopRequested = false;
    // Asked for while the counting walk lists the store's top folders: the walk ends
    // there, so no ticked folder was counted and none is read.
    hooks.onCall = [&](const std::string& call) {
        if (call == "GetFirstSubFolder")
            window.StopRequested = true;
    };
    auto thread = Run(Job());
    hooks.onCall = nullptr;
    EXPECT_EQ(EventsOf({"row:"}), (std::vector<std::string>{
                                      RowEvent(0, 0, 0, 0, TFolderStatus::Waiting),
                                      RowEvent(1, 0, 0, 0, TFolderStatus::Waiting),
                                      RowEvent(0, 0, 0, 0, TFolderStatus::NotAvailable),
                                      RowEvent(1, 0, 0, 0, TFolderStatus::NotAvailable)}));
    // No folder's messages were enumerated at all: the stop came before any GetFirstMessage.
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "GetFirstMessage"), 0);
    EXPECT_EQ(window.LogLines.back(), "Stopped by User.");
}

TEST_F(WinMailTest, RunRecordsItsStartInTheHistoryFile)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work"});
    const std::string history = OEHistoryFileName();
    // The file sits under XDG_DATA_HOME/Velmora/OE, and the fixture points that variable into dir.
    EXPECT_EQ(history, dir / "appdata/Velmora/OE/OEMailData.ini");
    EXPECT_FALSE(fs::exists(history)); // the fill left it alone

    TDateTime before = Now();
    {
        auto thread = Run(Job());
        // HistoryReady is read while the thread object still exists; the file is checked only
        // after the scope ends.
        EXPECT_TRUE(thread->HistoryReady);
    }
    TDateTime after = Now();
    std::string text = ReadFile(history);
    ASSERT_EQ(text.rfind("[Program]", 0), 0u) << text;
    std::size_t eq = text.find("LastStarted=");
    ASSERT_NE(eq, std::string::npos) << text;
    // 12 is the length of "LastStarted="; the value runs to the end of its line.
    std::string value = text.substr(eq + 12);
    value = value.substr(0, value.find_first_of("\r\n"));
    TDateTime started = 0;
    ASSERT_TRUE(TryStrToDateTime(value, started)) << value;
    // TDateTime counts days, so 2.0 / 86400 allows two seconds of slack on each side of the run.
    EXPECT_GE(started, before - 2.0 / 86400);
    EXPECT_LE(started, after + 2.0 / 86400);
    // Nothing else in it.
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // At most three line breaks: room for the section header and one key, but not for any other
    // key.
    EXPECT_LE(lines, 3u) << text;
}

TEST_F(WinMailTest, LaterRunKeepsOtherSectionsAndReplacesLastStarted)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work"});
    const std::string history = OEHistoryFileName();
    // The earlier file has an extra key and an extra section, with CRLF line ends.
    dir.Write("appdata/Velmora/OE/OEMailData.ini",
              "[Program]\r\nLastStarted=01/02/2000 03:04:05\r\nOther=kept\r\n"
              "[Mailbox]\r\nA=1\r\n");
    { auto thread = Run(Job()); }
    TBiggerIniFile ini(history);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Program", "Mailbox"}));
    EXPECT_EQ(ini.ReadString("Program", "Other", ""), "kept");
    EXPECT_EQ(ini.ReadString("Mailbox", "A", ""), "1");
    // Only LastStarted is replaced; the other key, the other section and the order of the sections
    // all stay.
    EXPECT_NE(ini.ReadString("Program", "LastStarted", ""), "01/02/2000 03:04:05");

    // A fill reads and writes nothing of it.
    std::string contents = ReadFile(history);
    // Both the contents and the modification time must stay, so a fill may not rewrite the file
    // even with the same text.
    auto mtime = fs::last_write_time(history);
    ASSERT_TRUE(FillTree());
    EXPECT_EQ(ReadFile(history), contents);
    EXPECT_EQ(fs::last_write_time(history), mtime);
}

TEST_F(WinMailTest, RunGoesOnWhenTheHistoryFolderCannotBeMade)
{
    ASSERT_TRUE(FillTree());
    Tick({"Work"});
    // A plain file at the XDG_DATA_HOME path leaves no way to create the history folder below it.
    dir.Write("blocker", "a file where the folder should go");
    ScopedEnv blocked("XDG_DATA_HOME", dir / "blocker");
    auto thread = Run(Job());
    EXPECT_EQ(window.LogLines.back(), "Finished extracting all folders.");
    EXPECT_TRUE(fs::exists(dir / "out/WindowsMail/Inbox/Work/four.txt"));
    thread.reset(); // writing the file back fails quietly
    // The blocking file is still a plain file after the failed write.
    EXPECT_TRUE(fs::is_regular_file(dir / "blocker"));
}

TEST_F(WinMailTest, FreeOnTerminateRunCallsTheEndHandler)
{
    ASSERT_TRUE(FillTree());
    Tick({"Inbox"});
    TOLThreadParam job = Job();
    bool ended = false;
    // The test never deletes the thread or reads it after Start; it waits for OnTerminate to run
    // instead of polling Finished.
    auto* thread = new TWinMailExtracter(TWinMailMode::Extract, &job, window, dispatcher, Store());
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TThread&) { ended = true; };
    thread->Start();
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The dispatcher keeps being served until the end handler runs or 60 s pass; ended and job
    // must stay alive until then.
    while (!ended && std::chrono::steady_clock::now() < deadline)
        dispatcher.WaitAndProcess(5ms);
    EXPECT_TRUE(ended);
    EXPECT_EQ(window.LogLines.back(), "Finished extracting all folders.");
}

} // namespace

// ---- date window, file dates, addresses ----

namespace {

// A message with one attached file whose header carries dateLine ("" for none).
std::string DatedMessage(const std::string& dateLine, const std::string& fileName, const std::string& body = "Hi.")
{
    // The headers carry addresses in mixed case across several fields, for the address test. When
    // dateLine is empty, the Date line is left out entirely.
    return "From: Sender <Sender@Example.COM>\r\n"
           "To: a@example.com, \"B\" <b@example.org>\r\n"
           "Cc: c@example.net\r\n"
           "Reply-To: replies@Example.com\r\n" +
           (dateLine.empty() ? std::string() : "Date: " + dateLine + "\r\n") +
           "Subject: " + fileName + "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n"
           "\r\n"
           "--XX\r\n"
           "Content-Type: text/plain\r\n"
           "\r\n" + body + "\r\n"
           "--XX\r\n"
           "Content-Type: text/plain; name=\"" + fileName + "\"\r\n"
           "Content-Disposition: attachment; filename=\"" + fileName + "\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "\r\n"
           "aGVsbG8gd29ybGQ=\r\n"
           "--XX--\r\n";
}

// Local time is UTC for the test, so that header dates name local days.
class UtcZone {
public:
    // Sets TZ to UTC and calls tzset so the C library's local time follows it; the destructor
    // restores TZ first and then calls tzset again.
    UtcZone()
    {
        zone_.emplace("TZ", "UTC");
        tzset();
    }
    ~UtcZone()
    {
        zone_.reset();
        tzset();
    }

private:
    // Held in an optional so the destructor can restore TZ before its second tzset.
    std::optional<ScopedEnv> zone_;
};

} // namespace

class WinMailDateTest : public WinMailTest {
protected:
    // Replaces WinMailTest's store rather than adding to it, so the date tests see only these
    // folders.
    void SetUp() override
    {
        dir.Write("store/Dated/1.eml", DatedMessage("Sat, 09 Mar 2024 23:59:59 +0000", "before.txt"));
        dir.Write("store/Dated/2.eml", DatedMessage("Sun, 10 Mar 2024 00:00:00 +0000", "first.txt"));
        dir.Write("store/Dated/3.eml", DatedMessage("Tue, 12 Mar 2024 23:59:59 +0000", "last.txt"));
        dir.Write("store/Dated/4.eml", DatedMessage("Wed, 13 Mar 2024 00:00:00 +0000", "after.txt"));
        dir.Write("store/Dated/5.eml", DatedMessage("", "undated.txt"));
        // 10 March 00:30 in UTC: the zone is applied before the day is taken.
        dir.Write("store/Dated/6.eml", DatedMessage("Sat, 9 Mar 2024 23:30:00 -0100", "zoned.txt"));
        // A Date field that cannot be parsed counts as no date, and the message is taken.
        dir.Write("store/Dated/7.eml", DatedMessage("some day soon", "unreadable-date.txt"));
        // A Maildir's file names carry the delivery time, which outranks the Date field.
        dir.Write("store/Box/cur/1710288000.M1P1.host:2,S",
                  DatedMessage("Mon, 11 Mar 2024 10:00:00 +0000", "delivered-late.txt"));
        dir.Write("store/Box/cur/1710100000.M2P1.host:2,S",
                  DatedMessage("Fri, 01 Mar 2024 10:00:00 +0000", "delivered-in.txt"));
        // Empty new and tmp directories complete Box's Maildir layout; its messages sit in cur.
        fs::create_directories(dir.Path() / "store/Box/new");
        fs::create_directories(dir.Path() / "store/Box/tmp");
    }

    TOLThreadParam WindowJob()
    {
        TOLThreadParam job = Job();
        job.UseDateWindow = true;
        // The hours of the bounds do not count: whole days do.
        job.DateFrom = EncodeDate(2024, 3, 10) + EncodeTime(18, 0, 0, 0);
        job.DateTo = EncodeDate(2024, 3, 12) + EncodeTime(6, 0, 0, 0);
        return job;
    }

    // Declared last, so TZ becomes UTC after the base fixture's members are built and goes back
    // before they are destroyed.
    UtcZone utc;
};

TEST_F(WinMailDateTest, WindowTakesWholeDaysAndUndatedMessages)
{
    ASSERT_TRUE(FillTree());
    Tick({"Dated", "Box"});
    auto thread = Run(WindowJob());

    const fs::path base = dir / "out/WindowsMail";
    for (const char* taken : {"Dated/first.txt", "Dated/last.txt", "Dated/undated.txt", "Dated/zoned.txt",
                              "Dated/unreadable-date.txt", "Box/delivered-in.txt"})
        EXPECT_TRUE(fs::exists(base / taken)) << taken;
    for (const char* left : {"Dated/before.txt", "Dated/after.txt", "Box/delivered-late.txt"})
        EXPECT_FALSE(fs::exists(base / left)) << left;

    // Messages outside count as read; each folder's log ends with how many there were.
    ASSERT_EQ(thread->FolderNames, (TStringList{"Box", "Dated"}));
    // Box comes before Dated. Read counts include messages outside the window but saved counts do
    // not: Dated reads 7 and saves 5.
    EXPECT_EQ(thread->FolderReadCounts, (std::vector<int>{2, 7}));
    EXPECT_EQ(thread->FolderSavedCounts, (std::vector<int>{1, 5}));
    // Both the singular and the plural wording are checked: 1 message, 2 messages.
    EXPECT_NE(std::find(window.LogLines.begin(), window.LogLines.end(),
                        "    Box: 1 message outside the date window, not opened"),
              window.LogLines.end());
    EXPECT_NE(std::find(window.LogLines.begin(), window.LogLines.end(),
                        "    Dated: 2 messages outside the date window, not opened"),
              window.LogLines.end());
    // The store's delivery time decided before the message was opened.
    // (Box's messages in name order: 1 delivered inside, 2 after the window.)
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "OpenMessage:Box:1"), 1);
    EXPECT_EQ(std::count(hooks.calls.begin(), hooks.calls.end(), "OpenMessage:Box:2"), 0);
}

TEST_F(WinMailDateTest, WithoutTheWindowEveryMessageIsTakenAndNothingIsLogged)
{
    ASSERT_TRUE(FillTree());
    Tick({"Dated", "Box"});
    auto thread = Run(Job());
    // Without the window every message is saved: 2 in Box, 7 in Dated.
    EXPECT_EQ(thread->FolderSavedCounts, (std::vector<int>{2, 7}));
    for (const std::string& line : window.LogLines)
        EXPECT_EQ(line.find("outside the date window"), std::string::npos) << line;
}

TEST_F(WinMailDateTest, SavedFilesCarryTheirMessagesDate)
{
    ASSERT_TRUE(FillTree());
    Tick({"Dated", "Box"});
    TOLThreadParam job = Job();
    auto thread = Run(job);
    const fs::path base = dir / "out/WindowsMail";
    // Returns a file's modification time in whole seconds, as stat gives it.
    const auto mtime = [&](const char* file) {
        struct stat st {};
        EXPECT_EQ(::stat((base / file).c_str(), &st), 0) << file;
        return static_cast<long long>(st.st_mtime);
    };
    // Each saved file carries the Unix time of its message's Date field; for zoned.txt, that means
    // the field's zone offset has been applied.
    EXPECT_EQ(mtime("Dated/first.txt"), 1710028800);
    EXPECT_EQ(mtime("Dated/zoned.txt"), 1710030600);
    // The store's delivery time, as the window reads it.
    EXPECT_EQ(mtime("Box/delivered-in.txt"), 1710100000);
    // Undated: the time of writing.
    EXPECT_GT(mtime("Dated/undated.txt"), 1710288000);

    // With the option off, the file gets the time of writing, checked as later than any message's
    // time; a new destination keeps the first run's files out of the way.
    job.FileTimesFromMessage = false;
    job.DestinationDir = dir / "out-now";
    thread = Run(job);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out-now/WindowsMail/Dated/first.txt").c_str(), &st), 0);
    EXPECT_GT(static_cast<long long>(st.st_mtime), 1710288000);
}

TEST_F(WinMailDateTest, AddressesOfHeadersAndBodiesAreMergedIntoTheAddressFile)
{
    dir.Write("store/Mail/1.eml", DatedMessage("", "x.txt", "Write to Help@Desk.Example.com or help@desk.example.com."));
    // A bare word@word with no dot in the domain is not gathered, as the expected counts show.
    dir.Write("store/Mail/2.eml", DatedMessage("", "y.txt", "Nothing here@all"));
    // An address file from an earlier run, whose entries are merged with this run's.
    dir.Write("out/Velmora/Emails.txt", "old@example.com\nb@example.org\n");
    ASSERT_TRUE(FillTree());
    Tick({"Mail"});
    TOLThreadParam job = Job();
    job.GetEmailAddresses = true;
    auto thread = Run(job);

    ASSERT_NE(thread->Harvest(), nullptr);
    // Counts are messages per address: header addresses appear in both messages and body addresses
    // only in the first. Domains are lowered but local parts keep their case, so the two help
    // addresses stay apart.
    const std::map<std::string, int> expected{{"Help@desk.example.com", 1}, {"Sender@example.com", 2},
                                              {"a@example.com", 2},           {"b@example.org", 2},
                                              {"c@example.net", 2},           {"help@desk.example.com", 1},
                                              {"replies@example.com", 2}};
    EXPECT_EQ(thread->Harvest()->Counts(), expected);
    // The catalog keeps the counts, adding each run's to what it holds.
    const auto catalogCounts = [&] {
        std::map<std::string, int> counts;
        for (const TAddressCount& a : TCatalog(TCatalog::PathFor(dir / "out"), TCatalog::TOpen::Existing).Addresses())
            counts[a.Address] = static_cast<int>(a.Messages);
        return counts;
    };
    EXPECT_EQ(catalogCounts(), expected);
    // The file becomes the sorted union of old and new entries, one per line, uppercase first; an
    // entry already present is not repeated.
    EXPECT_EQ(ReadFile(dir / "out/Velmora/Emails.txt"),
              "Help@desk.example.com\nSender@example.com\na@example.com\nb@example.org\nc@example.net\n"
              "help@desk.example.com\nold@example.com\nreplies@example.com\n");
    EXPECT_NE(std::find(window.LogLines.begin(), window.LogLines.end(),
                        "Email addresses: 7 gathered, merged into " + dir / "out/Velmora/Emails.txt"),
              window.LogLines.end());

    // A second identical run doubles every count the catalog holds, so each run's counts are added
    // to the stored ones rather than replacing them.
    Run(job);
    std::map<std::string, int> twice = expected;
    for (auto& entry : twice)
        entry.second *= 2;
    EXPECT_EQ(catalogCounts(), twice);
}

TEST(MessageDate, HeaderBlockAndItsDateField)
{
    const std::string text = "A: b\r\n\r\nbody";
    // The end is the offset just past the empty line: in "A: b\r\n\r\nbody" that is 8, where the
    // body starts.
    EXPECT_EQ(HeaderBlockEnd(text), 8u);
    // Read piece by piece: the empty line split across pieces is still found.
    EXPECT_EQ(HeaderBlockEnd(text, 7), 8u);
    // LF-only line ends work too; here the search resumes at offset 5.
    EXPECT_EQ(HeaderBlockEnd("A: b\n\nbody", 5), 6u);
    // Without an empty line there is no end, so the result is npos.
    EXPECT_EQ(HeaderBlockEnd("A: b\r\n"), std::string::npos);
    // A text that starts with the empty line has an empty header block that ends at 2.
    EXPECT_EQ(HeaderBlockEnd("\r\nbody"), 2u);

    // Folded, any letter case, zone applied; the first field counts.
    EXPECT_EQ(HeaderDate("Subject: x\r\nDATE: Tue, 4 Mar 2003\r\n 03:33:20 +0100\r\nDate: Wed, 5 Mar 2003 00:00:00 "
                         "+0000\r\n\r\n"),
              std::optional<std::int64_t>(1046745200));
    // A Date line of the body is no header field.
    EXPECT_EQ(HeaderDate("Subject: x\r\n\r\nDate: Tue, 4 Mar 2003 03:33:20 +0000\r\n"), std::nullopt);
    // A Date value that cannot be parsed gives no date at all.
    EXPECT_EQ(HeaderDate("Date: whenever\r\n\r\n"), std::nullopt);
}
