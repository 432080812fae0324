/*
 * Drives TOutlookTreeFill against an in-memory MAPI model registered as the default profile. A
 * fill run lists the store's folders as tree items tagged with folder keys. An extraction run
 * walks the folders whose items are checked, saves attachments below the destination's outlook
 * directory, and reports through the recording window's rows, events and log lines. Most tests
 * build the model, call Fill, tick keys with Tick, then call Extract; Tick needs the items a fill
 * created. Failures come from the model's failOpen and fail-list flags and from a replaced write
 * call. History, downloads, addresses and nested messages are checked through the files they
 * leave.
 */
#include "MapiFixture.h"
#include "../../mime/TnefStream.h"

#include "core/RecordingWindow.h"
#include "core/Thread.h"
#include "sources/outlook/OutlookHistory.h"
#include "sources/outlook/OutlookTreeFill.h"
#include "support/FormatSettings.h"
#include "support/IniFile.h"
#include "support/Md5.h"
#include "support/StringUtils.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using namespace velmora::mapi;
using velmora::testing::FileTimeOfUnix;
using velmora::testing::UncompressedRtfValue;
namespace fs = std::filesystem;
namespace mem = velmora::mapi::memory;

namespace {

// Pins TZ to UTC so date texts and file times are fixed. Points XDG_DATA_HOME at root/appdata so
// the run's history lands at historyPath. DestinationDir is padded with spaces, so every run also
// shows the destination is trimmed before use.
class OutlookThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC0", 1);
        tzset();
        model = std::make_shared<mem::Model>();
        root = fs::temp_directory_path() /
               ("velmora_olthread_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "appdata");
        dest = root / "dest";
        setenv("XDG_DATA_HOME", (root / "appdata").c_str(), 1);
        historyPath = OutlookHistoryPath((root / "appdata").string());
        job.DestinationDir = "  " + dest.string() + "  ";
        job.FileNameFormat = "[FolderName]\\[OriginalFileName]";
        job.PauseMilliseconds = 0;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Registers the model as the default profile of a run.
    void UseModel()
    {
        // The profile name carries the test name so each test registers its own profile, and true
        // makes it the default one the runs log on to.
        mem::RegisterMemoryProfile(std::string("olthread-") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                   model, true);
    }
    bool Fill()
    {
        UseModel();
        // true selects a fill run, which takes no job; its IsInitOk is false when the default
        // store cannot be opened.
        TOutlookTreeFill fill(dispatcher, true, nullptr, window);
        fill.Start();
        fill.WaitFor();
        EXPECT_TRUE(fill.IsFinished());
        return fill.IsInitOk();
    }
    // Checks every item carrying the key, not only the first, because same-named folders under
    // same-named parents share a key; fails the test when no item carries it.
    void Tick(const std::string& key)
    {
        bool found = false;
        for (auto* item : window.Tree().Items())
            if (item->HasTag() && item->Tag() == key) {
                item->SetChecked(true);
                found = true;
            }
        ASSERT_TRUE(found) << key;
    }
    // One extraction run; returns the thread's InitOk.
    bool Extract()
    {
        UseModel();
        // false selects an extraction run over the checked items; the write call is installed
        // before Start so every file of the run goes through it.
        TOutlookTreeFill run(dispatcher, false, &job, window);
        keys = run.FolderKeys();
        if (writeCall) run.Writer()->WriteCall = writeCall;
        run.Start();
        run.WaitFor();
        EXPECT_TRUE(run.IsFinished());
        fullNames = run.FolderFullNames();
        counts = run.FolderMessageCounts();
        notSaved = run.AttachmentsNotSaved();
        // AttachmentsNotSaved() is the run's total; the argument 0 asks for row 0 only.
        notSavedInRow0 = run.AttachmentsNotSaved(0);
        return run.IsInitOk();
    }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    int CountEvents(const std::string& event) const
    {
        return static_cast<int>(std::count(window.Events.begin(), window.Events.end(), event));
    }
    bool HasEvent(const std::string& event) const { return CountEvents(event) > 0; }
    // Marks the message as having attachments and adds one with a long file name and byte data;
    // tests needing other shapes set properties directly.
    static void AddFile(mem::Message& m, const std::string& name, const std::string& data)
    {
        m.props.SetBool(PR_HASATTACH, true);
        m.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, name).SetBinary(PR_ATTACH_DATA_BIN, data);
    }
    // The store is added on the first call only, so isDefault matters just then; false gives a
    // model with no default store, which runs cannot open.
    mem::Folder& Top(bool isDefault = true)
    {
        if (model->stores.empty()) model->AddStore("Personal Folders", isDefault);
        return model->stores.front()->subtree;
    }

    std::shared_ptr<mem::Model> model;
    TQueueDispatcher dispatcher;
    TRecordingWindow window;
    TOLThreadParam job;
    fs::path root, dest;
    std::string historyPath;
    TStringList keys, fullNames;
    std::vector<int> counts;
    int notSaved = 0, notSavedInRow0 = 0;
    // Replaces the writer's write(2) in the next run.
    std::function<ssize_t(int, const void*, std::size_t)> writeCall;
    // Log lines that begin with prefix.
    TStringList LinesStarting(const std::string& prefix) const
    {
        TStringList out;
        for (const std::string& l : window.LogLines)
            if (l.starts_with(prefix)) out.push_back(l);
        return out;
    }
};

// ---- Folder tree ----

