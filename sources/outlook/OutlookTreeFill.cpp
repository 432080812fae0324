/*
 * Runs the Outlook worker in one of two modes, chosen in Execute after MAPI start-up and logon.
 * Fill mode walks the default store's folders into the window's tree and tags each item with its
 * key. Extraction mode walks the same folders twice: the counting walk fills each selected row's
 * message count and full path, and the extracting walk reads each folder's messages. For each
 * message it records the history and passes attachments, winmail.dat contents, embedded messages
 * and linked images to the saver. Every walk carries the entry IDs of the folders above it so that
 * loops are skipped.
 */
#include "OutlookTreeFill.h"

#include "MAPIFolder.h"
#include "MAPIMessage.h"
#include "core/DateWindow.h"
#include "core/Paths.h"
#include "mime/TnefReader.h"
#include "platform/os/AppData.h"
#include "support/FormatSettings.h"
#include "support/StringUtils.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

namespace {

using EntryId = std::vector<unsigned char>;

EntryId EntryIdOf(const CMAPIFolder& folder)
{
    const unsigned char* bytes = folder.EntryIdBytes();
    // A folder without entry ID bytes gives an empty ID.
    return bytes ? EntryId(bytes, bytes + folder.EntryIdSize()) : EntryId();
}

// A folder that is its own ancestor only appears in a damaged store.
bool IsAncestor(const EntryId& id, const std::vector<EntryId>& ancestors)
{
    // An empty ID never matches, so a folder without an entry ID is never skipped as a loop.
    return !id.empty() && std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end();
}

// The platform's debugger output: standard error here.
void DebugTrace(const char* text)
{
    std::fprintf(stderr, "%s\n", text);
}

} // namespace

std::string OutlookHistoryKey(CMAPIMessage& message)
{
    std::string key;
    CString part;
    if (message.DisplayTo(part)) key += part.View();
    part = "";
    if (message.DisplayCc(part)) key += part.View();
    part = "";
    if (message.DisplayBcc(part)) key += part.View();
    part = "";
    if (message.DeliveryTimeText(part)) key += part.View();
    key += message.SenderName();
    return key;
}

bool MessageDeliveryDateTime(CMAPIMessage& message, TDateTime& value)
{
    DateParts when;
    if (!message.DeliveryTime(when)) return false;
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(when.year, when.month, when.day, date) ||
        !TryEncodeTime(when.hour, when.minute, when.second, when.msec, time))
        return false;
    // The time stays on the same side of zero as the date: a date of -2 with a time of 0.5 gives
    // -2.5, not -1.5.
    value = date >= 0 ? date + time : date - time;
    return true;
}

