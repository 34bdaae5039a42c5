/*
 * Runs an editor page for whichever table its TEditorMember describes; controls, columns and rules
 * come from there. Choosing an entry loads a record, New or Edit swaps the pick list for the key
 * box, and Save validates, writes an UPDATE or INSERT and returns to browsing. sOldKey_ carries
 * the key of the record being edited from btnEditClick() to SaveRecord(); empty means a new
 * record. The statements and the lists' look-ups share the session's Qry1, so values are gathered
 * before the next statement runs.
 */
#include "pages/admin/fManageEditor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Error.h"
#include "engine/Query.h"
#include "pages/PickList.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

// The layout: a heading, a key row, then the fields two to a row, then the buttons.
constexpr int kLeft = 16;
constexpr int kTop = 72;
constexpr int kColumnWidth = 296;
constexpr int kRightColumn = kLeft + kColumnWidth + 16;
// A label of 18 and a box of 32 take 50 pixels, which leaves 14 between two rows.
constexpr int kRowPitch = 64;
constexpr int kLabelHeight = 18;
constexpr int kBoxHeight = 32;
constexpr int kButtonWidth = 88;
// The right column starts at 16 + 296 + 16 = 328, so the page is 328 + 296 + 16 = 640 wide.
constexpr int kPageWidth = kRightColumn + kColumnWidth + kLeft;

constexpr const char* kLinksMessage =
    "This record cannot be deleted due to links to other tables. You must delete all records in the "
    "other tables that reference this ID field first.";

// How many rows the fields take: two to a row.
int FieldRows(const TEditorMember& m) { return static_cast<int>((m.fields.size() + 1) / 2); }

// The key row counts as one more row. With 15 fields there are 8 field rows, so the buttons stand
// at 72 + 9 * 64 + 16 = 664 and the page is 664 + 32 + 24 = 720 high.
int ButtonTop(const TEditorMember& m) { return kTop + (1 + FieldRows(m)) * kRowPitch + 16; }

int PageHeight(const TEditorMember& m) { return ButtonTop(m) + kBoxHeight + 24; }

// The text without leading and trailing blanks and control characters.
std::string Trimmed(std::string_view text) {
  // Without the cast, the bytes of UTF-8 letters would be negative where char is signed and would
  // count as blanks.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  // base() turns the reverse position into one past the last kept character. In a text of blanks
  // it is the beginning while first is the end, so the result is empty.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// Logins and workgroups use a plain combo box whose text is the key itself; the other kinds need a
// PickList to convert between name and ID.
bool IsPickListKind(TKeyList list) { return list != TKeyList::Logins && list != TKeyList::WorkGroups; }

bool IsListField(TFieldKind kind) {
  return kind == TFieldKind::ClientList || kind == TFieldKind::ProjectList || kind == TFieldKind::LevelList ||
         kind == TFieldKind::LoginList;
}

// Runs a statement on the session's general-purpose query and keeps it open for reading.
engine::Query& OpenQry1(TIWUserSession& module, const std::string& sql) {
  // Each call replaces what Qry1 held, so a caller must take what it needs from the result before
  // anything else runs on this query.
  engine::Query& q = *module.Qry1;
  q.Close();
  q.SetSQL(sql);
  q.Open();
  return q;
}

// For statements that return no rows. An engine error passes to the caller, which decides whether
// to show it or let it end the event.
void ExecQry1(TIWUserSession& module, const std::string& sql) {
  engine::Query& q = *module.Qry1;
  q.Close();
  q.SetSQL(sql);
  q.ExecSQL();
}

}  // namespace

bool IsInvalidEMail(const std::string& address) {
  if (Trimmed(address).empty()) return true;
  // Letters outside plain ASCII count in both cases; the rest of the text has no case to fold.
  static constexpr std::array<std::string_view, 15> kRefused = {
      " ", "\xC3\xA4", "\xC3\x84", "\xC3\xB6", "\xC3\x96", "\xC3\xBC", "\xC3\x9C", "\xC3\x9F",
      "\xE1\xBA\x9E", "[", "]", "(", ")", ":", ".."};
  for (std::string_view bad : kRefused) {
    if (address.find(bad) != std::string::npos) return true;
  }
  const std::size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at == address.size() - 1) return true;
  const std::string domain = address.substr(at + 1);
  if (domain.find('@') != std::string::npos) return true;
  if (domain.size() < 2) return true;
  const std::size_t dot = domain.find('.');
  return dot == std::string::npos || dot == 0 || dot == domain.size() - 1;
}

