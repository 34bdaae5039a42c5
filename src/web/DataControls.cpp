#include "web/DataControls.h"

#include <algorithm>
#include <charconv>

#include "web/Controls.h"
#include "web/Html.h"

namespace web {

namespace {

bool editing(const DataSource* s) {
  return s && (s->state() == DataSource::State::Edit || s->state() == DataSource::State::Insert);
}

std::optional<int> parseIndex(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int DataSource::fieldIndex(const std::string& name) const {
  for (int i = 0; i < fieldCount(); ++i) {
    if (fieldName(i) == name) return i;
  }
  return -1;
}

bool DataBound::sourceChanged() const {
  if (!source_ || source_->version() == seen_) return false;
  seen_ = source_->version();
  return true;
}

// ---- DBGrid

DBGrid::DBGrid(std::string name) : Control(std::move(name)) {}

void DBGrid::setColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
  markDirty();
}

void DBGrid::setPageSize(int rows) {
  pageSize_ = rows > 0 ? rows : 0;
  markDirty();
}

int DBGrid::pageCount() const {
  const DataSource* s = dataSource();
  if (pageSize_ == 0 || !s || s->state() == DataSource::State::Inactive) return 1;
  return std::max(1, (s->recordCount() + pageSize_ - 1) / pageSize_);
}

int DBGrid::page() const {
  const DataSource* s = dataSource();
  if (pageSize_ == 0 || !s || s->state() == DataSource::State::Inactive || s->recNo() < 0) return 0;
  return std::min(s->recNo() / pageSize_, pageCount() - 1);
}

void DBGrid::checkChanged() {
  if (sourceChanged()) markDirty();
}

bool DBGrid::fire(EventKind kind, std::string_view argument) {
  DataSource* s = dataSource();
  if (kind != EventKind::Click || !s) return Control::fire(kind, argument);
  auto after = [argument](std::string_view prefix) -> std::optional<std::string_view> {
    if (argument.substr(0, prefix.size()) != prefix) return std::nullopt;
    return argument.substr(prefix.size());
  };
  if (auto pageArg = after("page:")) {
    auto n = parseIndex(*pageArg);
    if (!n || pageSize_ == 0 || *n < 0 || *n >= pageCount() || s->recordCount() == 0) return false;
    s->moveTo(*n * pageSize_);
    markDirty();
    return true;
  }
  const auto linkArg = after("link:");
  auto row = parseIndex(linkArg ? *linkArg : argument);
  if (!row || *row < 0 || *row >= s->recordCount()) return false;
  s->moveTo(*row);
  markDirty();
  const Handler& handler = linkArg ? onLinkClick : onRowClick;
  if (handler) handler();
  return true;
}

namespace {

std::string thousands(int n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

void DBGrid::render(std::string& out) const {
  const DataSource* s = dataSource();
  const bool active = s && s->state() != DataSource::State::Inactive;
  struct Shown {
    int field;
    std::string title;
    bool link;
  };
  std::vector<Shown> shown;
  if (active) {
    if (columns_.empty()) {
      for (int f = 0; f < s->fieldCount(); ++f) shown.push_back({f, s->fieldName(f), false});
    } else {
      for (const Column& c : columns_) {
        const int f = s->fieldIndex(c.field);
        if (f >= 0) shown.push_back({f, c.title.empty() ? c.field : c.title, c.link});
      }
    }
  }
  const int count = active ? s->recordCount() : 0;
  const int current = active ? s->recNo() : -1;
  const int first = pageSize_ > 0 ? page() * pageSize_ : 0;
  const int end = pageSize_ > 0 ? std::min(count, first + pageSize_) : count;

  out += "<div" + commonAttributes("hw-dbgrid") + " data-hw-rows><div class=\"hw-gridscroll\"><table><thead><tr>"
         "<th class=\"hw-indicator\" aria-label=\"Current row\"></th>";
  for (const Shown& c : shown) out += "<th scope=\"col\">" + escapeHtml(c.title) + "</th>";
  out += "</tr></thead><tbody>";
  if (!shown.empty()) {
    for (int r = first; r < end; ++r) {
      out += "<tr data-hw-row=\"" + std::to_string(r) + "\"";
      if (r == current) out += " class=\"hw-current\" aria-selected=\"true\"";
      out += "><td class=\"hw-indicator\">";
      out += r == current ? "&#9654;" : "";
      out += "</td>";
      for (const Shown& c : shown) {
        out += s->isNumeric(c.field) ? "<td class=\"hw-num\">" : "<td>";
        // The current row shows the values being edited.
        const std::string text = escapeHtml(r == current ? s->fieldText(c.field) : s->text(r, c.field));
        if (c.link && !text.empty()) {
          out += "<button type=\"button\" class=\"hw-link\" data-hw-link=\"" + std::to_string(r) + "\">" + text +
                 "</button>";
        } else {
          out += text;
        }
        out += "</td>";
      }
      out += "</tr>";
    }
  }
  out += "</tbody></table></div>";
  if (pageSize_ > 0 && active) {
    const int pages = pageCount();
    const int at = page();
    auto button = [&](int target, const char* label, const char* symbol, bool enabled) {
      out += "<button type=\"button\" data-hw-goto=\"" + std::to_string(target) + "\" title=\"" + label +
             "\" aria-label=\"" + label + "\"";
      if (!enabled || !isEnabled()) out += " disabled";
      out += std::string(">") + symbol + "</button>";
    };
    out += "<nav class=\"hw-pager\" aria-label=\"Pages\">";
    button(0, "First page", "&#xAB;", at > 0);
    button(std::max(0, at - 1), "Previous page", "&#x2039;", at > 0);
    out += "<span class=\"hw-pager-text\" aria-live=\"polite\">";
    out += count == 0 ? std::string("No rows")
                      : "Rows " + thousands(first + 1) + "&#8211;" + thousands(end) + " of " + thousands(count) +
                            " &#183; page " + thousands(at + 1) + " of " + thousands(pages);
    out += "</span>";
    button(std::min(pages - 1, at + 1), "Next page", "&#x203A;", at + 1 < pages);
    button(pages - 1, "Last page", "&#xBB;", at + 1 < pages);
    out += "</nav>";
  }
  out += "</div>";
}

// ---- DBNavigator

DBNavigator::DBNavigator(std::string name) : Control(std::move(name)) {}

void DBNavigator::checkChanged() {
  if (sourceChanged()) markDirty();
}

bool DBNavigator::fire(EventKind kind, std::string_view argument) {
  DataSource* s = dataSource();
  if (kind != EventKind::Click || !s) return Control::fire(kind, argument);
  static const char* kActions[] = {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel", "refresh"};
  bool known = false;
  for (const char* a : kActions) known = known || argument == a;
  if (!known) return false;
  action_ = std::string(argument);
  if (onBeforeAction) onBeforeAction();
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
  const bool active = s && s->state() != DataSource::State::Inactive;
  const bool edit = editing(s);
  struct Btn {
    const char* action;
    const char* label;
    const char* symbol;
    bool enabled;
    const std::string* confirm;
  };
  const Btn buttons[] = {
      {"first", "First", "&#x23EE;", active && !edit, nullptr},
      {"prior", "Prior", "&#x25C0;", active && !edit, nullptr},
      {"next", "Next", "&#x25B6;", active && !edit, nullptr},
      {"last", "Last", "&#x23ED;", active && !edit, nullptr},
      {"insert", "Insert", "+", active && !edit, nullptr},
      {"delete", "Delete", "&#x2212;", active && !edit && s->recordCount() > 0, &confirmDelete},
      {"edit", "Edit", "&#x270E;", active && !edit && s->recordCount() > 0, nullptr},
      {"post", "Post", "&#x2713;", edit, &confirmPost},
      {"cancel", "Cancel", "&#x2715;", edit, &confirmCancel},
      {"refresh", "Refresh", "&#x21BB;", active && !edit, nullptr},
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

bool DBEdit::isReadOnly() const { return !editing(dataSource()); }

void DBEdit::checkChanged() {
  if (sourceChanged()) markDirty();
}

namespace {
std::string boundText(const DataSource* s, const std::string& field) {
  if (!s || s->state() == DataSource::State::Inactive || (s->recNo() < 0 && !editing(s))) return {};
  int f = s->fieldIndex(field);
  return f < 0 ? std::string() : s->fieldText(f);
}

bool storeField(DataSource* s, const std::string& field, const std::string& value) {
  if (!editing(s)) return false;
  int f = s->fieldIndex(field);
  if (f < 0) return false;
  if (s->fieldText(f) != value) s->setFieldText(f, value);
  return true;
}
}  // namespace

bool DBEdit::applyInput(std::string_view value) {
  return storeField(dataSource(), field_, withoutControlCharacters(value));
}

void DBEdit::render(std::string& out) const {
  out += "<input type=\"text\"" + commonAttributes("hw-edit hw-dbedit") + eventAttribute() +
         " data-hw-input value=\"" + escapeHtml(boundText(dataSource(), field_)) + "\"";
  if (isReadOnly()) out += " readonly";
  out += ">";
}

void DBText::render(std::string& out) const {
  out += "<span" + commonAttributes("hw-dbtext") + ">" + escapeHtml(boundText(dataSource(), field_)) + "</span>";
}

DBCheckBox::DBCheckBox(std::string name, std::string field, std::string caption)
    : DBEdit(std::move(name), std::move(field)) {
  assignText(std::move(caption));
}

bool DBCheckBox::applyInput(std::string_view value) {
  if (value == "1") return storeField(dataSource(), field_, "True");
  if (value == "0") return storeField(dataSource(), field_, "False");
  return false;
}

void DBCheckBox::render(std::string& out) const {
  out += "<label" + commonAttributes("hw-check") + eventAttribute() + " data-hw-input=\"check\"><input type=\"checkbox\"";
  if (boundText(dataSource(), field_) == "True") out += " checked";
  if (isReadOnly() || !isEnabled()) out += " disabled";
  out += "> " + escapeHtml(text()) + "</label>";
}

bool DBLookupComboBox::applyInput(std::string_view value) {
  auto index = parseIndex(value);
  if (!index || *index < -1 || *index >= static_cast<int>(items.size())) return false;
  return storeField(dataSource(), field_, *index < 0 ? std::string() : items[*index]);
}

void DBLookupComboBox::render(std::string& out) const {
  const std::string current = boundText(dataSource(), field_);
  out += "<select" + commonAttributes("hw-combo") + eventAttribute() + " data-hw-input";
  if (isReadOnly()) out += " disabled";
  out += "><option value=\"-1\"></option>";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += "<option value=\"" + std::to_string(i) + "\"";
    if (items[i] == current) out += " selected";
    out += ">" + escapeHtml(items[i]) + "</option>";
  }
  out += "</select>";
}

}  // namespace web
