/*
 * Lists invoices with their time charges and expenses, and lets administrators and managers
 * create, change, delete and preview them. Choosing an invoice runs ShowCurrentInvoice, which
 * fills the fields and narrows the other two grids to it. New and Edit unlock the fields and
 * enable Save; SaveInvoice writes the row, binds the charges and locks them again. Whether btnEdit
 * is enabled doubles as the mode, while InvoiceID and newInvoice_ tell a save which row it
 * concerns. GetBillingFilter leaves its condition in the session's settings, so it must run before
 * charges are bound.
 */
#include "pages/billing/fBilling.h"

#include <filesystem>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "pages/LowPriority.h"
#include "pages/billing/ReportRange.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

constexpr int kGridRows = 50;
constexpr const char* kInvoiceTemplate = "Invoice Report.fr3";

// The invoice, time and expense lists shown before any client is chosen.
constexpr const char* kInvoicesSQL = "SELECT * FROM Invoices";
// These base statements must stay without a WHERE, since ShowInvoiceRows and FilterByClient append
// their own.
constexpr const char* kHistSQL = "SELECT * FROM TimeHist";
constexpr const char* kExpensesSQL = "SELECT * FROM Expenses";

// A date field as the page shows it: short date format, empty when there is none.
std::string DateText(const engine::Field* f) {
  // A column that was not found and a null value both give empty text, so callers can pass the
  // result of Field() on untested.
  return f == nullptr || f->IsNull() ? std::string() : DateToStr(f->AsDateTime());
}

}  // namespace

TIWAppForm* NewTfrmBilling(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmBilling>(session, request);
}