TEST_F(OutlookThread, FillListsEveryFolderWithItsKey)
{
    auto& inbox = Top().AddFolder("Inbox");
    inbox.AddFolder("A").AddFolder("A1");
    inbox.AddFolder("B");
    Top().AddFolder("Sent Items");
    auto& x = Top().AddFolder("X");
    x.AddFolder("Archive").AddFolder("2008");
    Top().AddFolder("Y").AddFolder("Archive").AddFolder("2008");
    model->profileName = "Outlook";
    ASSERT_TRUE(Fill());

    struct Expected {
        const char* text;
        int level;
        const char* key; // null: no key
    };
    // Items come depth first. A folder's key is its own name below level 1 and its parent's name
    // plus its own name deeper, so both Archive\2008 folders share one key. The root item, named
    // after the profile, has no key.
    const Expected expected[] = {
        {"Outlook", 0, nullptr},       {"Inbox", 1, "Inbox"},         {"A", 2, "Inbox\\A"},
        {"A1", 3, "A\\A1"},            {"B", 2, "Inbox\\B"},          {"Sent Items", 1, "Sent Items"},
        {"X", 1, "X"},                 {"Archive", 2, "X\\Archive"},  {"2008", 3, "Archive\\2008"},
        {"Y", 1, "Y"},                 {"Archive", 2, "Y\\Archive"},  {"2008", 3, "Archive\\2008"},
    };
    const auto items = window.Tree().Items();
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(items[i]->Text(), expected[i].text);
        EXPECT_EQ(items[i]->Level(), expected[i].level);
        EXPECT_EQ(items[i]->HasTag(), expected[i].key != nullptr);
        if (expected[i].key) {
            EXPECT_EQ(items[i]->Tag(), expected[i].key);
        }
        EXPECT_TRUE(items[i]->Expanded());
    }
    EXPECT_EQ(window.OffThreadCalls, 0);
    EXPECT_FALSE(fs::exists(historyPath)); // a fill never touches the history
}

TEST_F(OutlookThread, FillWithoutDefaultStoreFailsAndLeavesTheTree)
{
    Top(false).AddFolder("Inbox");
    window.Tree().AddChild(nullptr, "before");
    ::testing::internal::CaptureStderr();
    // With no default store the fill fails, names the failure on stderr, and leaves items already
    // in the tree untouched.
    EXPECT_FALSE(Fill());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unable to Initialize outlook"), std::string::npos);
    ASSERT_EQ(window.Tree().Count(), 1);
    EXPECT_EQ(window.Tree().Item(0)->Text(), "before");
}

TEST_F(OutlookThread, FillWithoutProfileNameAndWithBrokenFolders)
{
    // Locked fails to open, and Hidden behind is its later sibling under A; neither is listed,
    // while A and B are.
    Top().AddFolder("A").AddFolder("Locked").failOpen = true;
    Top().folders.back()->AddFolder("Hidden behind");
    Top().AddFolder("B");
    // Without the subsystem row the profile has no name, so the root item's text is empty.
    model->subsystemRow = false;
    ASSERT_TRUE(Fill());
    const auto items = window.Tree().Items();
    ASSERT_EQ(items.size(), 3u); // root, A, B: the sibling after a broken folder is not listed
    EXPECT_EQ(items[0]->Text(), "");
    EXPECT_EQ(items[1]->Text(), "A");
    EXPECT_EQ(items[2]->Text(), "B");
}

TEST_F(OutlookThread, StoreWhoseTopFolderCannotBeReadFailsTheFillAndIsNamedInARun)
{
    AddFile(Top().AddFolder("Inbox").AddMessage(), "a.txt", "a");
    // The top folder itself fails to open: init still succeeds but Ok is false. The tree is then
    // built by hand so a run has a folder to select.
    Top().failOpen = true;
    UseModel();
    TOutlookTreeFill fill(dispatcher, true, nullptr, window);
    fill.Start();
    fill.WaitFor();
    EXPECT_TRUE(fill.IsInitOk());
    EXPECT_FALSE(fill.Ok);

    auto* profile = window.Tree().AddChild(nullptr, "p");
    auto* inbox = window.Tree().AddChild(profile, "Inbox");
    inbox->SetTag("Inbox");
    inbox->SetChecked(true);
    ASSERT_TRUE(Extract());
    // The run names the unreadable folder list once in its log and still returns a successful
    // init.
    const std::string line = "Unable to read the folder list of the data file: it may be damaged";
    EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), line), 1);
}

TEST_F(OutlookThread, FillStopsAtTheDepthLimit)
{
    mem::Folder* f = &Top();
    for (int i = 0; i < TOutlookTreeFill::MaxFolderDepth + 5; ++i) f = &f->AddFolder("L" + std::to_string(i));
    ASSERT_TRUE(Fill());
    // One item for the root plus MaxFolderDepth levels; the five deeper folders are dropped.
    EXPECT_EQ(window.Tree().Count(), 1 + TOutlookTreeFill::MaxFolderDepth);
}

TEST_F(OutlookThread, NewFillClearsOldKeysExceptOnTheProfileItem)
{
    auto* profile = window.Tree().AddChild(nullptr, "profile");
    profile->SetTag("not a key");
    window.Tree().AddChild(profile, "Inbox")->SetTag("Inbox");
    window.Tree().AddChild(profile, "Sent")->SetTag("Sent");
    // Constructing a fill, with no Start, already clears the tags of every item but the first.
    TOutlookTreeFill fill(dispatcher, true, nullptr, window);
    const auto items = window.Tree().Items();
    EXPECT_TRUE(items[0]->HasTag());
    EXPECT_FALSE(items[1]->HasTag());
    EXPECT_FALSE(items[2]->HasTag());
}

// ---- Extraction run ----

