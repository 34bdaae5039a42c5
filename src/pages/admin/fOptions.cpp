/*
 * Shows the program's options on six tabs and writes them back when the user presses OK. The
 * constructor only lays out the controls; IWAppFormCreate then fills them from the settings that
 * Config() returns and loads the default timesheet into the grid. OK runs SaveOptions, which
 * validates the controls, copies them into those same settings, saves the settings and last writes
 * the grid to its own file. The copy relies on the validation having passed, because some of its
 * conversions are not guarded. A refusal leaves the page open on the tab concerned, while success
 * and Cancel both lead to the main page.
 */
#include "pages/admin/fOptions.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "data/DefaultTimesheet.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

constexpr int kCheckHeight = 28;
constexpr int kBoxHeight = 32;
// Data rows the grid starts with; row 0 is the header, so the grid is created with 11 rows.
constexpr int kGridDataRows = 10;

// The position in this list is what wrdDOW stores, 0 for Sunday to 6 for Saturday, so reordering
// it would change the meaning of settings already saved.
const char* const kWeekDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kRounding[] = {"Up", "Down", "None"};
// Item positions of kRounding; the two must keep the same order, since the radio group's index is
// compared with these names.
enum { rgUp, rgDown, rgNone };

// The lenient reading of a box: the first number in its text, 0 when there is none.
double NumberRead(const std::string& text) {
  try {
    return LeadingNumber(text);
  } catch (const EConvertError&) {
    // A box without a number therefore passes the range checks that allow 0, and is stored as 0.
    return 0;
  }
}

// The first whole number in the text; one too large for any setting reads as the largest.
long long WholeRead(const std::string& text) {
  try {
    return LeadingInteger(text);
  } catch (const EConvertError&) {
    // The callers cope with this value: as a rank it is above 3 and is refused, and as an interval
    // WordOf cuts it to 65535.
    return std::numeric_limits<int>::max();
  }
}

// A whole number as a 16-bit setting keeps: never below 0 nor above 65535.
std::uint16_t WordOf(long long value) { return static_cast<std::uint16_t>(std::clamp<long long>(value, 0, 65535)); }

}  // namespace

TIWAppForm* NewTfrmConfig(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmConfig>(session, request);
}

// Places a check box of a fixed size, 312 by 28, on a tab. An empty hint is not set at all, unlike
// in Box, where the label takes its place.
web::CheckBox* TfrmConfig::Check(web::TabSheet* sheet, const std::string& name, const std::string& caption,
                                 const std::string& hint, int left, int top) {
  auto* box = sheet->add<web::CheckBox>(name, caption);
  box->setBounds(left, top, 312, kCheckHeight);
  if (!hint.empty()) box->setHint(hint);
  return box;
}

// Places a label and an edit box side by side and returns the edit box; the label is not handed
// back.
web::Edit* TfrmConfig::Box(web::TabSheet* sheet, const std::string& name, const std::string& label,
                           const std::string& hint, int left, int top, int labelWidth, int boxWidth) {
  // The label's name swaps the first three letters of the box's name, so edtDayStart gets
  // lblDayStart. The name must have at least three characters, or substr throws.
  auto* caption = sheet->add<web::Label>("lbl" + name.substr(3), label);
  // Leaves a gap of 8 before the box: with left 16 and labelWidth 128 the label covers 16 to 136
  // and the box starts at 144.
  caption->setBounds(left, top, labelWidth - 8, kBoxHeight);
  auto* box = sheet->add<web::Edit>(name);
  box->setBounds(left + labelWidth, top, boxWidth, kBoxHeight);
  box->setHint(hint.empty() ? label : hint);
  return box;
}

