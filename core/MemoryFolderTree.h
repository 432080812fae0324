#pragma once
// A folder tree held in memory: what the command line and the tests give the
// worker threads in place of the wizard's tree control.
#include "core/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class TMemoryFolderTree;

class TMemoryFolderTreeItem final : public TFolderTreeItem {
public:
    std::string Text() const override { return text_; }
    bool HasTag() const override { return tag_.has_value(); }
    std::string Tag() const override { return tag_.value_or(std::string()); }
    void SetTag(std::string tag) override { tag_ = std::move(tag); }
    void ClearTag() override { tag_.reset(); }
    bool Checked() const override { return checked_; }
    void SetChecked(bool checked) override { checked_ = checked; }
    bool ShowCheckBox() const override { return showCheckBox_; }
    void SetShowCheckBox(bool show) override { showCheckBox_ = show; }

    bool Expanded() const { return expanded_; }
    TMemoryFolderTreeItem* Parent() const { return parent_; }
    // 0 for a top-level item.
    int Level() const;
    const std::vector<std::unique_ptr<TMemoryFolderTreeItem>>& Children() const { return children_; }

private:
    friend class TMemoryFolderTree;
    std::string text_;
    std::optional<std::string> tag_;
    bool checked_ = false;
    bool showCheckBox_ = true;
    bool expanded_ = false;
    TMemoryFolderTreeItem* parent_ = nullptr;
    std::vector<std::unique_ptr<TMemoryFolderTreeItem>> children_;
};

class TMemoryFolderTree final : public TFolderTree {
public:
    int Count() const override;
    TFolderTreeItem* Item(int index) override;
    void Clear() override;
    // parent must be an item of this tree or nullptr.
    TFolderTreeItem* AddChild(TFolderTreeItem* parent, std::string_view text) override;
    void FullExpand(TFolderTreeItem* item) override;

    // The items in tree order.
    std::vector<TMemoryFolderTreeItem*> Items() const;
    // Finds the item whose tag equals tag, or nullptr.
    TMemoryFolderTreeItem* FindByTag(std::string_view tag) const;

private:
    const std::vector<TMemoryFolderTreeItem*>& Order() const;

    std::vector<std::unique_ptr<TMemoryFolderTreeItem>> roots_;
    // Tree-order view, rebuilt lazily after a change.
    mutable std::vector<TMemoryFolderTreeItem*> order_;
    mutable bool orderValid_ = true;
};

} // namespace velmora
