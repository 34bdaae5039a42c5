/*
 * Renders a row of tab buttons followed by all sheets, with the inactive ones hidden, and keeps
 * the index of the active tab. That index changes from code through setActiveIndex(), which asks
 * for a redraw, or from the browser through applyInput(), which does not. The control owns its
 * sheets, and each sheet in turn holds and renders its own child controls.
 */
#include "web/TabControl.h"

#include <charconv>

#include "web/Html.h"
#include "web/Page.h"

namespace web {

TabSheet::TabSheet(std::string name, std::string caption) : Control(std::move(name)) {
  assignText(std::move(caption));
}

void TabSheet::render(std::string& out) const {
  out += "<div role=\"tabpanel\" id=\"" + escapeHtml(name()) + "\" class=\"hw-tabsheet\" style=\"position:relative;";
  // Without a positive height the style leaves it out and the browser decides.
  if (height() > 0) out += "height:" + std::to_string(height()) + "px;";
  out += "\">";
  renderChildren(out);
  out += "</div>";
}

void TabSheet::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& c : controls()) fn(*c);
}

TabControl::TabControl(std::string name) : Control(std::move(name)) {}

TabSheet* TabControl::addTab(std::string caption) {
  // The index is the number of sheets so far, so the first tab of a control named tabs is
  // tabs_page_0; sheets are only appended, which keeps these names distinct.
  auto sheet = std::make_unique<TabSheet>(name() + "_page_" + std::to_string(sheets_.size()), std::move(caption));
  TabSheet* raw = sheet.get();
  sheets_.push_back(std::move(sheet));
  raw->attach(page(), this);
  markDirty();
  return raw;
}

// Null for an index out of range.
TabSheet* TabControl::tab(int index) const {
  return index >= 0 && index < tabCount() ? sheets_[index].get() : nullptr;
}

void TabControl::setActiveIndex(int index) {
  if (index < 0 || index >= tabCount() || index == active_) return;
  active_ = index;
  markDirty();
}

// The whole text must be a valid index: with three tabs, 2 is taken, while 2x, 3 and an empty
// value are refused and leave the active tab alone. No redraw is requested, as the browser has
// already switched.
bool TabControl::applyInput(std::string_view value) {
  int index = -1;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
  if (ec != std::errc() || end != value.data() + value.size() || index < 0 || index >= tabCount()) return false;
  active_ = index;
  return true;
}

void TabControl::render(std::string& out) const {
  out += "<div" + commonAttributes("hw-tabs") + eventAttribute() + " data-hw-input=\"tabs\" data-active=\"" +
         std::to_string(active_) + "\"><div role=\"tablist\" class=\"hw-tablist\">";
  for (int i = 0; i < tabCount(); ++i) {
    const TabSheet& s = *sheets_[i];
    out += "<button type=\"button\" role=\"tab\" id=\"" + escapeHtml(name()) + "_tab_" + std::to_string(i) +
           "\" data-hw-tab=\"" + std::to_string(i) + "\" aria-controls=\"" + escapeHtml(s.name()) +
           "\" aria-selected=\"" + (i == active_ ? "true" : "false") + "\"";
    if (!s.isVisible()) out += " hidden";
    out += ">" + escapeHtml(s.caption()) + "</button>";
  }
  out += "</div>";
  for (int i = 0; i < tabCount(); ++i) {
    // Rendered into its own string first, so that the hidden attribute can be inserted before the
    // first closing bracket, the end of the sheet's opening tag.
    std::string sheet;
    sheets_[i]->render(sheet);
    // Inactive sheets stay in the document, hidden, so the browser can switch without a round trip.
    if (i != active_ && sheets_[i]->isVisible()) sheet.insert(sheet.find('>'), " hidden");
    out += sheet;
  }
  out += "</div>";
}

void TabControl::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& s : sheets_) fn(*s);
}

}  // namespace web