TfrmConfig::TfrmConfig(web::Session& session) : TIWAppForm(session, "frmConfig", "Manage Options", 720, 576) {
  pcOptions = Add<web::TabControl>("pcOptions", {16, 16, 688, 488});
  // The captions must follow the order of the tab constants, because these index sheets_ below and
  // are passed to setActiveIndex when a check fails.
  const char* tabs[] = {"General", "Working Day", "Reporting", "Terms", "Time Sheet", "Billing"};
  for (int i = 0; i < 6; ++i) {
    sheets_[i] = pcOptions->addTab(tabs[i]);
    sheets_[i]->setHeight(440);
  }

  // "General".
  web::TabSheet* s = sheets_[tabGeneral];
  chkIDInPullDowns = Check(s, "chkIDInPullDowns", "IDs in pull-downs", "", 16, 16);
  chkAllowManualTimeEdits = Check(s, "chkAllowManualTimeEdits", "Allow manual time entry", "", 16, 52);
  chkAllowDateChange = Check(s, "chkAllowDateChange", "Allow Date Change", "", 16, 88);
  chkShowAllTasksIfUnassigned = Check(s, "chkShowAllTasksIfUnassigned", "Show all tasks if unassigned", "", 16, 124);
  lblLanguage = s->add<web::Label>("lblLanguage", "Language:");
  lblLanguage->setBounds(16, 172, 96, kBoxHeight);
  cboLanguage = s->add<web::ComboBox>("cboLanguage");
  cboLanguage->setBounds(112, 172, 208, kBoxHeight);
  cboLanguage->setHint("Language to use");
  lblVisibleLists = s->add<web::Label>("lblVisibleLists", "Visible pull-down lists");
  lblVisibleLists->setBounds(360, 16, 296, 24);
  lblVisibleLists->setCssClass("hw-strong");
  chkClient = Check(s, "chkClient", "Client", "", 376, 44);
  chkTask = Check(s, "chkTask", "Task", "", 376, 76);
  chkItem = Check(s, "chkItem", "Item", "", 376, 108);
  lblSecurityOptions = s->add<web::Label>("lblSecurityOptions", "Security options");
  lblSecurityOptions->setBounds(360, 160, 296, 24);
  lblSecurityOptions->setCssClass("hw-strong");
  chkLimitToWkgrp = Check(s, "chkLimitToWkgrp", "Limit To Workgroup", "", 376, 188);
  chkDataReadOnly = Check(s, "chkDataReadOnly", "Set Data Read Only", "Only admins able to edit table data", 376, 220);
  chkUsersViewReports = Check(s, "chkUsersViewReports", "Users can view reports", "", 376, 252);

  // "Working Day".
  s = sheets_[tabWorkingDay];
  edtDayStart = Box(s, "edtDayStart", "Day Start:", "Time your day starts", 16, 16, 128, 160);
  edtLunchStart = Box(s, "edtLunchStart", "Lunch Start:", "Time your lunch starts", 16, 60, 128, 160);
  edtLunchEnd = Box(s, "edtLunchEnd", "Lunch End:", "Time your lunch ends", 16, 104, 128, 160);
  edtDayEnd = Box(s, "edtDayEnd", "Day End:", "Time your day ends", 16, 148, 128, 160);
  // Leaving a time box tidies its text at once; the order of the four times is looked at only when
  // OK is pressed.
  edtDayStart->onAsyncExit = [this] { edtDayStartAsyncExit(); };
  edtLunchStart->onAsyncExit = [this] { edtLunchStartAsyncExit(); };
  edtLunchEnd->onAsyncExit = [this] { edtLunchEndAsyncExit(); };
  edtDayEnd->onAsyncExit = [this] { edtDayEndAsyncExit(); };
  edtDayHours = Box(s, "edtDayHours", "Day Hours:", "Number of hours to bill for holidays", 16, 192, 128, 80);
  auto* lblWeekStart = s->add<web::Label>("lblWeekStart", "Week Start:");
  lblWeekStart->setBounds(16, 236, 120, kBoxHeight);
  cboWeekStart = s->add<web::ComboBox>("cboWeekStart");
  cboWeekStart->setBounds(144, 236, 160, kBoxHeight);
  cboWeekStart->setHint("Day of the week your work week starts");
  cboWeekStart->setItems({std::begin(kWeekDays), std::end(kWeekDays)});
  chkIncludeLunchInDayPunch = Check(s, "chkIncludeLunchInDayPunch", "Include lunch in day punch", "", 16, 288);

  // "Reporting".
  s = sheets_[tabReporting];
  rgRounding = s->add<web::RadioGroup>("rgRounding", "Rounding");
  rgRounding->setBounds(16, 16, 200, 132);
  rgRounding->setHint("How totals on reports are rounded");
  rgRounding->setItems({std::begin(kRounding), std::end(kRounding)});
  // Turns the factor box on or off as the choice changes. IWAppFormCreate calls the same method
  // itself after setting the first choice.
  rgRounding->onAsyncChange = [this] { rgRoundingClick(); };
  edtRoundingFactor = Box(s, "edtRoundingFactor", "Round Time By:", "The degree of rounding on reports", 16, 164,
                          128, 80);
  edtRoundingFactor->setMaxLength(4);
  chkAllowPrintedRecordEdits = Check(s, "chkAllowPrintedRecordEdits", "Allow record edits after print",
                                     "If unchecked time records cannot be edited after they are printed in a report",
                                     16, 220);
  chkArchiveAfterInvoice = Check(s, "chkArchiveAfterInvoice", "Archive After Invoice",
                                 "If checked time records are automatically archived after they are printed in a report",
                                 16, 256);
  chkDefaultToPreviousWeek = Check(s, "chkDefaultToPreviousWeek", "Default to previous week",
                                   "If checked report screen will default to show date range for previous week", 16, 292);
  edtReportInterval = Box(s, "edtReportInterval", "Report Interval:", "How many days the report interval will be",
                          360, 16, 136, 80);
  edtSalesTax = Box(s, "edtSalesTax", "Sales tax:", "The sales tax to be used on reports", 360, 60, 136, 80);
  edtSalesTax->setMaxLength(5);
  edtInvoicePrefix = Box(s, "edtInvoicePrefix", "Invoice prefix:", "", 360, 104, 136, 136);
  edtLateInterestRate = s->add<web::Edit>("edtLateInterestRate");
  edtLateInterestRate->setBounds(360, 164, 88, kBoxHeight);
  edtLateInterestRate->setHint("Late interest rate in percent");
  auto* lblPercent = s->add<web::Label>("lblPercent", "%");
  lblPercent->setBounds(452, 164, 20, kBoxHeight);
  auto* lblInterestAfter = s->add<web::Label>("lblInterestAfter", "interest after");
  lblInterestAfter->setBounds(472, 164, 96, kBoxHeight);
  edtInterestDays = s->add<web::Edit>("edtInterestDays");
  edtInterestDays->setBounds(568, 164, 48, kBoxHeight);
  edtInterestDays->setHint("Days after the invoice date before late interest applies");
  auto* lblDays = s->add<web::Label>("lblDays", "days");
  lblDays->setBounds(620, 164, 48, kBoxHeight);

  // "Terms".
  s = sheets_[tabTerms];
  auto* lblRank = s->add<web::Label>("lblRank", "Rank");
  lblRank->setBounds(392, 16, 64, 24);
  // Each row holds the addresses of two member pointers, so the loop can both create the controls
  // and store them in the members that the rest of the page uses.
  const struct {
    web::Edit** term;
    web::Edit** rank;
    const char *termName, *rankName, *caption, *what;
  } terms[] = {{&edtClientTerm, &edtClientRank, "edtClientTerm", "edtClientRank", "Client", "client"},
               {&edtProjectTerm, &edtProjRank, "edtProjectTerm", "edtProjRank", "Project", "project"},
               {&edtTaskTerm, &edtTaskRank, "edtTaskTerm", "edtTaskRank", "Task", "task"}};
  int top = 44;
  for (const auto& t : terms) {
    *t.term = Box(s, t.termName, t.caption, std::string("Term to replace the existing ") + t.what + " term", 16, top,
                  104, 256);
    *t.rank = s->add<web::Edit>(t.rankName);
    (*t.rank)->setBounds(392, top, 48, kBoxHeight);
    (*t.rank)->setMaxLength(1);
    (*t.rank)->setHint(std::string("The position in which the ") + t.what + " list will be seen");
    // The rows land at 44, 88 and 132, which leaves top at 176 and puts the Defaults button at
    // 184.
    top += 44;
  }
  btnResetTermDefaults = s->add<web::Button>("btnResetTermDefaults", "Defaults");
  btnResetTermDefaults->setBounds(120, top + 8, 112, kBoxHeight);
  btnResetTermDefaults->setHint("Reset term to the original defaults");
  btnResetTermDefaults->onClick = [this] { btnResetTermDefaultsClick(); };

  // "Time Sheet".
  s = sheets_[tabTimeSheet];
  // Only the cells are made here; CheckGridRowComponents puts the lists and comment boxes into
  // them, row by row.
  sgDefaultTimeSheet = s->add<web::Grid>("sgDefaultTimeSheet", 4, kGridDataRows + 1);
  sgDefaultTimeSheet->setBounds(16, 16, 656, 360);
  sgDefaultTimeSheet->setCaption("Default Time Sheet");
  btnAddRow = s->add<web::Button>("btnAddRow", "Add row");
  btnAddRow->setBounds(16, 392, 112, kBoxHeight);
  btnAddRow->setHint("Add a row to the default time sheet");
  // The new row is part of the page only until OK writes the grid to the file.
  btnAddRow->onClick = [this] { btnAddRowClick(); };

  // "Billing".
  s = sheets_[tabBilling];
  chkPunchOutOnNewProject = Check(s, "chkPunchOutOnNewProject", "Punch out on new project",
                                  "Punch out when choosing new project", 16, 16);
  chkPunchOutOnNewTask = Check(s, "chkPunchOutOnNewTask", "Punch out on new task", "Punch out when choosing new task",
                               16, 48);
  chkPunchOutOnProgramClose = Check(s, "chkPunchOutOnProgramClose", "Punch out on program close",
                                    "Punch out when program closes", 16, 80);
  cbPunchInOnStart = Check(s, "cbPunchInOnStart", "Punch in on start", "Punch in when program starts", 16, 112);
  chkAllowMultiplePunchIns = Check(s, "chkAllowMultiplePunchIns", "Allow multiple punch ins",
                                   "Allow punching in more than once", 16, 144);
  chkAllowProjectChangeAfterPunchIn =
      Check(s, "chkAllowProjectChangeAfterPunchIn", "Change project after punch in", "", 16, 176);
  chkSimultaneousBilling = Check(s, "chkSimultaneousBilling", "Simultaneous billing",
                                 "Allow several projects to be billed for at one time", 16, 208);
  chkForceProject = Check(s, "chkForceProject", "Force Project",
                          "Require a project to be selected before billing can start", 360, 16);
  chkForceTask = Check(s, "chkForceTask", "Force Task", "Require a task to be selected before billing can start", 360,
                       48);
  chkForceClient = Check(s, "chkForceClient", "Force Client",
                         "Require a client to be selected before billing can start", 360, 80);
  chkForceComments = Check(s, "chkForceComments", "Force Comments", "", 360, 112);
  chkClearFieldsOnNewProject = Check(s, "chkClearFieldsOnNewProject", "Clear fields on new Project",
                                     "Clear account fields when choosing new project", 360, 144);
  chkClearFieldsOnPunchOut = Check(s, "chkClearFieldsOnPunchOut", "Clear fields on punch out",
                                   "Clear account fields after punching out", 360, 176);
  // As with the terms, the loop writes each new box into the member whose address the row gives.
  const struct {
    web::Edit** box;
    const char *name, *label, *unit, *unitName, *hint;
  } amounts[] = {{&edtMinimumBillingIncrement, "edtMinimumBillingIncrement", "Minimum billing increment:", "hours",
                  "lblMinimumBillingHours", "Minimum amount of time that should be charged"},
                 {&edtProjectTotalUpdateInterval, "edtProjectTotalUpdateInterval", "Project total update interval:",
                  "seconds", "lblProjectTotalSeconds", "Time in secords to update project totals"},
                 {&edtPunchOutAfterXHours, "edtPunchOutAfterXHours", "Punch out after", "hours", "lblPunchOutHours",
                  "Number of hours to elapse before automatically punching out"}};
  // The three boxes stand at 260, 304 and 348, below the left column of check boxes, whose last
  // one starts at 208. Each box runs from 248 to 328, so the unit label at 336 clears it.
  top = 260;
  for (const auto& a : amounts) {
    *a.box = Box(s, a.name, a.label, a.hint, 16, top, 232, 80);
    auto* unit = s->add<web::Label>(a.unitName, a.unit);
    unit->setBounds(336, top, 96, kBoxHeight);
    top += 44;
  }

  // The buttons belong to the form and not to a tab, so they stay in view whichever tab is open;
  // the tab control ends at 504 and they start at 520.
  BitBtn1 = Add<web::Button>("BitBtn1", {432, 520, 80, kBoxHeight}, "OK");
  BitBtn1->setHint("Save changes");
  BitBtn1->setCssClass("hw-primary");
  BitBtn1->onClick = [this] { btnOKClick(); };
  BitBtn2 = Add<web::Button>("BitBtn2", {520, 520, 88, kBoxHeight}, "Cancel");
  BitBtn2->setHint("Don't save changes");
  BitBtn2->onClick = [this] { btnCancelClick(); };
  BitBtn3 = Add<web::Button>("BitBtn3", {616, 520, 88, kBoxHeight}, "Help");
  BitBtn3->onClick = [this] { BitBtn3Click(); };
}