TEST_F(OutlookThread, SavesBelowTheOutlookDirectoryAndAgainUnderNewNames)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    m.props.SetString(PR_SUBJECT_A, "Hello").SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeOfUnix(1230743229));
    AddFile(m, "a.txt", "alpha");
    Top().AddFolder("Other").AddMessage();
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());

    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "a.txt"), "alpha");
    // ExtractAll is on unless a test turns it off, so the log holds only the header: the options
    // lines and an 86-dash rule.
    EXPECT_EQ(window.LogLines, (TStringList{"Starting With Options :", "    Extract All Message Attachments",
                                            std::string(86, '-')}));
    ASSERT_EQ(window.Rows.size(), 1u);
    EXPECT_EQ(window.Rows[0].Total, 1);
    EXPECT_EQ(window.Rows[0].Read, 1);
    EXPECT_EQ(window.Rows[0].Saved, 1);
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Finished);
    EXPECT_TRUE(HasEvent("row:0,1,0,0,0")); // counted, still waiting
    EXPECT_TRUE(HasEvent("status:Inbox : Processing Message 1 of 1 ..."));
    EXPECT_TRUE(HasEvent("status:Inbox : Extracting attachments from message 1 of 1"));
    EXPECT_EQ(CountEvents("status:Extracting From Other"), 2); // both passes, selected or not
    EXPECT_EQ(window.OffThreadCalls, 0);

    // The second run finds a.txt taken and saves under a1.txt, with the number before the
    // extension.
    ASSERT_TRUE(Extract());
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "a1.txt"), "alpha");
}

TEST_F(OutlookThread, FullFolderNameOfADeepFolder)
{
    auto& deep = Top().AddFolder("Inbox").AddFolder("Projects").AddFolder("2008");
    AddFile(deep.AddMessage(), "plan.doc", "p");
    job.FileNameFormat = "[FullFolderName]\\[OriginalFileName]";
    ASSERT_TRUE(Fill());
    // The key spans only the parent and the folder, while FullFolderName spans every level below
    // the top folder.
    Tick("Projects\\2008");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(fullNames, (TStringList{"Inbox\\Projects\\2008"}));
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "Projects" / "2008" / "plan.doc"), "p");
}

TEST_F(OutlookThread, ExtensionRulesAndNamelessAttachments)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    AddFile(m, "README", "r");
    AddFile(m, "setup.EXE", "x");
    AddFile(m, "a.txt", "t");
    AddFile(m, "b.pdf", "p");
    m.AddAttachment().props.SetBinary(PR_ATTACH_DATA_BIN, std::string("embedded")); // no name
    AddFile(m, "   ", "blank");
    // Extensions match regardless of case, so a.txt matches .TXT, and exclusion wins for
    // setup.EXE. README has no extension and is saved, and b.pdf is not included. The nameless and
    // blank-named attachments are skipped without a log line.
    const TStringList include{".TXT", ".EXE"}, exclude{".EXE"};
    job.ExtractAll = false;
    job.IncludeExtensions = &include;
    job.ExcludeExtensions = &exclude;
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dest / "outlook" / "Inbox")) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"README", "a.txt"}));
    EXPECT_EQ(window.LogLines.size(), 3u); // the header only
    EXPECT_EQ(window.Rows[0].Saved, 2);
}

TEST_F(OutlookThread, FoldersSharingAKeyShareTheFirstRow)
{
    AddFile(Top().AddFolder("X").AddFolder("Archive").AddFolder("2008").AddMessage(), "x.txt", "x");
    AddFile(Top().AddFolder("Y").AddFolder("Archive").AddFolder("2008").AddMessage(), "y.txt", "y");
    ASSERT_TRUE(Fill());
    // Both 2008 folders carry this key, so one tick selects both and the run's key list holds it
    // twice.
    Tick("Archive\\2008");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(keys, (TStringList{"Archive\\2008", "Archive\\2008"}));
    // Both folders report into the first row with that key, which becomes Finished twice; the
    // second row stays Waiting with no total.
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Finished);
    EXPECT_EQ(window.Rows[1].Status, TFolderStatus::Waiting);
    EXPECT_EQ(window.Rows[1].Total, 0);
    EXPECT_EQ(CountEvents("state:0," + std::to_string(static_cast<int>(TFolderStatus::Finished))), 2);
    // FolderName is the last folder name only, so both files land in one directory.
    EXPECT_TRUE(fs::exists(dest / "outlook" / "2008" / "x.txt"));
    EXPECT_TRUE(fs::exists(dest / "outlook" / "2008" / "y.txt"));
}

TEST_F(OutlookThread, SelectedFolderNotFound)
{
    Top().AddFolder("Inbox");
    auto* profile = window.Tree().AddChild(nullptr, "p");
    auto* gone = window.Tree().AddChild(profile, "Gone");
    gone->SetTag("Gone");
    gone->SetChecked(true);
    job.UseDateWindow = true;
    job.DateFrom = EncodeDate(2008, 1, 2);
    job.DateTo = EncodeDate(2008, 12, 31);
    job.SkipPreviouslyExtracted = true;
    ASSERT_TRUE(Extract());
    // A checked key matching no folder of the store leaves its row Waiting and creates no
    // directory; the folder list is fetched in both passes.
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Waiting);
    EXPECT_EQ(CountEvents("status:Getting Folder List..."), 2);
    ASSERT_EQ(window.LogLines.size(), 4u);
    EXPECT_EQ(window.LogLines[1], "    Ignore Previously Extracted Attachments");
    EXPECT_EQ(window.LogLines[2], "    Messages received between : " + LogHeaderDateText(job.DateFrom) + " and " +
                                      LogHeaderDateText(job.DateTo));
    EXPECT_FALSE(fs::exists(dest / "outlook"));
}

