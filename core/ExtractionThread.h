#pragma once
// The base of the sources' worker threads: the window they report to and the
// update operations, each of which runs its window action on the main thread
// through Synchronize while the worker waits.
#include "core/FolderStatus.h"
#include "core/Thread.h"
#include "core/Window.h"

#include <atomic>
#include <string>

namespace velmora {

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
    // The window's stop flag, read without waiting for the main thread.
    bool StopRequested() const { return window_.StopRequested; }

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
    TFolderTreeItem* AddFolderItem(TFolderTreeItem* parent, const std::string& text);
    void ExpandFolderItem(TFolderTreeItem* item);

private:
    TExtractWindow& window_;
};

} // namespace velmora