// ---- Creation ----------------------------------------------------------------------------------

void TfrmConfig::IWAppFormCreate() {
  // The controls come first, then the grid: its header and its rows have to be in place before the
  // file's lines are put into them.
  FillControls();
  FillLanguages();
  const TConfig& cfg = Config();
  // The direction is set first and then replaced by None when rounding is off, since the settings
  // keep the two facts apart.
  rgRounding->setItemIndex(cfg.RoundUp ? rgUp : rgDown);
  if (!cfg.Rounding) rgRounding->setItemIndex(rgNone);
  // Brings the factor box in line with the choice just set, without counting on the change event.
  rgRoundingClick();
  SetGridHeader();
  // Starts at 1 to leave the header row without controls. Row 1 must come first, because the later
  // rows copy their entries from it.
  for (int row = 1; row < sgDefaultTimeSheet->rowCount(); ++row) CheckGridRowComponents(row);
  const std::string file = DefaultTimesheetFile(cfg);
  // Without a file the ten blank rows stay. With one, the import cuts the grid down to the lines
  // it reads. The separator must be the one SaveOptions writes with.
  if (std::filesystem::exists(file)) ImportGridFromFile(file, ';', false, false);
}

// The one table that ties check boxes to settings. FillControls reads it in one direction and
// CopyOptions in the other, so a new option needs a single row here besides its box. A third value
// of true marks an option that only an administrator may change; rows without it keep the default.
std::vector<TfrmConfig::CheckSetting> TfrmConfig::CheckSettings() const {
  return {{chkIDInPullDowns, &TConfig::IDsInFirstColumn},
          {chkAllowManualTimeEdits, &TConfig::AllowManualTimeEdits},
          {chkAllowDateChange, &TConfig::AllowDateChange},
          {chkShowAllTasksIfUnassigned, &TConfig::ShowAllTasksIfUnassigned},
          {chkClient, &TConfig::ClientVis},
          {chkTask, &TConfig::TaskVis},
          {chkItem, &TConfig::ItemVis},
          {chkLimitToWkgrp, &TConfig::LimitToWkgrp, true},
          {chkDataReadOnly, &TConfig::DataReadOnly, true},
          {chkUsersViewReports, &TConfig::UsersViewReports, true},
          {chkIncludeLunchInDayPunch, &TConfig::IncludeLunchInDayPunch},
          {chkAllowPrintedRecordEdits, &TConfig::AllowPrintedEdits},
          {chkArchiveAfterInvoice, &TConfig::ArchiveAfterInvoice},
          {chkDefaultToPreviousWeek, &TConfig::DefaultPrevWeek},
          {chkPunchOutOnNewProject, &TConfig::PunchOutOnNewProject},
          {chkPunchOutOnNewTask, &TConfig::PunchOutOnNewTask},
          {chkPunchOutOnProgramClose, &TConfig::PunchOutOnProgramClose},
          {cbPunchInOnStart, &TConfig::PunchInOnStart},
          {chkAllowMultiplePunchIns, &TConfig::AllowMultPunchIn},
          {chkAllowProjectChangeAfterPunchIn, &TConfig::AllowProjectChangeAfterPunchIn},
          {chkSimultaneousBilling, &TConfig::SimultaneousBilling},
          {chkForceProject, &TConfig::ForceProject},
          {chkForceTask, &TConfig::ForceTask},
          {chkForceClient, &TConfig::ForceClient},
          {chkForceComments, &TConfig::ForceComments},
          {chkClearFieldsOnNewProject, &TConfig::ClearFieldsOnNewProject},
          {chkClearFieldsOnPunchOut, &TConfig::ClearFieldsOnPunchOut}};
}

