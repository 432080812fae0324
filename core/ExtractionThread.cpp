/*
 * Carries the worker's side of a run's window updates and its per-folder failure counts. Updates
 * that need no answer go through Defer as queued window calls; those that return a tree item or
 * must show a count at once go through Synchronize and wait. StopRequested and MarkFinished flush
 * the queue first. Run totals are atomics, while per-row counts live in plain vectors that
 * CountForRow grows on demand and CountOfRow reads.
 */
#include "core/ExtractionThread.h"

#include "core/NewFile.h"

#include <algorithm>

namespace velmora {

TExtractionThread::TExtractionThread(TMainThreadDispatcher& dispatcher, TExtractWindow& window)
    : TThread(dispatcher), window_(window) {}

bool TExtractionThread::StopRequested() {
    FlushDeferred();
    return window_.StopRequested;
}

void TExtractionThread::MarkFinished() {
    try {
        FlushDeferred();
    } catch (...) {
        // A window action that throws must not keep the run from ending.
    }
    Finished = true;
}

void TExtractionThread::PostLogLine(const std::string& text) {
    // The text is captured by value because the queued call may run after the caller's string is
    // gone; the same holds for each Defer below.
    Defer([=, this] { window_.PostLogLine(text); });
}

void TExtractionThread::PostStatusLine(const std::string& text) {
    Defer([=, this] { window_.PostStatusLine(text); });
}

void TExtractionThread::SetProgressMax(int count) {
    const int maximum = count > 0 ? count : 1;
    Defer([=, this] { window_.SetProgressMax(maximum); });
}

void TExtractionThread::SetProgressPosition(int position) {
    Defer([=, this] { window_.SetProgressPosition(position); });
}

void TExtractionThread::ShowFolderRow(int row) {
    Defer([=, this] { window_.ShowFolderRow(row); });
}

void TExtractionThread::UpdateFolderRow(int row, int total, int read, int saved,
                                        TFolderStatus status) {
    Defer([=, this] { window_.UpdateFolderRow(row, total, read, saved, status); });
}

void TExtractionThread::SetFolderRowState(int row, TFolderStatus status) {
    Defer([=, this] { window_.SetFolderRowState(row, status); });
}

void TExtractionThread::ClearFolderTree() {
    // Synchronize waits for the window, so capturing by reference is enough here.
    Synchronize([&] { window_.ClearFolderTree(); });
}

TFolderTreeItem* TExtractionThread::AddFolderItem(TFolderTreeItem* parent, const std::string& text) {
    TFolderTreeItem* item = nullptr;
    Synchronize([&] { item = window_.AddFolderItem(parent, text); });
    return item;
}

void TExtractionThread::ExpandFolderItem(TFolderTreeItem* item) {
    Synchronize([&] { window_.ExpandFolderItem(item); });
}

namespace {

void CountForRow(std::vector<int>& counts, int row, int n) {
    // A negative row is not counted; a row past the end grows the vector with zeros, so row 3 on
    // an empty vector gives [0,0,0,n].
    if (row < 0)
        return;
    if (counts.size() <= static_cast<std::size_t>(row))
        counts.resize(static_cast<std::size_t>(row) + 1, 0);
    counts[static_cast<std::size_t>(row)] += n;
}

int CountOfRow(const std::vector<int>& counts, int row) {
    // Rows never counted, and negative rows, read as 0.
    return row >= 0 && static_cast<std::size_t>(row) < counts.size() ? counts[static_cast<std::size_t>(row)] : 0;
}

} // namespace

void TExtractionThread::NoteAttachmentNotSaved(int row, const std::string& path, const std::string& reason) {
    PostLogLine(UnableToSaveAttachmentLine(path, reason));
    CountForRow(rowAttachmentsNotSaved_, row, 1);
    ++attachmentsNotSaved_;
}

void TExtractionThread::NoteMessagesNotRead(int row, const std::string& line, int count) {
    // The line is logged even when count is 0 or less, which then adds nothing to the counts.
    if (!line.empty())
        PostLogLine(line);
    if (count <= 0)
        return;
    CountForRow(rowMessagesNotRead_, row, count);
    messagesNotRead_ += count;
}

void TExtractionThread::NoteAttachmentSkipped(int row) {
    CountForRow(rowAttachmentsSkipped_, row, 1);
    // Read before Synchronize so the window shows the count including this attachment; skips have
    // no run-wide total.
    const int skipped = AttachmentsSkipped(row);
    Synchronize([&] { window_.SetFolderRowSkipped(row, skipped); });
}

int TExtractionThread::AttachmentsSkipped(int row) const {
    return CountOfRow(rowAttachmentsSkipped_, row);
}

int TExtractionThread::AttachmentsNotSaved(int row) const {
    return CountOfRow(rowAttachmentsNotSaved_, row);
}

int TExtractionThread::MessagesNotRead(int row) const {
    return CountOfRow(rowMessagesNotRead_, row);
}

void TExtractionThread::PostFailureSummary(const std::vector<std::string>& rowNames) {
    if (!RunHadFailures())
        return;
    PostLogLine("Attachments not saved: " + std::to_string(attachmentsNotSaved_.load()));
    PostLogLine("Messages not read: " + std::to_string(messagesNotRead_.load()));
    // The per-row loop covers the longer of the two vectors, so a row counted in only one of them
    // still appears.
    const std::size_t rows = std::max(rowAttachmentsNotSaved_.size(), rowMessagesNotRead_.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const int row = static_cast<int>(i);
        const int notSaved = AttachmentsNotSaved(row), notRead = MessagesNotRead(row);
        if (notSaved == 0 && notRead == 0)
            continue;
        // A row without a name is shown by its number, e.g. "#3" when rowNames has two entries.
        const std::string name = i < rowNames.size() ? rowNames[i] : "#" + std::to_string(row);
        PostLogLine("    " + name + ": " + std::to_string(notSaved) + " attachments not saved, " +
                    std::to_string(notRead) + " messages not read");
    }
}

} // namespace velmora