TEST(LogHeaderDateText, PadsTheFirstThreeGroups)
{
    TFormatSettings& settings = FormatSettings();
    const TFormatSettings saved = settings;
    // With these settings day and month are padded to two digits, the date separator replaces the
    // slash, and the time part is dropped: 5 March 2008 07:08:09 gives 05.03.2008.
    settings.ShortDateFormat = "d/m/yyyy";
    settings.DateSeparator = '.';
    settings.LongTimeFormat = "hh:nn:ss";
    EXPECT_EQ(LogHeaderDateText(EncodeDate(2008, 3, 5) + EncodeTime(7, 8, 9, 0)), "05.03.2008");
    // Restores the shared settings so later tests see the previous format.
    settings = saved;
}

TEST_F(OutlookThread, MessageThatCannotBeReadIsReportedAndTheFolderGoesOn)
{
    auto& inbox = Top().AddFolder("Inbox");
    AddFile(inbox.AddMessage(), "one.txt", "1");
    // The middle message fails to open; the messages around it and the next folder are still
    // saved.
    inbox.AddMessage().failOpen = true;
    AddFile(inbox.AddMessage(), "three.txt", "3");
    AddFile(Top().AddFolder("Later").AddMessage(), "later.txt", "L");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    Tick("Later");
    ASSERT_TRUE(Extract());
    EXPECT_TRUE(fs::exists(dest / "outlook" / "Inbox" / "one.txt"));
    EXPECT_TRUE(fs::exists(dest / "outlook" / "Inbox" / "three.txt"));
    EXPECT_TRUE(fs::exists(dest / "outlook" / "Later" / "later.txt"));
    // The failure is logged once per folder with its count; Read counts all 3 messages tried, and
    // the row ends in Error.
    const std::string line = "Unable to read 1 of 3 messages of folder Inbox: the data file may be damaged";
    EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), line), 1);
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Error);
    EXPECT_EQ(window.Rows[0].Read, 3);
    EXPECT_EQ(window.Rows[0].Saved, 2);
    EXPECT_EQ(window.Rows[1].Status, TFolderStatus::Finished);
}

TEST_F(OutlookThread, MessageWhoseAttachmentsCannotBeListedIsReported)
{
    auto& inbox = Top().AddFolder("Inbox");
    auto& broken = inbox.AddMessage();
    AddFile(broken, "lost.txt", "x");
    // The first message's attachment list fails: the failure is named by message number, the row
    // turns to Error, and message 2 is still saved.
    broken.failAttachmentList = true;
    AddFile(inbox.AddMessage(), "two.txt", "2");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    const std::string line = "Unable to read the attachments of message 1 of folder Inbox: the data file may be damaged";
    EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), line), 1);
    EXPECT_TRUE(fs::exists(dest / "outlook" / "Inbox" / "two.txt"));
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Error);
}

TEST_F(OutlookThread, FolderWhoseMessagesCannotBeListedIsAnErrorNotEmpty)
{
    auto& inbox = Top().AddFolder("Inbox");
    AddFile(inbox.AddMessage(), "one.txt", "1");
    // A message list that cannot be read is logged and marked Error rather than counted as an
    // empty folder, and the walk goes on to Later.
    inbox.failMessageList = true;
    AddFile(Top().AddFolder("Later").AddMessage(), "later.txt", "L");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    Tick("Later");
    ASSERT_TRUE(Extract());
    const std::string line = "Unable to read the message list of folder Inbox";
    EXPECT_EQ(std::count(window.LogLines.begin(), window.LogLines.end(), line), 1);
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Error);
    EXPECT_EQ(window.Rows[1].Status, TFolderStatus::Finished);
    EXPECT_TRUE(fs::exists(dest / "outlook" / "Later" / "later.txt"));
}

TEST_F(OutlookThread, StopEndsEveryFolderLoopButTheWalkGoesOn)
{
    AddFile(Top().AddFolder("Inbox").AddMessage(), "a.txt", "a");
    AddFile(Top().AddFolder("Later").AddMessage(), "b.txt", "b");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    Tick("Later");
    // With stop requested before the run, no file is saved and no history record mentions Saved,
    // yet every selected row still ends Finished.
    window.StopRequested = true;
    ASSERT_TRUE(Extract());
    EXPECT_FALSE(fs::exists(dest / "outlook"));
    EXPECT_EQ(window.Rows[0].Status, TFolderStatus::Finished);
    EXPECT_EQ(window.Rows[1].Status, TFolderStatus::Finished);
    EXPECT_FALSE(fs::exists(historyPath) && Read(historyPath).find("Saved") != std::string::npos);
}

TEST_F(OutlookThread, InitFailureRunsNothing)
{
    Top(false).AddFolder("Inbox");
    ASSERT_TRUE(Fill() == false);
    auto* profile = window.Tree().AddChild(nullptr, "p");
    auto* inbox = window.Tree().AddChild(profile, "Inbox");
    inbox->SetTag("Inbox");
    inbox->SetChecked(true);
    // Events are cleared so the check sees only this run; a run that cannot initialize touches no
    // row or status.
    window.Events.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Extract());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Unable to Initialize outlook"), std::string::npos);
    EXPECT_TRUE(window.Events.empty());
}

TEST_F(OutlookThread, DirectoryThatCannotBeCreatedNamesEachAttachment)
{
    auto& inbox = Top().AddFolder("Inbox");
    auto& m = inbox.AddMessage();
    AddFile(m, "a.txt", "a");
    AddFile(m, "b.txt", "b");
    fs::create_directories(dest);
    // A regular file named outlook blocks the base directory, so each attachment fails on its own
    // with a create-directory line and a save line. The closing summary counts both.
    std::ofstream(dest / "outlook") << "a file where the base directory should be";
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    const std::string dir = (dest / "outlook" / "Inbox").string() + "/";
    EXPECT_EQ(LinesStarting("Unable to"),
              (TStringList{"Unable to Create Directory - " + dir, "Unable to save attachment - " + dir + "a.txt: Not a directory",
                           "Unable to Create Directory - " + dir, "Unable to save attachment - " + dir + "b.txt: Not a directory"}));
    EXPECT_EQ(window.Rows[0].Saved, 0);
    EXPECT_EQ(notSavedInRow0, 2);
    EXPECT_EQ(TStringList(window.LogLines.end() - 3, window.LogLines.end()),
              (TStringList{"Attachments not saved: 2", "Messages not read: 0",
                           "    Inbox: 2 attachments not saved, 0 messages not read"}));
}