// The controls are built in the constructor, so they exist when the creation step translates the
// page and calls IWAppFormCreate(), which fills them.
TfrmManageEditor::TfrmManageEditor(web::Session& session, const TEditorMember& member)
    : TIWAppForm(session, member.formName, member.title, kPageWidth, PageHeight(member)), member_(member) {
  BuildControls();
  setFrameClass("hw-flow");
}

void TfrmManageEditor::BuildControls() {
  const TEditorMember& m = member_;
  lblHeading = Add<web::Label>("lblHeading", {kLeft, 16, kPageWidth - 2 * kLeft, 40}, m.title);
  lblHeading->setCssClass("hw-title");
  auto* keyLabel = Add<web::Label>(m.keyLabel, {kLeft, kTop, kColumnWidth, kLabelHeight}, m.keyCaption);
  const Bounds keyPlace{kLeft, kTop + kLabelHeight, kColumnWidth, kBoxHeight};
  if (IsPickListKind(m.list)) {
    static constexpr PickList::Kind kKinds[] = {PickList::Clients, PickList::Projects, PickList::Tasks,
                                                PickList::Items};
    // The kind is looked up by the number of the TKeyList value, so the pick-list values of that
    // enum must count from 0 to 3 in the order of kKinds.
    pickList_ = Add<PickList>(m.pickList, keyPlace, kKinds[static_cast<int>(m.list)]);
    // Both pointers name the same control here. For logins and workgroups only pick_ is set, and a
    // null pickList_ is how FillPickList() and PickListKey() tell the two cases apart.
    pick_ = pickList_;
  } else {
    pick_ = Add<web::ComboBox>(m.pickList, keyPlace);
  }
  // Choosing an entry, with the mouse or the keyboard, is the list's change in the browser.
  pick_->onAsyncChange = [this] { PickListAsyncClick(); };
  if (m.loadsOnKeyUp) pick_->onAsyncKeyUp = [this] { PickListAsyncKeyUp(); };
  // The key box takes the same place as the pick list and starts hidden. New and Edit swap the
  // two, and ShowBrowseMode() swaps them back, so one of them shows at a time.
  edtKey_ = Add<web::Edit>(m.keyBox, keyPlace);
  edtKey_->setMaxLength(m.keyMaxLength);
  edtKey_->setVisible(false);
  edtKey_->setReadOnly(m.keyBoxReadOnlyUntilNew);
  edtKey_->onAsyncExit = [this] { KeyBoxAsyncExit(); };
  keyLabel->setFocusControl(m.pickList);

  for (std::size_t i = 0; i < m.fields.size(); ++i) {
    const TEditorField& f = m.fields[i];
    // Even indexes go left and odd ones right. Field 5 stands in the right column of the third
    // field row, at 72 + 3 * 64 = 264.
    const int left = i % 2 == 0 ? kLeft : kRightColumn;
    const int top = kTop + (1 + static_cast<int>(i / 2)) * kRowPitch;
    const Bounds box{left, top + kLabelHeight, kColumnWidth, kBoxHeight};
    web::Control* control = nullptr;
    if (f.kind == TFieldKind::Check) {
      control = Add<web::CheckBox>(f.control, box, f.caption);
    } else {
      Add<web::Label>(f.label, {left, top, kColumnWidth, kLabelHeight}, f.caption)->setFocusControl(f.control);
      switch (f.kind) {
        case TFieldKind::ClientList: control = Add<PickList>(f.control, box, PickList::Clients); break;
        case TFieldKind::ProjectList: control = Add<PickList>(f.control, box, PickList::Projects); break;
        case TFieldKind::LevelList:
          control = Add<web::ComboBox>(f.control, box);
          control->setHint("A administrator, M manager, U user");
          break;
        case TFieldKind::LoginList: control = Add<web::ComboBox>(f.control, box); break;
        default: {
          auto* edit = Add<web::Edit>(f.control, box);
          edit->setMaxLength(f.maxLength);
          if (f.kind == TFieldKind::Password) {
            edit->setPassword(true);
            edit->setHint("Leave empty to keep the password");
          }
          if (f.kind == TFieldKind::Date) edit->setHint(DefaultFormatSettings().ShortDateFormat);
          control = edit;
        }
      }
    }
    const bool typed = !IsListField(f.kind) && f.kind != TFieldKind::Check;
    control->setEnabled(m.fieldsWaitForKey && typed);
  }

  const std::string& noun = m.noun;
  const int top = ButtonTop(m);
  auto button = [&](const char* name, int index, const char* caption, std::string hint) {
    // The first four buttons count from the left margin, 96 pixels apart: 16, 112, 208, 304. The
    // last two are set from the right: index 4 at 440 and index 5 at 536, whose right edge at 624
    // meets the margin of the 640 wide page.
    const int left = index < 4 ? kLeft + index * (kButtonWidth + 8) : kPageWidth - kLeft - (6 - index) * (kButtonWidth + 8) + 8;
    auto* b = Add<web::Button>(name, {left, top, kButtonWidth, kBoxHeight}, caption);
    b->setHint(std::move(hint));
    return b;
  };
  btnNew = button("btnNew", 0, "New", "Clear fields to enter new " + noun);
  btnEdit = button("btnEdit", 1, "Edit", "Edit the current " + noun);
  btnSave = button("btnSave", 2, "Save", "Save changes to the current " + noun);
  btnDelete = button("btnDelete", 3, "Delete", "Delete the current " + noun);
  btnHelp = button("btnHelp", 4, "Help", "Get help");
  btnOK = button("btnOK", 5, "OK", "Exit");
  btnSave->setCssClass("hw-primary");
  // These three need a record to work on. LoadRecord() enables Edit and Delete once it finds one;
  // Save waits for btnEditClick() or for a key typed after New.
  for (web::Button* b : {btnEdit, btnSave, btnDelete}) b->setEnabled(false);
  btnNew->onClick = [this] { btnNewClick(); };
  btnEdit->onClick = [this] { btnEditClick(); };
  btnSave->onClick = [this] { btnSaveClick(); };
  btnDelete->onClick = [this] { btnDeleteClick(); };
  btnHelp->onClick = [this] { btnHelpClick(); };
  btnOK->onClick = [this] { btnOKClick(); };
}

