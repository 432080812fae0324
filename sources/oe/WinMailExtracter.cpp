/*
 * Extracts attachments from the Internet mail store on a worker thread, or fills the window's
 * folder tree with the store's folders. In tree mode every folder becomes an item tagged with its
 * decimal folder id. In extraction mode the constructor reads the checked items' tags into the
 * parallel vectors FolderNames, FolderIds and the per-row counts, which share one row index that
 * RowOf finds by id. Run walks the store twice: first to count the listed folders' messages, then
 * to extract them. Each folder's messages come in order through TMessageReadAhead and go to the
 * saver. Stop requests are checked between steps and passed into the store's settings.
 */
#include "sources/oe/WinMailExtracter.h"

#include "core/DateWindow.h"
#include "core/FileNameFormat.h"
#include "core/Paths.h"
#include "platform/os/WindowsVersion.h"
#include "sources/oe/MessageReadAhead.h"
#include "sources/oe/OEHistory.h"
#include "support/FormatSettings.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

using namespace storens;

namespace {

// Deeper folder chains are not walked: the walk is recursive.
constexpr int kMaxFolderDepth = 256;

// Shows what is queued and sets Finished however Execute ends.
struct FinishedOnExit {
    TExtractionThread& thread;
    ~FinishedOnExit() { thread.MarkFinished(); }
};

// For n 3, count 120 and folder "Inbox" this gives "Reading 3/120 From Inbox"; two ints fit easily
// in the 64-byte buffer.
std::string FormatReadingLine(int n, int count, const std::string& folderName)
{
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "Reading %d/%d From ", n, count);
    return numbers + folderName;
}

} // namespace

TWinMailExtracter::TWinMailExtracter(TWinMailMode mode, const TOLThreadParam* job,
                                     TExtractWindow& window, TMainThreadDispatcher& dispatcher,
                                     TWinMailStore store)
    : TExtractionThread(dispatcher, window), Mode(mode), store_(std::move(store))
{
    // The store's name, and later the saver's folder name, follow the Windows version.
    IsWindowsMail = IsWindowsVersion6OrLater();
    StoreName = InternetStoreName(IsWindowsMail);
    Ok = true;
    TFolderTree& tree = window.FolderTree();

    // Without a job saver_ stays null, so Execute runs nothing in extraction mode.
    if (Mode == TWinMailMode::FolderTree || !job) {
        // Tags left from an earlier fill would outlive the items they name.
        for (int i = 1; i < tree.Count(); ++i)
            if (TFolderTreeItem* item = tree.Item(i); item && item->HasTag())
                item->ClearTag();
        return;
    }

    SkipPreviouslyExtracted = job->SkipPreviouslyExtracted;
    GetEmailAddresses = job->GetEmailAddresses;
    if (job->IncludeExtensions)
        IncludeExtensions = *job->IncludeExtensions;
    if (job->ExcludeExtensions)
        ExcludeExtensions = *job->ExcludeExtensions;
    ExtractAll = job->ExtractAll;
    FileNameFormat = job->FileNameFormat;
    DestinationDir = job->DestinationDir;
    DownloadEmbeddedImages = job->DownloadEmbeddedImages;
    UseDateWindow = job->UseDateWindow;
    DateFrom = job->DateFrom;
    DateTo = job->DateTo;
    dateWindow_ = TDateWindow::Of(*job);

    saver_ = std::make_unique<TAttachmentSaver>(
        *job, IsWindowsMail ? WindowsMailDirName : OutlookExpressDirName);
    saver_->LogLine = [this](const std::string& line) { PostLogLine(line); };
    saver_->AttachmentNotSaved = [this](const std::string& path, const std::string& reason) {
        // currentRow_ is set by ExtractFolder before any message is saved, so the saver's notes
        // land on the folder being extracted.
        NoteAttachmentNotSaved(currentRow_, path, reason);
    };
    saver_->AttachmentSkipped = [this](const std::string&) { NoteAttachmentSkipped(currentRow_); };
    // A transfer in progress ends within a second of a stop request.
    saver_->Download.StopRequested = [this] { return StopRequested(); };
    if (GetEmailAddresses) {
        harvest_ = std::make_unique<TAddressHarvest>();
        // Each parsed message is added to the address harvest, which Run writes out at the end.
        saver_->MessageParsed = [this](const TZepMsg& message) {
            harvest_->AddMessage(message);
            harvest_->EndMessage();
        };
    }
    BaseDir = saver_->BaseDir;
    InternetDir = saver_->InternetDir;

    for (int i = 1; i < tree.Count(); ++i) {
        TFolderTreeItem* item = tree.Item(i);
        if (!item || !item->Checked())
            continue;
        long long id = 0;
        // Only a tag that reads as an integer from 0 to 0xFFFFFFFF becomes a row; rows are
        // appended in tree order, with all counts starting at zero.
        if (!TryStrToInt(item->Tag(), id) || id < 0 || id > 0xFFFFFFFFLL)
            continue;
        FolderNames.push_back(item->Text());
        FolderMessageCounts.push_back(0);
        FolderSavedCounts.push_back(0);
        FolderReadCounts.push_back(0);
        FolderIds.push_back(static_cast<STOREFOLDERID>(id));
    }

    // A dry run leaves no trace, the history included.
    if (job->DryRun)
        HistoryReady = false;
    else
        history_ = OpenOEHistory(HistoryReady);
}