TEST_F(OutlookThread, DataThatCannotBeReadIsReportedAndLeavesNoFile)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    m.props.SetBool(PR_HASATTACH, true);
    // This attachment has only a short file name and no data: it is refused with a reason, creates
    // no file, and counts as not saved.
    m.AddAttachment().props.SetString(PR_ATTACH_FILENAME_A, "empty.txt");
    AddFile(m, "full.txt", "f");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    EXPECT_FALSE(fs::exists(dest / "outlook" / "Inbox" / "empty.txt"));
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "full.txt"), "f");
    EXPECT_EQ(window.Rows[0].Saved, 1);
    EXPECT_EQ(LinesStarting("Unable to"),
              (TStringList{"Unable to save attachment - " + (dest / "outlook/Inbox/empty.txt").string() +
                           ": the attachment's data cannot be read"}));
    EXPECT_EQ(notSaved, 1);
}

// A disk that fills up during the second attachment: the cut file is removed,
// named in the log and counted; the first stays whole.
TEST_F(OutlookThread, FullDiskIsReportedAndLeavesNoPartialFile)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    AddFile(m, "small.txt", "s");
    AddFile(m, "big.bin", std::string(3 * 4096, 'b'));
    int writes = 0;
    // Every write call after the second fails with ENOSPC, as a full disk would; small.txt stays
    // whole while big.bin is cut, removed, logged and counted.
    writeCall = [&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (++writes > 2) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    };
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "small.txt"), "s");
    EXPECT_FALSE(fs::exists(dest / "outlook" / "Inbox" / "big.bin"));
    EXPECT_EQ(LinesStarting("Unable to"),
              (TStringList{"Unable to save attachment - " + (dest / "outlook/Inbox/big.bin").string() +
                           ": No space left on device"}));
    EXPECT_EQ(window.Rows[0].Saved, 1);
    EXPECT_EQ(notSavedInRow0, 1);
}

// Links planted in the destination are never written through.
TEST_F(OutlookThread, LinksPlantedInTheDestination)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    AddFile(m, "a.txt", "alpha");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    // Each case plants one symbolic link to a folder outside dest and runs again; the outside
    // folder must stay empty. A link as a directory part refuses the save. A link at the file name
    // counts as a taken name, so the file goes to a1.txt.
    struct Case {
        const char* name;
        const char* link; // below dest
        const char* target; // below root
        const char* saved;  // below dest/outlook/Inbox ("" when nothing may be saved)
    } cases[] = {
        {"FolderLevel", "outlook/Inbox", "outside", ""},
        {"StoreLevel", "outlook", "outside", ""},
        {"FileName", "outlook/Inbox/a.txt", "outside/a.txt", "a1.txt"},
    };
    for (const Case& c : cases) {
        fs::create_directories(root / "outside");
        fs::create_directories((dest / c.link).parent_path());
        fs::create_symlink(root / c.target, dest / c.link);
        // The log is cleared for each case so only that case's save line is compared.
        window.LogLines.clear();
        ASSERT_TRUE(Extract()) << c.name;
        EXPECT_TRUE(fs::is_empty(root / "outside")) << c.name;
        if (*c.saved) {
            EXPECT_EQ(Read(dest / "outlook/Inbox" / c.saved), "alpha") << c.name;
            EXPECT_EQ(notSaved, 0) << c.name;
        } else {
            EXPECT_EQ(LinesStarting("Unable to save attachment - "),
                      (TStringList{"Unable to save attachment - " + (dest / "outlook/Inbox/a.txt").string() +
                                   ": Symbolic link not followed"}))
                << c.name;
            EXPECT_EQ(notSaved, 1) << c.name;
        }
        // Removing dest drops the planted link so the next case starts with none.
        fs::remove_all(dest);
        fs::remove_all(root / "outside");
    }
}

TEST_F(OutlookThread, HistoryHasOneSectionPerMessageRewrittenByTheNextRun)
{
    auto& inbox = Top().AddFolder("Inbox");
    auto& dated = inbox.AddMessage();
    dated.props.SetString(PR_DISPLAY_TO_A, "Bob")
        .SetString(PR_DISPLAY_CC_A, "Carl")
        .SetString(PR_SENDER_NAME_A, "Ann")
        .SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeOfUnix(1230743229));
    AddFile(dated, "a.txt", "a");
    inbox.AddMessage().props.SetString(PR_SENDER_NAME_A, "Eve"); // no delivery time
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());

    // The section key joins To, Cc, the delivery time as local text and the sender. At UTC,
    // 1230743229 seconds is 31 December 2008 17:07:09, which gives this exact text.
    const std::string datedSection =
        UpperCase(MD5DigestToStr(MD5String("BobCarl12/31/2008 05:07:09 PMAnn")));
    // A message with no delivery time has no date text in its key, only the sender.
    const std::string undatedSection = UpperCase(MD5DigestToStr(MD5String("Eve")));
    {
        TBiggerIniFile ini(historyPath);
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Program", datedSection, undatedSection}));
        EXPECT_EQ(ini.ReadString(datedSection, "Saved", ""), "0");
        EXPECT_EQ(ini.ReadString(datedSection, "Date", ""), DateTimeToStr(EncodeDate(2008, 12, 31) + EncodeTime(17, 7, 9, 0)));
        EXPECT_EQ(ini.ReadString(datedSection, "Attachments", ""), "1");
        EXPECT_EQ(ini.ReadString(undatedSection, "Attachments", ""), "0");
        EXPECT_FALSE(ini.ReadString(undatedSection, "Date", "").empty()); // the time of the run
        // These edits are made between runs: the next run rewrites this message's count to 1 and
        // keeps the foreign section.
        ini.WriteString(datedSection, "Attachments", "7");
        ini.WriteString("Mine", "kept", "yes");
        ini.UpdateFile();
    }
    ASSERT_TRUE(Extract());
    TBiggerIniFile ini(historyPath);
    // Program, the two message sections and Mine make four.
    EXPECT_EQ(ini.ReadSections().size(), 4u);
    EXPECT_EQ(ini.ReadString(datedSection, "Attachments", ""), "1");
    EXPECT_EQ(ini.ReadString("Mine", "kept", ""), "yes");
}

