#pragma once
// A window that records what the worker threads do to it, for tests: every
// action in order (as text), the resulting state (log, status label, progress bar,
// status rows, folder tree), and whether any action ran off the main thread.
#include "core/MemoryFolderTree.h"
#include "core/Window.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class TRecordingWindow : public TExtractWindow {
public:
    struct Row {
        int Total = 0, Read = 0, Saved = 0;
        int Image = -1;
        std::string StatusText;
        TFolderStatus Status = TFolderStatus::Waiting;
    };

    // The constructing thread counts as the main thread.
    TRecordingWindow();

    TFolderTree& FolderTree() override { return tree_; }
    TMemoryFolderTree& Tree() { return tree_; }

    void PostLogLine(const std::string& text) override;
    void PostStatusLine(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override;
    void ShowFolderRow(int row) override;
    void UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status) override;
    void SetFolderRowState(int row, TFolderStatus status) override;
    void ClearFolderTree() override;
    TFolderTreeItem* AddFolderItem(TFolderTreeItem* parent, const std::string& text) override;
    void ExpandFolderItem(TFolderTreeItem* item) override;

    // Every action, e.g. "log:text", "status:text", "max:5", "pos:3", "show:0",
    // "row:0,120,3,2,2", "state:0,3", "clear", "add:Inbox", "expand:Inbox".
    std::vector<std::string> Events;
    std::vector<std::string> LogLines;
    std::string StatusLine;
    int ProgressMax = 0;
    int ProgressPosition = 0;
    int ShownRow = -1;
    std::map<int, Row> Rows;
    // Number of actions that ran on a thread other than the constructing one.
    int OffThreadCalls = 0;

private:
    void Note(std::string event);

    std::thread::id main_;
    TMemoryFolderTree tree_;
};

} // namespace velmora
