/*
 * Builds the menu tree and draws it as nested lists of buttons. The bar owns its top items and
 * each item owns its sub-items; both attach a new item to the page with themselves as parent, and
 * the item's drawing depends on that parent. Rendering runs down the tree from the bar, each item
 * drawing its own submenu.
 */
#include "web/Menu.h"

#include "web/Html.h"
#include "web/Page.h"

namespace web {

MenuItem::MenuItem(std::string name, std::string caption) : Control(std::move(name)) {
  assignText(std::move(caption));
  dirtyBubbles_ = true;
}

MenuItem* MenuItem::add(std::string name, std::string caption) {
  // Names can be compared only once this item belongs to a page; before that, page() is null and
  // no check is made here. The returned pointer only observes, as items_ owns the new item.
  if (page() && page()->find(name)) throw std::invalid_argument("duplicate control name: " + name);
  items_.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption)));
  items_.back()->attach(page(), this);
  markDirty();
  return items_.back().get();
}

// The counter is raised first, so the separators of "File" are named "File_sep1", "File_sep2" and
// so on. The caption "-" is what makes isSeparator() true.
MenuItem* MenuItem::addSeparator() { return add(name() + "_sep" + std::to_string(++separators_), "-"); }

void MenuItem::render(std::string& out) const {
  // A separator is drawn without an id, a button or a submenu.
  if (isSeparator()) {
    out += "<li role=\"separator\" class=\"hw-menu-sep\"";
    if (!isVisible()) out += " hidden";
    out += "></li>";
    return;
  }
  Accelerator a = parseAccelerator(caption());
  out += "<li role=\"none\"";
  if (!isVisible()) out += " hidden";
  out += "><button type=\"button\" role=\"menuitem\" id=\"" + escapeHtml(name()) + "\" class=\"hw-menuitem";
  if (!cssClass().empty()) out += " " + escapeHtml(cssClass());
  out += "\"" + eventAttribute();
  // Alt with a menu's letter opens it; inside an open menu the letter alone picks the item, so
  // the items' letters (which repeat across menus) are no access keys of the document.
  if (!a.key.empty()) {
    // Only an item directly in the bar has the MainMenu as parent. There "&File" gives
    // accesskey="f"; the same caption one level down gives data-hw-key="f".
    const bool inBar = dynamic_cast<const MainMenu*>(parent()) != nullptr;
    out += std::string(inBar ? " accesskey=\"" : " data-hw-key=\"") + escapeHtml(a.key) + "\"";
  }
  if (!hint().empty()) out += " title=\"" + escapeHtml(hint()) + "\"";
  if (!items_.empty()) out += " aria-haspopup=\"true\" aria-expanded=\"false\"";
  if (!isEnabled()) out += " disabled";
  out += ">" + a.html + "</button>";
  if (!items_.empty()) {
    // Opened and closed by the browser.
    out += "<ul role=\"menu\" class=\"hw-menu\" hidden>";
    for (const auto& i : items_) i->render(out);
    out += "</ul>";
  }
  out += "</li>";
}

void MenuItem::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& i : items_) fn(*i);
}

MainMenu::MainMenu(std::string name) : Control(std::move(name)) {}

MenuItem* MainMenu::add(std::string name, std::string caption) {
  if (page() && page()->find(name)) throw std::invalid_argument("duplicate control name: " + name);
  items_.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption)));
  items_.back()->attach(page(), this);
  markDirty();
  return items_.back().get();
}

void MainMenu::render(std::string& out) const {
  out += "<nav id=\"" + escapeHtml(name()) + "\" class=\"hw-menubar\" aria-label=\"Menu\"";
  if (!isVisible()) out += " hidden";
  out += "><ul role=\"menubar\">";
  for (const auto& i : items_) i->render(out);
  out += "</ul></nav>";
}

void MainMenu::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& i : items_) fn(*i);
}

}  // namespace web