TOutlookTreeFill::TOutlookTreeFill(TMainThreadDispatcher& dispatcher, bool fillMode, const TOLThreadParam* job,
                                   TExtractWindow& window)
    : TExtractionThread(dispatcher, window), fillMode_(fillMode)
{
    // A null job is read as a default-constructed one, which every instance shares.
    static const TOLThreadParam noJob;
    if (!job) job = &noJob;
    Finished = false;
    InitOk = false;
    TFolderTree& tree = window.FolderTree();
    if (fillMode_) {
        // The first item is the profile item, which never carries a key.
        for (int i = 1; i < tree.Count(); ++i)
            if (TFolderTreeItem* item = tree.Item(i)) item->ClearTag();
        // Fill mode stops here with no saver, harvest or history, so BaseDir and InternetDir give
        // "" and Writer gives null.
        return;
    }

    for (int i = 0; i < tree.Count(); ++i) {
        TFolderTreeItem* item = tree.Item(i);
        // Only ticked items that carry a key get a row, and a row's number is its position in
        // folderKeys_, in tree order.
        if (!item || !item->Checked() || !item->HasTag()) continue;
        folderKeys_.push_back(item->Tag());
        // The full name starts as the key. The counting walk overwrites it with the folder's whole
        // path, so a folder it never finds keeps its key in log lines.
        folderFullNames_.push_back(item->Tag());
        folderMessageCounts_.push_back(0);
    }

    skipPreviouslyExtracted_ = job->SkipPreviouslyExtracted;
    useDateWindow_ = job->UseDateWindow;
    dateFrom_ = job->DateFrom;
    dateTo_ = job->DateTo;
    dateWindow_ = TDateWindow::Of(*job);
    // The harvest exists only when the job asks for addresses, and every later use checks
    // harvest_.
    if (job->GetEmailAddresses) harvest_ = std::make_unique<TAddressHarvest>();
    downloadEmbeddedImages_ = job->DownloadEmbeddedImages;
    saver_ = std::make_unique<TAttachmentSaver>(*job, StoreDirName);
    saver_->LogLine = [this](const std::string& line) { PostLogLine(line); };
    // currentRow_ is read at the time of the callback, so a skipped attachment counts against the
    // folder being extracted then.
    saver_->AttachmentSkipped = [this](const std::string&) { NoteAttachmentSkipped(currentRow_); };
    // A transfer in progress ends within a second of a stop request.
    saver_->Download.StopRequested = [this] { return StopRequested(); };

    // Without an application-data folder there is no history; the run goes on.
    const std::string appData = ApplicationDataDir();
    // A dry run keeps no history: history_ stays null and RecordOutlookMessage does nothing.
    if (!appData.empty() && !job->DryRun) history_ = std::make_unique<TOutlookHistoryFile>(OutlookHistoryPath(appData), Now());
}

TOutlookTreeFill::~TOutlookTreeFill()
{
    Mapi.EndSession();
    // The session is always ended, but shutdown runs only when MapiStartUp succeeded in this
    // thread.
    if (mapiStarted_) CMAPIEx::MapiShutDown();
}

void TOutlookTreeFill::Execute()
{
    Finished = false;
    try {
        if (!InitOutlook()) {
            InitOk = false;
            Ok = false;
            DebugTrace("Unable to Initialize outlook");
        } else {
            InitOk = true;
            // Ok is set before the mode's work starts, so FillFolderTree can still turn it false.
            Ok = true;
            if (fillMode_)
                FillFolderTree();
            else
                Run();
        }
    } catch (...) {
        // Nothing leaves the worker; the window still learns that the work ended.
    }
    // This is reached after success, after failed initialisation and after any caught exception
    // alike.
    MarkFinished();
}

bool TOutlookTreeFill::InitOutlook()
{
    if (!CMAPIEx::MapiStartUp()) return false;
    // This is set before logon, so the destructor shuts MAPI down even when logon or store
    // selection fails.
    mapiStarted_ = true;
    return Mapi.LogOnSession(nullptr) && Mapi.SelectStore(nullptr, CMAPIEx::DefaultStoreFlags);
}

// ---- Folder tree ----

TFolderTreeItem* TOutlookTreeFill::AddKeyedItem(TFolderTreeItem* parent, const std::string& text,
                                                const std::string& key)
{
    TFolderTreeItem* item = AddFolderItem(parent, text);
    // The tree belongs to the main thread; the key goes on there as well.
    if (item) Synchronize([item, &key] { item->SetTag(key); });
    return item;
}

void TOutlookTreeFill::FillFolderTree()
{
    CString profile;
    // A profile whose name cannot be read gives a root item with empty text.
    if (!Mapi.QueryProfileName(profile)) profile = "";
    ClearFolderTree();
    TFolderTreeItem* root = AddFolderItem(nullptr, profile.Str());
    // A store whose top folders cannot be listed is damaged: the fill fails.
    if (!Mapi.OpenIpmSubtree() || !Mapi.RootSubfolderTable()) Ok = false;
    else {
        // The ancestor list starts with the top folder itself, so a subfolder that points back to
        // it is skipped.
        std::vector<EntryId> ancestors{EntryIdOf(*Mapi.CurrentFolder())};
        CMAPIFolder folder;
        for (;;) {
            CString name;
            if (!Mapi.NextRootSubfolder(folder, name)) break;
            if (IsAncestor(EntryIdOf(folder), ancestors)) continue;
            // A folder directly below the top uses its own display name as its key, for example
            // "Inbox".
            TFolderTreeItem* item = AddKeyedItem(root, name.Str(), name.Str());
            AddSubfolderItems(item, folder, 2, ancestors);
        }
    }
    ExpandFolderItem(root);
}

