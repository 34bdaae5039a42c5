/*
 * Draws data-bound controls as HTML and turns the browser's clicks and posted values into calls on
 * a shared DataSource. The controls keep no record data of their own: rendering reads the source,
 * clicks move or change its record, and posted values reach a field only while the source is in
 * Edit or Insert state. The source's version ties them together, since checkChanged() compares it
 * with the one last seen and marks the control dirty. The grid also builds its field editors in
 * checkChanged(), so that must run before render() for inputs to appear.
 */
#include "web/DataControls.h"

#include <algorithm>
#include <charconv>

#include "web/Controls.h"
#include "web/Html.h"
#include "web/Page.h"

namespace web {

namespace {

// A null source counts as not editing, so callers need no check of their own.
bool editing(const DataSource* s) {
  return s && (s->state() == DataSource::State::Edit || s->state() == DataSource::State::Insert);
}

bool active(const DataSource* s) { return s && s->state() != DataSource::State::Inactive; }

// Accepts a number only when it fills the whole text: "12" gives 12, while "", "12x", " 12" and a
// value too large for int give nullopt. "-1" parses, so callers check the range themselves.
std::optional<int> parseIndex(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// 1234567 as "1,234,567".
std::string grouped(int n) {
  // Expects n >= 0, because a minus sign would be counted as a digit.
  std::string digits = std::to_string(n);
  std::string out;
  const int len = static_cast<int>(digits.size());
  for (int i = 0; i < len; ++i) {
    // A comma goes where the digits still to come are a multiple of three: with 7 digits before i
    // = 1 (6 left) and i = 4 (3 left). The test i > 0 keeps "123" from becoming ",123".
    if (i > 0 && (len - i) % 3 == 0) out += ',';
    out += digits[static_cast<std::size_t>(i)];
  }
  return out;
}

}  // namespace

// Linear search by exact, case-sensitive name; the first match wins and -1 means no such field.
int DataSource::fieldIndex(const std::string& name) const {
  for (int i = 0; i < fieldCount(); ++i) {
    if (fieldName(i) == name) return i;
  }
  return -1;
}

// Asking consumes the answer: the version is noted in the mutable seen_, so a second call returns
// false until the source changes again. Call it from one place per control, or one caller takes
// the change from the other.
bool DataBound::sourceChanged() const {
  if (!source_ || source_->version() == seen_) return false;
  seen_ = source_->version();
  return true;
}

// ---- DBGrid

DBGrid::DBGrid(std::string name) : Control(std::move(name)) {}

// Defined here because the header declares the grid while DBEdit is only forward-declared, and
// unique_ptr needs the complete type to delete the editors.
DBGrid::~DBGrid() = default;

// The editors stay as they are, since they belong to the source's fields and not to the columns.
void DBGrid::setColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
  markDirty();
}

// A negative size is stored as 0, so the rest of the grid needs to test only for 0 to know it is
// not paged.
void DBGrid::setPageSize(int rows) {
  pageSize_ = rows > 0 ? rows : 0;
  markDirty();
}

int DBGrid::pageCount() const {
  const DataSource* s = dataSource();
  if (pageSize_ == 0 || !active(s)) return 1;
  // Rounds up: with 50 rows a page, 100 records give 149 / 50 = 2 pages and 101 give 150 / 50 = 3.
  // An empty source still has one page.
  return std::max(1, (s->recordCount() + pageSize_ - 1) / pageSize_);
}

// No page number is stored; it follows from the current record, so record 120 at 50 rows a page is
// on page 2. The clamp keeps a record number at or past the count on the last page.
int DBGrid::page() const {
  const DataSource* s = dataSource();
  if (pageSize_ == 0 || !active(s) || s->recNo() < 0) return 0;
  return std::min(s->recNo() / pageSize_, pageCount() - 1);
}

void DBGrid::setReadOnlyFields(std::vector<std::string> names) {
  readOnlyFields_ = std::move(names);
  // Forgetting the names makes the next syncEditors() rebuild. The source's fields have not
  // changed, so its comparison would otherwise keep editors made under the old list.
  editorFields_.clear();
  markDirty();
}

void DBGrid::setMaskedFields(std::vector<std::string> names) {
  maskedFields_ = std::move(names);
  editorFields_.clear();
  markDirty();
}

// The editors are not touched here; the next checkChanged() hands them the new lock.
void DBGrid::setReadOnly(bool on) {
  if (on == readOnly_) return;
  readOnly_ = on;
  markDirty();
}

// Needs a bound source and a valid field index, as neither is checked here.
bool DBGrid::listed(const std::vector<std::string>& names, int field) const {
  const std::string name = dataSource()->fieldName(field);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Rebuilds the editors when the source's field names or their order differ from those they were
// made for. Rebuilding destroys the old editors, so no pointer to one may be kept across a call.
void DBGrid::syncEditors() {
  const DataSource* s = dataSource();
  std::string fields;
  const int count = active(s) ? s->fieldCount() : 0;
  for (int f = 0; f < count; ++f) fields += s->fieldName(f) + '\n';
  // The size test matters when the names were cleared and the source has since gone inactive: both
  // strings are then empty although old editors remain.
  if (fields == editorFields_ && static_cast<int>(editors_.size()) == count) return;
  editorFields_ = fields;
  editors_.clear();
  for (int f = 0; f < count; ++f) {
    if (listed(readOnlyFields_, f) || listed(maskedFields_, f)) {
      // The null entry keeps the position in editors_ equal to the field index, which editor()
      // relies on.
      editors_.push_back(nullptr);
      continue;
    }
    const std::string editorName = name() + "_f" + std::to_string(f);
    std::unique_ptr<DBEdit> editor;
    if (s->isBoolean(f)) editor = std::make_unique<DBCheckBox>(editorName, s->fieldName(f));
    else editor = std::make_unique<DBEdit>(editorName, s->fieldName(f));
    editor->setDataSource(dataSource());
    // A cell has no label of its own, so the hint supplies the input's accessible name.
    editor->setHint(s->fieldName(f));
    editors_.push_back(std::move(editor));
  }
  for (auto& e : editors_) {
    // The qualifier is needed because the grid's own page() returns a page number and hides the
    // one of Control.
    if (e) e->attach(Control::page(), this);
  }
  if (Control::page()) Control::page()->structureChanged();
}

// Null has two meanings that callers treat alike: the field is not edited in the grid, or no
// editors have been built for it yet.
const DBEdit* DBGrid::editor(int field) const {
  return field >= 0 && field < static_cast<int>(editors_.size()) ? editors_[static_cast<std::size_t>(field)].get()
                                                                 : nullptr;
}

// The editors are matched to the source's fields first, then given its binding and the lock, and
// last the grid checks for its own redraw.
void DBGrid::checkChanged() {
  syncEditors();
  for (auto& e : editors_) {
    if (!e) continue;
    // A new source with the same field names keeps the old editors, so they must be pointed at it.
    // Only a real difference is passed on, because setDataSource() also resets the version seen.
    if (e->dataSource() != dataSource()) e->setDataSource(dataSource());
    e->setLocked(readOnly_);
  }
  if (sourceChanged()) markDirty();
}

void DBGrid::forEachChild(const std::function<void(Control&)>& fn) const {
  for (const auto& e : editors_) {
    if (e) fn(*e);
  }
}

// Returns false for a click it refuses: during an edit, with a malformed argument or with a number
// out of range. On success the record has moved before a handler runs, so the handler finds the
// clicked row current.
bool DBGrid::fire(EventKind kind, std::string_view argument) {
  DataSource* s = dataSource();
  if (kind != EventKind::Click || !s) return Control::fire(kind, argument);
  // The edited record stays current until it is posted or cancelled.
  if (editing(s)) return false;
  auto after = [argument](std::string_view prefix) -> std::optional<std::string_view> {
    if (argument.substr(0, prefix.size()) != prefix) return std::nullopt;
    return argument.substr(prefix.size());
  };
  if (auto pageArg = after("page:")) {
    auto n = parseIndex(*pageArg);
    // The record count is tested separately because pageCount() is 1 for an empty source: "page:0"
    // would pass the range test and move to a record that does not exist.
    if (!n || pageSize_ == 0 || *n < 0 || *n >= pageCount() || s->recordCount() == 0) return false;
    // Turning the page means moving the record, since page() is derived from it: page 3 at 50 rows
    // a page moves to record 150.
    s->moveTo(*n * pageSize_);
    markDirty();
    return true;
  }
  const auto linkArg = after("link:");
  // "link:7" and "7" both name row 7; the prefix only decides which handler runs.
  auto row = parseIndex(linkArg ? *linkArg : argument);
  if (!row || *row < 0 || *row >= s->recordCount()) return false;
  s->moveTo(*row);
  markDirty();
  const Handler& handler = linkArg ? onLinkClick : onRowClick;
  if (handler) handler();
  return true;
}

// Resolves column names to field indexes anew for each drawing. An inactive source gives no
// columns, and render() relies on that before it uses the source.
std::vector<DBGrid::Shown> DBGrid::shownColumns() const {
  const DataSource* s = dataSource();
  std::vector<Shown> shown;
  if (!active(s)) return shown;
  if (columns_.empty()) {
    for (int f = 0; f < s->fieldCount(); ++f) shown.push_back({f, s->fieldName(f), false});
  } else {
    for (const Column& c : columns_) {
      const int f = s->fieldIndex(c.field);
      // A column whose field the source lacks is left out without an error.
      if (f >= 0) shown.push_back({f, c.title.empty() ? c.field : c.title, c.link});
    }
  }
  return shown;
}

void DBGrid::renderRow(std::string& out, const std::vector<Shown>& shown, int record, bool current) const {
  const DataSource* s = dataSource();
  // Insert state does not count here, because renderEditRow() draws those inputs in a row of their
  // own.
  const bool editRow = current && s->state() == DataSource::State::Edit && !readOnly_;
  out += "<tr data-hw-row=\"" + std::to_string(record) + "\"";
  if (current) out += std::string(" class=\"hw-current") + (editRow ? " hw-editing" : "") + "\" aria-selected=\"true\"";
  out += "><td class=\"hw-indicator\">";
  out += current ? (editRow ? "&#x270E;" : "&#9654;") : "";
  out += "</td>";
  for (const Shown& c : shown) {
    out += s->isNumeric(c.field) ? "<td class=\"hw-num\">" : "<td>";
    // Read-only and masked fields have no editor, so they show as text even in the row being
    // edited.
    if (const DBEdit* e = editRow ? editor(c.field) : nullptr) {
      e->render(out);
    } else {
      // The current row shows the values being edited.
      const std::string raw = current ? s->fieldText(c.field) : s->text(record, c.field);
      // From here on the text is finished HTML, either entities or escaped, and must not be
      // escaped again. The number of dots is fixed, so it does not tell the value's length; an
      // empty value shows none.
      const std::string text = listed(maskedFields_, c.field)
                                   ? (raw.empty() ? "" : "&#8226;&#8226;&#8226;&#8226;&#8226;&#8226;")
                                   : escapeHtml(raw);
      if (c.link && !text.empty()) {
        out += "<button type=\"button\" class=\"hw-link\" data-hw-link=\"" + std::to_string(record) + "\">" + text +
               "</button>";
      } else {
        out += text;
      }
    }
    out += "</td>";
  }
  out += "</tr>";
}

// A field without an editor gets an empty cell, which keeps the cells under their titles.
void DBGrid::renderEditRow(std::string& out, const std::vector<Shown>& shown) const {
  out += "<tr class=\"hw-current hw-editing\"><td class=\"hw-indicator\">*</td>";
  for (const Shown& c : shown) {
    out += "<td>";
    if (const DBEdit* e = editor(c.field)) e->render(out);
    out += "</td>";
  }
  out += "</tr>";
}

// Takes first as 0-based and end as exclusive: first 50 and end 100 read "Rows 51–100".
void DBGrid::renderPager(std::string& out, int first, int end, int count) const {
  const int pages = pageCount();
  const int at = page();
  // Mirrors fire(), which refuses page clicks while the record is being edited.
  const bool idle = !editing(dataSource()) && isEnabled();
  // Glyphs that every font here has (arrows to a bar show as empty boxes in some).
  auto button = [&](int target, const char* label, const char* symbol, bool enabled) {
    out += "<button type=\"button\" data-hw-page=\"" + std::to_string(target) + "\" title=\"" + label +
           "\" aria-label=\"" + label + "\"";
    if (!enabled || !idle) out += " disabled";
    out += std::string(">") + symbol + "</button>";
  };
  out += "<nav class=\"hw-pager\" aria-label=\"Pages\">";
  button(0, "First page", "&#xAB;", at > 0);
  // Targets are clamped even where the button is disabled, so the markup never carries a page
  // outside the range.
  button(std::max(0, at - 1), "Previous page", "&#x2039;", at > 0);
  out += "<span class=\"hw-pager-text\" aria-live=\"polite\">";
  out += count == 0 ? std::string("No rows")
                    : "Rows " + grouped(first + 1) + "&#8211;" + grouped(end) + " of " + grouped(count) +
                          " &#183; page " + grouped(at + 1) + " of " + grouped(pages);
  out += "</span>";
  button(std::min(pages - 1, at + 1), "Next page", "&#x203A;", at + 1 < pages);
  button(pages - 1, "Last page", "&#xBB;", at + 1 < pages);
  out += "</nav>";
}

void DBGrid::render(std::string& out) const {
  const DataSource* s = dataSource();
  const std::vector<Shown> shown = shownColumns();
  const int count = active(s) ? s->recordCount() : 0;
  const int current = active(s) ? s->recNo() : -1;
  // With 130 records, 50 rows a page and record 120 current, the page is 2, first is 100 and end
  // is 130.
  const int first = pageSize_ > 0 ? page() * pageSize_ : 0;
  const int end = pageSize_ > 0 ? std::min(count, first + pageSize_) : count;

  out += "<div" + commonAttributes("hw-dbgrid") + " data-hw-rows";
  // A plain table takes no aria-readonly; the mark only styles the rows.
  if (readOnly_) out += " data-hw-readonly";
  // The rows may scroll sideways on a small screen: the keyboard reaches the region to scroll it.
  out += "><div class=\"hw-gridscroll\" tabindex=\"0\"><table><thead><tr><th class=\"hw-indicator\" aria-label=\"Current row\"></th>";
  for (const Shown& c : shown) out += "<th scope=\"col\">" + escapeHtml(c.title) + "</th>";
  out += "</tr></thead><tbody>";
  if (!shown.empty()) {
    // The first drawing counts as forwards, because lastPageStart_ starts at -1.
    const bool backwards = lastPageStart_ >= 0 && first < lastPageStart_;
    lastPageStart_ = first;
    // Rows are drawn in reading order but sent in record order, hence one buffer a row. Going back
    // from record 100 to the page 50 to 99 reads 99 first and 50 last.
    std::vector<std::string> rows(static_cast<std::size_t>(std::max(0, end - first)));
    for (int i = 0; i < end - first; ++i) {
      const int r = backwards ? end - 1 - i : first + i;
      renderRow(rows[static_cast<std::size_t>(r - first)], shown, r, r == current);
    }
    const bool inserting = s->state() == DataSource::State::Insert && !readOnly_;
    // With no current row on this page, as in an empty source, the new row goes to the top;
    // otherwise the loop below puts it just above the current row.
    if (inserting && (current < first || current >= end)) renderEditRow(out, shown);
    for (int r = first; r < end; ++r) {
      if (inserting && r == current) renderEditRow(out, shown);
      out += rows[static_cast<std::size_t>(r - first)];
    }
  }
  out += "</tbody></table></div>";
  if (pageSize_ > 0 && active(s)) renderPager(out, first, end, count);
  out += "</div>";
}

// ---- DBNavigator

DBNavigator::DBNavigator(std::string name) : Control(std::move(name)) {}

void DBNavigator::checkChanged() {
  if (sourceChanged()) markDirty();
}

// Each click sets the action name and clears the last refusal before the handler runs, since the
// handler reads the one and may set the other. A refused action still returns true, as the click
// was handled; an exception from the handler leaves before the source is touched.
bool DBNavigator::fire(EventKind kind, std::string_view argument) {
  DataSource* s = dataSource();
  if (kind != EventKind::Click || !s) return Control::fire(kind, argument);
  static const char* kActions[] = {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel", "refresh"};
  bool known = false;
  for (const char* a : kActions) known = known || argument == a;
  // Unknown names must stop here, because the last branch below runs refresh() for whatever the
  // others did not match.
  if (!known) return false;
  action_ = std::string(argument);
  refused_ = false;
  if (onBeforeAction) onBeforeAction();
  if (refused_) return true;
  if (action_ == "first") s->first();
  else if (action_ == "prior") s->prior();
  else if (action_ == "next") s->next();
  else if (action_ == "last") s->last();
  else if (action_ == "insert") s->insert();
  else if (action_ == "delete") s->remove();
  else if (action_ == "edit") s->edit();
  else if (action_ == "post") s->post();
  else if (action_ == "cancel") s->cancel();
  else s->refresh();
  markDirty();
  return true;
}

void DBNavigator::render(std::string& out) const {
  const DataSource* s = dataSource();
  const bool on = active(s);
  const bool edit = editing(s);
  struct Btn {
    const char* action;
    const char* label;
    const char* symbol;
    bool enabled;
    const std::string* confirm;
  };
  // Post and Cancel are enabled only during an edit, the others only outside one. The test of on
  // comes first in each condition that reads the record count, so a null source is not
  // dereferenced.
  const Btn buttons[] = {
      {"first", "First", "&#x21E4;", on && !edit, nullptr},
      {"prior", "Prior", "&#x25C0;", on && !edit, nullptr},
      {"next", "Next", "&#x25B6;", on && !edit, nullptr},
      {"last", "Last", "&#x21E5;", on && !edit, nullptr},
      {"insert", "Insert", "+", on && !edit, nullptr},
      {"delete", "Delete", "&#x2212;", on && !edit && s->recordCount() > 0, &confirmDelete},
      {"edit", "Edit", "&#x270E;", on && !edit && s->recordCount() > 0, nullptr},
      {"post", "Post", "&#x2713;", edit, &confirmPost},
      {"cancel", "Cancel", "&#x2715;", edit, &confirmCancel},
      {"refresh", "Refresh", "&#x21BB;", on && !edit, nullptr},
  };
  out += "<div role=\"toolbar\"" + commonAttributes("hw-dbnav") + ">";
  for (const Btn& b : buttons) {
    out += std::string("<button type=\"button\" data-hw-nav=\"") + b.action + "\" title=\"" + b.label +
           "\" aria-label=\"" + b.label + "\"";
    if (b.confirm && !b.confirm->empty()) out += " data-confirm=\"" + escapeHtml(*b.confirm) + "\"";
    if (!b.enabled || !isEnabled()) out += " disabled";
    out += std::string(">") + b.symbol + "</button>";
  }
  out += "</div>";
}

// ---- DBEdit and relatives

DBEdit::DBEdit(std::string name, std::string field) : Control(std::move(name)), field_(std::move(field)) {}

// An unbound control is read-only too, since editing() is false for a null source.
bool DBEdit::isReadOnly() const { return locked_ || !editing(dataSource()); }

void DBEdit::setLocked(bool on) {
  if (on == locked_) return;
  locked_ = on;
  markDirty();
}

void DBEdit::checkChanged() {
  if (sourceChanged()) markDirty();
}

// Starts with a space so that it can follow other attributes directly, and is empty without a
// hint.
std::string DBEdit::accessibleName() const {
  return hint().empty() ? std::string() : " aria-label=\"" + escapeHtml(hint()) + "\"";
}

namespace {
std::string boundText(const DataSource* s, const std::string& field) {
  // Without a current record there is no text to show, except during an edit: a record being
  // inserted has field texts even when the record number is negative.
  if (!active(s) || (s->recNo() < 0 && !editing(s))) return {};
  int f = s->fieldIndex(field);
  return f < 0 ? std::string() : s->fieldText(f);
}

// The result says whether the value was accepted, not whether it changed anything: an equal value
// returns true without a write to the source.
bool storeField(DataSource* s, const std::string& field, const std::string& value) {
  if (!editing(s)) return false;
  int f = s->fieldIndex(field);
  if (f < 0) return false;
  if (s->fieldText(f) != value) s->setFieldText(f, value);
  return true;
}
}  // namespace

bool DBEdit::applyInput(std::string_view value) {
  // Compares before control characters are removed, because rendered_ holds the text as stored. A
  // stored tab that comes back untouched therefore stays, where stripping first would look like a
  // change and overwrite it.
  if (unchanged(value)) return editing(dataSource());
  return storeField(dataSource(), field_, withoutControlCharacters(value));
}

void DBEdit::render(std::string& out) const {
  // Remembers the unescaped text, which is the form the browser posts back.
  rendered_ = boundText(dataSource(), field_);
  out += "<input type=\"text\"" + commonAttributes("hw-edit hw-dbedit") + eventAttribute() + accessibleName() +
         " data-hw-input value=\"" + escapeHtml(*rendered_) + "\"";
  if (isReadOnly()) out += " readonly";
  out += ">";
}

void DBText::render(std::string& out) const {
  out += "<span" + commonAttributes("hw-dbtext") + accessibleName() + ">" +
         escapeHtml(boundText(dataSource(), field_)) + "</span>";
}

DBCheckBox::DBCheckBox(std::string name, std::string field, std::string caption)
    : DBEdit(std::move(name), std::move(field)) {
  assignText(std::move(caption));
}

bool DBCheckBox::applyInput(std::string_view value) {
  if (unchanged(value)) return editing(dataSource());
  if (value == "1") return storeField(dataSource(), field_, "True");
  if (value == "0") {
    // An unchecked box over an empty field says nothing new.
    if (boundText(dataSource(), field_).empty()) return editing(dataSource());
    return storeField(dataSource(), field_, "False");
  }
  return false;
}

void DBCheckBox::render(std::string& out) const {
  out += "<label" + commonAttributes("hw-check") + eventAttribute() + " data-hw-input=\"check\"><input type=\"checkbox\"";
  if (text().empty()) out += accessibleName();
  const bool checked = boundText(dataSource(), field_) == "True";
  // Keeps the posted form "1" or "0", not the stored "True" or "False", so that unchanged()
  // compares like with like. Any stored text but exactly "True" shows as unchecked.
  rendered_ = checked ? "1" : "0";
  if (checked) out += " checked";
  // HTML has no read-only state for a check box, so it is disabled instead.
  if (isReadOnly() || !isEnabled()) out += " disabled";
  out += "> " + escapeHtml(text()) + "</label>";
}

bool DBLookupComboBox::applyInput(std::string_view value) {
  // "keep" must be handled before the number is parsed, as it would be refused there.
  if (value == "keep" || unchanged(value)) return editing(dataSource());
  auto index = parseIndex(value);
  // -1 is the blank entry and stores an empty text; 0 up to the last index stores that entry. The
  // check also guards the access to items below.
  if (!index || *index < -1 || *index >= static_cast<int>(items.size())) return false;
  return storeField(dataSource(), field_, *index < 0 ? std::string() : items[*index]);
}

void DBLookupComboBox::render(std::string& out) const {
  const std::string current = boundText(dataSource(), field_);
  out += "<select" + commonAttributes("hw-combo") + eventAttribute() + accessibleName() + " data-hw-input";
  if (isReadOnly()) out += " disabled";
  out += "><option value=\"-1\"></option>";
  const auto listed = std::find(items.begin(), items.end(), current);
  // With the items "A" and "B", a stored "B" is remembered as "1", a stored "C" as "keep" and an
  // empty field as "-1": the value the matching option posts.
  rendered_ = current.empty() ? "-1" : listed == items.end() ? "keep" : std::to_string(listed - items.begin());
  if (*rendered_ == "keep") out += "<option value=\"keep\" selected>" + escapeHtml(current) + "</option>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += "<option value=\"" + std::to_string(i) + "\"";
    if (items[i] == current) out += " selected";
    out += ">" + escapeHtml(items[i]) + "</option>";
  }
  out += "</select>";
}

}  // namespace web
