#pragma once
// The window of the command line: the folder tree is held in memory, the run log
// goes to standard output, and the progress (current folder, messages done of its
// total, files saved) to standard error: a bar redrawn in place on a terminal,
// plain lines when standard error is a file or a pipe.
#include "core/MemoryFolderTree.h"
#include "core/Window.h"

#include <cstdio>
#include <string>
#include <vector>

namespace velmora {

class TTerminalWindow final : public TExtractWindow {
public:
    // out: the log; err: the progress. progressBar: redraw a bar in place rather
    // than print plain lines.
    TTerminalWindow(std::FILE* out, std::FILE* err, bool progressBar);
    ~TTerminalWindow() override;

    TFolderTree& FolderTree() override { return tree_; }
    TMemoryFolderTree& MemoryTree() { return tree_; }

    // The rows of the status list, one per ticked folder, in tree order; made by the
    // front end before a run, as the wizard does.
    void AddFolderRow(const std::string& name);
    std::size_t RowCount() const { return rows_.size(); }

    void PostLogLine(const std::string& text) override;
    void PostStatusLine(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgressPosition(int position) override;
    void ShowFolderRow(int row) override;
    void UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status) override;
    void SetFolderRowState(int row, TFolderStatus status) override;
    void SetFolderRowSkipped(int row, int skipped) override;

    // Clears the bar so that what follows starts on a clean line.
    void FinishProgress();
    // Files saved over every row.
    int SavedTotal() const;
    // Messages read over every row.
    int ReadTotal() const;

private:
    struct Row {
        std::string name;
        int total = 0, read = 0, saved = 0, skipped = 0;
        TFolderStatus status = TFolderStatus::Waiting;
    };

    bool ValidRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < rows_.size(); }
    void DrawBar();
    void ReportRowState(int row);

    std::FILE* out_;
    std::FILE* err_;
    bool bar_;
    bool barShown_ = false;
    TMemoryFolderTree tree_;
    std::vector<Row> rows_;
    int current_ = -1;
    int progressMax_ = 1, progressPos_ = 0;
    std::string status_;
};

} // namespace velmora
