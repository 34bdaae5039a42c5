/*
 * Implements the labels, edit boxes, lists, check boxes, buttons and timers of a page: how each
 * takes a posted value and writes itself as HTML. Changes made by the program mark the control
 * dirty, while applyInput stores a posted value without doing so. The list controls share their
 * entries, selected index and option markup; a flag decides whether text() follows the selection,
 * as in combo and list boxes, or stays a caption, as in radio groups.
 */
#include "web/Controls.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <Poco/UTF8Encoding.h>

#include "web/Html.h"

namespace web {

namespace {

// Accepts a whole decimal integer only: "12" and "-1" convert, while "", "12x", " 12", "+5" and
// values outside the int range give nullopt.
std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Cuts a UTF-8 text after n characters.
std::string cutCodePoints(std::string_view text, int n) {
  static const Poco::UTF8Encoding utf8;
  std::size_t i = 0;
  for (int count = 0; i < text.size() && count < n; ++count) {
    const int len = utf8.sequenceLength(reinterpret_cast<const unsigned char*>(text.data() + i),
                                        static_cast<int>(text.size() - i));
    // Advancing by at least one byte guarantees that the loop ends.
    i += len > 0 ? static_cast<std::size_t>(len) : 1;
  }
  // A sequence cut off at the end of the text can carry i past it, hence the clamp. With n = 1,
  // "éa" gives i = 2 and returns the two bytes of "é".
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

std::string withoutControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, the bytes of non-ASCII characters are negative and would fail the 0x20
    // test without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out += c;
  }
  return out;
}

// ---- Label

Label::Label(std::string name, std::string caption) : Control(std::move(name)) {
  assignText(std::move(caption));
}

void Label::setFocusControl(std::string controlName) {
  if (controlName == focusControl_) return;
  focusControl_ = std::move(controlName);
  markDirty();
}

void Label::render(std::string& out) const {
  // Without a target the caption is a plain span; with one it becomes a label element, so that
  // clicking it focuses the named control.
  if (focusControl_.empty()) {
    out += "<span" + commonAttributes("hw-label") + eventAttribute() + ">" + escapeHtml(text()) + "</span>";
    return;
  }
  out += "<label" + commonAttributes("hw-label") + eventAttribute() + " for=\"" + escapeHtml(focusControl_) + "\">" +
         escapeHtml(text()) + "</label>";
}

// ---- Edit

Edit::Edit(std::string name, std::string text) : Control(std::move(name)) { assignText(std::move(text)); }

void Edit::setPassword(bool on) {
  if (on == password_) return;
  password_ = on;
  markDirty();
}

void Edit::setReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  markDirty();
}

void Edit::setMaxLength(int n) {
  if (n == maxLength_) return;
  maxLength_ = n;
  markDirty();
}

void Edit::setEnterClicks(const Control* button) {
  // Keeps the button's name and not the pointer, so the button may be destroyed later. Null clears
  // the setting.
  std::string id = button ? button->name() : std::string();
  if (id == enterClicks_) return;
  enterClicks_ = std::move(id);
  markDirty();
}

void Edit::setRunningFrom(std::optional<long long> elapsedSeconds) {
  if (elapsedSeconds == runningFrom_) return;
  runningFrom_ = elapsedSeconds;
  markDirty();
}

bool Edit::applyInput(std::string_view value) {
  std::string text = withoutControlCharacters(value);
  // Control characters are gone before the cut, so they do not use up the limit: with a limit of
  // 5, "ab", a tab and "cdef" become "abcde". A limit of 0 or less means none.
  assignText(maxLength_ > 0 ? cutCodePoints(text, maxLength_) : std::move(text));
  return true;
}

bool Edit::fire(EventKind kind, std::string_view argument) {
  // Set before the handler runs, so onAsyncExit already sees whether this visit changed the text.
  if (kind == EventKind::Exit) changedSinceFocus_ = argument == "changed";
  return Control::fire(kind, argument);
}

