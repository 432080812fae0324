#pragma once
// The folder tree ElTreeOutLook as the worker threads see it (TFolderTree), over
// a QTreeWidget with check boxes. Each tree item carries its attached text.
#include "core/Window.h"

#include <QObject>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

class TQtFolderTree;

class TQtFolderTreeItem final : public TFolderTreeItem {
public:
    TQtFolderTreeItem(TQtFolderTree& tree, QTreeWidgetItem* item) : tree_(tree), item_(item) {}

    std::string Text() const override;
    bool HasTag() const override { return tag_.has_value(); }
    std::string Tag() const override { return tag_.value_or(std::string()); }
    void SetTag(std::string tag) override { tag_ = std::move(tag); }
    void ClearTag() override { tag_.reset(); }
    bool Checked() const override;
    void SetChecked(bool checked) override;
    bool ShowCheckBox() const override { return showCheckBox_; }
    void SetShowCheckBox(bool show) override;

    QTreeWidgetItem* Widget() const { return item_; }

private:
    friend class TQtFolderTree;
    TQtFolderTree& tree_;
    QTreeWidgetItem* item_;
    std::optional<std::string> tag_;
    // A hidden check box still holds a tick (Select All ticks the top item too).
    bool hiddenChecked_ = false;
    bool showCheckBox_ = true;
};

class TQtFolderTree final : public QObject, public TFolderTree {
    Q_OBJECT
public:
    explicit TQtFolderTree(QTreeWidget& widget);
    ~TQtFolderTree() override;

    int Count() const override;
    TFolderTreeItem* Item(int index) override;
    void Clear() override;
    TFolderTreeItem* AddChild(TFolderTreeItem* parent, std::string_view text) override;
    void FullExpand(TFolderTreeItem* item) override;

    // The item shown by a tree-widget item, or nullptr.
    TQtFolderTreeItem* ItemOf(QTreeWidgetItem* widgetItem) const;
    int IndexOf(const TFolderTreeItem* item) const;
    QTreeWidget& Widget() const { return widget_; }

signals:
    // The user changed a tick.
    void ItemChecked();

private:
    const std::vector<TQtFolderTreeItem*>& Order() const;
    void Changed() { orderValid_ = false; }

    QTreeWidget& widget_;
    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TQtFolderTreeItem>> items_;
    mutable std::vector<TQtFolderTreeItem*> order_;
    mutable bool orderValid_ = true;
    bool settingState_ = false;
    friend class TQtFolderTreeItem;
};

} // namespace velmora