TWinMailExtracter::~TWinMailExtracter()
{
    // The history file is written back as its object goes.
    history_.reset();
}

void TWinMailExtracter::Execute()
{
    Finished = false;
    // Its destructor calls MarkFinished on every way out of Execute, exceptions included.
    FinishedOnExit finishedOnExit{*this};
    if (Mode == TWinMailMode::FolderTree)
        FillFolderTree();
    else if (saver_)
        Run();
}

StoreSettings TWinMailExtracter::StoreSettingsWithStop()
{
    // The settings are copied, so the cancel callback never changes store_.Settings.
    StoreSettings settings = store_.Settings;
    // Finding the folders and counting their messages can take long on a large
    // store; the store gives up as soon as a stop is requested.
    settings.cancel = [this] { return StopRequested(); };
    return settings;
}

void TWinMailExtracter::PostBoth(const std::string& text)
{
    PostStatusLine(text);
    PostLogLine(text);
}

void TWinMailExtracter::SetProgressMaxTracked(int count)
{
    // progressMax_ is at least 1, so with count 0 Run still moves the bar to 1 at its end;
    // SetProgressMax gets the count as given.
    progressMax_ = std::max(count, 1);
    SetProgressMax(count);
}

// ---- folder-tree mode ----

void TWinMailExtracter::FillFolderTree()
{
    const std::string failure = "Unable to Intialize " + StoreName + " .";
    std::unique_ptr<IStoreNamespace> ns;
    if (FAILED(store_.CoInitialize()) || FAILED(store_.CoCreateInstance(ns)) || !ns) {
        PostBoth(failure);
        Ok = false;
        return;
    }
    // The tree shows no message counts: spare the store the reading they cost.
    StoreSettings settings = StoreSettingsWithStop();
    settings.countMessages = false;
    if (FAILED(ns->Initialize(settings))) {
        ns->Release();
        // A fill given up at the user's request is no failure of the store.
        if (!StopRequested())
            PostBoth(failure);
        Ok = false;
        return;
    }
    // The old tree is cleared only after the store has started, so a failure leaves it as it was.
    ClearFolderTree();
    TFolderTreeItem* root = AddFolderItem(nullptr, StoreName);
    AddSubFolders(*ns, root, FOLDERID_ROOT, 0);
    ExpandFolderItem(root);
    ns->Release();
}

void TWinMailExtracter::AddSubFolders(IStoreNamespace& ns, TFolderTreeItem* parent,
                                      STOREFOLDERID folder, int depth)
{
    if (depth >= kMaxFolderDepth)
        return;
    FOLDERPROPS props;
    props.cbSize = FOLDERPROPS_SIZE;
    HENUMSTORE handle = 0;
    HRESULT hr = ns.GetFirstSubFolder(folder, props, handle);
    // A stop ends this level, and each deeper call checks again before it adds anything.
    while (hr == S_OK && handle != 0 && !StopRequested()) {
        TFolderTreeItem* item = AddFolderItem(parent, props.szName);
        // The decimal folder id that the constructor later reads back with TryStrToInt.
        std::string tag = std::to_string(props.dwFolderId);
        // The tree belongs to the main thread, tags included.
        Synchronize([item, &tag] {
            if (item)
                item->SetTag(tag);
        });
        // Recursion stops at kMaxFolderDepth, so items below that depth never appear.
        AddSubFolders(ns, item, props.dwFolderId, depth + 1);
        ExpandFolderItem(item);
        hr = ns.GetNextSubFolder(handle, props);
    }
    // The enumeration is closed whenever one was opened, even after a stop.
    if (handle != 0)
        ns.GetSubFolderClose(handle);
}

// ---- extraction mode ----

