/*
 * Wraps each QTreeWidgetItem in a TQtFolderTreeItem held in a map keyed by the widget item, and
 * numbers them in the widget's pre-order through a cached list that AddChild invalidates and Clear
 * empties. A tick lives both in the widget and in hiddenChecked_, so an item keeps it while its
 * box is hidden. The wrappers raise settingState_ around their own check-state changes so the
 * itemChanged handler ignores them; only user clicks on visible boxes update hiddenChecked_ and
 * emit ItemChecked.
 */
#include "ui/QtFolderTree.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace velmora {

std::string TQtFolderTreeItem::Text() const { return item_->text(0).toStdString(); }

bool TQtFolderTreeItem::Checked() const
{
    // A hidden box has no check state in the widget (SetShowCheckBox clears that role), so the
    // stored tick answers.
    return showCheckBox_ ? item_->checkState(0) == Qt::Checked : hiddenChecked_;
}

void TQtFolderTreeItem::SetChecked(bool checked)
{
    hiddenChecked_ = checked;
    if (!showCheckBox_) return;
    tree_.settingState_ = true;
    item_->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    tree_.settingState_ = false;
}

void TQtFolderTreeItem::SetShowCheckBox(bool show)
{
    if (show == showCheckBox_) return;
    // Read before flipping showCheckBox_, so the tick comes from whichever place held it until now
    // and survives the switch.
    const bool checked = Checked();
    showCheckBox_ = show;
    tree_.settingState_ = true;
    if (show) {
        item_->setFlags(item_->flags() | Qt::ItemIsUserCheckable);
        item_->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    } else {
        hiddenChecked_ = checked;
        item_->setFlags(item_->flags() & ~Qt::ItemIsUserCheckable);
        // Clearing the CheckStateRole data takes the box out of view; removing the flag alone
        // would leave it drawn.
        item_->setData(0, Qt::CheckStateRole, QVariant());
    }
    tree_.settingState_ = false;
}

TQtFolderTree::TQtFolderTree(QTreeWidget& widget) : widget_(widget)
{
    connect(&widget_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (settingState_ || column != 0) return;
        if (TQtFolderTreeItem* wrapped = ItemOf(item); wrapped && wrapped->showCheckBox_) {
            wrapped->hiddenChecked_ = item->checkState(0) == Qt::Checked;
            emit ItemChecked();
        }
    });
}

TQtFolderTree::~TQtFolderTree() = default;

const std::vector<TQtFolderTreeItem*>& TQtFolderTree::Order() const
{
    // Rebuilt lazily by walking the widget in pre-order, parents before children; widget items
    // with no wrapper are skipped.
    if (!orderValid_) {
        order_.clear();
        for (QTreeWidgetItemIterator it(&widget_); *it; ++it)
            if (TQtFolderTreeItem* item = ItemOf(*it)) order_.push_back(item);
        orderValid_ = true;
    }
    return order_;
}

int TQtFolderTree::Count() const { return static_cast<int>(Order().size()); }

TFolderTreeItem* TQtFolderTree::Item(int index)
{
    const auto& order = Order();
    if (index < 0 || index >= static_cast<int>(order.size())) return nullptr;
    return order[static_cast<std::size_t>(index)];
}

int TQtFolderTree::IndexOf(const TFolderTreeItem* item) const
{
    const auto& order = Order();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == item) return static_cast<int>(i);
    return -1;
}

void TQtFolderTree::Clear()
{
    settingState_ = true;
    widget_.clear();
    settingState_ = false;
    items_.clear();
    order_.clear();
    // An empty tree has an empty but valid order, so the next Count needs no walk.
    orderValid_ = true;
}

TFolderTreeItem* TQtFolderTree::AddChild(TFolderTreeItem* parent, std::string_view text)
{
    settingState_ = true;
    auto* widgetItem = new QTreeWidgetItem(QStringList{QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))});
    widgetItem->setFlags(widgetItem->flags() | Qt::ItemIsUserCheckable);
    // The new item starts visible and unticked, matching the wrapper's defaults showCheckBox_ =
    // true and hiddenChecked_ = false.
    widgetItem->setCheckState(0, Qt::Unchecked);
    if (auto* p = static_cast<TQtFolderTreeItem*>(parent))
        p->Widget()->addChild(widgetItem);
    else
        widget_.addTopLevelItem(widgetItem);
    settingState_ = false;
    auto wrapped = std::make_unique<TQtFolderTreeItem>(*this, widgetItem);
    TQtFolderTreeItem* result = wrapped.get();
    items_.emplace(widgetItem, std::move(wrapped));
    // A new item can shift the index of every later item, so the cached order is dropped.
    Changed();
    return result;
}

void TQtFolderTree::FullExpand(TFolderTreeItem* item)
{
    if (!item) return;
    QTreeWidgetItem* root = static_cast<TQtFolderTreeItem*>(item)->Widget();
    // Walks the whole subtree with an explicit stack instead of recursion.
    std::vector<QTreeWidgetItem*> stack{root};
    while (!stack.empty()) {
        QTreeWidgetItem* current = stack.back();
        stack.pop_back();
        current->setExpanded(true);
        for (int i = 0; i < current->childCount(); ++i) stack.push_back(current->child(i));
    }
}

TQtFolderTreeItem* TQtFolderTree::ItemOf(QTreeWidgetItem* widgetItem) const
{
    auto it = items_.find(widgetItem);
    return it == items_.end() ? nullptr : it->second.get();
}

} // namespace velmora
