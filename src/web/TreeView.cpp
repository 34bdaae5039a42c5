/*
 * Holds a tree of captioned items and renders it as nested lists, whole or in parts. Items report
 * their changes to the tree, which notes the ids in two lists: one for items whose anchor alone
 * changed, one for branches to be redrawn with everything below them. collectPartialUpdates()
 * turns these lists into replacement HTML keyed by element id, while render() draws everything and
 * empties them. The lists hold ids rather than pointers, so an item removed in the meantime is
 * simply not found.
 */
#include "web/TreeView.h"

#include <algorithm>
#include <charconv>

#include "web/Html.h"

namespace web {

TreeItem::TreeItem(TreeView* tree, TreeItem* parent, std::string caption, int id)
    : tree_(tree), parent_(parent), caption_(std::move(caption)), id_(id) {}

// Pass true when the children or the details element change, false when redrawing the anchor is
// enough.
void TreeItem::changed(bool branch) { tree_->itemChanged(this, branch); }

void TreeItem::setCaption(std::string caption) {
  caption_ = std::move(caption);
  changed(false);
}

void TreeItem::setHint(std::string hint) {
  hint_ = std::move(hint);
  changed(false);
}

void TreeItem::setCssClass(std::string cls) {
  if (cls == cssClass_) return;
  cssClass_ = std::move(cls);
  changed(false);
}

void TreeItem::setExpanded(bool on) {
  if (on == expanded_) return;
  expanded_ = on;
  changed(true);
}

void TreeItem::setFolder(bool on) {
  if (on == folder_) return;
  folder_ = on;
  changed(true);
}

TreeItem* TreeItem::addChild(std::string caption) {
  // Ids come from one counter of the tree, so they are distinct across all levels.
  children_.push_back(std::unique_ptr<TreeItem>(new TreeItem(tree_, this, std::move(caption), tree_->nextId_++)));
  changed(true);
  return children_.back().get();
}

void TreeItem::removeChild(TreeItem* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // Destroys the child with its whole subtree, so pointers to any of them are dead afterwards. The
  // change is noted on this item, because redrawing its branch is what takes the child off the
  // page.
  children_.erase(it);
  changed(true);
}

TreeView::TreeView(std::string name) : Control(std::move(name)) {}
TreeView::~TreeView() = default;

TreeItem* TreeView::addItem(std::string caption) {
  roots_.push_back(std::unique_ptr<TreeItem>(new TreeItem(this, nullptr, std::move(caption), nextId_++)));
  markDirty();
  return roots_.back().get();
}

void TreeView::removeItem(TreeItem* item) {
  if (!item) return;
  // Only a root is held by the tree itself; any other item belongs to its parent's list.
  if (item->parent()) return item->parent()->removeChild(item);
  auto it = std::find_if(roots_.begin(), roots_.end(), [item](const auto& r) { return r.get() == item; });
  if (it == roots_.end()) return;
  roots_.erase(it);
  markDirty();
}

void TreeView::itemChanged(TreeItem* item, bool branch) {
  // A tree that is drawn whole anyway needs no list of its changes.
  if (isDirty()) return;
  std::vector<int>& list = branch ? changedBranches_ : changedItems_;
  // An id is listed once, however often the item changes before the next drawing.
  if (std::find(list.begin(), list.end(), item->id()) == list.end()) list.push_back(item->id());
}

void TreeView::clear() {
  roots_.clear();
  // Otherwise render() would name a scroll target that is gone.
  scrollTo_ = 0;
  markDirty();
}

// Parents come before their children, in display order.
std::vector<TreeItem*> TreeView::allItems() const {
  std::vector<TreeItem*> out;
  std::function<void(const std::vector<std::unique_ptr<TreeItem>>&)> walk =
      [&](const std::vector<std::unique_ptr<TreeItem>>& items) {
        for (const auto& i : items) {
          out.push_back(i.get());
          walk(i->children());
        }
      };
  walk(roots_);
  return out;
}

// Searches depth first from the roots; null when no item has the id.
TreeItem* TreeView::findItem(int id) const {
  std::function<TreeItem*(const std::vector<std::unique_ptr<TreeItem>>&)> find =
      [&](const std::vector<std::unique_ptr<TreeItem>>& items) -> TreeItem* {
    for (const auto& i : items) {
      if (i->id() == id) return i.get();
      if (TreeItem* found = find(i->children())) return found;
    }
    return nullptr;
  };
  return find(roots_);
}

void TreeView::scrollTo(TreeItem* item) {
  scrollTo_ = item ? item->id() : 0;
  if (!item) return;
  scrollPending_ = true;
  // Noted as a change so that the next partial update redraws the anchor, which then carries the
  // scroll mark. On a dirty tree this does nothing, and the full drawing names the target instead.
  itemChanged(item, false);
}

bool TreeView::fire(EventKind kind, std::string_view argument) {
  if (kind != EventKind::ItemClick) return Control::fire(kind, argument);
  int id = 0;
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), id);
  // The whole argument must be a number; 12 is looked up, 12a is refused.
  if (ec != std::errc() || end != argument.data() + argument.size()) return false;
  TreeItem* item = findItem(id);
  if (!item || !onItemClick) return false;
  onItemClick(*item);
  return true;
}