void TWinMailExtracter::Run()
{
    PostLogLine("Starting With Options :");
    PostLogLine(SkipPreviouslyExtracted ? "    Ignore Previously Extracted Attachments"
                                        : "    Extract All Message Attachments");
    if (UseDateWindow)
        PostLogLine("    Messages received between : " + LogHeaderDateText(DateFrom) + " and " +
                    LogHeaderDateText(DateTo));
    PostLogLine(std::string(86, '-'));

    ProcessStore();
    // The saver is told whether the run ended by a stop.
    saver_->EndRun(StopRequested());

    SetProgressPosition(progressMax_);
    if (harvest_)
        PostLogLine(SaveAddressHarvest(DestinationDir, *harvest_));
    PostFailureSummary(FolderNames);
    if (StopRequested())
        PostBoth("Stopped by User.");
    else
        PostBoth("Finished extracting all folders.");
}

void TWinMailExtracter::ProcessStore()
{
    PostStatusLine("Getting Folder List...");
    if (FAILED(store_.CoInitialize())) {
        PostBoth(StoreName + " Error.");
        return;
    }
    if (StopRequested())
        return;
    std::unique_ptr<IStoreNamespace> ns;
    if (FAILED(store_.CoCreateInstance(ns)) || !ns) {
        PostBoth(StoreName + " Store Creation Error.");
        return;
    }
    if (StopRequested())
        return;
    if (FAILED(ns->Initialize(StoreSettingsWithStop()))) {
        ns->Release();
        if (!StopRequested())
            PostBoth(StoreName + " Store Init Error.");
        return;
    }
    if (StopRequested()) {
        ns->Release();
        return;
    }

    // The count walk fills FolderMessageCounts and sums only the listed rows, at every depth; with
    // a total of 0 no extract walk is made.
    long long total = WalkFolders(*ns, TWalkMode::Count, FOLDERID_ROOT, 0);
    const int rows = static_cast<int>(FolderIds.size());
    for (int i = 0; i < rows; ++i)
        UpdateFolderRow(i, FolderMessageCounts[i], 0, 0, TFolderStatus::Waiting);
    if (total == 0) {
        for (int i = 0; i < rows; ++i)
            UpdateFolderRow(i, FolderMessageCounts[i], 0, 0, TFolderStatus::NotAvailable);
        PostStatusLine("No Messages available.");
    } else {
        WalkFolders(*ns, TWalkMode::Extract, FOLDERID_ROOT, 0);
    }
    ns->Release();
}

int TWinMailExtracter::RowOf(STOREFOLDERID folder) const
{
    auto found = std::find(FolderIds.begin(), FolderIds.end(), folder);
    return found == FolderIds.end() ? -1 : static_cast<int>(found - FolderIds.begin());
}

long long TWinMailExtracter::WalkFolders(IStoreNamespace& ns, TWalkMode mode,
                                         STOREFOLDERID parent, int depth, const std::string& parentPath)
{
    long long total = 0;
    if (depth >= kMaxFolderDepth)
        return total;
    FOLDERPROPS props;
    props.cbSize = FOLDERPROPS_SIZE;
    HENUMSTORE handle = 0;
    HRESULT hr = ns.GetFirstSubFolder(parent, props, handle);
    while (hr == S_OK && handle != 0) {
        if (StopRequested())
            break;
        const STOREFOLDERID child = props.dwFolderId;
        // The folder's message count is clamped to the largest int.
        const int count = static_cast<int>(std::min<DWORD>(props.cMessage, 0x7FFFFFFF));
        const int i = RowOf(child);
        // Paths join names with a backslash: folder "Invoices" under "2024" gives "2024\Invoices".
        const std::string path = parentPath.empty() ? std::string(props.szName)
                                                    : parentPath + "\\" + props.szName;
        if (i >= 0) {
            if (mode == TWalkMode::Count) {
                FolderMessageCounts[i] = count;
                total += count;
            } else {
                ShowFolderRow(i);
                UpdateFolderRow(i, count, 0, 0, TFolderStatus::Progress);
                PostStatusLine(std::string("Extracting From ") + props.szName);
                // A folder with no messages is marked Finished without being opened.
                if (count > 0)
                    ExtractFolder(ns, child, count, path);
                UpdateFolderRow(i, count, FolderReadCounts[i], FolderSavedCounts[i],
                                TFolderStatus::Finished);
            }
        }
        // Every subfolder is walked, listed or not, so a checked folder under an unchecked one is
        // still reached.
        total += WalkFolders(ns, mode, child, depth + 1, path);
        hr = ns.GetNextSubFolder(handle, props);
    }
    if (handle != 0)
        ns.GetSubFolderClose(handle);
    return total;
}