void TOutlookTreeFill::AddSubfolderItems(TFolderTreeItem* item, CMAPIFolder& folder, int depth,
                                         std::vector<EntryId>& ancestors)
{
    // Root subfolders are depth 1 and their children are listed at depth 2. With MaxFolderDepth at
    // 100, a call at depth 101 returns without listing. The return comes before the push, so no
    // pop is owed.
    if (depth > MaxFolderDepth || !folder.OpenSubfolderTable()) return;
    ancestors.push_back(EntryIdOf(folder));
    const std::string parentName = folder.FolderName();
    CMAPIFolder sub;
    for (;;) {
        CString name;
        if (!folder.FetchNextSubfolder(sub, name)) break;
        if (IsAncestor(EntryIdOf(sub), ancestors)) continue;
        // Only the immediate parent's name goes into the key: "Clients" below "Inbox" gets
        // "Inbox\\Clients", and "2020" below that gets "Clients\\2020".
        TFolderTreeItem* child = AddKeyedItem(item, name.Str(), parentName + "\\" + name.Str());
        AddSubfolderItems(child, sub, depth + 1, ancestors);
        // Each child is expanded only after its own subtree has been added.
        ExpandFolderItem(child);
    }
    // Popping keeps ancestors equal to the path from the top folder to the folder being listed.
    ancestors.pop_back();
}

// ---- Extraction run ----

int TOutlookTreeFill::IndexOfKey(std::string_view key) const
{
    for (std::size_t i = 0; i < folderKeys_.size(); ++i)
        if (SameText(folderKeys_[i], key)) return static_cast<int>(i);
    return -1;
}

void TOutlookTreeFill::Run()
{
    PostLogLine("Starting With Options :");
    PostLogLine(skipPreviouslyExtracted_ ? "    Ignore Previously Extracted Attachments"
                                         : "    Extract All Message Attachments");
    if (useDateWindow_)
        PostLogLine("    Messages received between : " + LogHeaderDateText(dateFrom_) + " and " +
                    LogHeaderDateText(dateTo_));
    PostLogLine(std::string(86, '-'));

    // The counting walk must come first, because it supplies the counts shown as Waiting and the
    // full names used by later log lines.
    WalkOutlookFolders(Pass::Counting);
    for (std::size_t i = 0; i < folderKeys_.size(); ++i)
        UpdateFolderRow(static_cast<int>(i), folderMessageCounts_[i], 0, 0, TFolderStatus::Waiting);
    WalkOutlookFolders(Pass::Extracting);
    // The harvest is written below the writer's root only after all folders are done, and its
    // outcome line is logged.
    if (harvest_) PostLogLine(SaveAddressHarvest(saver_->Writer().Root(), *harvest_));
    saver_->EndRun(StopRequested());
    PostFailureSummary(folderFullNames_);
}

void TOutlookTreeFill::WalkOutlookFolders(Pass pass)
{
    PostStatusLine("Getting Folder List...");
    // Each walk reopens the top folder's subfolder table, so the extracting walk starts the list
    // from the beginning.
    if (!Mapi.OpenIpmSubtree() || !Mapi.RootSubfolderTable()) {
        // No folder row is reached; the run still counts the failure.
        if (pass == Pass::Counting)
            NoteMessagesNotRead(-1, "Unable to read the folder list of the data file: it may be damaged");
        return;
    }
    std::vector<EntryId> ancestors{EntryIdOf(*Mapi.CurrentFolder())};
    CMAPIFolder folder;
    for (;;) {
        CString name;
        if (!Mapi.NextRootSubfolder(folder, name)) break;
        if (IsAncestor(EntryIdOf(folder), ancestors)) continue;
        // A root folder is looked up by its bare name. It is walked into whether or not it is
        // selected, because selected folders may lie below it.
        const int row = IndexOfKey(name.View());
        PostStatusLine("Extracting From " + name.Str());
        if (row >= 0) HandleSelectedFolder(pass, row, folder, name.Str());
        WalkOutlookSubfolders(pass, folder, name.Str(), 2, ancestors);
    }
}