void Edit::render(std::string& out) const {
  out += "<input type=\"";
  out += password_ ? "password" : "text";
  out += "\"" + commonAttributes("hw-edit") + eventAttribute() + " data-hw-input";
  // A password is never sent back to the browser.
  if (!password_) out += " value=\"" + escapeHtml(text()) + "\"";
  else out += " value=\"\" autocomplete=\"current-password\"";
  if (maxLength_ > 0) out += " maxlength=\"" + std::to_string(maxLength_) + "\"";
  if (readOnly_) out += " readonly";
  if (!enterClicks_.empty()) out += " data-hw-enter=\"" + escapeHtml(enterClicks_) + "\"";
  // An elapsed time of 0 is still written; only an unset value leaves the attribute out.
  if (runningFrom_) out += " data-hw-running=\"" + std::to_string(*runningFrom_) + "\"";
  out += ">";
}

// ---- ListControl

void ListControl::setText(std::string text) {
  // For combo and list boxes, setting the text selects the first equal entry, and a text that
  // matches none clears the selection.
  if (textIsSelection_) selectText(text);
  else Control::setText(std::move(text));
}

void ListControl::syncText() {
  if (textIsSelection_) assignText(selectedText());
}

void ListControl::setItems(std::vector<std::string> items) {
  items_ = std::move(items);
  // The old index could point at a different entry or past the end of the new list, so the
  // selection is dropped.
  itemIndex_ = -1;
  syncText();
  markDirty();
}

void ListControl::addItem(std::string item) {
  // Appending shifts no entry, so the selected index stays valid.
  items_.push_back(std::move(item));
  markDirty();
}

void ListControl::clearItems() { setItems({}); }

void ListControl::setItemIndex(int index) {
  // Out-of-range values become -1 before the comparison, so asking for entry 99 of a short list
  // with nothing selected changes nothing.
  if (index < 0 || index >= static_cast<int>(items_.size())) index = -1;
  if (index == itemIndex_) return;
  itemIndex_ = index;
  syncText();
  markDirty();
}

int ListControl::indexOf(std::string_view text) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

bool ListControl::selectText(std::string_view text) {
  int i = indexOf(text);
  setItemIndex(i);
  return i >= 0;
}

const std::string& ListControl::selectedText() const {
  // The function returns a reference, so the empty result needs an object that outlives the call.
  static const std::string empty;
  return itemIndex_ >= 0 ? items_[itemIndex_] : empty;
}

bool ListControl::applyInput(std::string_view value) {
  auto index = parseInt(value);
  // -1 is accepted as no selection. With three entries, -1 to 2 pass, while 3 or "x" is refused
  // and the selection stays; setItemIndex would clear it instead.
  if (!index || *index < -1 || *index >= static_cast<int>(items_.size())) return false;
  itemIndex_ = *index;
  syncText();
  return true;
}

void ListControl::renderOptions(std::string& out) const {
  // Appended piece by piece: a week grid renders thousands of options.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    out += "<option value=\"";
    // The position is the posted value that applyInput parses, so entries with equal text remain
    // distinct.
    out += std::to_string(i);
    out += static_cast<int>(i) == itemIndex_ ? "\" selected>" : "\">";
    out += escapeHtml(items_[i]);
    out += "</option>";
  }
}

ComboBox::ComboBox(std::string name) : ListControl(std::move(name)) { textIsSelection_ = true; }

void ComboBox::render(std::string& out) const {
  out += "<select" + commonAttributes("hw-combo") + eventAttribute() + " data-hw-input>";
  renderOptions(out);
  out += "</select>";
}

ListBox::ListBox(std::string name) : ListControl(std::move(name)) { textIsSelection_ = true; }

void ListBox::render(std::string& out) const {
  out += "<select size=\"8\"" + commonAttributes("hw-listbox") + eventAttribute() + " data-hw-input>";
  renderOptions(out);
  out += "</select>";
}

RadioGroup::RadioGroup(std::string name, std::string caption) : ListControl(std::move(name)) {
  assignText(std::move(caption));
}

