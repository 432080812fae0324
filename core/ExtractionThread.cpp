#include "core/ExtractionThread.h"

namespace velmora {

TExtractionThread::TExtractionThread(TMainThreadDispatcher& dispatcher, TExtractWindow& window)
    : TThread(dispatcher), window_(window) {}

void TExtractionThread::PostLogLine(const std::string& text) {
    Synchronize([&] { window_.PostLogLine(text); });
}

void TExtractionThread::PostStatusLine(const std::string& text) {
    Synchronize([&] { window_.PostStatusLine(text); });
}

void TExtractionThread::SetProgressMax(int count) {
    const int maximum = count > 0 ? count : 1;
    Synchronize([&] { window_.SetProgressMax(maximum); });
}

void TExtractionThread::SetProgressPosition(int position) {
    Synchronize([&] { window_.SetProgressPosition(position); });
}

void TExtractionThread::ShowFolderRow(int row) {
    Synchronize([&] { window_.ShowFolderRow(row); });
}

void TExtractionThread::UpdateFolderRow(int row, int total, int read, int saved,
                                        TFolderStatus status) {
    Synchronize([&] { window_.UpdateFolderRow(row, total, read, saved, status); });
}

void TExtractionThread::SetFolderRowState(int row, TFolderStatus status) {
    Synchronize([&] { window_.SetFolderRowState(row, status); });
}

void TExtractionThread::ClearFolderTree() {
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

} // namespace velmora