// Guards the page's own creation, however it was opened. On refusal each control but OK is
// disabled, so the user can still leave, and the true answer makes IWAppFormCreate() stop before
// it reads any data.
bool TfrmManageEditor::Refused() {
  const Role role = PageRole(member_.cls);
  if (RoleAllows(role, Config())) return false;
  ShowMessage(RoleRefusal(role));
  forEachControl([this](web::Control& c) {
    if (&c != btnOK) c.setEnabled(false);
  });
  return true;
}

void TfrmManageEditor::IWAppFormCreate() {
  lblHeading->setCaption(title());  // the title as translated
  if (Refused()) return;
  FillPickList("");
  // The field lists must be filled before LoadRecord() below, which selects entries in them by the
  // stored values.
  for (const TEditorField& f : member_.fields) FillFieldList(f);
  pick_->setItemIndex(pick_->items().empty() ? -1 : 0);
  if (!pick_->items().empty()) LoadRecord(PickListKey());

  const TConfig& cfg = Config();
  // Comes after translation, so the configured term replaces the translated caption: the term
  // "Customer" with the suffix ":" shows as "Customer:".
  for (const TTermLabel& t : member_.terms) {
    const std::string& term = t.term == TTermLabel::Client    ? cfg.ClientTerm
                              : t.term == TTermLabel::Project ? cfg.ProjectTerm
                                                              : cfg.TaskTerm;
    get<web::Label>(t.label)->setCaption(term + t.suffix);
  }
}

void TfrmManageEditor::FillPickList(const std::string& filter) {
  // The filter reaches pick lists alone; logins and workgroups are listed whole.
  if (pickList_) return pickList_->refill(filter);
  std::vector<std::string> entries;
  if (member_.list == TKeyList::Logins) FillLoginList(entries);
  else FillWorkGroupList(entries);
  pick_->setItems(std::move(entries));
}

