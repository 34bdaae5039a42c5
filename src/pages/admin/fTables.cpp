/*
 * Shows and edits the session's table datasets through one navigator, which is pointed at
 * whichever table is on view. The constructor builds the controls and files those of the record
 * tabs by tab, and the lookup lists by key column. IWAppFormCreate then binds them, fills the
 * lists and opens the first table through RadioGroup1Click. From there a choice of table or tab
 * moves the navigator to another source; Source makes one per table name, so the grid and a record
 * tab on the same table share it. The navigator's changes pass DBNavigator1BeforeAction, where the
 * user's rights are checked again.
 */
#include "pages/admin/fTables.h"

#include <iterator>
#include <stdexcept>

#include "data/DBUpdates.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Table.h"
#include "settings/Config.h"

namespace hw {

namespace {

// Record tabs: two columns of label and box.
constexpr int kColumnLeft[2] = {16, 464};
constexpr int kLabelWidth = 168;
// Boxes of the right column end at 464 + 168 + 256 = 888, inside the 928 wide tab control.
constexpr int kBoxWidth = 256;
constexpr int kRowTop = 16;
// Row 7, the lowest one used, starts at 16 + 7 * 44 = 324 and its 32 high box ends at 356, inside
// the 464 high sheets.
constexpr int kRowStep = 44;

// The accessible name of a box: its label without the colon.
std::string NameOfLabel(std::string label) {
  // "Client ID:" becomes "Client ID"; one colon at most is cut. The test for an empty label comes
  // first because back() needs at least one character.
  if (!label.empty() && label.back() == ':') label.pop_back();
  return label;
}

// Names the navigator actions that need the right to change data. "edit" counts although it writes
// nothing yet, so a user without the right is stopped before typing and not only at "post". Any
// other action passes unchecked.
bool IsChange(const std::string& action) {
  return action == "insert" || action == "delete" || action == "edit" || action == "post";
}

}  // namespace

// The radio group is filled from this array in order and its item index is used to index the
// array, so caption and table stay in step. The flag serves twice: RadioGroup1Click reads it
// before showing a table, and DBNavigator1BeforeAction finds it again by table name before a
// change.
const TfrmTables::Choice TfrmTables::kChoices[15] = {
    {"Clients", "Clients", false},
    {"Estimates", "Estimate", true},
    {"Expenses", "Expenses", false},
    {"Invoices", "Invoices", false},
    {"Items", "Items", false},
    {"Projects", "Projects", true},
    {"Security", "Security", true},
    {"Tasks", "Tasks", false},
    {"Time History", "TimeHist", false},
    {"Time History Archive", "Archive", false},
    {"User Clients", "UserClients", true},
    {"User Projects", "UserProjects", true},
    {"Users", "Users", true},
    {"User Tasks", "UserTasks", true},
    {"Workgroup", "WorkGrp", false},
};

TIWAppForm* NewTfrmTables(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmTables>(session, request);
}

// Only builds and registers controls. Sources are made and tables opened later, from
// IWAppFormCreate and the events.
TfrmTables::TfrmTables(web::Session& session) : TIWAppForm(session, "frmTables", "Data Manager", 960, 640) {
  PictureBar({pic::TimeClock("btnTimeClock"), pic::Timesheets("btnTimesheets"), pic::Options("btnOptions"),
              pic::Reports("btnReports"), pic::Help("IWImageFile1", "datamanager.html"), pic::Exit("btnClose")});

  DBNavigator1 = Add<web::DBNavigator>("DBNavigator1", {16, 72, 432, 32});
  DBNavigator1->onBeforeAction = [this] { DBNavigator1BeforeAction(); };

  IWTabControl1 = Add<web::TabControl>("IWTabControl1", {16, 112, 928, 512});
  IWTabControl1->onAsyncChange = [this] { IWTabControl1Change(); };
  // The sheets must be added in the order of the Tab enum: the active index is compared with its
  // values and Field finds a sheet's tab by them. Time History, for example, has to be the fifth
  // sheet to get index 4.
  web::TabSheet* detail = IWTabControl1->addTab("Detail");
  web::TabSheet* expenses = IWTabControl1->addTab("Expenses");
  web::TabSheet* estimates = IWTabControl1->addTab("Estimates");
  web::TabSheet* invoices = IWTabControl1->addTab("Invoices");
  web::TabSheet* history = IWTabControl1->addTab("Time History");
  web::TabSheet* workGroups = IWTabControl1->addTab("Work Groups");
  for (int i = 0; i < IWTabControl1->tabCount(); ++i) IWTabControl1->tab(i)->setHeight(464);

  RadioGroup1 = detail->add<web::RadioGroup>("RadioGroup1", "Table");
  RadioGroup1->setBounds(8, 8, 208, 448);
  std::vector<std::string> captions;
  for (const Choice& c : kChoices) captions.emplace_back(c.caption);
  RadioGroup1->setItems(captions);
  RadioGroup1->onAsyncChange = [this] { RadioGroup1Click(); };
  DBGrid1 = detail->add<web::DBGrid>("DBGrid1");
  DBGrid1->setBounds(228, 8, 692, 448);
  DBGrid1->setPageSize(kGridPageRows);
  // Generated keys are the database's; password hashes are nobody's to read or type.
  DBGrid1->setReadOnlyFields({"ID", "ExpenseID", "EstID"});
  DBGrid1->setMaskedFields({"Password"});

  // Must be filled before the first call of Field, which walks this map to learn the tab of its
  // sheet. With the map still empty the controls would be missing from tabControls_ and so stay
  // without a data source. tabDetail has no entry because its table is the one chosen in the radio
  // group.
  tabTables_ = {{tabExpenses, "Expenses"}, {tabEstimates, "Estimate"},   {tabInvoices, "Invoices"},
                {tabTimeHistory, "TimeHist"}, {tabWorkGroups, "WorkGrp"}};

  // "Estimates".
  Field<web::DBText>(estimates, "dbtxtEstID", "Estimate ID:", "EstID", 0, 0);
  AccountLookups(estimates, "Est", 1);
  Lookup(estimates, "dbcboEstLoginID", "Login ID:", "LoginID", 0, 4, "Security", "LoginID");
  Field<web::DBEdit>(estimates, "dbedtEstStart", "Estimated Start Date:", "EstStart", 0, 5);
  Field<web::DBEdit>(estimates, "dbedtActStart", "Actual Start Date:", "ActStart", 0, 6);
  Field<web::DBEdit>(estimates, "dbedtEstFinish", "Estimated End Date:", "EstFinish", 0, 7);
  Field<web::DBEdit>(estimates, "dbedtActFinish", "Actual End Date:", "ActFinish", 1, 0);
  Field<web::DBEdit>(estimates, "dbedtEstHrs", "Estimated Hours:", "EstHrs", 1, 1);
  Field<web::DBEdit>(estimates, "dbedtActHrs", "Actual Hours:", "ActHrs", 1, 2);
  Field<web::DBEdit>(estimates, "dbedtEstCost", "Estimated Cost:", "EstCost", 1, 3);
  Field<web::DBEdit>(estimates, "dbedtActCost", "Actual Cost:", "ActCost", 1, 4);
  Field<web::DBEdit>(estimates, "dbedtPriority", "Priority:", "Priority", 1, 5);
  Field<web::DBEdit>(estimates, "dbedtStatus", "Status:", "Status", 1, 6);

  // "Invoices".
  Field<web::DBEdit>(invoices, "dbedtInvoice", "Invoice:", "Invoice", 0, 0);
  Lookup(invoices, "dbcboInvClient", "Client ID:", "Client", 0, 1, "Clients", "ClientID");
  // A check box carries its own caption, so it is added without Field. It therefore has to be put
  // into tabControls_ by hand, or BindRecordTabs would pass it over.
  auto* paid = invoices->add<web::DBCheckBox>("dbchkPaid", "Paid", "Paid");
  paid->setBounds(kColumnLeft[0] + kLabelWidth, kRowTop + 2 * kRowStep, kBoxWidth, 32);
  tabControls_[tabInvoices].push_back(paid);

  // "Time History".
  Field<web::DBText>(history, "dbtxtHistID", "ID:", "ID", 0, 0);
  Lookup(history, "dbcboHistLoginID", "Login ID:", "LoginID", 0, 1, "Security", "LoginID");
  AccountLookups(history, "Hist", 2);
  Field<web::DBEdit>(history, "dbedtHistStartTime", "Start Time:", "StartTime", 0, 5);
  Field<web::DBEdit>(history, "dbedtHistEndTime", "End Time:", "EndTime", 0, 6);
  Field<web::DBEdit>(history, "dbedtHistInvoice", "Invoice:", "Invoice", 1, 0);
  Field<web::DBEdit>(history, "dbedtHistItem", "Item:", "Item", 1, 1);
  Field<web::DBEdit>(history, "dbedtHistNumItems", "Item Amount:", "NumItems", 1, 2);
  auto* synch = history->add<web::DBCheckBox>("dbchkSynch", "Synch", "Synch");
  // The two check boxes share row 3: this one spans 464 + 168 = 632 to 752, the next one 760 to
  // 880.
  synch->setBounds(kColumnLeft[1] + kLabelWidth, kRowTop + 3 * kRowStep, 120, 32);
  auto* printed = history->add<web::DBCheckBox>("dbchkPrinted", "Printed", "Printed");
  printed->setBounds(kColumnLeft[1] + kLabelWidth + 128, kRowTop + 3 * kRowStep, 120, 32);
  tabControls_[tabTimeHistory].push_back(synch);
  tabControls_[tabTimeHistory].push_back(printed);
  Field<web::DBEdit>(history, "dbedtHistComments", "Comments:", "Comments", 1, 4);

  // "Work Groups".
  Field<web::DBEdit>(workGroups, "dbedtWorkGroup", "Workgroup:", "WorkGroup", 0, 0);
  Field<web::DBEdit>(workGroups, "dbedtWGLoginID", "User ID:", "LoginID", 0, 1);

  // "Expenses".
  Field<web::DBText>(expenses, "dbtxtExpenseID", "ID:", "ExpenseID", 0, 0);
  AccountLookups(expenses, "Exp", 1);
  Lookup(expenses, "dbcboExpLoginID", "Login ID:", "LoginID", 0, 4, "Security", "LoginID");
  Field<web::DBEdit>(expenses, "dbedtExpDescription", "Description:", "Description", 1, 0);
  Field<web::DBEdit>(expenses, "dbedtExpInvoice", "Invoice:", "Invoice", 1, 1);
  Field<web::DBEdit>(expenses, "dbedtExpenseDate", "Date:", "ExpenseDate", 1, 2);
  Field<web::DBEdit>(expenses, "dbedtAmount", "Amount:", "Amount", 1, 3);
}

// The sources go before the controls bound to them; no control reads its source on the way out.
TfrmTables::~TfrmTables() = default;

// Places a label and its control in a cell of the two-column layout and files the control under
// its tab for later binding. T has to derive from web::DBEdit, since tabControls_ holds such
// pointers.
template <class T>
T* TfrmTables::Field(web::TabSheet* sheet, const std::string& name, const std::string& label, const std::string& field,
                     int column, int row) {
  // Column 1, row 3 gives left 464 and top 16 + 3 * 44 = 148, with the box at 464 + 168 = 632.
  const int left = kColumnLeft[column];
  const int top = kRowTop + row * kRowStep;
  // "dbedtEstStart" is labelled by "lblEstStart".
  auto* caption = sheet->add<web::Label>("lbl" + name.substr(name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ")), label);
  caption->setBounds(left, top, kLabelWidth - 8, 32);
  T* box = sheet->add<T>(name, field);
  box->setBounds(left + kLabelWidth, top, kBoxWidth, 32);
  box->setHint(NameOfLabel(label));
  // The sheet is matched by its address. A control on a sheet whose tab is not in tabTables_ would
  // be shown but not filed.
  for (const auto& [tab, table] : tabTables_) {
    if (IWTabControl1->tab(tab) == sheet) tabControls_[tab].push_back(box);
  }
  return box;
}

// Two columns are involved: `field` is the one edited in the tab's own record, `keyField` the one
// of `keyTable` whose values are offered. The invoice's client, for example, is stored in "Client"
// but chosen from "ClientID" of Clients. The list stays empty until FillLookups runs.
web::DBLookupComboBox* TfrmTables::Lookup(web::TabSheet* sheet, const std::string& name, const std::string& label,
                                          const std::string& field, int column, int row, const std::string& keyTable,
                                          const std::string& keyField) {
  auto* list = Field<web::DBLookupComboBox>(sheet, name, label, field, column, row);
  lookups_.push_back({list, keyTable, keyField});
  return list;
}

// Takes three rows of the left column, so a first row of 1 leaves row 4 for the next field and a
// first row of 2 leaves row 5. The prefix keeps the control names of the tabs apart, as in
// "dbcboEstClientID".
void TfrmTables::AccountLookups(web::TabSheet* sheet, const std::string& prefix, int firstRow) {
  Lookup(sheet, "dbcbo" + prefix + "ClientID", "Client ID:", "ClientID", 0, firstRow, "Clients", "ClientID");
  Lookup(sheet, "dbcbo" + prefix + "ProjectID", "Project ID:", "ProjectID", 0, firstRow + 1, "Projects", "ProjectID");
  Lookup(sheet, "dbcbo" + prefix + "TaskID", "Task ID:", "TaskID", 0, firstRow + 2, "Tasks", "TaskID");
}

// The map holds pointers, so a source keeps its address while others are added; controls and
// navigator store that address. An unknown name throws in TableByName before anything is put into
// the map.
TDataSetSource& TfrmTables::Source(const std::string& tableName) {
  auto found = sources_.find(tableName);
  if (found != sources_.end()) return *found->second;
  auto source = std::make_unique<TDataSetSource>(TableByName(tableName));
  if (tableName == "TimeHist") {
    // A comment longer than its column is cut the same way as on every other page.
    TDataSetSource* raw = source.get();
    // The raw pointer stays valid after the unique_ptr is moved into the map, because the object
    // itself does not move. The source owns this handler, so the handler cannot outlive it.
    source->onBeforePost = [raw] {
      const int f = raw->fieldIndex("Comments");
      if (f >= 0) raw->setFieldText(f, TimeHistComment(raw->fieldText(f)));
    };
  }
  return *sources_.emplace(tableName, std::move(source)).first->second;
}

// Finds the dataset by its table name, not by its member name: "WorkGrp" is tblWGrp's table, for
// instance. It throws on an unknown name, so callers get a reference they need not test. A table
// newly named in kChoices, tabTables_ or a lookup has to be in this list too.
engine::Table& TfrmTables::TableByName(const std::string& tableName) const {
  TIWUserSession& m = UserSessionModule();
  for (auto* t : {&m.tblHist, &m.tblProjects, &m.tblTasks, &m.tblClients, &m.tblArchive, &m.tblEstimates,
                  &m.tblExpenses, &m.tblInvoices, &m.tblUsers, &m.tblWGrp, &m.tblSecure, &m.tblItems,
                  &m.tblUserProjects, &m.tblPrograms, &m.tblProgramTime, &m.tblUserTasks, &m.tblCurrencies,
                  &m.tblUserClients}) {
    if ((*t)->TableName() == tableName) return **t;
  }
  throw std::logic_error("No table dataset " + tableName);
}

// ---- Creation ----------------------------------------------------------------------------------

void TfrmTables::IWAppFormCreate() {
  DBNavigator1->confirmDelete = Localize("Are you sure you want to delete this record?");
  DBNavigator1->confirmPost = Localize("Are you sure you want to update this record?");
  DBNavigator1->confirmCancel = Localize("Are you sure you want to cancel your changes to this record?");
  // Binding and the lists come before the first table is opened, so that the controls are
  // connected when its source reports the change.
  BindRecordTabs();
  FillLookups();
  // Item 0 is Clients, which is open to users of any role, so the first display cannot end in the
  // administrators' refusal.
  RadioGroup1->setItemIndex(0);
  RadioGroup1Click();
  const TConfig& cfg = Config();
  // The grid is locked only when both hold: the user is no administrator and DataReadOnly is on.
  // An administrator can type in the grid whatever the setting says.
  DBGrid1->setReadOnly(!cfg.IsAdmin() && cfg.DataReadOnly);
}

void TfrmTables::BindRecordTabs() {
  const bool admin = Config().IsAdmin();
  for (const auto& [tab, controls] : tabControls_) {
    // The estimates are the administrators' like the Estimate table.
    if (tab == tabEstimates && !admin) continue;
    // at() cannot fail here: the tabs found in tabControls_ are those Field took from tabTables_,
    // and the check boxes were added under the same tabs.
    TDataSetSource& source = Source(tabTables_.at(tab));
    for (web::DBEdit* c : controls) c->setDataSource(&source);
  }
}

// Reads a key column once and hands the result to each list that needs it. "Clients.ClientID"
// serves four lists, on the Estimates, Invoices, Time History and Expenses tabs, yet its table is
// walked a single time. The cache lives only for this call, so the lists show the keys as they
// were when the page was created.
void TfrmTables::FillLookups() {
  std::map<std::string, std::vector<std::string>> keys;
  for (LookupList& l : lookups_) {
    const std::string id = l.table + "." + l.field;
    auto found = keys.find(id);
    if (found == keys.end()) {
      std::vector<std::string> values;
      engine::Table& t = TableByName(l.table);
      // A closed table is not an error: its lists stay empty, and the empty result is cached like
      // any other.
      if (t.Active()) {
        const int f = t.FieldByName(l.field).Index();
        const int count = t.RecordCount();
        values.reserve(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) values.push_back(t.RecordText(r, f));
      }
      found = keys.emplace(id, std::move(values)).first;
    }
    l.list->items = found->second;
    l.list->markDirty();
  }
}

// ---- Events ------------------------------------------------------------------------------------

std::string TfrmTables::ChosenTable() const {
  const int i = RadioGroup1->itemIndex();
  return i >= 0 && i < static_cast<int>(std::size(kChoices)) ? kChoices[i].table : std::string();
}

void TfrmTables::RadioGroup1Click() {
  // 1. Pending changes of an edited record are dropped without a question.
  web::DataSource* shown = DBNavigator1->dataSource();
  if (shown && shown->state() == web::DataSource::State::Edit) shown->cancel();
  // 2. The grid forgets its table.
  DBGrid1->setDataSource(nullptr);
  DBGrid1->markDirty();
  const int i = RadioGroup1->itemIndex();
  if (i < 0 || i >= static_cast<int>(std::size(kChoices))) return;
  const Choice& choice = kChoices[i];
  // 3. Administrators' tables.
  if (choice.adminOnly && !Config().IsAdmin()) {
    ShowMessage("Only administrators may view this table.");
    // The grid already lost its source in step 2. The navigator must lose its own as well, or its
    // buttons would still act on the table shown before the refused choice.
    DBNavigator1->setDataSource(nullptr);
    DBNavigator1->markDirty();
    return;
  }
  // 4. Grid and navigator show the chosen table.
  TDataSetSource& source = Source(choice.table);
  DBGrid1->setDataSource(&source);
  DBNavigator1->setDataSource(&source);
  DBNavigator1->markDirty();
  // 5. Opened (and repaired when damaged), re-read, first record.
  TIWUserSession& m = UserSessionModule();
  engine::Table& table = TableByName(choice.table);
  // A damaged table is repaired by the first call, which leaves it closed, and opened by the second.
  if (!table.Active()) SafeOpenTable(*m.Db, table);
  if (!table.Active()) SafeOpenTable(*m.Db, table);
  // Both attempts may have failed. The closed table is then neither re-read nor positioned, but
  // its source is still notified below.
  if (table.Active()) {
    table.Refresh();
    table.First();
  }
  source.Changed();
}

// One navigator serves the whole page, so a change of tab has to move it to the table of the new
// tab.
void TfrmTables::IWTabControl1Change() {
  const TConfig& cfg = Config();
  const int tab = IWTabControl1->activeIndex();
  if (tab == tabDetail) {
    // Takes over whatever the grid shows; after a refused choice that is no source at all, so the
    // refusal survives a visit to another tab.
    DBNavigator1->setDataSource(DBGrid1->dataSource());
    DBGrid1->setReadOnly(!cfg.IsAdmin() && cfg.DataReadOnly);
  } else if (tab == tabEstimates && !cfg.IsAdmin()) {
    ShowMessage("Only administrators may view this table.");
    DBNavigator1->setDataSource(nullptr);
  } else {
    // tabTables_ has an entry for each tab but Detail, which was handled above. Index 3, for
    // example, leads to "Invoices" and its source.
    DBNavigator1->setDataSource(&Source(tabTables_.at(tab)));
    if (tab == tabTimeHistory && !cfg.IsAdmin() && cfg.DataReadOnly) LockTimeHistoryControls();
  }
  DBNavigator1->markDirty();
}

void TfrmTables::LockTimeHistoryControls() {
  // The lock lasts for the life of the page; the server refuses the changes anyway.
  for (web::DBEdit* c : tabControls_[tabTimeHistory]) c->setLocked(true);
}

// Runs before the navigator acts. Calling refuse() stops the action; reaching the end without it
// lets the action go on.
void TfrmTables::DBNavigator1BeforeAction() {
  const std::string& action = DBNavigator1->actionName();
  if (!IsChange(action)) return;
  if (RefuseReadOnlyData()) return DBNavigator1->refuse();
  // Whatever a crafted event says, an administrators' table changes only for administrators.
  auto* source = dynamic_cast<TDataSetSource*>(DBNavigator1->dataSource());
  // The cast gives null both for a navigator without a source and for one of another kind. Such a
  // change is refused even to administrators, as there is no table to judge it by.
  if (!source || !source->Table()) return DBNavigator1->refuse();
  if (Config().IsAdmin()) return;
  // Goes by the table of the navigator's source and not by the chosen radio item, because the two
  // can differ: on the Estimates tab the source is "Estimate" while the radio group may still
  // stand on Clients.
  for (const Choice& c : kChoices) {
    if (c.adminOnly && source->Table()->TableName() == c.table) {
      ShowMessage("Only administrators may view this table.");
      return DBNavigator1->refuse();
    }
  }
}

}  // namespace hw