void TfrmConfig::FillControls() {
  const TConfig& cfg = Config();
  // The options that govern security are the administrators'.
  const bool admin = RoleAllows(Role::Admin, cfg);
  for (const CheckSetting& c : CheckSettings()) {
    // The setting is a pointer to a member of TConfig, so this reads whichever flag the row names.
    c.box->setChecked(cfg.*c.setting);
    // Boxes outside the security group are left as they are, enabled for everybody who can open
    // the page.
    if (c.security) c.box->setEnabled(admin);
  }

  edtDayStart->setText(cfg.DayStart);
  edtLunchStart->setText(cfg.LunchStart);
  edtLunchEnd->setText(cfg.LunchEnd);
  edtDayEnd->setText(cfg.DayEnd);
  edtDayHours->setText(cfg.DayHours);
  edtInvoicePrefix->setText(cfg.InvoicePrefix);
  edtClientTerm->setText(cfg.ClientTerm);
  edtProjectTerm->setText(cfg.ProjectTerm);
  edtTaskTerm->setText(cfg.TaskTerm);
  edtReportInterval->setText(IntToStr(cfg.ReportInterval));
  edtInterestDays->setText(IntToStr(cfg.InterestDays));
  edtClientRank->setText(IntToStr(cfg.ClientRank));
  edtProjRank->setText(IntToStr(cfg.ProjRank));
  edtTaskRank->setText(IntToStr(cfg.TaskRank));
  edtProjectTotalUpdateInterval->setText(IntToStr(cfg.ProjUpdateInterval));
  // Kept as a fraction but shown in percent: 0.07 appears as 7, and CopyOptions divides by 100
  // again.
  edtSalesTax->setText(FloatToStr(cfg.SalesTax * 100));
  edtRoundingFactor->setText(FloatToStr(cfg.Round));
  edtMinimumBillingIncrement->setText(FloatToStr(cfg.MinBill));
  edtPunchOutAfterXHours->setText(FloatToStr(cfg.PunchOutAfterXHours));
  // This rate is kept in percent already, so it is not scaled as the sales tax is; 1.5 appears as
  // 1.5000.
  edtLateInterestRate->setText(FormatFloat("0.0000", cfg.LateInterestRate));
  // Works because wrdDOW counts from Sunday as 0, just as the list does.
  cboWeekStart->setItemIndex(cfg.wrdDOW);
}