void TfrmManageEditor::FillFieldList(const TEditorField& field) {
  switch (field.kind) {
    case TFieldKind::ClientList:
    case TFieldKind::ProjectList: {
      auto* list = get<PickList>(field.control);
      list->refill();
      list->selectEmpty();
      break;
    }
    case TFieldKind::LevelList: {
      // "M" is offered too, so that saving a manager keeps him one.
      auto* list = get<web::ComboBox>(field.control);
      list->setItems({"", "A", "M", "S", "U"});
      list->setItemIndex(0);
      break;
    }
    case TFieldKind::LoginList: {
      std::vector<std::string> logins;
      FillLoginList(logins);
      auto* list = get<web::ComboBox>(field.control);
      list->setItems(std::move(logins));
      list->setItemIndex(list->items().empty() ? -1 : 0);
      break;
    }
    default: break;
  }
}

std::string TfrmManageEditor::PickListKey() const { return pickList_ ? pickList_->selectedID() : pick_->text(); }

// ---- Records -----------------------------------------------------------------------------------

void TfrmManageEditor::LoadRecord(const std::string& key) {
  // Returns without clearing, so the fields keep what they show. For other members an empty key is
  // looked up like any other.
  if (key.empty() && member_.emptyKeyLoadsNothing) return;
  TIWUserSession& module = UserSessionModule();
  // The values are read before any list is set, since the lists' look-ups use the same query.
  std::vector<std::string> texts;
  // Both vectors get one entry for each field, whatever its kind, so index i means the same field
  // in the loop that sets the controls.
  std::vector<bool> checks;
  {
    engine::Query& q = OpenQry1(
        module, "SELECT * FROM " + member_.table + " WHERE " + member_.keyColumn + "=" + QuotedStr(key));
    if (q.Eof()) {
      // No row has this key. The fields are emptied, and ClearFields() also moves the pick list to
      // its first entry and disables Edit and Delete.
      q.Close();
      ClearFields();
      return;
    }
    for (const TEditorField& f : member_.fields) {
      const engine::Field& column = q.FieldByName(f.column);
      checks.push_back(f.kind == TFieldKind::Check && column.AsBoolean());
      if (f.kind == TFieldKind::Date) texts.push_back(column.IsNull() ? std::string() : DateToStr(column.AsDateTime()));
      else if (f.kind == TFieldKind::Password) texts.emplace_back();  // a stored password is never shown
      else texts.push_back(column.AsString());
    }
    q.Close();
  }
  for (std::size_t i = 0; i < member_.fields.size(); ++i) {
    const TEditorField& f = member_.fields[i];
    switch (f.kind) {
      case TFieldKind::Check: get<web::CheckBox>(f.control)->setChecked(checks[i]); break;
      case TFieldKind::ClientList:
      case TFieldKind::ProjectList: get<PickList>(f.control)->selectID(texts[i]); break;
      case TFieldKind::LevelList:
      case TFieldKind::LoginList: get<web::ComboBox>(f.control)->selectText(texts[i]); break;
      default: FieldEdit(f.control)->setText(texts[i]);
    }
  }
  btnEdit->setEnabled(true);
  btnDelete->setEnabled(true);
}

// Serves both a key without a record and the start of a new one. PickList derives from
// web::ComboBox, so the second cast covers both sorts of list. Check boxes are set, not cleared,
// so a new record starts with them on.
void TfrmManageEditor::ClearFields() {
  edtKey_->setText("");
  for (const TEditorField& f : member_.fields) {
    web::Control* c = FieldControl(f);
    if (auto* check = dynamic_cast<web::CheckBox*>(c)) check->setChecked(true);
    else if (auto* list = dynamic_cast<web::ComboBox*>(c)) list->setItemIndex(list->items().empty() ? -1 : 0);
    else c->setText("");
  }
  pick_->setItemIndex(pick_->items().empty() ? -1 : 0);
  btnEdit->setEnabled(false);
  btnDelete->setEnabled(false);
}