void TOutlookTreeFill::WalkOutlookSubfolders(Pass pass, CMAPIFolder& folder, const std::string& parentFullName,
                                             int depth, std::vector<EntryId>& ancestors)
{
    if (depth > MaxFolderDepth || !folder.OpenSubfolderTable()) return;
    ancestors.push_back(EntryIdOf(folder));
    const std::string parentName = folder.FolderName();
    CMAPIFolder sub;
    for (;;) {
        CString name;
        if (!folder.FetchNextSubfolder(sub, name)) break;
        if (IsAncestor(EntryIdOf(sub), ancestors)) continue;
        const std::string fullName = parentFullName + "\\" + name.Str();
        // fullName carries the whole path, for example "Inbox\\Clients\\2020", while the lookup
        // key keeps only the parent's name, "Clients\\2020".
        const int row = IndexOfKey(parentName + "\\" + name.Str());
        if (row >= 0) HandleSelectedFolder(pass, row, sub, fullName);
        WalkOutlookSubfolders(pass, sub, fullName, depth + 1, ancestors);
    }
    ancestors.pop_back();
}

void TOutlookTreeFill::HandleSelectedFolder(Pass pass, int row, CMAPIFolder& folder, const std::string& fullName)
{
    const auto i = static_cast<std::size_t>(row);
    if (pass == Pass::Counting) {
        folder.OpenMessageTable();
        // A message list that cannot be read counts as 0 here, and the extracting walk reports it.
        folderMessageCounts_[i] = std::max(folder.MessageCount(), 0);
        // When two store folders share a selected key, both are handled on the same row, and the
        // later folder's count and full name are kept.
        folderFullNames_[i] = fullName;
        return;
    }
    ShowFolderRow(row);
    SetFolderRowState(row, TFolderStatus::Progress);
    // The row shows Progress while the folder is worked, then Finished or Error according to the
    // result.
    SetFolderRowState(row, ExtractOutlookFolder(row, folder) ? TFolderStatus::Finished : TFolderStatus::Error);
}

