#pragma once
// The master-data editors: six pages (clients, projects, tasks, items, logins, work groups) that
// each keep one table, one record at a time, with the same controls, the same three modes
// (browse, new, edit), the same buttons and the same way of writing SQL. TfrmManageEditor does
// all of that once; a TEditorMember table says what one page adds: its table and key, its field
// controls with their columns and maximum lengths, its pick list, its help file and the few rules
// in which the pages differ.

#include <string>
#include <utility>
#include <vector>

#include "pages/PageCommon.h"
#include "web/Controls.h"

namespace hw {

class PickList;
class TConfig;

// How a field control shows, checks and writes its column.
enum class TFieldKind {
  Text,         // edit box, written as a string literal
  EMail,        // edit box; a non-empty address must pass IsInvalidEMail
  Number,       // edit box rewritten as the number read from it
  WholeNumber,  // edit box rewritten as the whole number read from it
  Cost,         // edit box: empty means 0; refused unless a number of at least 0
  Date,         // edit box in the short date format; empty is Null
  Check,        // check box, written as True or False
  Password,     // masked box; stored as a hash, never shown; empty keeps the stored password
  ClientList,   // the client pick list; the chosen client's ID is written
  ProjectList,  // the project pick list without a client filter; the project's ID is written
  LevelList,    // the fixed list of security levels
  LoginList,    // every login
};

struct TEditorField {
  TEditorField(std::string control, std::string column, TFieldKind kind, int maxLength, std::string label,
               std::string caption, bool required = false)
      : control(std::move(control)), column(std::move(column)), kind(kind), maxLength(maxLength),
        label(std::move(label)), caption(std::move(caption)), required(required) {}

  std::string control;  // "edtName"
  std::string column;   // "Name"
  TFieldKind kind = TFieldKind::Text;
  int maxLength = 0;    // 0: no limit
  std::string label;    // the label's name; empty for a check box, whose caption labels it
  std::string caption;  // the label's caption, or the check box's
  bool required = false;  // refused when empty with "You must enter a description."
};

// Which list the pick list shows; the first four follow the pick-list rule and are looked up.
enum class TKeyList { Clients, Projects, Tasks, Items, Logins, WorkGroups };

// A label whose caption is one of the configured terms followed by a suffix.
struct TTermLabel {
  enum Term { Client, Project, Task };
  std::string label;
  Term term = Client;
  std::string suffix;
};

struct TEditorMember {
  PageClass cls = PageClass::ManageClients;
  std::string formName;   // component name for the language files: "frmManageClients"
  std::string title;      // "Manage Clients"
  std::string table;      // "Clients"
  std::string keyColumn;  // "ClientID"
  std::string existsColumn;  // the column the existence check selects
  std::string noun;       // "item" or "client", in the button hints
  std::string keyLabel;   // "lblClient"
  std::string keyCaption; // "Client:"
  std::string pickList;   // "cboClient"
  TKeyList list = TKeyList::Clients;
  std::string keyBox;     // "edtClientID"
  int keyMaxLength = 0;
  std::vector<TEditorField> fields;  // in the column order of the insert statement
  std::string helpFile;
  std::vector<TTermLabel> terms;

  // The field whose text a saved record is shown by when the pick list shows names, and the
  // field whose chosen key narrows the refilled pick list after a save (empty: none).
  std::string shownField;
  std::string saveFilterField;
  bool loadsOnKeyUp = false;        // typing in the pick list loads the entry shown
  bool emptyKeyLoadsNothing = false;  // LoadRecord("") returns at once instead of clearing
  bool keyBoxReadOnlyUntilNew = false;
  bool fieldsWaitForKey = false;    // New locks the fields until the key box is left with a key
  bool keyExitUnlocksFields = false;
  bool deleteRefusalShowsLinks = false;  // a refused delete shows the links message
};

// The six members.
const TEditorMember& ManageClientsMember();
const TEditorMember& ManageProjectsMember();
const TEditorMember& ManageTasksMember();
const TEditorMember& ManageItemsMember();
const TEditorMember& ManageSecurityMember();
const TEditorMember& ManageWorkgroupsMember();

// True when the address is refused by the client page's e-mail check.
bool IsInvalidEMail(const std::string& address);

class TfrmManageEditor : public TIWAppForm {
 public:
  TfrmManageEditor(web::Session& session, const TEditorMember& member);

  const TEditorMember& Member() const { return member_; }
  // The remembered key of the record Edit opened; empty after New.
  const std::string& OldKey() const { return sOldKey_; }

  web::ComboBox* PickListControl() const { return pick_; }
  web::Edit* KeyBox() const { return edtKey_; }
  web::Label* lblHeading;
  web::Button *btnNew, *btnEdit, *btnSave, *btnDelete, *btnHelp, *btnOK;

  // Shows the record with this key, or clears the fields when there is none.
  void LoadRecord(const std::string& key);
  void ClearFields();
  // Disables (or enables) every edit box, drop-down list and check box, pick list and key box
  // included.
  void LockFields(bool locked);
  // Validates and writes; true when a statement was issued and the page went back to browsing.
  bool SaveRecord();

 protected:
  void IWAppFormCreate() override;

 private:
  void PickListAsyncClick();
  void PickListAsyncKeyUp();
  void KeyBoxAsyncExit();
  void btnNewClick();
  void btnEditClick();
  void btnSaveClick();
  void btnDeleteClick();
  void btnHelpClick();
  void btnOKClick();

  void BuildControls();
  void FillFieldList(const TEditorField& field);
  void FillPickList(const std::string& filter);
  // The key of the pick list's current entry: looked up, or the entry's text for logins and
  // work groups.
  std::string PickListKey() const;
  // Back to browsing with the pick list shown and the fields locked.
  void ShowBrowseMode();
  // The first failed check shows its message and answers false.
  bool Validate();
  // The value of a field as it goes into a statement.
  std::string FieldValue(const TEditorField& field) const;
  // A user who may not change table data is told so; true when refused.
  bool RefuseDataChange();
  // The check whose role the page class asks; a page reached without it refuses everything.
  bool Refused();

  web::Control* FieldControl(const TEditorField& field) const { return get<web::Control>(field.control); }
  web::Edit* FieldEdit(const std::string& name) const { return get<web::Edit>(name); }

  const TEditorMember& member_;
  std::string sOldKey_;
  web::ComboBox* pick_ = nullptr;
  PickList* pickList_ = nullptr;  // the pick list when it follows the pick-list rule
  web::Edit* edtKey_ = nullptr;
  bool keyBoxWritable_ = true;
};

}  // namespace hw
