/*
 * Implements the recording window's actions. Each action first records an event string through
 * Note and then updates the matching state, so Events keeps the full order while the other fields
 * hold only the latest state. Folder-tree actions are forwarded to the in-memory tree.
 */
#include "core/RecordingWindow.h"

namespace velmora {

TRecordingWindow::TRecordingWindow() : main_(std::this_thread::get_id()) {}

void TRecordingWindow::Note(std::string event) {
    // Compares with the id saved at construction; the event is recorded either way.
    if (std::this_thread::get_id() != main_)
        ++OffThreadCalls;
    Events.push_back(std::move(event));
}

void TRecordingWindow::PostLogLine(const std::string& text) {
    Note("log:" + text);
    LogLines.push_back(text);
}

void TRecordingWindow::PostStatusLine(const std::string& text) {
    Note("status:" + text);
    StatusLine = text;
}

void TRecordingWindow::SetProgressMax(int maximum) {
    Note("max:" + std::to_string(maximum));
    ProgressMax = maximum;
    // A new maximum restarts the recorded position at 0.
    ProgressPosition = 0;
}

void TRecordingWindow::SetProgressPosition(int position) {
    Note("pos:" + std::to_string(position));
    ProgressPosition = position;
}

void TRecordingWindow::ShowFolderRow(int row) {
    Note("show:" + std::to_string(row));
    ShownRow = row;
}

void TRecordingWindow::UpdateFolderRow(int row, int total, int read, int saved,
                                       TFolderStatus status) {
    Note("row:" + std::to_string(row) + "," + std::to_string(total) + "," + std::to_string(read) +
         "," + std::to_string(saved) + "," + std::to_string(static_cast<int>(status)));
    // operator[] creates a default row the first time a row number is used.
    Row& r = Rows[row];
    r.Total = total;
    r.Read = read;
    r.Saved = saved;
    r.Status = status;
    r.Image = FolderStatusImage(status);
    r.StatusText = FolderStatusText(status);
}

void TRecordingWindow::SetFolderRowState(int row, TFolderStatus status) {
    Note("state:" + std::to_string(row) + "," + std::to_string(static_cast<int>(status)));
    // Only the status changes; the counts from the last UpdateFolderRow stay.
    Row& r = Rows[row];
    r.Status = status;
    r.Image = FolderStatusImage(status);
    r.StatusText = FolderStatusText(status);
}

void TRecordingWindow::ClearFolderTree() {
    Note("clear");
    tree_.Clear();
}

TFolderTreeItem* TRecordingWindow::AddFolderItem(TFolderTreeItem* parent, const std::string& text) {
    Note("add:" + text);
    return tree_.AddChild(parent, text);
}

void TRecordingWindow::ExpandFolderItem(TFolderTreeItem* item) {
    // A null item is recorded as "expand:" with empty text.
    Note("expand:" + (item ? item->Text() : std::string()));
    tree_.FullExpand(item);
}

} // namespace velmora