// The sources wrap queries that belong to the session's module and not to the page, which is why
// IWAppFormDestroy closes them.
TfrmBilling::TfrmBilling(web::Session& session)
    : TIWAppForm(session, "frmBilling", "Manage Billing", 960, 676),
      dsQHist(*UserSessionModule().qryHist, kGridRows),
      dsQExpenses(*UserSessionModule().qExpenses, kGridRows),
      dsQInvoices(*UserSessionModule().qryInvoices, kGridRows) {
  // One column below 700 px wide.
  setFrameClass("hw-flow");
  // Menu items and buttons call the same handlers. The role check sits inside those handlers and
  // so covers both ways in.
  Menu({{"mnuFile", "&File",
         {{"NewInvoice1", "&New Invoice", [this] { btnNewClick(); }},
          {"SaveInvoice1", "&Save Invoice", [this] { btnSaveClick(); }},
          {"PreviewInvioce1", "Pre&view Invioce", [this] { btnPreviewClick(); }},
          Separator(),
          {"Close1", "&Close", act::Open(PageClass::Main)}}},
        {"mnuEdit", "&Edit",
         {{"EditInvoice1", "Ed&it Invoice", [this] { btnEditClick(); }},
          {"DeleteInvoice1", "&Delete Invoice", [this] { btnDeleteClick(); }}}},
        {"mnuHelp", "&Help", act::Help("billing.html")}});
  PictureBar({pic::TimeClock("btnTimeClock"), pic::Timesheets("btnTimesheet"), pic::Options("btnOptions"),
              pic::DataManager("btnData"), pic::Help("btnHelp", "billing.html"), pic::Exit("btnClose")});

  // The invoice: client, number, dates and the paid flag.
  lblClient = Add<web::Label>("lblClient", {16, 72, 272, 16}, "Client:");
  cboClient = Add<PickList>("cboClient", {16, 90, 272, 32}, PickList::Clients);
  cboClient->onAsyncChange = [this] { cboClientAsyncChange(); };
  lblInvoice = Add<web::Label>("lblInvoice", {304, 72, 160, 16}, "Invoice:");
  edtInvoice = Add<web::Edit>("edtInvoice", {304, 90, 160, 32});
  edtInvoice->setHint("Invoice:");
  lblDate = Add<web::Label>("lblDate", {480, 72, 140, 16}, "Date:");
  dtpInvoiceDate = Add<web::Edit>("dtpInvoiceDate", {480, 90, 140, 32});
  dtpInvoiceDate->setHint("Date:");
  lblPaidDate = Add<web::Label>("lblPaidDate", {636, 72, 140, 16}, "Paid Date:");
  dtpPaidDate = Add<web::Edit>("dtpPaidDate", {636, 90, 140, 32});
  dtpPaidDate->setHint("Paid Date:");
  chkPaid = Add<web::CheckBox>("chkPaid", {792, 90, 152, 32}, "Paid");

  // The charges to bind: a date range, or every outstanding one.
  lblDateFrom = Add<web::Label>("lblDateFrom", {16, 136, 160, 16}, "Date From:");
  dedtFrom = Add<web::Edit>("dedtFrom", {16, 154, 160, 32});
  dedtFrom->setHint("Date From:");
  lblDateTo = Add<web::Label>("lblDateTo", {192, 136, 160, 16}, "Date to:");
  dedtTo = Add<web::Edit>("dedtTo", {192, 154, 160, 32});
  dedtTo->setHint("Date to:");
  chkAllOutstanding = Add<web::CheckBox>("chkAllOutstanding", {368, 154, 180, 32}, "All Outstanding");
  chkAllOutstanding->onAsyncChange = [this] { chkAllOutstandingAsyncClick(); };

  btnNew = Add<web::Button>("btnNew", {16, 204, 136, 36}, "New invoice");
  btnNew->onClick = [this] { btnNewClick(); };
  btnEdit = Add<web::Button>("btnEdit", {160, 204, 136, 36}, "Edit invoice");
  btnEdit->onClick = [this] { btnEditClick(); };
  btnSave = Add<web::Button>("btnSave", {304, 204, 136, 36}, "Save invoice");
  btnSave->setCssClass("hw-primary");
  btnSave->setDefault(true);
  // There is nothing to save until New or Edit has unlocked the fields; those two enable the
  // button.
  btnSave->setEnabled(false);
  btnSave->onClick = [this] { btnSaveClick(); };
  btnDelete = Add<web::Button>("btnDelete", {448, 204, 144, 36}, "Delete invoice");
  btnDelete->onClick = [this] { btnDeleteClick(); };
  btnPreview = Add<web::Button>("btnPreview", {600, 204, 152, 36}, "Preview report");
  btnPreview->onClick = [this] { btnPreviewClick(); };
  for (web::Button* b : {btnNew, btnEdit, btnSave, btnDelete, btnPreview}) b->setHint(b->caption());

  tabLists = Add<web::TabControl>("tabLists", {16, 256, 928, 404});
  struct Tab {
    const char* caption;
    const char* grid;
    web::DBGrid** control;
    QueryGridSource* source;
  };
  // `control` is the address of the member pointer, so the loop itself sets dbgrdTime,
  // dbgrdExpenses and dbgrdInvoices; they may be used only after it. The order here fixes the tab
  // indexes, and the setActiveIndex(2) below relies on Invoices being third.
  for (const Tab& t : {Tab{"Time", "dbgrdTime", &dbgrdTime, &dsQHist},
                       Tab{"Expenses", "dbgrdExpenses", &dbgrdExpenses, &dsQExpenses},
                       Tab{"Invoices", "dbgrdInvoices", &dbgrdInvoices, &dsQInvoices}}) {
    web::TabSheet* sheet = tabLists->addTab(t.caption);
    sheet->setHeight(362);
    *t.control = sheet->add<web::DBGrid>(t.grid);
    (*t.control)->setBounds(0, 8, 928, 354);
    (*t.control)->setPageSize(kGridRows);
    (*t.control)->setDataSource(t.source);
    // The lists are for looking: invoices change through the fields above.
    (*t.control)->setReadOnly(true);
  }
  dbgrdInvoices->setColumns({{"Invoice", "Invoice", true},
                             {"Client", "Client", false},
                             {"InvoiceDate", "InvoiceDate", false},
                             {"PaidDate", "PaidDate", false},
                             {"Paid", "Paid", false}});
  dbgrdInvoices->onLinkClick = [this] { dbgrdInvoicesLinkClick(); };
  tabLists->setActiveIndex(2);
}

