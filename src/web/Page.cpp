/*
 * Implements a page: its identity, title, focus request, menu bar, control lookup and body HTML.
 * Lookups go through an index of plain pointers that is built lazily from a walk over the control
 * tree and dropped by structureChanged(). The same rebuild collects the controls that
 * checkChangedControls() polls, so both lists are valid only while indexValid_ holds.
 */
#include "web/Page.h"

#include <atomic>

#include "web/Html.h"
#include "web/Session.h"

namespace web {

namespace {
// Atomic, so pages created on different threads still get distinct ids.
std::atomic<long> nextPageId{1};
}

Page::Page(Session& session, std::string title, int width, int height)
    : session_(session), id_(nextPageId++), title_(std::move(title)), width_(width), height_(height) {}

Page::~Page() = default;

void Page::setTitle(std::string title) {
  if (title == title_) return;
  title_ = std::move(title);
  titleDirty_ = true;
}

void Page::setFocus(const Control* control) {
  // The name is kept rather than the pointer, so the control may be destroyed later. Null clears
  // the focus and the request.
  focus_ = control ? control->name() : std::string();
  focusRequested_ = !focus_.empty();
}

std::optional<std::string> Page::takeFocusRequest() {
  if (!focusRequested_) return std::nullopt;
  // Only the request is used up; focus_ stays, and renderBody() goes on writing it.
  focusRequested_ = false;
  return focus_;
}

void Page::setSize(int width, int height) {
  width_ = width;
  height_ = height;
}

MainMenu& Page::mainMenu() {
  if (!menu_) {
    menu_ = std::make_unique<MainMenu>();
    menu_->attach(this, nullptr);
  }
  return *menu_;
}

void Page::forEachControl(const std::function<void(Control&)>& fn) const {
  std::function<void(Control&)> walk = [&](Control& c) {
    fn(c);
    c.forEachChild(walk);
  };
  if (menu_) walk(*menu_);
  for (const auto& c : controls()) walk(*c);
}

void Page::buildIndex() const {
  index_.clear();
  mirrors_.clear();
  forEachControl([this](Control& c) {
    // emplace keeps the first entry, so of two controls with one name, find() returns the one
    // visited first.
    index_.emplace(c.name(), &c);
    if (c.mirrorsOutsideState()) mirrors_.push_back(&c);
  });
  indexValid_ = true;
  ++indexGeneration_;
}

Control* Page::find(std::string_view name) const {
  if (!indexValid_) buildIndex();
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : it->second;
}

void Page::checkChangedControls() {
  // A check may rebuild controls (a grid making editors for new fields), which may destroy the
  // controls listed after it: the pass starts over on the new list. A second check of a control
  // finds nothing new, so a pass that changes nothing ends it.
  constexpr int kMaxPasses = 8;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!indexValid_) buildIndex();
    const std::uint64_t generation = indexGeneration_;
    bool rebuilt = false;
    for (std::size_t i = 0; i < mirrors_.size(); ++i) {
      mirrors_[i]->checkChanged();
      // The flag alone is not enough: a check may change the structure and then call find(), which
      // rebuilds the index and sets the flag again. The generation still shows that mirrors_ was
      // replaced.
      if (!indexValid_ || indexGeneration_ != generation) {
        rebuilt = true;
        break;
      }
    }
    if (!rebuilt) return;
  }
  forEachControl([](Control& c) { c.checkChanged(); });
}

void Page::moveControlsUp(int belowTop, int delta) {
  for (const auto& c : controls()) {
    // The comparison is strict: with belowTop 100 and delta 24, a control at 130 moves to 106 and
    // one at 100 stays.
    if (c->top() > belowTop) c->setTop(c->top() - delta);
  }
}

void Page::moveControlsUp(int belowTop, int delta, int columnLeft, int columnRight) {
  for (const auto& c : controls()) {
    if (c->top() > belowTop && c->left() >= columnLeft && c->left() < columnRight) c->setTop(c->top() - delta);
  }
}

void Page::show() { session_.setActivePage(this); }

void Page::release() {
  released_ = true;
  // Another page may already be active; it is then left in place.
  if (session_.activePage() == this) session_.setActivePage(nullptr);
}

void Page::renderBody(std::string& out) const {
  out += "<main id=\"hw-page\" data-hw-page=\"" + std::to_string(id_) + "\"";
  if (!focus_.empty()) out += " data-hw-focus=\"" + escapeHtml(focus_) + "\"";
  out += ">";
  if (menu_) menu_->render(out);
  out += "<div class=\"hw-frame";
  if (!frameClass_.empty()) out += " " + escapeHtml(frameClass_);
  out += "\" style=\"position:relative;";
  if (width_ > 0) out += "width:" + std::to_string(width_) + "px;";
  if (height_ > 0) out += "height:" + std::to_string(height_) + "px;";
  out += "\">";
  renderChildren(out);
  out += "</div></main>";
}

}  // namespace web
