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
  // While this control's click is on its way, the browser disables it and shows this text as a
  // progress note (for actions that take seconds, such as preparing a report). Empty: none.
  const std::string& busyText() const { return busyText_; }
  void setBusyText(std::string text);
  // Enter in a one-line box of the page presses this control (one per page).
  bool isDefault() const { return default_; }
  void setDefault(bool on);

  // The control whose text names this one for assistive technology (aria-labelledby). A box
  // without one is paired, when its container renders, with the label beside or above it.
  const std::string& labelledBy() const { return labelledBy_; }
  void setLabelledBy(std::string id);
  // Boxes and lists want a label; buttons, check boxes and labels carry their own text.
  virtual bool wantsLabel() const { return false; }
  // Reading order (the order of the page's elements, hence tab order and the one-column layout
  // of small screens): controls of a higher group follow every control of a lower group; within
  // a group the order follows the positions on the page. 0 unless set.
  int flowGroup() const { return flowGroup_; }
  void setFlowGroup(int group) { flowGroup_ = group; }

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
  // changes of an event are collected. Only controls that say they mirror outside state are asked.
  virtual void checkChanged() {}
  virtual bool mirrorsOutsideState() const { return false; }

  // A control that is not dirty as a whole may still answer with the outer HTML of some of its
  // elements (a large tree repaints the items that changed, not the tree).
  virtual void collectPartialUpdates(std::vector<std::pair<std::string, std::string>>& updates) { (void)updates; }

  // True when a change of any descendant marks this control dirty as well (menu items repaint
  // with their menu bar): the changes below it are then found by looking at this control alone.
  virtual bool childrenRepaintWithMe() const { return false; }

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
  std::string busyText_;
  bool default_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  bool dirty_ = false;
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  int tabOrder_ = 0;
  int flowGroup_ = 0;
  long tag_ = 0;
  std::string labelledBy_;
  // Set while rendering: the label found beside or above, or a name taken from a grid header.
  mutable std::string autoLabelledBy_;
  mutable std::string autoAriaLabel_;
  Control* parent_ = nullptr;
  Page* page_ = nullptr;
};

}  // namespace web