void TfrmConfig::FillLanguages() {
  const TConfig& cfg = Config();
  std::vector<std::string> names;
  // With an error code, a missing Languages folder gives an empty loop instead of an exception,
  // and the list then offers English alone.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cfg.DataPath + "Languages/", ec)) {
    // The file name without its ending is the language name, so French.lng gives French. The
    // comparison is exact, and a file ending in .LNG is passed over.
    if (entry.path().extension() == ".lng") names.push_back(entry.path().stem().string());
  }
  // A directory is read in no promised order, so the names are sorted here. English, when it has
  // to be added, goes in front afterwards and stays first.
  std::sort(names.begin(), names.end());
  // The pages' own language has no file; it is always offered.
  if (std::find(names.begin(), names.end(), "English") == names.end()) names.insert(names.begin(), "English");
  cboLanguage->setItems(names);
  cboLanguage->selectText(cfg.Language);
}

void TfrmConfig::SetGridHeader() {
  const TConfig& cfg = Config();
  // The first three titles are the user's own terms and go in untranslated. They come from the
  // stored settings, so text typed on the Terms tab does not alter the header.
  const std::string titles[] = {cfg.ClientTerm, cfg.ProjectTerm, cfg.TaskTerm, Localize("Comment")};
  for (int col = 0; col < 4; ++col) {
    sgDefaultTimeSheet->setCellText(0, col, titles[col]);
    sgDefaultTimeSheet->setCellClass(0, col, "hw-sheet-head");
  }
}

// Gives a row its three lists and its comment box if it has none yet, so it can be called for any
// data row at any time.
void TfrmConfig::CheckGridRowComponents(int iRow) {
  web::Grid& g = *sgDefaultTimeSheet;
  // A control in column 0 marks the row as done. Without this test a second call would replace the
  // lists and lose what was chosen in them.
  if (g.cellControl(iRow, 0)) return;
  const TConfig& cfg = Config();
  // The order must match the header and the columns of the file: client, project, task, with the
  // comment in column 3.
  const PickList::Kind kinds[] = {PickList::Clients, PickList::Projects, PickList::Tasks};
  const std::string terms[] = {cfg.ClientTerm, cfg.ProjectTerm, cfg.TaskTerm};
  for (int col = 0; col < 3; ++col) {
    auto* list = g.setCellControl<PickList>(iRow, col, kinds[col]);
    // The entries are the same in every row: the first row asks the database, the others copy.
    const PickList* first = iRow > 1 ? g.cell<PickList>(1, col) : nullptr;
    // When row 1 has no list yet, the row fills its own from the database, so the result is the
    // same and only the cost differs.
    if (first) list->setItems(first->items());
    else list->refill();
    list->selectEmpty();
    list->setTag(iRow);
    list->setHint(terms[col] + ", row " + std::to_string(iRow));
  }
  auto* comment = g.setCellControl<web::Edit>(iRow, 3, "0");
  comment->setHint(Localize("Comment") + ", row " + std::to_string(iRow));
}

// ---- The default timesheet file ----------------------------------------------------------------

void TfrmConfig::ExportGridToFile(const std::string& strFileName, char delimiter, bool bFirstRowHeader) {
  // Collects one line per data row, top to bottom, and hands them all over in one call. Blank rows
  // are kept, so an untouched grid of ten rows gives ten lines.
  const web::Grid& g = *sgDefaultTimeSheet;
  std::vector<TDefaultTimesheetRow> rows;
  // A header written here has to be matched by the same flag on import, or it would come back as a
  // line of data.
  if (bFirstRowHeader) rows.push_back({g.cellText(0, 0), g.cellText(0, 1), g.cellText(0, 2), g.cellText(0, 3)});
  for (int row = 1; row < g.rowCount(); ++row) {
    TDefaultTimesheetRow line;
    for (int col = 0; col < 3; ++col) {
      const auto* list = g.cell<web::ComboBox>(row, col);
      // A cell without a control counts as empty, so the line still has its four values in their
      // places.
      line[static_cast<std::size_t>(col)] = list ? list->selectedText() : std::string();
    }
    const auto* comment = g.cell<web::Edit>(row, 3);
    line[3] = comment ? comment->text() : std::string();
    rows.push_back(std::move(line));
  }
  WriteDefaultTimesheet(strFileName, rows, delimiter);
}

