/*
 * Takes ownership of child controls and writes out their HTML in reading order. A child joins
 * through adopt, which ties it to the page and the owning control, and leaves through remove,
 * which destroys it; both mark the owning control dirty.
 */
#include "web/Container.h"

#include <algorithm>
#include <stdexcept>

#include "web/Page.h"
#include "web/detail/ReadingOrder.h"

namespace web {

void Container::adopt(std::unique_ptr<Control> child) {
  Page* page = containerPage();
  // Checked before anything is changed, so a refused name leaves page and container as they were.
  if (page && page->find(child->name())) {
    throw std::invalid_argument("duplicate control name: " + child->name());
  }
  child->attach(page, containerControl());
  child->clearDirty();
  children_.push_back(std::move(child));
  if (Control* owner = containerControl()) owner->markDirty();
}

void Container::remove(Control* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const std::unique_ptr<Control>& c) { return c.get() == child; });
  if (it == children_.end()) return;
  children_.erase(it);
  if (Page* page = containerPage()) page->structureChanged();
  if (Control* owner = containerControl()) owner->markDirty();
}

void Container::renderChildren(std::string& out) const {
  std::vector<Control*> all;
  all.reserve(children_.size());
  for (const auto& c : children_) {
    // Labels are paired afresh on each render; without this a box would keep the id of a label it
    // no longer pairs with.
    c->autoLabelledBy_.clear();
    all.push_back(c.get());
  }
  const auto pairs = detail::pairLabels(all);
  for (const auto& [box, label] : pairs) box->autoLabelledBy_ = label->name();
  for (Control* c : detail::readingOrder(all, pairs)) c->render(out);
}

}  // namespace web