TEST_F(OutlookThread, DownloadsWhatTheDecodedHtmlLinksTo)
{
    httplib::Server server;
    server.Get(R"(/(\w+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("PNG of " + req.matches[1].str(), "image/png");
    });
    // Serves on a free loopback port in its own thread; the loop waits until the server runs so
    // the run's requests find it.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    // An RTF body encapsulating HTML through fromhtml1 and htmltag groups; the links sit in a and
    // img tags of the decoded HTML.
    const std::string rtf = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag84 <a href=\"" + base +
                            "one.png\">}x{\\*\\htmltag84 <img src=\"" + base + "two.png\">}}";
    // The message has only this RTF body and no attachment, yet both linked files are fetched.
    Top().AddFolder("Inbox").AddMessage().props.SetBinary(PR_RTF_COMPRESSED, UncompressedRtfValue(rtf));
    job.DownloadEmbeddedImages = true;
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    job.Download.UrlListPath = (root / "URLList.txt").string();
    ASSERT_TRUE(Extract());
    server.stop();
    serving.join();

    // Downloads go below outlook/Internet/<folder>, and each counts as a saved file in the row.
    const fs::path images = dest / "outlook" / "Internet" / "Inbox";
    EXPECT_EQ(Read(images / "one.png"), "PNG of one");
    EXPECT_EQ(Read(images / "two.png"), "PNG of two");
    EXPECT_TRUE(HasEvent("status:Inbox : Downloading embedded images from Internet for Message 1 of 1"));
    EXPECT_TRUE(HasEvent("status:Inbox : Extracting attachments from message 1 of 1"));
    EXPECT_EQ(window.Rows[0].Saved, 2);
    // Each downloaded URL is also written to the URL list file.
    EXPECT_NE(Read(root / "URLList.txt").find(base + "two.png"), std::string::npos);
}

TEST_F(OutlookThread, MessageWithoutAttachmentsOrImages)
{
    Top().AddFolder("Inbox").AddMessage().props.SetString(PR_BODY_A, "no links here");
    job.DownloadEmbeddedImages = true;
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    EXPECT_TRUE(HasEvent("status:Inbox : Processing Message 1 of 1 ..."));
    for (const auto& e : window.Events) {
        EXPECT_EQ(e.find("Extracting attachments"), std::string::npos);
        EXPECT_EQ(e.find("Downloading"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dest / "outlook"));
    TBiggerIniFile ini(historyPath);
    // Only Program and this message's section: the message is recorded although nothing was saved.
    EXPECT_EQ(ini.ReadSections().size(), 2u);
}

} // namespace

namespace {

TEST_F(OutlookThread, UnusableHistoryDoesNotStopTheRun)
{
    AddFile(Top().AddFolder("Inbox").AddMessage(), "a.txt", "a");
    // The history path is a directory, so the run's history is not ready; the attachments are
    // still saved and the directory is left as it was.
    fs::create_directories(historyPath); // a directory where the file belongs
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    UseModel();
    {
        TOutlookTreeFill run(dispatcher, false, &job, window);
        EXPECT_FALSE(run.HistoryReady());
        run.Start();
        run.WaitFor();
    }
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "a.txt"), "a");
    EXPECT_TRUE(fs::is_directory(historyPath));
}


// ---- Attached messages and winmail.dat ----

// A stored message "Outer" holding a.txt and an Outlook message, which holds b.pdf,
// run.exe, a winmail.dat with c.doc and a message "Deeper.msg" holding another a.txt.
void AddMessageWithEmbeddedOnes(mem::Folder& folder)
{
    auto& outer = folder.AddMessage();
    outer.props.SetString(PR_SUBJECT_A, "Outer");
    outer.props.SetBool(PR_HASATTACH, true);
    outer.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, "a.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("outer a"));
    auto& attached = outer.AddAttachment();
    attached.props.SetString(PR_DISPLAY_NAME_A, "Fwd: Inner"); // a message has no file name
    // Embed makes the attachment hold a message; only a display name is set, no file name.
    mem::Message& inner = attached.Embed();
    inner.props.SetString(PR_SUBJECT_A, "Inner");
    inner.props.SetBool(PR_HASATTACH, true);
    for (const auto& [name, data] : {std::pair<std::string, std::string>{"b.pdf", "inner b"}, {"run.exe", "x"},
                                     {"winmail.dat", test::TnefStream({{"c.doc", "tnef c"}})}})
        inner.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, name).SetBinary(PR_ATTACH_DATA_BIN, data);
    // Deeper.msg has a file name ending in .MSG and also holds a message; the nested pass still
    // opens it despite the .MSG exclusion.
    inner.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, "Deeper.msg");
    mem::Message& deepest = inner.attachments.back().Embed();
    deepest.props.SetBool(PR_HASATTACH, true);
    deepest.AddAttachment().props.SetString(PR_ATTACH_LONG_FILENAME_A, "a.txt").SetBinary(PR_ATTACH_DATA_BIN, std::string("deep a"));
}