void TfrmConfig::ImportGridFromFile(const std::string& strFileName, char delimiter, bool, bool bFirstRowHeader) {
  // A missing file leaves the grid exactly as it stands, choices included.
  if (!std::filesystem::exists(strFileName)) return;
  std::vector<TDefaultTimesheetRow> lines = ReadDefaultTimesheet(strFileName, delimiter);
  // The test for an empty list matters, since erasing the first element of an empty vector is
  // undefined.
  if (bFirstRowHeader && !lines.empty()) lines.erase(lines.begin());
  web::Grid& g = *sgDefaultTimeSheet;
  // Resets the rows before the cut, because row 1 survives it and would otherwise show its old
  // choices when the file has no lines.
  for (int row = 1; row < g.rowCount(); ++row) {
    for (int col = 0; col < 3; ++col) {
      if (auto* list = g.cell<web::ComboBox>(row, col)) list->setItemIndex(0);
    }
    if (auto* comment = g.cell<web::Edit>(row, 3)) comment->setText("");
  }
  // Keeps the header and one data row, then grows as needed: three lines end in 4 rows, and an
  // empty file leaves 2, so a row to type in remains.
  g.setRowCount(2);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    if (row >= g.rowCount()) g.setRowCount(row + 1);
    // Has to come before the cells are used, as the pointers fetched below are not tested for
    // null.
    CheckGridRowComponents(row);
    for (int col = 0; col < 3; ++col) {
      // A choice no longer listed (an inactive client) is lost.
      g.cell<web::ComboBox>(row, col)->selectText(lines[i][static_cast<std::size_t>(col)]);
    }
    g.cell<web::Edit>(row, 3)->setText(lines[i][3]);
  }
}

void TfrmConfig::btnAddRowClick() {
  web::Grid& g = *sgDefaultTimeSheet;
  // With 11 rows the count becomes 12 and the new row is number 11, which is the last index and
  // the one given its controls.
  g.setRowCount(g.rowCount() + 1);
  CheckGridRowComponents(g.rowCount() - 1);
}

// ---- Working day times -------------------------------------------------------------------------

TDateTime TfrmConfig::TimeOrZero(const std::string& text) { return TryStrToTime(text).value_or(0); }

// Times are fractions of a day, so 0.5 is noon. Lunch at 12:30 (0.521) after a start at 13:00
// (0.542) is out of order, while 22:00 (0.917) followed by 02:00 (0.083) passes. Noon itself goes
// with the half of the other time, and equal times pass.
bool TfrmConfig::IsEarlierSameHalf(TDateTime earlier, TDateTime later) {
  // Only a pair on one side of noon can be out of order; a day that runs past midnight passes.
  const bool sameHalf = (later < 0.5 && earlier <= 0.5) || (later >= 0.5 && earlier > 0.5);
  return sameHalf && later < earlier;
}

// Compares neighbours only, from day start to day end, and stops at the first pair out of order,
// so the user sees one message at a time. A text that is no time counts as 0, which is midnight.
bool TfrmConfig::CheckTimeOrder() {
  const struct {
    web::Edit *earlier, *later;
    const char* message;
  } pairs[] = {{edtDayStart, edtLunchStart, "Your lunch start time is earlier than your day start time."},
               {edtLunchStart, edtLunchEnd, "Your lunch end time is earlier than your lunch start time."},
               {edtLunchEnd, edtDayEnd, "Your day end time is earlier than your lunch end time."}};
  for (const auto& p : pairs) {
    if (IsEarlierSameHalf(TimeOrZero(p.earlier->text()), TimeOrZero(p.later->text()))) {
      return Refuse(tabWorkingDay, p.message);
    }
  }
  return true;
}

// Brings a time box into the normal form when the user leaves it, or empties it if it holds no
// valid time. The box before it in the day, when there is one, helps to settle which half of the
// day is meant.
void TfrmConfig::TimeBoxExit(web::Edit* box, web::Edit* before) {
  // An empty box is allowed and brings no message.
  if (box->text().empty()) return;
  const TConfig& cfg = Config();
  std::string text = box->text();
  if (before) text = GuessDayPeriod(before->text(), text);
  // The second argument is true when the settings ask for a 12-hour clock.
  const std::string normal = NormalizeTimeText(text, !cfg.b24Hour);
  box->setText(normal);
  if (!IsValidTimeText(normal)) {
    // Read back after the box was rewritten, so the message names the normalized text, and taken
    // before the box is cleared.
    const std::string typed = box->text();
    box->setText("");
    session().showMessage(typed + " " + Localize("is not a valid time."));
  }
}

// Each handler passes the box that comes before its own in the day; the day start has none and
// passes null.
void TfrmConfig::edtDayStartAsyncExit() { TimeBoxExit(edtDayStart, nullptr); }
void TfrmConfig::edtLunchStartAsyncExit() { TimeBoxExit(edtLunchStart, edtDayStart); }
void TfrmConfig::edtLunchEndAsyncExit() { TimeBoxExit(edtLunchEnd, edtLunchStart); }
void TfrmConfig::edtDayEndAsyncExit() { TimeBoxExit(edtDayEnd, edtLunchEnd); }

