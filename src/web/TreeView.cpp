#include "web/TreeView.h"

#include <algorithm>
#include <charconv>

#include "web/Html.h"

namespace web {

TreeItem::TreeItem(TreeView* tree, TreeItem* parent, std::string caption, int id)
    : tree_(tree), parent_(parent), caption_(std::move(caption)), id_(id) {}

void TreeItem::changed() { tree_->markDirty(); }

void TreeItem::setCaption(std::string caption) {
  caption_ = std::move(caption);
  changed();
}

void TreeItem::setHint(std::string hint) {
  hint_ = std::move(hint);
  changed();
}

void TreeItem::setCssClass(std::string cls) {
  if (cls == cssClass_) return;
  cssClass_ = std::move(cls);
  changed();
}

void TreeItem::setExpanded(bool on) {
  expanded_ = on;
  changed();
}

void TreeItem::setFolder(bool on) {
  folder_ = on;
  changed();
}

TreeItem* TreeItem::addChild(std::string caption) {
  children_.push_back(std::unique_ptr<TreeItem>(new TreeItem(tree_, this, std::move(caption), tree_->nextId_++)));
  changed();
  return children_.back().get();
}

TreeView::TreeView(std::string name) : Control(std::move(name)) {}
TreeView::~TreeView() = default;

TreeItem* TreeView::addItem(std::string caption) {
  roots_.push_back(std::unique_ptr<TreeItem>(new TreeItem(this, nullptr, std::move(caption), nextId_++)));
  markDirty();
  return roots_.back().get();
}

void TreeView::clear() {
  roots_.clear();
  scrollTo_ = 0;
  markDirty();
}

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

TreeItem* TreeView::findItem(int id) const {
  for (TreeItem* i : allItems()) {
    if (i->id() == id) return i;
  }
  return nullptr;
}

void TreeView::scrollTo(TreeItem* item) {
  scrollTo_ = item ? item->id() : 0;
  markDirty();
}

bool TreeView::fire(EventKind kind, std::string_view argument) {
  if (kind != EventKind::ItemClick) return Control::fire(kind, argument);
  int id = 0;
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), id);
  if (ec != std::errc() || end != argument.data() + argument.size()) return false;
  TreeItem* item = findItem(id);
  if (!item || !onItemClick) return false;
  onItemClick(*item);
  return true;
}

bool TreeView::applyInput(std::string_view value) {
  std::vector<int> open;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view part = value.substr(0, comma);
    int id = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), id);
    if (ec != std::errc() || end != part.data() + part.size()) return false;
    open.push_back(id);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  for (TreeItem* item : allItems()) {
    if (item->children().empty() && !item->isFolder()) continue;
    item->expanded_ = std::find(open.begin(), open.end(), item->id()) != open.end();
  }
  return true;
}

void TreeView::render(std::string& out) const {
  const std::string base = escapeHtml(name());
  out += "<div" + commonAttributes("hw-tree") + eventAttribute();
  if (onItemClick) out += " data-hw-items";
  out += " data-hw-input=\"tree\"";
  if (scrollTo_) out += " data-scroll-to=\"" + base + "_" + std::to_string(scrollTo_) + "\"";
  out += "><ul role=\"tree\">";
  std::function<void(const TreeItem&)> item = [&](const TreeItem& i) {
    std::string anchor = "<a id=\"" + base + "_" + std::to_string(i.id()) + "\" data-hw-item=\"" +
                         std::to_string(i.id()) + "\"";
    if (!i.cssClass().empty()) anchor += " class=\"" + escapeHtml(i.cssClass()) + "\"";
    if (!i.hint().empty()) anchor += " title=\"" + escapeHtml(i.hint()) + "\"";
    anchor += ">" + escapeHtml(i.caption()) + "</a>";
    out += "<li role=\"treeitem\">";
    if (i.children().empty() && !i.isFolder()) {
      // A leaf takes the keyboard focus; a folder's summary has it already.
      out += anchor.insert(2, " tabindex=\"0\"");
    } else {
      // <details> expands and collapses in the browser without a round trip.
      out += std::string("<details") + (i.isExpanded() ? " open" : "") + "><summary>" + anchor + "</summary><ul role=\"group\">";
      for (const auto& c : i.children()) item(*c);
      out += "</ul></details>";
    }
    out += "</li>";
  };
  for (const auto& r : roots_) item(*r);
  out += "</ul></div>";
}

}  // namespace web
