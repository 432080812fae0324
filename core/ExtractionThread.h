#pragma once
// The base of the sources' worker threads: the window they report to and the
// update operations. An update that needs no answer is queued (Defer) and
// reaches the window in order with the rest; one that answers (a tree item)
// waits for the window.
#include "core/FolderStatus.h"
#include "core/Thread.h"
#include "core/Window.h"

#include <atomic>
#include <string>
#include <vector>

namespace velmora {

class TAddressHarvest;
class TAttachmentSaver;

class TExtractionThread : public TThread {
public:
    TExtractionThread(TMainThreadDispatcher& dispatcher, TExtractWindow& window);

    // Cleared when the thread's work starts and set as its last act (the source's
    // Execute does both); the window polls it during a folder-tree fill.
    std::atomic<bool> Finished{false};
    // The success flag of a folder-tree fill: true when built, false when the
    // store cannot be opened.
    std::atomic<bool> Ok{true};

    TExtractWindow& Window() const { return window_; }
    // The window's stop flag. On the worker the window first shows every update
    // queued before (see Defer), so that a stop asked for upon seeing an update
    // is found here, as when every update waited for the window.
    bool StopRequested();
    // Shows what is queued, then sets Finished: the source's last act.
    void MarkFinished();

    // Update operations (worker side). Each returns after the window has acted.
    void PostLogLine(const std::string& text);
    void PostStatusLine(const std::string& text);
    // A count of 0 (or less) gives a maximum of 1; the position goes to 0.
    void SetProgressMax(int count);
    void SetProgressPosition(int position);
    void ShowFolderRow(int row);
    void UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status);
    void SetFolderRowState(int row, TFolderStatus status);
    void ClearFolderTree();

    // What a run could not do, counted per folder row (the row of the status
    // list); both sources report through these, on the worker thread.
    // Logs "Unable to save attachment - PATH: REASON" and counts it for the row.
    void NoteAttachmentNotSaved(int row, const std::string& path, const std::string& reason);
    // Counts an attachment of the row that was not written because the destination
    // holds it already, and shows the row's count.
    void NoteAttachmentSkipped(int row);
    int AttachmentsSkipped(int row) const;
    // Counts `count` messages of the row that could not be read, after logging
    // `line` when it is not empty.
    void NoteMessagesNotRead(int row, const std::string& line = {}, int count = 1);
    // The counts of the run so far, over all rows or for one row. Read them on the
    // worker, or after the run has ended.
    int AttachmentsNotSaved() const { return attachmentsNotSaved_; }
    // The run's saver, with what its rule refused and the files it fetched; null
    // in folder-tree mode.
    virtual const TAttachmentSaver* Saver() const { return nullptr; }
    // The run's gathered addresses; null when the job does not gather them.
    virtual const TAddressHarvest* Harvest() const { return nullptr; }
    int MessagesNotRead() const { return messagesNotRead_; }
    int AttachmentsNotSaved(int row) const;
    int MessagesNotRead(int row) const;
    bool RunHadFailures() const { return attachmentsNotSaved_ > 0 || messagesNotRead_ > 0; }
    // The run's closing lines about failures: "Attachments not saved: N" and
    // "Messages not read: N", then one line per row that had any, "    NAME: N
    // attachments not saved, N messages not read" (rowNames[row] names a row).
    // Nothing when there were none: a run without failures keeps its log as it was.
    void PostFailureSummary(const std::vector<std::string>& rowNames);
    TFolderTreeItem* AddFolderItem(TFolderTreeItem* parent, const std::string& text);
    void ExpandFolderItem(TFolderTreeItem* item);

private:
    TExtractWindow& window_;
    std::atomic<int> attachmentsNotSaved_{0};
    std::atomic<int> messagesNotRead_{0};
    std::vector<int> rowAttachmentsNotSaved_;
    std::vector<int> rowMessagesNotRead_;
    std::vector<int> rowAttachmentsSkipped_;
};

} // namespace velmora
