#pragma once
// Base class of every page control. A control is owned by its parent (a page, a tab sheet, a grid
// cell or a menu) through std::unique_ptr; every pointer handed out is an observing pointer that
// stays valid until the owner removes the control or is destroyed. Controls are used by one thread
// at a time: the thread that serves the owning session's current request.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

class Page;

using Handler = std::function<void()>;

// What the browser reports about a control.
enum class EventKind { Click, Change, Exit, KeyUp, Timer, ItemClick };

class Control {
 public:
  explicit Control(std::string name);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // The name is the HTML id of the rendered element.
  const std::string& name() const { return name_; }

  // Caption and text share one value, as the label of a button or the content of an edit box.
  const std::string& caption() const { return text_; }
  void setCaption(std::string caption) { setText(std::move(caption)); }
  const std::string& text() const { return text_; }
  virtual void setText(std::string text);

  const std::string& hint() const { return hint_; }
  void setHint(std::string hint);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool isVisible() const { return visible_; }
  void setVisible(bool visible);
  int left() const { return left_; }
  int top() const { return top_; }
  int width() const { return width_; }
  int height() const { return height_; }
  void setLeft(int v);
  void setTop(int v);
  void setWidth(int v);
  void setHeight(int v);
  void setBounds(int left, int top, int width, int height);
  int tabOrder() const { return tabOrder_; }
  void setTabOrder(int order);
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::string& cssClass() const { return cssClass_; }
  void setCssClass(std::string cls);

  // Handlers run on the session's request thread; an exception they throw becomes an alert in
  // the browser of that session only.
  Handler onAsyncClick;
  Handler onAsyncChange;
  Handler onAsyncExit;
  Handler onAsyncKeyUp;
  Handler onClick;

  Control* parent() const { return parent_; }
  Page* page() const { return page_; }

  // True when this control and every ancestor are visible and enabled.
  bool isShownEnabled() const;

  // Input controls take the value the browser posts. applyInput returns false and changes
  // nothing when the value is not acceptable (not one of the entries offered, not a number...).
  // A posted value never marks the control dirty: the browser already shows it.
  virtual bool isInput() const { return false; }
  virtual bool isReadOnly() const { return false; }
  virtual bool applyInput(std::string_view value);

  // Runs the handler for an event kind; returns false when the control has none for it.
  virtual bool fire(EventKind kind, std::string_view argument);

  // Appends the control's outer HTML (the element whose id is name()).
  virtual void render(std::string& out) const = 0;

  // Visits direct children (tab sheets, grid cell controls, menu items, page controls).
  virtual void forEachChild(const std::function<void(Control&)>& fn) const;

  // Lets a control that mirrors outside state (a bound dataset) mark itself changed before the
  // changes of an event are collected.
  virtual void checkChanged() {}

  // A control that is not dirty as a whole may still answer with the outer HTML of some of its
  // elements (a large tree repaints the items that changed, not the tree).
  virtual void collectPartialUpdates(std::vector<std::pair<std::string, std::string>>& updates) { (void)updates; }

  bool isDirty() const { return dirty_; }
  void markDirty();
  void clearDirty() { dirty_ = false; }

 protected:
  // Attributes shared by every element: id, class, position, hint, hidden.
  std::string commonAttributes(std::string_view baseClass) const;
  // " data-hw-ev=..." listing the event kinds the browser must report for this control.
  std::string eventAttribute() const;
  // Called when the control gets an owner; propagates page and parent to children.
  void attach(Page* page, Control* parent);
  // Takes a value from the browser without marking the control changed.
  void assignText(std::string text) { text_ = std::move(text); }
  // Menu items repaint as part of their menu bar.
  bool dirtyBubbles_ = false;

 private:
  friend class Container;
  friend class Page;
  friend class Grid;
  friend class TabControl;
  friend class MenuItem;
  friend class MainMenu;
  friend class DBGrid;

  std::string name_;
  std::string text_;
  std::string hint_;
  std::string cssClass_;
  bool enabled_ = true;
  bool visible_ = true;
  bool dirty_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int tabOrder_ = 0;
  long tag_ = 0;
  Control* parent_ = nullptr;
  Page* page_ = nullptr;
};

}  // namespace web