// Locks the pick list and the key box along with the fields. A caller that needs one of them
// enabled must do so after this call, as ShowBrowseMode() and btnNewClick() do.
void TfrmManageEditor::LockFields(bool locked) {
  pick_->setEnabled(!locked);
  edtKey_->setEnabled(!locked);
  for (const TEditorField& f : member_.fields) FieldControl(f)->setEnabled(!locked);
}

void TfrmManageEditor::ShowBrowseMode() {
  pick_->setVisible(true);
  edtKey_->setVisible(false);
  btnEdit->setEnabled(true);
  btnSave->setEnabled(false);
  LockFields(true);
  // LockFields(true) has just disabled the list; without this line no other record could be
  // chosen.
  pick_->setEnabled(true);
}

// The first check that fails shows its message and ends the save. Boxes are also rewritten on the
// way, so the user sees the numbers that FieldValue() will then write.
bool TfrmManageEditor::Validate() {
  // An empty cost becomes 0 before the other checks, so it passes both the required check and the
  // cost check.
  for (const TEditorField& f : member_.fields) {
    if (f.kind == TFieldKind::Cost && FieldEdit(f.control)->text().empty()) FieldEdit(f.control)->setText("0");
  }
  if (edtKey_->text().empty()) {
    ShowMessage("You must enter an ID.");
    return false;
  }
  for (const TEditorField& f : member_.fields) {
    if (f.required && FieldControl(f)->text().empty()) {
      ShowMessage("You must enter a description.");
      return false;
    }
  }
  for (const TEditorField& f : member_.fields) {
    const std::string text = FieldControl(f)->text();
    if (f.kind == TFieldKind::EMail && !text.empty() && IsInvalidEMail(text)) {
      session().showMessage("This is not a valid email address.");
      return false;
    }
    auto* list = dynamic_cast<web::ComboBox*>(FieldControl(f));
    // list is null for fields that are not combo boxes, so the test of the kind must stay ahead of
    // its use.
    if ((f.kind == TFieldKind::LevelList || f.kind == TFieldKind::LoginList) && !text.empty() &&
        list->indexOf(text) < 0) {
      // The typed text goes in front of the translated part, so the finished message is handed to
      // the session and not to ShowMessage(), which would translate it as a whole.
      session().showMessage(text + " " +
                            Localize(f.kind == TFieldKind::LevelList ? "is not a valid security level."
                                                                     : "is not a valid login ID."));
      return false;
    }
  }
  for (const TEditorField& f : member_.fields) {
    web::Control* box = FieldControl(f);
    if (f.kind == TFieldKind::Number) box->setText(FloatToStr(LeadingNumber(box->text())));
    if (f.kind == TFieldKind::WholeNumber) box->setText(IntToStr(LeadingInteger(box->text())));
  }
  for (const TEditorField& f : member_.fields) {
    const std::string text = FieldControl(f)->text();
    // The text is tested first, because StrToFloat() needs one that is a number.
    if (f.kind == TFieldKind::Cost && (!IsFloatText(text) || StrToFloat(text) < 0)) {
      session().showMessage(text + " " + Localize("is not a valid cost."));
      return false;
    }
    // A text that is no date stops the save with the conversion error.
    if (f.kind == TFieldKind::Date && !text.empty()) StrToDate(text);
  }
  return true;
}

// Gives the value as SQL text ready to be put into a statement, quoted where its kind needs it.
// Costs and dates are converted without a check, so Validate() must have passed first.
std::string TfrmManageEditor::FieldValue(const TEditorField& f) const {
  const std::string text = FieldControl(f)->text();
  switch (f.kind) {
    case TFieldKind::Number: return SQLNumber(LeadingNumber(text));
    case TFieldKind::WholeNumber: return SQLInteger(LeadingInteger(text));
    case TFieldKind::Cost: return SQLNumber(StrToFloat(text));
    // An empty box stores Null. A date is read in the user's format and written as a DATE literal
    // in the SQL form.
    case TFieldKind::Date: return text.empty() ? "Null" : " DATE " + QuotedStr(SQLDateText(StrToDate(text)));
    case TFieldKind::Check: return SQLBoolean(get<web::CheckBox>(f.control)->isChecked());
    // Sign-in compares the typed password trimmed, so it is stored trimmed.
    case TFieldKind::Password: return QuotedStr(HashPassword(Trimmed(text)));
    case TFieldKind::ClientList:
    case TFieldKind::ProjectList: return QuotedStr(get<PickList>(f.control)->selectedID());
    default: return QuotedStr(text);
  }
}