// ---- Open and close ------------------------------------------------------------------------------

void TfrmBilling::IWAppFormCreate() {
  const TConfig& cfg = Config();
  cboClient->refill();
  // The invoice list opens first because it decides the other two: with an invoice on hand they
  // show its rows only, and with none they show their whole tables.
  dsQInvoices.Open(kInvoicesSQL);
  if (dsQInvoices.recordCount() > 0) {
    ShowCurrentInvoice();
  } else {
    dsQHist.Open(kHistSQL);
    dsQExpenses.Open(kExpensesSQL);
    cboClient->selectEmpty();
  }
  lblClient->setCaption(cfg.ClientTerm + " " + Localize("ID:"));
  cboClient->setHint(lblClient->caption());
  btnPreview->setBusyText(Localize("Preparing the invoice…"));
  LockInvoiceFields(true);

  const auto [from, to] = DefaultReportRange(cfg, Date());
  dedtFrom->setText(DateToStr(from));
  dedtTo->setText(DateToStr(to));
}

void TfrmBilling::IWAppFormDestroy() {
  dsQInvoices.Close();
  dsQHist.Close();
  dsQExpenses.Close();
}

// ---- Showing invoices --------------------------------------------------------------------------

void TfrmBilling::ShowCurrentInvoice() {
  // With no rows the fields keep what they hold. btnDeleteClick therefore clears them itself when
  // the last invoice is gone.
  if (dsQInvoices.recordCount() == 0) return;
  btnEdit->setEnabled(true);
  btnDelete->setEnabled(true);
  const engine::Field* invoice = dsQInvoices.Field("Invoice");
  // Remembers the number as stored, apart from the box the user may type in. SaveInvoice needs it
  // to find the row again after the number was changed.
  InvoiceID = invoice ? invoice->AsString() : std::string();
  edtInvoice->setText(InvoiceID);
  const engine::Field* client = dsQInvoices.Field("Client");
  cboClient->selectID(client ? client->AsString() : std::string());
  dtpInvoiceDate->setText(DateText(dsQInvoices.Field("InvoiceDate")));
  dtpPaidDate->setText(DateText(dsQInvoices.Field("PaidDate")));
  const engine::Field* paid = dsQInvoices.Field("Paid");
  chkPaid->setChecked(paid && paid->AsBoolean());
  // Choosing an existing invoice ends a started New: the next save changes this row and makes no
  // new number.
  newInvoice_ = false;
  ShowInvoiceRows(edtInvoice->text());
}

// Time charges and expenses both point to their invoice through their own Invoice column, so one
// number filters the two lists.
void TfrmBilling::ShowInvoiceRows(const std::string& invoice) {
  dsQHist.Open(std::string(kHistSQL) + " WHERE Invoice=" + QuotedStr(invoice));
  dsQExpenses.Open(std::string(kExpensesSQL) + " WHERE Invoice=" + QuotedStr(invoice));
}

// Widens the time and expense lists from one invoice to everything of the chosen client, or to
// whole tables when the client box is empty. They stay that way until an invoice is shown again.
// The client's column is "Client" in Invoices but "ClientID" in the other two tables.
void TfrmBilling::FilterByClient() {
  std::string invoices = kInvoicesSQL, hist = kHistSQL, expenses = kExpensesSQL;
  const std::string client = cboClient->selectedID();
  if (!cboClient->text().empty()) {
    invoices += " WHERE Client=" + QuotedStr(client);
    hist += " WHERE ClientID=" + QuotedStr(client);
    expenses += " WHERE ClientID=" + QuotedStr(client);
  }
  dsQInvoices.Open(invoices);
  dsQHist.Open(hist);
  dsQExpenses.Open(expenses);
}

