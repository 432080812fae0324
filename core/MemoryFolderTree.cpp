/*
 * Keeps a folder tree in memory: each item owns its children through unique pointers and the tree
 * owns the top-level items. A pre-order list of raw pointers gives Count, Item, Items and
 * FindByTag their indexes. AddChild marks that list stale and Order rebuilds it on the next read.
 * Clear takes the tree apart without recursion and leaves an empty, valid list.
 */
#include "core/MemoryFolderTree.h"

namespace velmora {

// Counts the parents up to a top-level item, so a child of a child of a root gives 2.
int TMemoryFolderTreeItem::Level() const {
    int level = 0;
    for (const TMemoryFolderTreeItem* p = parent_; p; p = p->parent_)
        ++level;
    return level;
}

// Builds a pre-order walk with siblings in insertion order. Pushing children in reverse leaves the
// first child on top of the stack, so roots A and B, with C under A, give A, C, B.
const std::vector<TMemoryFolderTreeItem*>& TMemoryFolderTree::Order() const {
    if (!orderValid_) {
        order_.clear();
        // Explicit stack: a store may nest folders deeply.
        std::vector<TMemoryFolderTreeItem*> stack;
        for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
            stack.push_back(it->get());
        while (!stack.empty()) {
            TMemoryFolderTreeItem* item = stack.back();
            stack.pop_back();
            order_.push_back(item);
            for (auto it = item->children_.rbegin(); it != item->children_.rend(); ++it)
                stack.push_back(it->get());
        }
        orderValid_ = true;
    }
    return order_;
}

std::vector<TMemoryFolderTreeItem*> TMemoryFolderTree::Items() const { return Order(); }

int TMemoryFolderTree::Count() const { return static_cast<int>(Order().size()); }

TFolderTreeItem* TMemoryFolderTree::Item(int index) {
    // Called only to bring order_ up to date, since order_ is read directly below. An index
    // outside the list gives nullptr.
    Order();
    if (index < 0 || index >= static_cast<int>(order_.size()))
        return nullptr;
    return order_[index];
}

void TMemoryFolderTree::Clear() {
    // Dismantle iteratively so a deep tree cannot exhaust the stack.
    std::vector<std::unique_ptr<TMemoryFolderTreeItem>> pending = std::move(roots_);
    // A moved-from vector is left valid but unspecified, so it is emptied explicitly.
    roots_.clear();
    while (!pending.empty()) {
        // Each item is destroyed at the end of its iteration after its children were moved out, so
        // no destructor recurses down the tree.
        std::unique_ptr<TMemoryFolderTreeItem> item = std::move(pending.back());
        pending.pop_back();
        for (auto& child : item->children_)
            pending.push_back(std::move(child));
    }
    order_.clear();
    // An empty tree has an empty order, so the list counts as valid without a rebuild.
    orderValid_ = true;
}

TFolderTreeItem* TMemoryFolderTree::AddChild(TFolderTreeItem* parent, std::string_view text) {
    auto item = std::make_unique<TMemoryFolderTreeItem>();
    item->text_ = std::string(text);
    // Holds by the precondition that parent comes from this tree; nullptr makes the item a root.
    auto* owner = static_cast<TMemoryFolderTreeItem*>(parent);
    item->parent_ = owner;
    TMemoryFolderTreeItem* raw = item.get();
    (owner ? owner->children_ : roots_).push_back(std::move(item));
    orderValid_ = false;
    // The pointer stays valid until Clear, because moving the unique_ptr does not move the item.
    return raw;
}

void TMemoryFolderTree::FullExpand(TFolderTreeItem* item) {
    if (!item)
        return;
    // Marks item and all its descendants expanded; the order of the visits does not matter here.
    std::vector<TMemoryFolderTreeItem*> stack{static_cast<TMemoryFolderTreeItem*>(item)};
    while (!stack.empty()) {
        TMemoryFolderTreeItem* current = stack.back();
        stack.pop_back();
        current->expanded_ = true;
        for (auto& child : current->children_)
            stack.push_back(child.get());
    }
}

// Returns the first match in tree order. An item without a tag never matches, even when tag is
// empty.
TMemoryFolderTreeItem* TMemoryFolderTree::FindByTag(std::string_view tag) const {
    for (TMemoryFolderTreeItem* item : Order())
        if (item->tag_ && *item->tag_ == tag)
            return item;
    return nullptr;
}

} // namespace velmora
