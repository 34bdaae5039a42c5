/*
 * Holds the state shared by page controls and turns it into HTML attributes. Setters return early
 * on an unchanged value and otherwise mark the control dirty, so setting the same value again
 * causes no repaint. Events arrive through fire, which runs the matching handler, while
 * eventAttribute tells the browser which kinds have one. Page and parent pointers are set by
 * attach, and the dirty flag, the positioning and isShownEnabled all depend on that parent link.
 */
#include "web/Control.h"

#include "web/Html.h"
#include "web/Page.h"
#include "web/TabControl.h"

namespace web {

Control::Control(std::string name) : name_(std::move(name)) {}
Control::~Control() = default;

void Control::setText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  markDirty();
}

void Control::setHint(std::string hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  markDirty();
}

void Control::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  markDirty();
}

void Control::setVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  markDirty();
}

void Control::setLeft(int v) { setBounds(v, top_, width_, height_); }
void Control::setTop(int v) { setBounds(left_, v, width_, height_); }
void Control::setWidth(int v) { setBounds(left_, top_, v, height_); }
void Control::setHeight(int v) { setBounds(left_, top_, width_, v); }

void Control::setBounds(int left, int top, int width, int height) {
  // The four values are compared together, so a call that changes several of them marks the
  // control once and one that changes none leaves it clean.
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  markDirty();
}

void Control::setTabOrder(int order) {
  if (order == tabOrder_) return;
  tabOrder_ = order;
  markDirty();
}

void Control::setCssClass(std::string cls) {
  if (cls == cssClass_) return;
  cssClass_ = std::move(cls);
  markDirty();
}

void Control::setBusyText(std::string text) {
  if (text == busyText_) return;
  busyText_ = std::move(text);
  markDirty();
}

void Control::setDefault(bool on) {
  if (on == default_) return;
  default_ = on;
  markDirty();
}

void Control::setLabelledBy(std::string id) {
  if (id == labelledBy_) return;
  labelledBy_ = std::move(id);
  markDirty();
}

bool Control::isShownEnabled() const {
  for (const Control* c = this; c; c = c->parent_) {
    if (!c->visible_ || !c->enabled_) return false;
  }
  return true;
}

bool Control::applyInput(std::string_view) { return false; }

bool Control::fire(EventKind kind, std::string_view) {
  auto run = [](const Handler& h) {
    if (!h) return false;
    h();
    return true;
  };
  switch (kind) {
    case EventKind::Click: {
      // The async handler runs first and its result is kept in a variable, so that onClick still
      // runs after it. Writing the async call on the left of the || would skip onClick whenever
      // the first handler ran.
      bool ran = run(onAsyncClick);
      return run(onClick) || ran;
    }
    case EventKind::Change: return run(onAsyncChange);
    case EventKind::Exit: return run(onAsyncExit);
    case EventKind::KeyUp: return run(onAsyncKeyUp);
    default: return false;
  }
}

void Control::forEachChild(const std::function<void(Control&)>&) const {}

void Control::markDirty() {
  dirty_ = true;
  // The mark climbs until it reaches a control that does not bubble; that one is marked too, and
  // its parent is left alone.
  if (dirtyBubbles_ && parent_) parent_->markDirty();
}

std::string Control::commonAttributes(std::string_view baseClass) const {
  std::string a = " id=\"" + escapeHtml(name_) + "\" class=\"" + std::string(baseClass);
  if (!cssClass_.empty()) a += " " + escapeHtml(cssClass_);
  a += "\"";
  std::string style;
  // Coordinates count only directly on a page or a tab sheet. Under another parent, left and top
  // are ignored, but a positive width or height is still written.
  bool positioned = parent_ == nullptr || dynamic_cast<const TabSheet*>(parent_) != nullptr;
  if (positioned) {
    style += "position:absolute;left:" + std::to_string(left_) + "px;top:" + std::to_string(top_) + "px;";
  }
  if (width_ > 0) style += "width:" + std::to_string(width_) + "px;";
  if (height_ > 0) style += "height:" + std::to_string(height_) + "px;";
  if (!style.empty()) a += " style=\"" + style + "\"";
  if (!hint_.empty()) a += " title=\"" + escapeHtml(hint_) + "\"";
  if (!busyText_.empty()) a += " data-hw-busy=\"" + escapeHtml(busyText_) + "\"";
  if (default_) a += " data-hw-default";
  // Tab order is the element order (see Container::renderChildren), never a positive tabindex.
  const std::string& label = !labelledBy_.empty() ? labelledBy_ : autoLabelledBy_;
  // A label set by setLabelledBy wins over the automatically paired one, and the plain aria-label
  // is used only when neither exists.
  if (!label.empty()) a += " aria-labelledby=\"" + escapeHtml(label) + "\"";
  else if (!autoAriaLabel_.empty()) a += " aria-label=\"" + escapeHtml(autoAriaLabel_) + "\"";
  if (!visible_) a += " hidden";
  if (!enabled_) a += " disabled";
  return a;
}

std::string Control::eventAttribute() const {
  std::string kinds;
  auto add = [&kinds](bool on, const char* kind) {
    if (!on) return;
    if (!kinds.empty()) kinds += ' ';
    kinds += kind;
  };
  // Both click handlers share one kind, so a control with onClick and onAsyncChange gives
  // data-hw-ev="click change".
  add(onAsyncClick || onClick, "click");
  add(static_cast<bool>(onAsyncChange), "change");
  add(static_cast<bool>(onAsyncExit), "exit");
  add(static_cast<bool>(onAsyncKeyUp), "keyup");
  return kinds.empty() ? std::string() : " data-hw-ev=\"" + kinds + "\"";
}

void Control::attach(Page* page, Control* parent) {
  page_ = page;
  parent_ = parent;
  if (page_) page_->structureChanged();
  // Runs after page_ is set, because the children take their page from it.
  forEachChild([this](Control& child) { child.attach(page_, this); });
}

}  // namespace web