// Every file below the stored message goes where the stored message's values put
// it, through the same rule and the same memory of names taken; without nested
// extraction only the stored message's own files are saved.
TEST_F(OutlookThread, EmbeddedMessagesAreOpenedAndTheirFilesNamedAfterTheStoredMessage)
{
    AddMessageWithEmbeddedOnes(Top().AddFolder("Nested"));
    AddMessageWithEmbeddedOnes(Top().AddFolder("Flat"));
    job.FileNameFormat = "[FolderName]\\[MessageSubject]\\[OriginalFileName]";
    const TStringList exclude{".EXE", ".MSG"};
    job.ExcludeExtensions = &exclude;
    // Each pass selects its own copy of the message; the items are unchecked at the end so the
    // next pass runs only its folder.
    for (const bool nested : {true, false}) {
        job.ExtractNestedMessages = nested;
        const std::string folder = nested ? "Nested" : "Flat";
        ASSERT_TRUE(Fill());
        Tick(folder);
        ASSERT_TRUE(Extract());

        const fs::path dir = dest / "outlook" / folder / "Outer";
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename());
        std::sort(files.begin(), files.end());
        // Nested pass: Outer's a.txt, a1.txt for the deepest a.txt under the same name rule,
        // b.pdf, winmail.dat saved as a file, and c.doc unpacked from it; run.exe is excluded.
        // Flat pass: only Outer's own a.txt.
        const std::vector<std::string> expected =
            nested ? std::vector<std::string>{"a.txt", "a1.txt", "b.pdf", "c.doc", "winmail.dat"}
                   : std::vector<std::string>{"a.txt"};
        EXPECT_EQ(files, expected) << folder;
        EXPECT_EQ(window.Rows.at(0).Saved, static_cast<int>(expected.size())) << folder;
        EXPECT_EQ(notSaved, 0) << folder;
        for (auto* item : window.Tree().Items()) item->SetChecked(false);
    }
    EXPECT_EQ(Read(dest / "outlook" / "Nested" / "Outer" / "a1.txt"), "deep a");
    EXPECT_EQ(Read(dest / "outlook" / "Nested" / "Outer" / "c.doc"), "tnef c");
    EXPECT_TRUE(LinesStarting("Unable").empty());
    EXPECT_TRUE(LinesStarting("Attached").empty());
}

TEST_F(OutlookThread, EmbeddedMessagesDeeperThanTheCapAreNotOpened)
{
    const int cap = TAttachmentSaver::MaxNestedMessageDepth;
    // Fits nests cap messages and Deep one more. Only the file at the allowed depth is saved; the
    // deeper one is logged once and not counted as an unsaved attachment.
    for (const auto& [name, levels] : {std::pair{"Fits", cap}, std::pair{"Deep", cap + 1}}) {
        mem::Message* m = &Top().AddFolder(name).AddMessage();
        for (int i = 0; i < levels; ++i) {
            m->props.SetBool(PR_HASATTACH, true);
            m = &m->AddAttachment().Embed();
        }
        AddFile(*m, "deep.txt", name);
    }
    ASSERT_TRUE(Fill());
    Tick("Fits");
    Tick("Deep");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(Read(dest / "outlook" / "Fits" / "deep.txt"), "Fits");
    EXPECT_FALSE(fs::exists(dest / "outlook" / "Deep"));
    EXPECT_EQ(LinesStarting("Attached message"),
              (TStringList{"Attached message not opened - attachment 1 of an attached message (level " +
                           std::to_string(cap) + ") of message 1 of folder Deep: nested deeper than " +
                           std::to_string(cap) + " messages"}));
    EXPECT_EQ(notSaved, 0);
}

TEST_F(OutlookThread, EmbeddedMessageThatCannotBeReadIsReported)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    m.props.SetBool(PR_HASATTACH, true);
    // Builds an attachment marked as an embedded message that holds none, and a second whose
    // message cannot list its attachments. Each gets its own line naming attachment and message
    // numbers, and both count as not saved.
    m.AddAttachment().props.SetLong(PR_ATTACH_METHOD, ATTACH_EMBEDDED_MSG); // holds no message
    mem::Message& unlisted = m.AddAttachment().Embed();
    unlisted.props.SetBool(PR_HASATTACH, true);
    unlisted.failAttachmentList = true;
    AddFile(m, "a.txt", "a");
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "a.txt"), "a");
    EXPECT_EQ(LinesStarting("Unable to"),
              (TStringList{"Unable to save attachment - attachment 1 of message 1 of folder Inbox: the attached "
                           "message cannot be read",
                           "Unable to save attachment - attachment 2 of message 1 of folder Inbox: the attachments "
                           "of the attached message cannot be listed"}));
    EXPECT_EQ(notSaved, 2);
}

