#include "web/Container.h"

#include <algorithm>
#include <stdexcept>

#include "web/Page.h"

namespace web {

void Container::adopt(std::unique_ptr<Control> child) {
  Page* page = containerPage();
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
  for (const auto& c : children_) c->render(out);
}

}  // namespace web