bool TOutlookTreeFill::ExtractOutlookFolder(int row, CMAPIFolder& folder)
{
    const std::string folderName = folder.FolderName();
    folder.OpenMessageTable();
    const int total = folder.MessageCount();
    if (total < 0) {
        // A folder whose message list cannot be read is damaged, not empty; how
        // many messages it held is unknown, so it counts as one.
        NoteMessagesNotRead(row, "Unable to read the message list of folder " +
                                     folderFullNames_[static_cast<std::size_t>(row)]);
        return false;
    }
    // Files of this folder's messages that cannot be written count against its row.
    saver_->AttachmentNotSaved = [this, row](const std::string& path, const std::string& reason) {
        NoteAttachmentNotSaved(row, path, reason);
    };
    currentRow_ = row;
    int saved = 0;
    int n = 0;
    int unreadable = 0; // messages the file could not give
    int damaged = 0;    // messages read without their attachments
    int outsideWindow = 0;
    // The date window is decided on the table's row, before the message is opened.
    std::optional<std::int64_t> messageTime;
    // The filter stores the row's time as a side effect, so the time can be handed to the saver
    // once the message has been fetched.
    const auto inWindow = [this, &messageTime](std::optional<std::int64_t> when) {
        messageTime = when;
        return dateWindow_.Takes(when ? LocalDateTimeOfUnix(*when) : std::nullopt);
    };
    SetProgressMax(total);
    // Every fetch outcome advances n by one, whether the message was taken, passed over or failed,
    // so the loop ends after total outcomes or on a stop request.
    while (n < total && !StopRequested()) {
        auto message = std::make_unique<CMAPIMessage>();
        const CMAPIFolder::TFetch fetched = folder.FetchNextMessageIf(*message, inWindow);
        if (fetched == CMAPIFolder::TFetch::PassedOver) {
            ++outsideWindow;
            ++n;
            UpdateFolderRow(row, total, n, saved, TFolderStatus::Progress);
            SetProgressPosition(n);
            continue;
        }
        if (fetched == CMAPIFolder::TFetch::Failed) {
            // The table leaves out rows whose item cannot be read, so once it runs
            // dry every message still missing is one the file could not give.
            ++unreadable;
            // A failed fetch advances n but not the visible progress, and all failures are
            // reported once after the loop.
            ++n;
            continue;
        }
        // The files carry the date the window went by: delivery, else submit time.
        saver_->MessageTime = messageTime;
        // The row shows the messages done before this one, so the first message shows 0 of total.
        UpdateFolderRow(row, total, n, saved, TFolderStatus::Progress);
        PostStatusLine(folderName + " : Processing Message " + std::to_string(n + 1) + " of " +
                       std::to_string(total) + " ...");
        SetProgressPosition(n);
        saver_->Pause();

        const int attachments = message->AttachmentCount();
        // A message whose attachments cannot be listed is still recorded in the history with 0
        // attachments, and it makes the folder end in Error.
        if (attachments < 0) {
            NoteMessagesNotRead(row, "Unable to read the attachments of message " + std::to_string(n + 1) +
                                         " of folder " + folderFullNames_[static_cast<std::size_t>(row)] +
                                         ": the data file may be damaged");
            ++damaged;
        }
        TDateTime delivered = 0;
        const bool dated = MessageDeliveryDateTime(*message, delivered);
        // A message without a readable delivery time is recorded with the current time.
        const std::string dateText = DateTimeToStr(dated ? delivered : Now());
        const std::string historyKey = OutlookHistoryKey(*message);
        // The history is given "Saved" = 0 before any attachment is written, whatever is saved
        // afterwards.
        RecordOutlookMessage(historyKey, dateText, std::max(attachments, 0));
        // The catalog names the message as the history file does.
        saver_->BeginMessage({.Folder = folderFullNames_[static_cast<std::size_t>(row)],
                              .MessageKey = OutlookHistorySection(historyKey),
                              .MessageDate = dated ? CatalogTimeText(delivered) : std::string(),
                              .Sender = message->SenderName(),
                              .Subject = message->Subject()});
        saver_->Pause();

        // Images are downloaded before the harvest because HarvestAddresses expects the RTF text
        // already decoded by DownloadImages.
        const int images = downloadEmbeddedImages_ ? DownloadImages(*message, folderName, n, total) : 0;
        if (harvest_) HarvestAddresses(*message);
        // A message with images but no attachments still goes through SaveMessageAttachments,
        // where a negative count leaves the loop empty.
        if (attachments > 0 || images > 0) {
            PostStatusLine(folderName + " : Extracting attachments from message " + std::to_string(n + 1) + " of " +
                           std::to_string(total));
            saved += images;
            saved += SaveMessageAttachments(*message, row, folderName, n);
            UpdateFolderRow(row, total, n, saved, TFolderStatus::Progress);
        }
        saver_->EndMessage();
        ++n;
    }
    if (unreadable > 0)
        NoteMessagesNotRead(row,
                            "Unable to read " + std::to_string(unreadable) + " of " + std::to_string(total) +
                                " messages of folder " + folderFullNames_[static_cast<std::size_t>(row)] +
                                ": the data file may be damaged",
                            unreadable);
    UpdateFolderRow(row, total, n, saved, TFolderStatus::Progress);
    SetProgressPosition(n);
    if (dateWindow_.Enabled)
        PostLogLine(OutsideDateWindowLine(folderFullNames_[static_cast<std::size_t>(row)], outsideWindow));
    // Messages outside the date window do not make the folder fail.
    return unreadable == 0 && damaged == 0;
}