// Asked before each write, because the role that opens the page need not allow changing data.
// Unlike Refused() it leaves the controls as they are, so browsing goes on.
bool TfrmManageEditor::RefuseDataChange() {
  if (RoleAllows(Role::ChangeData, Config())) return false;
  ShowMessage(RoleRefusal(Role::ChangeData));
  return true;
}

// Writes the record under the typed key and returns to browsing. After Edit the row is sought by
// sOldKey_, so the ID itself can change: A1 retyped as A2 gives an UPDATE that sets the key to A2
// where it is A1. After New the typed key is sought, and if it is already stored that row is
// updated rather than a second one inserted.
bool TfrmManageEditor::SaveRecord() {
  if (RefuseDataChange() || !Validate()) return false;
  const TEditorMember& m = member_;
  const std::string newKey = edtKey_->text();
  // Values first: the lists' look-ups run on the query the statements use.
  std::vector<std::string> values;
  for (const TEditorField& f : m.fields) {
    // An empty password box keeps the stored password when the record exists.
    const bool keep = f.kind == TFieldKind::Password && FieldControl(f)->text().empty();
    // The empty string marks a password to keep. LoadRecord() leaves password boxes empty, so an
    // untouched one ends up here. A new password is hashed and quoted, and so is not empty.
    values.push_back(keep ? std::string() : FieldValue(f));
  }
  // Read here because selectedID() may look the ID up on Qry1. It narrows the refill of the pick
  // list after the save.
  const std::string filter = m.saveFilterField.empty() ? std::string() : get<PickList>(m.saveFilterField)->selectedID();

  TIWUserSession& module = UserSessionModule();
  const std::string rowKey = sOldKey_.empty() ? newKey : sOldKey_;
  bool exists = false;
  if (!rowKey.empty()) {
    engine::Query& q = OpenQry1(module, "SELECT " + m.existsColumn + " FROM " + m.table + " WHERE " + m.keyColumn +
                                            "=" + QuotedStr(rowKey));
    // Whether a row came back is all that counts. The query is closed before the same Qry1 runs
    // the write.
    exists = !q.Eof();
    q.Close();
  }
  if (exists) {
    std::string sql = "UPDATE " + m.table + " SET " + m.keyColumn + "=" + QuotedStr(newKey);
    for (std::size_t i = 0; i < m.fields.size(); ++i) {
      // Leaving the column out of the UPDATE is what keeps the stored password.
      if (m.fields[i].kind == TFieldKind::Password && values[i].empty()) continue;
      sql += ", " + m.fields[i].column + "=" + values[i];
    }
    sql += " WHERE " + m.keyColumn + "=" + QuotedStr(rowKey);
    try {
      ExecQry1(module, sql);
    } catch (const engine::Error& e) {
      // The page goes back to browsing all the same; the refilled list shows what is stored.
      session().showMessage(e.what());
    }
  } else {
    std::string columns = m.keyColumn;
    std::string list = QuotedStr(newKey);
    for (std::size_t i = 0; i < m.fields.size(); ++i) {
      const bool emptyPassword = m.fields[i].kind == TFieldKind::Password && values[i].empty();
      columns += "," + m.fields[i].column;
      // The INSERT names each field's column, so an empty password still needs a value and gets
      // the hash of the empty text.
      list += "," + (emptyPassword ? QuotedStr(HashPassword("")) : values[i]);
    }
    // An error here is not caught, so the steps below are skipped and the page stays in entry mode
    // with what was typed.
    ExecQry1(module, "INSERT INTO " + m.table + " (" + columns + ") VALUES(" + list + ")");
  }

  ShowBrowseMode();
  btnDelete->setEnabled(true);
  // A typed password is not kept once written.
  for (const TEditorField& f : m.fields) {
    if (f.kind == TFieldKind::Password) FieldEdit(f.control)->setText("");
  }
  FillPickList(filter);
  // The refill cleared the selection, so the saved record is found again by the text the list
  // shows: its key, or the text of shownField when names are shown.
  const bool showsKeys = !IsPickListKind(m.list) || Config().IDsInFirstColumn;
  pick_->selectText(showsKeys ? newKey : FieldEdit(m.shownField)->text());
  return true;
}