void TfrmBilling::dbgrdInvoicesLinkClick() { ShowCurrentInvoice(); }

void TfrmBilling::cboClientAsyncChange() {
  // An enabled Edit button means the page is only showing invoices, so the choice filters the
  // lists. During New or Edit the button is disabled, and the same choice sets the client of the
  // invoice being written.
  if (btnEdit->isEnabled()) FilterByClient();
}

// ---- Modes --------------------------------------------------------------------------------------

void TfrmBilling::ClearInvoiceFields() {
  for (web::Edit* e : {edtInvoice, dtpInvoiceDate, dtpPaidDate}) e->setText("");
  for (web::CheckBox* c : {chkPaid, chkAllOutstanding}) c->setChecked(false);
  cboClient->selectEmpty();
  btnEdit->setEnabled(false);
  btnDelete->setEnabled(false);
  // The "All Outstanding" tick was just removed from code; this brings the From and To boxes back
  // in line with it. Without it they could stay disabled from an earlier tick.
  ApplyAllOutstanding();
}

// The client list and the From and To boxes are left out: they also serve to filter and preview
// while no invoice is being edited.
void TfrmBilling::LockInvoiceFields(bool lock) {
  for (web::Control* c : std::initializer_list<web::Control*>{edtInvoice, dtpInvoiceDate, dtpPaidDate, chkPaid,
                                                              chkAllOutstanding}) {
    c->setEnabled(!lock);
  }
}

void TfrmBilling::ApplyAllOutstanding() {
  // More than looks: GetBillingFilter tests whether dedtFrom is enabled to decide if the date
  // range belongs in the condition.
  const bool ranged = !chkAllOutstanding->isChecked();
  for (web::Control* c : std::initializer_list<web::Control*>{dedtFrom, dedtTo, lblDateFrom, lblDateTo}) {
    c->setEnabled(ranged);
  }
}

void TfrmBilling::chkAllOutstandingAsyncClick() { ApplyAllOutstanding(); }

// True means the message has been shown and the handler must stop. The handlers call it first, so
// a refused click changes neither the mode nor the data.
bool TfrmBilling::Refused() {
  if (RoleAllows(Role::AdminOrManager, Config())) return false;
  ShowMessage(RoleRefusal(Role::AdminOrManager));
  return true;
}

void TfrmBilling::btnNewClick() {
  if (Refused()) return;
  btnEdit->setEnabled(false);
  btnSave->setEnabled(true);
  ClearInvoiceFields();
  LockInvoiceFields(false);
  InvoiceID.clear();
  // Tells SaveInvoice to ignore the number box and to ask for a new number.
  newInvoice_ = true;
  dtpPaidDate->setText("");
  // Has to follow ClearInvoiceFields, which empties this box too. Today is only a proposal the
  // user can overwrite.
  dtpInvoiceDate->setText(DateToStr(Date()));
}

// Switches the mode and nothing else. InvoiceID and newInvoice_ keep the values the shown invoice
// gave them, so the save finds its row.
void TfrmBilling::btnEditClick() {
  if (Refused()) return;
  LockInvoiceFields(false);
  btnEdit->setEnabled(false);
  btnSave->setEnabled(true);
}

// ---- Saving ---------------------------------------------------------------------------------------