void TOutlookTreeFill::HarvestAddresses(CMAPIMessage& message)
{
    harvest_->AddText(message.SenderAddress());
    for (bool (CMAPIMessage::*field)(CString&) :
         {&CMAPIMessage::DisplayTo, &CMAPIMessage::DisplayCc, &CMAPIMessage::ReplyToNames}) {
        CString text;
        if ((message.*field)(text)) harvest_->AddText(text.View());
    }
    harvest_->AddText(message.PlainBody());
    // Decoding replaces the RTF held: a body the downloads decoded is not decoded twice.
    harvest_->AddText(downloadEmbeddedImages_ ? std::string_view(message.RtfText().View())
                                              : std::string_view(message.DecodedRtfBody()));
    harvest_->EndMessage();
}

int TOutlookTreeFill::DownloadImages(CMAPIMessage& message, const std::string& folderName, int n, int total)
{
    // The RTF body is decoded here even when no link is found later.
    const std::string html = message.DecodedRtfBody();
    const std::string plain = message.PlainBody();
    // When there are no links, no directory is asked for and no status is posted.
    if (saver_->CountLinks(html) + saver_->CountLinks(plain) == 0) return 0;
    // The folder name comes from the store: the directory stays one level below
    // "Internet" whatever the name holds.
    const std::string directory = saver_->ImageDirectory(folderName);
    PostStatusLine(folderName + " : Downloading embedded images from Internet for Message " + std::to_string(n + 1) +
                   " of " + std::to_string(total));
    // Plain-text links are downloaded before those in the HTML body, and the result is the sum of
    // both counts.
    return saver_->DownloadLinks(directory, plain) + saver_->DownloadLinks(directory, html);
}

int TOutlookTreeFill::SaveMessageAttachments(CMAPIMessage& message, int row, const std::string& folderName, int n)
{
    TDateTime delivered = 0;
    // This uses the same fallback as the history date: the current time when the delivery time is
    // missing.
    if (!MessageDeliveryDateTime(message, delivered)) delivered = Now();
    // The stored message serves as its own outer message, at depth 0.
    return SaveAttachmentsOf(message, {message, delivered}, row, folderName, n, 0);
}

int TOutlookTreeFill::SaveAttachmentsOf(CMAPIMessage& message, const OuterMessage& outer, int row,
                                        const std::string& folderName, int n, int depth)
{
    int saved = 0;
    const int count = message.AttachmentCount();
    // A negative count from an unreadable list skips the loop, and a stop request ends it between
    // attachments.
    for (int j = 0; j < count && !StopRequested(); ++j) {
        CString name;
        message.AttachmentFileName(name, j);
        // A name that is blank after trimming is neither saved nor unpacked as winmail.dat, but an
        // embedded message under it is still opened.
        const bool named = !Trim(name.View()).empty();
        const bool passes = named && OutlookAttachmentPasses(name.View());
        if (passes) saved += SaveOneAttachment(message, j, name.Str(), outer, row, folderName, n);
        // The wrapping and the attached message went by the rule above; what they
        // carry is looked at whatever the rule said of them.
        if (named && IsTnefName(name.View()))
            saved += SaveTnefAttachment(message, j, name.Str(), outer, row, folderName, !passes);
        else if (saver_->ExtractNestedMessages && message.AttachmentMethod(j) == mapi::ATTACH_EMBEDDED_MSG)
            saved += SaveEmbeddedMessage(message, j, outer, row, folderName, n, depth);
    }
    return saved;
}

std::string TOutlookTreeFill::TargetPathFor(std::string_view attachmentName, const OuterMessage& outer, int row,
                                            const std::string& folderName)
{
    // Paths take the subject, delivery time and sender from the outer stored message, so files
    // from embedded messages are named after the message that holds them.
    return saver_->TargetPathFor(attachmentName, folderName, folderFullNames_[static_cast<std::size_t>(row)],
                                 outer.message.Subject(), outer.delivered, outer.message.SenderName(),
                                 outer.message.SenderAddress());
}