// ---- Events ------------------------------------------------------------------------------------

void TfrmManageEditor::PickListAsyncClick() { LoadRecord(PickListKey()); }

void TfrmManageEditor::PickListAsyncKeyUp() { LoadRecord(PickListKey()); }

// Runs when the key box is left. A blank key changes nothing, so after New the Save button stays
// disabled until there is an ID.
void TfrmManageEditor::KeyBoxAsyncExit() {
  if (Trimmed(edtKey_->text()).empty()) return;
  btnSave->setEnabled(true);
  if (member_.keyExitUnlocksFields) LockFields(false);
  session().focus(member_.fields.front().control);
}

void TfrmManageEditor::btnNewClick() {
  pick_->setVisible(false);
  edtKey_->setVisible(true);
  btnEdit->setEnabled(false);
  btnSave->setEnabled(false);
  ClearFields();
  // With true this also disables the key box, which is why it is enabled again on the next line.
  LockFields(member_.fieldsWaitForKey);
  edtKey_->setEnabled(true);
  edtKey_->setReadOnly(false);
  // Makes SaveRecord() look for the typed key and not for the record edited before.
  sOldKey_.clear();
  session().focus(edtKey_->name());
}

void TfrmManageEditor::btnEditClick() {
  // Kept for SaveRecord(), which finds the row by this key even when the ID is then retyped in the
  // key box.
  sOldKey_ = PickListKey();
  pick_->setVisible(false);
  edtKey_->setVisible(true);
  edtKey_->setText(sOldKey_);
  btnEdit->setEnabled(false);
  btnSave->setEnabled(true);
  LockFields(false);
  // A read-only key box takes no typing, so the focus goes to the first field instead.
  session().focus(edtKey_->isReadOnly() ? member_.fields.front().control : edtKey_->name());
}

void TfrmManageEditor::btnSaveClick() { SaveRecord(); }

void TfrmManageEditor::btnDeleteClick() {
  if (RefuseDataChange()) return;
  const std::string key = PickListKey();
  if (!key.empty()) {
    const std::string sql = "DELETE FROM " + member_.table + " WHERE " + member_.keyColumn + "=" + QuotedStr(key);
    // With this flag an engine error is reported as a matter of linked records, and the list entry
    // stays. Without it the error leaves the method here, again before the list is changed.
    if (member_.deleteRefusalShowsLinks) {
      try {
        ExecQry1(UserSessionModule(), sql);
      } catch (const engine::Error&) {
        session().showMessage(kLinksMessage);
        ShowBrowseMode();
        return;
      }
    } else {
      ExecQry1(UserSessionModule(), sql);
    }
  }
  ShowBrowseMode();
  // The entry is taken out of the shown list instead of refilling it, so a list narrowed by the
  // last save keeps its selection of records.
  std::vector<std::string> entries = pick_->items();
  if (entries.empty()) return LoadRecord(PickListKey());
  const int removed = pick_->itemIndex();
  if (removed >= 0) entries.erase(entries.begin() + removed);
  // The entry above is chosen next: removing entry 3 selects entry 2. After entry 0, or with
  // nothing selected, it is the last one, and an emptied list gives -1, no selection.
  const int next = removed > 0 ? removed - 1 : static_cast<int>(entries.size()) - 1;
  pick_->setItems(std::move(entries));
  pick_->setItemIndex(next);
  // The fields still show the deleted record, so the newly selected one is loaded over it.
  LoadRecord(PickListKey());
}

void TfrmManageEditor::btnHelpClick() { OpenHelp(member_.helpFile); }

// Goes to the main page without calling SaveRecord(), so entries not yet saved are not written.
void TfrmManageEditor::btnOKClick() { OpenPage(PageClass::Main); }

}  // namespace hw