// ---- Other events ------------------------------------------------------------------------------

void TfrmConfig::rgRoundingClick() { edtRoundingFactor->setEnabled(rgRounding->itemIndex() != rgNone); }

// Changes the boxes only; the settings stay as they are until OK. The ranks 1, 2 and 3 satisfy the
// checks in ValidateOptions, and the terms are the ones CopyOptions uses for empty boxes.
void TfrmConfig::btnResetTermDefaultsClick() {
  edtClientTerm->setText("Client");
  edtProjectTerm->setText("Project");
  edtTaskTerm->setText("Task");
  edtClientRank->setText("1");
  edtProjRank->setText("2");
  edtTaskRank->setText("3");
}

void TfrmConfig::Close() { OpenPage(PageClass::Main); }

// Nothing has to be undone, because the controls reach the settings only through CopyOptions.
void TfrmConfig::btnCancelClick() { Close(); }

void TfrmConfig::BitBtn3Click() { OpenHelp("configuration.html"); }

// Shows the message, turns to the tab with the faulty entry and always returns false, so a check
// can end with a single return. Pass false for translate when the text is already translated or
// comes from an exception.
bool TfrmConfig::Refuse(Tab tab, const std::string& message, bool translate) {
  if (translate) ShowMessage(message);
  else session().showMessage(message);
  pcOptions->setActiveIndex(tab);
  return false;
}

// Every check runs before anything is copied, so a refusal leaves the settings as they were.
bool TfrmConfig::ValidateOptions() {
  // The list holds the files found when the page opened; one may be gone since, and a setting
  // naming a missing file selects nothing. The pages' own language needs no file.
  const std::string language = cboLanguage->itemIndex() < 0 ? Config().Language : cboLanguage->selectedText();
  // The error code keeps a failed lookup from throwing; it then counts as no such file.
  std::error_code ec;
  const std::string file = Config().DataPath + "Languages/" + language + ".lng";
  if (language != "English" && !std::filesystem::is_regular_file(file, ec)) {
    // English is always in the list, so after this refusal a second press of OK gets past this
    // check.
    cboLanguage->selectText("English");
    return Refuse(tabGeneral, language + " " + Localize("is not a valid language."), false);
  }
  // One filled box is enough to bring on the order check; with all four empty the working day is
  // simply left unset.
  const bool anyTime = !edtDayStart->text().empty() || !edtLunchStart->text().empty() ||
                       !edtLunchEnd->text().empty() || !edtDayEnd->text().empty();
  if (anyTime && !CheckTimeOrder()) return false;
  // Unlike the other checks, this one corrects instead of refusing: it picks Sunday and goes on,
  // so a save can still follow. The message is built first because it quotes the box's text.
  if (cboWeekStart->itemIndex() < 0) {
    session().showMessage(cboWeekStart->text() + " " + Localize("is not a valid day."));
    cboWeekStart->setItemIndex(0);
    pcOptions->setActiveIndex(tabWorkingDay);
  }
  const std::string dayHours = edtDayHours->text();
  // Digits only means neither a sign nor a decimal point, so 24 passes while 25 and 7.5 are
  // refused.
  if (!IsDigitsOnly(dayHours) || NumberRead(dayHours) > 24) {
    return Refuse(tabWorkingDay, "The day hours you entered is not valid.");
  }
  try {
    // The strict conversion throws on text that is no number, and the handler turns that into a
    // refusal with the exception's own words. A rate of 1 is accepted, 0.99 is not.
    if (StrToFloat(edtLateInterestRate->text()) < 1) {
      return Refuse(tabReporting, "You cannot have an interest percentage of less than one percent.");
    }
  } catch (const EConvertError& e) {
    return Refuse(tabReporting, e.what(), false);
  }
  if (!IsDigitsOnly(edtInterestDays->text())) {
    return Refuse(tabReporting, "The interest days period you entered is not valid.");
  }
  if (NumberRead(edtReportInterval->text()) < 0) {
    return Refuse(tabReporting, "The report interval you entered is not valid.");
  }
  const long long ranks[] = {WholeRead(edtClientRank->text()), WholeRead(edtProjRank->text()),
                             WholeRead(edtTaskRank->text())};
  // This check and the two after it leave only the orderings of 1, 2 and 3. Ranks 2, 2, 3 fail
  // here, 1, 2, 4 fail on the highest and 0, 1, 2 on the lowest.
  if (ranks[0] == ranks[1] || ranks[0] == ranks[2] || ranks[1] == ranks[2]) {
    return Refuse(tabTerms, "Each term rank must have a different value.");
  }
  if (std::max({ranks[0], ranks[1], ranks[2]}) > 3) return Refuse(tabTerms, "No term rank can be higher than three.");
  if (std::min({ranks[0], ranks[1], ranks[2]}) < 1) return Refuse(tabTerms, "No term rank can be lower than one.");
  try {
    // Read strictly, with the same conversion CopyOptions uses later without a handler, so text
    // that would throw there is stopped here. Both limits, 0 and 24, are allowed.
    const double minBill = StrToFloat(edtMinimumBillingIncrement->text());
    if (minBill < 0 || minBill > 24) {
      return Refuse(tabBilling, "You cannot have a minimum bill time of less than 0 hours or more than 24 hours",
                    false);
    }
  } catch (const EConvertError& e) {
    return Refuse(tabBilling, e.what(), false);
  }
  if (NumberRead(edtProjectTotalUpdateInterval->text()) < 0) {
    return Refuse(tabBilling, "The project total update interval you entered is not valid.");
  }
  const double punchOut = NumberRead(edtPunchOutAfterXHours->text());
  // The limits themselves pass, and so does a box without a number, which reads as 0.
  if (punchOut < 0 || punchOut > 24) {
    return Refuse(tabBilling, "You cannot have a punch out time of less than 0 hours or more than 24 hours", false);
  }
  return true;
}

