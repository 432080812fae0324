#pragma once
// The main window as the worker threads see it: the folder tree, the stop flag,
// and one action per update operation of a worker. Every action and every tree
// access happens on the main thread (workers go through TExtractionThread's update
// operations, which use Synchronize); only the two flags are shared.
#include "core/FolderStatus.h"

#include <atomic>
#include <string>
#include <string_view>

namespace velmora {

// One item of the folder tree.
class TFolderTreeItem {
public:
    virtual ~TFolderTreeItem() = default;

    virtual std::string Text() const = 0;
    // The attached text by which a run finds the item's folder again (a folder
    // identifier in decimal, or a folder key). Owned by the tree.
    virtual bool HasTag() const = 0;
    virtual std::string Tag() const = 0; // "" without a tag
    virtual void SetTag(std::string tag) = 0;
    virtual void ClearTag() = 0;
    virtual bool Checked() const = 0;
    virtual void SetChecked(bool checked) = 0;
    // Whether the item's check box is shown and usable (the root's is not).
    virtual bool ShowCheckBox() const = 0;
    virtual void SetShowCheckBox(bool show) = 0;
};

// The folder tree (ElTreeOutLook). Items are numbered in tree order: a parent
// before its children, all descendants of an item before its next sibling.
class TFolderTree {
public:
    virtual ~TFolderTree() = default;

    virtual int Count() const = 0;
    // nullptr for an index outside 0..Count()-1.
    virtual TFolderTreeItem* Item(int index) = 0;
    // Removes every item with its tag.
    virtual void Clear() = 0;
    // Adds an item with the text as the last child of parent (top level for
    // nullptr) and returns it; the tree owns it.
    virtual TFolderTreeItem* AddChild(TFolderTreeItem* parent, std::string_view text) = 0;
    // Expands the item and every item below it.
    virtual void FullExpand(TFolderTreeItem* item) = 0;
};

class TExtractWindow {
public:
    virtual ~TExtractWindow() = default;

    // Set by the window when the user confirms stopping a run, cleared when a run
    // starts; the worker only reads it, at its checkpoints.
    std::atomic<bool> StopRequested{false};
    // Set when a run starts, cleared by the window's end-of-run handler.
    std::atomic<bool> Running{false};

    // Main thread only.
    virtual TFolderTree& FolderTree() = 0;

    // Window actions; main thread only.
    // Appends the text as a new line of the run's log.
    virtual void PostLogLine(const std::string& text) = 0;
    // Sets the status label above the progress bar.
    virtual void PostStatusLine(const std::string& text) = 0;
    // Sets the progress bar's maximum (at least 1) and its position to 0.
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // Scrolls the status list to the row and selects it.
    virtual void ShowFolderRow(int row) = 0;
    // Sets the row's picture to FolderStatusImage(status) and its columns "Total",
    // "Msgs", "Extracted" and "Status" to the numbers and FolderStatusText(status).
    virtual void UpdateFolderRow(int row, int total, int read, int saved, TFolderStatus status) = 0;
    // Sets only the row's picture and "Status" column.
    virtual void SetFolderRowState(int row, TFolderStatus status) = 0;
    // Sets the row's count of attachments not written because the destination
    // holds their bytes already (apart from "Extracted"). A window without such
    // a column leaves it.
    virtual void SetFolderRowSkipped(int /*row*/, int /*skipped*/) {}

    // Folder-tree mode; by default these work on FolderTree().
    virtual void ClearFolderTree() { FolderTree().Clear(); }
    virtual TFolderTreeItem* AddFolderItem(TFolderTreeItem* parent, const std::string& text) {
        return FolderTree().AddChild(parent, text);
    }
    virtual void ExpandFolderItem(TFolderTreeItem* item) { FolderTree().FullExpand(item); }
};

} // namespace velmora
