#pragma once
// Tree of captioned items. Expanding and collapsing happen in the browser; a click on an item
// sends an item event and onItemClick runs with that item. Once drawn, a change of one item
// repaints that item (its text, or its whole branch when its children or its expansion changed),
// so a tree of many thousand items answers a click with a few elements and keeps the branches
// the user opened.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/Control.h"

namespace web {

class TreeView;

class TreeItem {
 public:
  TreeItem(const TreeItem&) = delete;
  TreeItem& operator=(const TreeItem&) = delete;

  const std::string& caption() const { return caption_; }
  void setCaption(std::string caption);
  const std::string& hint() const { return hint_; }
  void setHint(std::string hint);
  const std::string& cssClass() const { return cssClass_; }
  void setCssClass(std::string cls);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool on);
  bool isFolder() const { return folder_; }
  void setFolder(bool on);  // shows as a folder even without children
  std::string data;         // free value of the page

  TreeItem* parent() const { return parent_; }
  TreeItem* addChild(std::string caption);
  // Destroys a child item with its branch; pointers to them dangle afterwards.
  void removeChild(TreeItem* child);
  const std::vector<std::unique_ptr<TreeItem>>& children() const { return children_; }
  // Unique within the tree; the element id is <tree name>_<id>.
  int id() const { return id_; }

 private:
  friend class TreeView;
  TreeItem(TreeView* tree, TreeItem* parent, std::string caption, int id);
  // The item's own text changed, or its branch (children, expansion).
  void changed(bool branch);

  TreeView* tree_;
  TreeItem* parent_;
  std::string caption_, hint_, cssClass_;
  bool expanded_ = false;
  bool folder_ = false;
  int id_;
  std::vector<std::unique_ptr<TreeItem>> children_;
};

class TreeView : public Control {
 public:
  explicit TreeView(std::string name);
  ~TreeView() override;

  TreeItem* addItem(std::string caption);  // a top-level item
  // Destroys an item, top-level or not, with its branch.
  void removeItem(TreeItem* item);
  const std::vector<std::unique_ptr<TreeItem>>& items() const { return roots_; }
  void clear();
  TreeItem* findItem(int id) const;
  // Every item in display order (parents before their children).
  std::vector<TreeItem*> allItems() const;

  // The browser scrolls this item into view when the tree is next drawn.
  void scrollTo(TreeItem* item);

  std::function<void(TreeItem&)> onItemClick;
  bool fire(EventKind kind, std::string_view argument) override;
  void render(std::string& out) const override;
  void collectPartialUpdates(std::vector<std::pair<std::string, std::string>>& updates) override;

 private:
  friend class TreeItem;
  void itemChanged(TreeItem* item, bool branch);
  void renderItem(std::string& out, const TreeItem& item) const;
  void renderAnchor(std::string& out, const TreeItem& item, bool scrollHere) const;

  int nextId_ = 1;
  int scrollTo_ = 0;
  std::vector<std::unique_ptr<TreeItem>> roots_;
  // Items to repaint while the tree as a whole is not dirty; a full drawing empties both.
  mutable std::vector<int> changedItems_, changedBranches_;
  mutable bool scrollPending_ = false;
};

}  // namespace web