// Item 7 of a tree named nav gets the anchor id nav_7, and its list entry is nav_7_node. Partial
// updates address these two ids, so both places must build them alike.
void TreeView::renderAnchor(std::string& out, const TreeItem& i, bool scrollHere) const {
  const std::string id = std::to_string(i.id());
  out += "<a id=\"" + escapeHtml(name()) + "_" + id + "\" data-hw-item=\"" + id + "\"";
  if (!i.cssClass().empty()) out += " class=\"" + escapeHtml(i.cssClass()) + "\"";
  if (!i.hint().empty()) out += " title=\"" + escapeHtml(i.hint()) + "\"";
  if (scrollHere) out += " data-hw-scroll";
  out += ">" + escapeHtml(i.caption()) + "</a>";
}

void TreeView::renderItem(std::string& out, const TreeItem& i) const {
  const bool scrollHere = scrollPending_ && i.id() == scrollTo_;
  out += "<li role=\"treeitem\" id=\"" + escapeHtml(name()) + "_" + std::to_string(i.id()) + "_node\">";
  // A folder without children still gets the expandable form; a plain leaf is only an anchor.
  if (i.children().empty() && !i.isFolder()) {
    renderAnchor(out, i, scrollHere);
  } else {
    // <details> expands and collapses in the browser without a round trip.
    out += std::string("<details") + (i.isExpanded() ? " open" : "") + "><summary>";
    renderAnchor(out, i, scrollHere);
    out += "</summary><ul role=\"group\">";
    for (const auto& c : i.children()) renderItem(out, *c);
    out += "</ul></details>";
  }
  out += "</li>";
}

void TreeView::render(std::string& out) const {
  const std::string base = escapeHtml(name());
  out += "<div" + commonAttributes("hw-tree") + eventAttribute();
  if (onItemClick) out += " data-hw-items";
  if (scrollTo_) out += " data-scroll-to=\"" + base + "_" + std::to_string(scrollTo_) + "\"";
  out += "><ul role=\"tree\">";
  scrollPending_ = false;  // the tree's own attribute scrolls a full drawing
  for (const auto& r : roots_) renderItem(out, *r);
  out += "</ul></div>";
  // Everything has just been drawn, so the noted changes are settled.
  changedItems_.clear();
  changedBranches_.clear();
}

void TreeView::collectPartialUpdates(std::vector<std::pair<std::string, std::string>>& updates) {
  if (changedItems_.empty() && changedBranches_.empty()) return;
  // Walks from an item up to its root and tells whether any step is a branch due for redrawing.
  const auto inChangedBranch = [this](const TreeItem* i) {
    for (; i; i = i->parent()) {
      if (std::find(changedBranches_.begin(), changedBranches_.end(), i->id()) != changedBranches_.end()) return true;
    }
    return false;
  };
  const std::string base = name() + "_";
  for (int id : changedBranches_) {
    const TreeItem* i = findItem(id);
    // Starts at the parent, since the item itself is in the list. With branches 3 and 5 noted and
    // 5 below 3, only 3 is sent, because its HTML already contains 5.
    if (!i || inChangedBranch(i->parent())) continue;
    std::string html;
    renderItem(html, *i);
    updates.emplace_back(base + std::to_string(id) + "_node", std::move(html));
  }
  for (int id : changedItems_) {
    const TreeItem* i = findItem(id);
    // Starts at the item itself here: if it is also noted as a branch, that redraw has included
    // its anchor.
    if (!i || inChangedBranch(i)) continue;
    std::string html;
    // The scroll mark goes on the target's anchor only, and the flag is cleared below so that
    // later updates do not scroll again.
    renderAnchor(html, *i, scrollPending_ && id == scrollTo_);
    updates.emplace_back(base + std::to_string(id), std::move(html));
  }
  changedItems_.clear();
  changedBranches_.clear();
  scrollPending_ = false;
}

}  // namespace web