// Moves the controls into the live settings. Call it only after ValidateOptions has returned true:
// it refuses nothing, and a conversion that failed halfway would leave the settings partly
// changed.
void TfrmConfig::CopyOptions() {
  TConfig& cfg = Config();
  // Every check box; the security options only from an administrator. The checks before the
  // copy have passed, so the order of the copy is not seen by anybody.
  const bool admin = RoleAllows(Role::Admin, cfg);
  for (const CheckSetting& c : CheckSettings()) {
    // The role is asked again here and the security flags are skipped for others, so they keep
    // their stored values whatever the boxes hold.
    if (!c.security || admin) cfg.*c.setting = c.box->isChecked();
  }
  // 1. General.
  cfg.Language = cboLanguage->selectedText();
  // 2. Working day.
  cfg.DayStart = edtDayStart->text();
  cfg.LunchStart = edtLunchStart->text();
  cfg.LunchEnd = edtLunchEnd->text();
  cfg.DayEnd = edtDayEnd->text();
  cfg.DayHours = edtDayHours->text();
  // With nothing selected the index is -1, which would turn into 65535 in 16 bits; max makes it 0,
  // Sunday.
  cfg.wrdDOW = static_cast<std::uint16_t>(std::max(0, cboWeekStart->itemIndex()));
  cfg.SetDayOfWeek();
  // 3. Reporting.
  cfg.ReportInterval = WordOf(WholeRead(edtReportInterval->text()));
  // Back from percent to the stored fraction, so 7 becomes 0.07.
  cfg.SalesTax = NumberRead(edtSalesTax->text()) / 100;
  cfg.InvoicePrefix = edtInvoicePrefix->text();
  cfg.LateInterestRate = NumberRead(edtLateInterestRate->text());
  // A number too large for 16 bits is cut and not wrapped: 70000 is stored as 65535.
  cfg.InterestDays = WordOf(WholeRead(edtInterestDays->text()));
  // 4. Rounding.
  const int rounding = rgRounding->itemIndex();
  cfg.Rounding = rounding != rgNone;
  // Choosing None leaves RoundUp alone, so the last direction is remembered while rounding is off.
  if (rounding != rgNone) cfg.RoundUp = rounding == rgUp;
  cfg.Round = NumberRead(edtRoundingFactor->text());
  // 5. Terms; an empty term is its default.
  if (edtClientTerm->text().empty()) edtClientTerm->setText("Client");
  if (edtProjectTerm->text().empty()) edtProjectTerm->setText("Project");
  if (edtTaskTerm->text().empty()) edtTaskTerm->setText("Task");
  // Read after the defaults went into the boxes, so the page and the settings agree even if the
  // save fails and the page stays open.
  cfg.ClientTerm = edtClientTerm->text();
  cfg.ProjectTerm = edtProjectTerm->text();
  cfg.TaskTerm = edtTaskTerm->text();
  // The checks hold the ranks to 1 to 3, so the cast to 16 bits loses nothing.
  cfg.ClientRank = static_cast<std::uint16_t>(StrToInt(edtClientRank->text()));
  cfg.ProjRank = static_cast<std::uint16_t>(StrToInt(edtProjRank->text()));
  cfg.TaskRank = static_cast<std::uint16_t>(StrToInt(edtTaskRank->text()));
  // 6. Billing.
  cfg.ProjUpdateInterval = WordOf(WholeRead(edtProjectTotalUpdateInterval->text()));
  cfg.PunchOutAfterXHours = NumberRead(edtPunchOutAfterXHours->text());
  cfg.MinBill = StrToFloat(edtMinimumBillingIncrement->text());
}

// Returns true only when the settings and the timesheet have all been written. The copy comes
// before the writing, so after a failed save the running program already uses the new values.
bool TfrmConfig::SaveOptions() {
  if (!ValidateOptions()) return false;
  CopyOptions();
  TConfig& cfg = Config();
  // Both results are stored before they are tested, so a failure of the first save does not keep
  // the second from being tried.
  const bool machine = cfg.SaveMachineSettings();
  const bool shared = cfg.SaveSettings();
  if (!machine || !shared) {
    ShowMessage("The options could not be saved.");
    return false;
  }
  // The grid goes last, into its own file. If that fails, the settings stay saved, and the page
  // remains open on the grid's tab with the reason shown.
  try {
    ExportGridToFile(DefaultTimesheetFile(cfg), ';', false);
  } catch (const std::runtime_error& e) {
    pcOptions->setActiveIndex(tabTimeSheet);
    session().showMessage(e.what());
    return false;
  }
  return true;
}

void TfrmConfig::btnOKClick() {
  // After a failure the page stays open with the entries still in place, so the user can correct
  // them and press OK again.
  if (SaveOptions()) Close();
}

}  // namespace hw