TEST_F(OutlookThread, WinmailDatFilesAndWhatItsRtfBodyLinksTo)
{
    httplib::Server server;
    server.Get(R"(/(\w+)\.png)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("PNG of " + req.matches[1].str(), "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    const std::string rtf = "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <html>}{\\*\\htmltag84 <img src=\"" + base +
                            "logo.png\">}}";
    auto& inbox = Top().AddFolder("Inbox");
    AddFile(inbox.AddMessage(), "winmail.dat", test::TnefStream({{"c.doc", "C"}}, UncompressedRtfValue(rtf)));
    // The second winmail.dat is cut 100 bytes short, inside e.txt's 200 bytes. Only d.txt is
    // recovered, and the damage line reports the one file read before the cut.
    const std::string two = test::TnefStream({{"d.txt", "D"}, {"e.txt", std::string(200, 'e')}});
    AddFile(inbox.AddMessage(), "WINMAIL.DAT", two.substr(0, two.size() - 100));
    // Excluding .DAT keeps both winmail.dat files off disk, whatever the case of the name, while
    // their contents are still unpacked and the first one's RTF links are followed.
    const TStringList exclude{".DAT"};
    job.ExcludeExtensions = &exclude;
    job.DownloadEmbeddedImages = true;
    job.Download.UrlListPath = (root / "URLList.txt").string();
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());
    server.stop();
    serving.join();

    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "c.doc"), "C");
    EXPECT_EQ(Read(dest / "outlook" / "Inbox" / "d.txt"), "D");
    EXPECT_FALSE(fs::exists(dest / "outlook" / "Inbox" / "winmail.dat"));
    EXPECT_EQ(Read(dest / "outlook" / "Internet" / "Inbox" / "logo.png"), "PNG of logo");
    // c.doc, d.txt and the downloaded logo make three saved files.
    EXPECT_EQ(window.Rows[0].Saved, 3);
    const TStringList damaged = LinesStarting("Damaged winmail.dat - ");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0], "Damaged winmail.dat - WINMAIL.DAT: saved 1 of 1 file(s) read before the damage (Checksum "
                          "mismatch. Data corruption?)");
}

} // namespace

// ---- Date window, file dates, addresses ----

TEST_F(OutlookThread, DateWindowGoesByDeliveryElseSubmitTimeAndTakesUndatedMessages)
{
    auto& inbox = Top().AddFolder("Inbox");
    const auto add = [&inbox](const char* name, std::optional<std::int64_t> delivered,
                              std::optional<std::int64_t> submitted) {
        auto& m = inbox.AddMessage();
        if (delivered) m.props.SetTime(PR_MESSAGE_DELIVERY_TIME, FileTimeOfUnix(*delivered));
        if (submitted) m.props.SetTime(PR_CLIENT_SUBMIT_TIME, FileTimeOfUnix(*submitted));
        AddFile(m, name, "x");
    };
    add("before.txt", 1710028799, std::nullopt);      // 9 March 23:59:59
    add("first.txt", 1710028800, std::nullopt);       // 10 March 00:00
    add("submitted.txt", std::nullopt, 1710287999);   // 12 March 23:59:59
    add("late.txt", 1710288000, 1710100000);          // delivered 13 March: delivery wins
    add("undated.txt", std::nullopt, std::nullopt);
    job.UseDateWindow = true;
    // The bounds are 18:00 on 10 March and 06:00 on 12 March, yet messages at 00:00 on the 10th
    // and 23:59:59 on the 12th are taken, so the window compares whole days. A message without
    // delivery time falls back to its submit time, and one with neither is always taken.
    job.DateFrom = EncodeDate(2024, 3, 10) + EncodeTime(18, 0, 0, 0);
    job.DateTo = EncodeDate(2024, 3, 12) + EncodeTime(6, 0, 0, 0);
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    ASSERT_TRUE(Extract());

    const fs::path base = dest / "outlook" / "Inbox";
    for (const char* taken : {"first.txt", "submitted.txt", "undated.txt"})
        EXPECT_TRUE(fs::exists(base / taken)) << taken;
    for (const char* left : {"before.txt", "late.txt"})
        EXPECT_FALSE(fs::exists(base / left)) << left;
    ASSERT_EQ(window.Rows.size(), 1u);
    EXPECT_EQ(window.Rows[0].Read, 5);
    EXPECT_EQ(window.Rows[0].Saved, 3);
    // Only the messages inside were opened.
    EXPECT_EQ(std::count_if(window.Events.begin(), window.Events.end(),
                            [](const std::string& e) { return e.starts_with("status:Inbox : Processing Message"); }),
              3);
    // Messages outside the window count as read but are not opened, and are summed in one line per
    // folder.
    EXPECT_EQ(LinesStarting("    Inbox: "), (TStringList{"    Inbox: 2 messages outside the date window, not opened"}));

    // Each file carries its message's date, as the window read it.
    const auto mtime = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return static_cast<long long>(st.st_mtime);
    };
    EXPECT_EQ(mtime(base / "first.txt"), 1710028800);
    EXPECT_EQ(mtime(base / "submitted.txt"), 1710287999);
    // An undated file keeps the time it was written, later than every message date here.
    EXPECT_GT(mtime(base / "undated.txt"), 1710288000);
}

TEST_F(OutlookThread, AddressesOfSenderRecipientsReplyToAndBody)
{
    auto& m = Top().AddFolder("Inbox").AddMessage();
    m.props.SetString(PR_SENDER_EMAIL_ADDRESS_A, "Boss@Corp.Example")
        .SetString(PR_DISPLAY_TO_A, "Ann <ann@Corp.Example>; bob@corp.example")
        .SetString(PR_DISPLAY_CC_A, "Carl")
        .SetString(PR_REPLY_RECIPIENT_NAMES_A, "list@lists.example")
        .SetString(PR_BODY_A, "Call me or write to ann@corp.example, boss@corp.example.");
    Top().AddFolder("Inbox2").AddMessage().props.SetString(PR_SENDER_EMAIL_ADDRESS_A, "boss@corp.example");
    job.GetEmailAddresses = true;
    ASSERT_TRUE(Fill());
    Tick("Inbox");
    Tick("Inbox2");
    ASSERT_TRUE(Extract());
    EXPECT_EQ(Read(dest / "Velmora" / "Emails.txt"),
              "Boss@corp.example\nann@corp.example\nbob@corp.example\nboss@corp.example\nlist@lists.example\n");
}