std::string TfrmBilling::GetBillingFilter() {
  TConfig& cfg = Config();
  // Built afresh on each call, so conditions of an earlier preview or save do not pile up. The
  // result stays in the session's settings besides being returned.
  cfg.strWhere.clear();
  if (!cboClient->text().empty()) {
    cfg.strWhere = AddAndCondition(cfg.strWhere, "ClientID = " + QuotedStr(cboClient->selectedID()));
  }
  // The box is disabled while "All Outstanding" is ticked; the range is then left out and charges
  // of any start date match.
  if (dedtFrom->isEnabled()) {
    const TDateTime from = StrToDate(dedtFrom->text());
    // The range is applied to StartTime with the last moment of the To day as its end. For a To on
    // the 31st that is the 31st at 23:59:59.999; the bare date would mean midnight at its
    // beginning and lose that day's charges. A charge begun late on the 31st and ended on the 1st
    // is still included.
    const TDateTime to = StrToDate(dedtTo->text());
    cfg.strWhere = AddAndCondition(cfg.strWhere, "StartTime Between  TIMESTAMP " + QuotedStr(SQLTimestampText(from)) +
                                                     " And " + " TIMESTAMP " +
                                                     QuotedStr(SQLTimestampText(to + EncodeTime(23, 59, 59, 999))));
  }
  // Charges without an end time are left out under either choice of dates.
  cfg.strWhere = AddAndCondition(cfg.strWhere, "EndTime IS NOT Null");
  return cfg.strWhere;
}

// Returns false only for the refused dates, before anything is written. On success the page is
// back in its showing mode, placed on the saved invoice.
bool TfrmBilling::SaveInvoice() {
  const std::string invoiceDateText = dtpInvoiceDate->text();
  const std::string paidDateText = dtpPaidDate->text();
  // The dates are compared only when both are filled in. An invoice date equal to the paid date
  // passes; a later one is refused.
  if (!paidDateText.empty() && !invoiceDateText.empty()) {
    const TDateTime paid = StrToDate(paidDateText);
    if (paid > 1 && StrToDate(invoiceDateText) > paid) {
      ShowMessage("Your invoice date cannot be sooner that the pay date.");
      setFocus(dtpInvoiceDate);
      return false;
    }
  }
  const std::string client = cboClient->selectedID();
  // An empty box is stored as a null date, not as a zero date; DateText shows such a null as empty
  // again.
  const std::string date =
      invoiceDateText.empty() ? "null" : " DATE " + QuotedStr(SQLDateText(StrToDate(invoiceDateText)));
  const std::string paid = paidDateText.empty() ? "null" : " DATE " + QuotedStr(SQLDateText(StrToDate(paidDateText)));
  // Starts with a comma because it is appended after "SET Invoice=…". The branch for a new number
  // sets no Invoice column and so writes out its own list.
  const std::string values = ", Client=" + QuotedStr(client) + ",InvoiceDate = " + date + ",PaidDate = " + paid +
                             ", Paid=" + BoolText(chkPaid->isChecked());

  // The invoice shown is the row to change; a number typed into the box renames it. After New a
  // new number is made whatever the box holds.
  engine::Query& q = *UserSessionModule().Qry2;
  // After New the key is empty, the lookup below is skipped and `exists` stays false. Otherwise
  // the shown invoice is the key, and the number box serves only when no invoice is remembered.
  const std::string key = newInvoice_ ? std::string() : !InvoiceID.empty() ? InvoiceID : edtInvoice->text();
  bool exists = false;
  if (!key.empty()) {
    q.Close();
    // Only tests whether the row is there; the value of Paid is not read. If the row is gone, the
    // save goes on as for a new invoice.
    q.SetSQL("SELECT Paid FROM Invoices WHERE Invoice=" + QuotedStr(key));
    q.Open();
    exists = !q.IsEmpty();
    q.Close();
  }
  if (exists) {
    // An emptied number box keeps the number.
    if (edtInvoice->text().empty()) edtInvoice->setText(key);
    // With "1001" shown and "1001A" typed, this sets Invoice to '1001A' where Invoice is '1001'.
    // Searching by the typed number would miss the row.
    q.SetSQL("UPDATE Invoices SET Invoice=" + QuotedStr(edtInvoice->text()) + values +
             " WHERE Invoice=" + QuotedStr(key));
    q.ExecSQL();
  } else {
    // The details are then written by UPDATE, so the row of the new number has to exist once this
    // call returns.
    edtInvoice->setText(NextInvoiceNumber());
    q.Close();
    q.SetSQL("UPDATE Invoices SET Client=" + QuotedStr(client) + ",InvoiceDate = " + date + ",PaidDate = " + paid +
             ", Paid=" + BoolText(chkPaid->isChecked()) + " WHERE Invoice=" + QuotedStr(edtInvoice->text()));
    q.ExecSQL();
  }

  // The returned text is not used here. The call is made for the strWhere it leaves in the
  // settings before the charges are bound.
  GetBillingFilter();
  const TDateTime from = StrToDate(dedtFrom->text());
  const TDateTime to = StrToDate(dedtTo->text());
  BindChargesToInvoice(edtInvoice->text(), from, to);

  // From here on the new or changed number is the key, so another save finds the same row.
  InvoiceID = edtInvoice->text();
  newInvoice_ = false;
  // The list is re-read before the search, because a new or renamed number is not among the rows
  // read earlier. The charges are shown last, when their binding is done.
  dsQInvoices.Reread();
  dsQInvoices.Locate("Invoice", InvoiceID);
  ShowInvoiceRows(InvoiceID);
  btnEdit->setEnabled(true);
  btnDelete->setEnabled(true);
  btnSave->setEnabled(false);
  LockInvoiceFields(true);
  return true;
}