void RadioGroup::render(std::string& out) const {
  out += "<fieldset role=\"radiogroup\"" + commonAttributes("hw-radio") + eventAttribute() +
         " data-hw-input=\"radio\">";
  if (!text().empty()) out += "<legend>" + escapeHtml(text()) + "</legend>";
  // The shared name makes the browser treat the buttons as one group, with one choice at a time.
  const std::string group = escapeHtml(name());
  for (std::size_t i = 0; i < items().size(); ++i) {
    out += "<label><input type=\"radio\" name=\"" + group + "\" value=\"" + std::to_string(i) + "\"";
    if (static_cast<int>(i) == itemIndex()) out += " checked";
    if (!isEnabled()) out += " disabled";
    out += "> " + escapeHtml(items()[i]) + "</label>";
  }
  out += "</fieldset>";
}

// ---- CheckBox

CheckBox::CheckBox(std::string name, std::string caption) : Control(std::move(name)) {
  assignText(std::move(caption));
}

void CheckBox::setChecked(bool on) {
  if (on == checked_) return;
  checked_ = on;
  markDirty();
}

bool CheckBox::applyInput(std::string_view value) {
  // Any other value returns false and leaves the state untouched.
  if (value == "1" || value == "true") checked_ = true;
  else if (value == "0" || value == "false") checked_ = false;
  else return false;
  return true;
}

void CheckBox::render(std::string& out) const {
  out += "<label" + commonAttributes("hw-check") + eventAttribute() + " data-hw-input=\"check\">";
  out += "<input type=\"checkbox\"";
  if (checked_) out += " checked";
  // The shared attributes sit on the label element, where disabled has no effect, so the input
  // needs its own.
  if (!isEnabled()) out += " disabled";
  out += "> " + escapeHtml(text()) + "</label>";
}

// ---- Buttons

Button::Button(std::string name, std::string caption) : Control(std::move(name)) {
  assignText(std::move(caption));
}

void Button::render(std::string& out) const {
  Accelerator a = parseAccelerator(text());
  out += "<button type=\"button\"" + commonAttributes("hw-button") + eventAttribute();
  if (!a.key.empty()) out += " accesskey=\"" + escapeHtml(a.key) + "\"";
  out += ">" + a.html + "</button>";
}

ImageButton::ImageButton(std::string name, std::string imageUrl, std::string hint)
    : Control(std::move(name)), imageUrl_(std::move(imageUrl)) {
  setHint(std::move(hint));
  // setHint marks the control dirty when the hint is not empty; clearing the flag lets a new
  // button start out clean.
  clearDirty();
}

void ImageButton::setImageUrl(std::string url) {
  if (url == imageUrl_) return;
  imageUrl_ = std::move(url);
  markDirty();
}

void ImageButton::render(std::string& out) const {
  out += "<button type=\"button\"" + commonAttributes("hw-imgbtn") + eventAttribute();
  // The image has an empty alt text, so the hint serves as the button's accessible name.
  if (!hint().empty()) out += " aria-label=\"" + escapeHtml(hint()) + "\"";
  out += "><img src=\"" + escapeHtml(imageUrl_) + "\" alt=\"\"></button>";
}

// ---- Timer

Timer::Timer(std::string name, int intervalMs) : Control(std::move(name)), interval_(intervalMs) {}

void Timer::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  markDirty();
}

bool Timer::fire(EventKind kind, std::string_view argument) {
  // Only timer events are handled here; clicks and the other kinds go to the base class.
  if (kind != EventKind::Timer) return Control::fire(kind, argument);
  if (!onAsyncTimer) return false;
  onAsyncTimer();
  return true;
}

void Timer::render(std::string& out) const {
  // The span is hidden in any case, so invisible and disabled both simply give data-enabled="0".
  out += "<span id=\"" + escapeHtml(name()) + "\" class=\"hw-timer\" hidden data-hw-timer=\"" +
         std::to_string(interval_) + "\" data-enabled=\"" + (isEnabled() && isVisible() ? "1" : "0") + "\"></span>";
}

}  // namespace web