void TWinMailExtracter::ExtractFolder(IStoreNamespace& ns, STOREFOLDERID folderId, int walkCount,
                                      const std::string& fullPath)
{
    if (StopRequested())
        return;
    std::unique_ptr<IStoreFolder> folder;
    if (FAILED(ns.OpenFolder(folderId, 0, folder)) || !folder) {
        if (!StopRequested()) { // a stop gives up indexing a large folder
            PostBoth("Error opening folder.");
            // With the folder unopened, all the messages the walk counted are noted as not read.
            NoteMessagesNotRead(RowOf(folderId), {}, walkCount);
        }
        return;
    }
    if (StopRequested()) {
        folder->Release();
        return;
    }
    FOLDERPROPS fprops;
    fprops.cbSize = FOLDERPROPS_SIZE;
    if (FAILED(ns.GetFolderProps(folderId, 0, fprops))) {
        folder->Release();
        PostBoth("Error getting Folder Properties.");
        NoteMessagesNotRead(RowOf(folderId), {}, walkCount);
        return;
    }
    if (StopRequested()) {
        folder->Release();
        return;
    }
    const int i = RowOf(folderId);
    // A folder that is not a row has nowhere to record its results, so it is left alone.
    if (i < 0) {
        folder->Release();
        return;
    }
    // The count is read afresh from the folder's properties and may differ from the walk's.
    const int count = static_cast<int>(std::min<DWORD>(fprops.cMessage, 0x7FFFFFFF));
    const std::string folderName = fprops.szName;
    currentRow_ = i;
    // [FullFolderName] is the folder's path in the store, so that 2024/Invoices
    // and 2025/Invoices stay apart.
    saver_->FullFolderName = fullPath;
    UpdateFolderRow(i, count, 0, FolderSavedCounts[i], TFolderStatus::Progress);

    int n = 0;
    int outsideWindow = 0;
    SetProgressMaxTracked(count);
    {
        // The next messages are read and parsed on a thread of their own while
        // this one saves; only what the window shows is done here, in order.
        TMessageReadAhead messages(*folder, ReadAhead,
                                   [this] { return Window().StopRequested.load(); });
        // Ahead and DateCheck must be set before the first Next, which starts the reader; with no
        // date window DateCheck stays empty and every message is parsed.
        messages.Ahead = saver_->ParseAhead();
        if (dateWindow_.Enabled)
            messages.DateCheck = [window = dateWindow_](std::optional<std::int64_t> date) {
                // The window compares local date and time, so the Unix seconds are converted
                // first; an undated message is checked as none.
                return window.Takes(date ? LocalDateTimeOfUnix(*date) : std::nullopt);
            };
        while (messages.Next()) {
            ++n;
            // n counts every message reached, including those outside the window and those that
            // failed.
            FolderReadCounts[i] = n;
            UpdateFolderRow(i, count, n, FolderSavedCounts[i], TFolderStatus::Progress);
            SetProgressPosition(n);
            PostStatusLine(FormatReadingLine(n, count, folderName));
            if (StopRequested())
                break; // what was read ahead is dropped
            TFolderMessage message = messages.Take();
            using TState = TFolderMessage::TState;
            if (message.State == TState::NotRead)
                break;
            if (message.State == TState::OpenFailed) {
                PostBoth("Error opening message.");
                // The rest of the folder goes unread with it.
                NoteMessagesNotRead(i, {}, std::max(1, count - n + 1));
                break;
            }
            if (message.State == TState::ReadFailed) {
                PostBoth("Error reading message.");
                NoteMessagesNotRead(i);
                continue;
            }
            if (message.State == TState::Unhandled) {
                NoteMessagesNotRead(i, "Error reading message.");
                continue;
            }
            if (message.State == TState::OutsideWindow) {
                // Messages outside the window are only counted, for the folder's log line.
                ++outsideWindow;
                continue;
            }
            int savedCount = 0;
            // The files carry the date the window went by.
            saver_->MessageTime = message.Date;
            try {
                saver_->SaveParsedMessage(FolderSavedCounts[i], folderName, message.Parsed, savedCount);
            } catch (...) {
                // The saver reports its own failures; nothing it lets slip may end the
                // run, but the message was not handled.
                NoteMessagesNotRead(i, "Error reading message.");
            }
        }
    }
    folder->Release();
    // One line per folder reports how many messages fell outside the window.
    if (dateWindow_.Enabled)
        PostLogLine(OutsideDateWindowLine(fullPath, outsideWindow));
}

} // namespace velmora