void TfrmBilling::btnSaveClick() {
  if (Refused()) return;
  // The result needs no handling: after a refusal SaveInvoice has shown its message, and the
  // fields are still unlocked for correction.
  SaveInvoice();
}

void TfrmBilling::btnDeleteClick() {
  if (Refused()) return;
  // With an empty number box no statement is run, but the list is still re-read and the page still
  // returns to its showing mode.
  if (!edtInvoice->text().empty()) {
    engine::Query& q = *UserSessionModule().Qry2;
    q.Close();
    q.SetSQL("DELETE FROM Invoices WHERE Invoice=" + QuotedStr(edtInvoice->text()));
    q.ExecSQL();
  }
  dsQInvoices.Reread();
  if (dsQInvoices.recordCount() > 0) {
    ShowCurrentInvoice();
  } else {
    // The last invoice went: nothing is shown as if it still existed.
    InvoiceID.clear();
    for (web::Edit* e : {edtInvoice, dtpInvoiceDate, dtpPaidDate}) e->setText("");
    chkPaid->setChecked(false);
    ShowInvoiceRows("");
  }
  btnEdit->setEnabled(true);
  btnSave->setEnabled(false);
  LockInvoiceFields(true);
}

// ---- Preview --------------------------------------------------------------------------------------

void TfrmBilling::PreviewInvoice() {
  const TConfig& cfg = Config();
  // Folder and file name are joined as they are, so ReportsPath has to end with a path separator.
  const std::string file = cfg.ReportsPath + kInvoiceTemplate;
  // With an error code the file test does not throw: a folder that cannot be read counts as a
  // missing template and leads to the message.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return session().showMessage(Localize("Cannot find report:") + " " + kInvoiceTemplate + " " + Localize("in") +
                                 " " + ShownPath(cfg, cfg.ReportsPath));
  }
  const TDateTime from = StrToDate(dedtFrom->text());
  const TDateTime to = StrToDate(dedtTo->text());
  // Equal dates pass and mean a single day, since GetBillingFilter extends To to the end of its
  // day. The test comes before the filter is rebuilt, so a refused preview leaves strWhere as it
  // was.
  if (from > to) return ShowMessage("The From date should be earlier than the To date.");
  std::string invoice = edtInvoice->text();
  const std::string filter = GetBillingFilter();
  std::string error, address;
  TIWUserSession& module = UserSessionModule();
  // The lambda fills `address` and `error` by reference, so it has to be finished before the lines
  // below read them.
  RunAtLowPriority([&] { address = module.InitializeReport(file, filter, cfg.LoginID, from, to, invoice, error); });
  // A number made for the preview shows in the invoice list.
  dsQInvoices.Reread();
  ShowPreparedReport(session(), address, error);
}

void TfrmBilling::btnPreviewClick() {
  if (Refused()) return;
  PreviewInvoice();
}

}  // namespace hw