int TOutlookTreeFill::SaveOneAttachment(CMAPIMessage& message, int j, const std::string& name,
                                        const OuterMessage& outer, int row, const std::string& folderName, int n)
{
    const std::string target = TargetPathFor(name, outer, row, folderName);
    try {
        saver_->Pause();
        // Created exclusively below the destination; a failure, a full disk
        // included, is logged and counted by the saver, and its file removed.
        if (saver_->SaveFile(target, [&message, j](const TBytesOut& out) {
                return message.ReadAttachmentData(j, out);
            }, name))
            return 1;
    } catch (...) {
        // Anything thrown past the saver is logged here and counted against the row.
        PostLogLine("Unable to Save Attachment " + target + "of Message(" + std::to_string(n) + ") in " +
                    folderName);
        NoteAttachmentNotSaved(row, target, "unexpected error");
    }
    return 0;
}

int TOutlookTreeFill::SaveTnefAttachment(CMAPIMessage& message, int j, const std::string& name,
                                         const OuterMessage& outer, int row, const std::string& folderName,
                                         bool reportUnreadable)
{
    std::string stream;
    // The returned text is empty when the read worked; otherwise it is the reason, which is passed
    // on as the not-saved reason.
    const std::string unreadable = message.ReadAttachmentData(j, [&stream](std::string_view piece) {
        stream.append(piece);
        return true;
    });
    // What was read is decoded as far as it goes. Nothing read: the files inside
    // are lost, which the attachment's own failure told already when the rule let
    // it through.
    if (!unreadable.empty() && stream.empty()) {
        if (reportUnreadable) NoteAttachmentNotSaved(row, TargetPathFor(name, outer, row, folderName), unreadable);
        return 0;
    }
    // The inner files are named after the same outer message as everything else.
    return saver_->SaveTnefFiles(stream, name, folderName, true, [&](const std::string& innerName) {
        return TargetPathFor(innerName, outer, row, folderName);
    });
}

int TOutlookTreeFill::SaveEmbeddedMessage(CMAPIMessage& message, int j, const OuterMessage& outer, int row,
                                          const std::string& folderName, int n, int depth)
{
    // With j 2, depth 1 and n 4 this gives "attachment 3 of an attached message (level 1) of
    // message 5 of folder " followed by the full name. At depth 0 the level part is left out.
    const std::string where = "attachment " + std::to_string(j + 1) +
                              (depth > 0 ? " of an attached message (level " + std::to_string(depth) + ")" : "") +
                              " of message " + std::to_string(n + 1) + " of folder " +
                              folderFullNames_[static_cast<std::size_t>(row)];
    // An embedded message lies inside the one holding it, so the chain ends unless
    // the file is damaged into a loop: the cap ends that branch.
    if (depth + 1 > TAttachmentSaver::MaxNestedMessageDepth) {
        PostLogLine("Attached message not opened - " + where + ": nested deeper than " +
                    std::to_string(TAttachmentSaver::MaxNestedMessageDepth) + " messages");
        // A branch cut off here is only logged; it is not counted as an unsaved attachment.
        return 0;
    }
    auto inner = std::make_unique<CMAPIMessage>();
    if (!message.OpenEmbeddedMessage(j, *inner)) {
        NoteAttachmentNotSaved(row, where, "the attached message cannot be read");
        return 0;
    }
    // An attached message whose attachment list cannot be read counts once as not saved.
    if (inner->AttachmentCount() < 0) {
        NoteAttachmentNotSaved(row, where, "the attachments of the attached message cannot be listed");
        return 0;
    }
    // The same outer message is passed down while depth grows by one, so the cap above bounds the
    // recursion.
    return SaveAttachmentsOf(*inner, outer, row, folderName, n, depth + 1);
}

void TOutlookTreeFill::RecordOutlookMessage(const std::string& key, const std::string& dateText, int count)
{
    // Without history_, which is the case in a dry run or with no application-data folder, nothing
    // is recorded.
    if (history_) history_->Record(key, dateText, count);
}

} // namespace velmora
