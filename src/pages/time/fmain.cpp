/*
 * Runs the punch clock page: a punch-in writes a TimeHist row whose EndTime is null, and a
 * punch-out fills that end in, cutting the charge at each midnight it crosses. Buttons, menu
 * entries, time boxes, timers, pause, lunch and day punches lead into PunchIn and PunchOutCharge,
 * which take their input from the page's boxes, so a caller that wants a certain time writes it
 * into edtIn or edtOut first and passes bManual as true. Three things have to agree: the open row,
 * the boxes, and the session's StartTime, CurrentProject, CurrentTask and LastTimeRecordID.
 * IWAppFormCreate therefore reads the open row back before it enables controls or starts counting.
 */
#include "pages/time/fmain.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "data/BrindleSQL.h"
#include "data/DBUpdates.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Error.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "engine/Table.h"
#include "settings/BMWebMail.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

// A duration as hh:nn:ss with all its hours, so a total of 50 hours does not wrap at 24.
std::string DurationText(TDateTime duration) {
  // A negative duration becomes 0. The rest is whole-number division that drops the milliseconds:
  // 180184000 ms is 180184 s, so 50 hours, 3003 % 60 = 3 minutes and 4 seconds, shown as 50:03:04
  // with a colon as separator.
  const std::int64_t ms = std::max<std::int64_t>(0, DateTimeToMilliSeconds(duration));
  const std::int64_t seconds = ms / 1000;
  const std::int64_t hours = seconds / 3600;
  const std::string sep(1, DefaultFormatSettings().TimeSeparator);
  // Pads to at least two digits and never cuts, so 100 hours or more show all their digits.
  auto two = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return two(hours) + sep + two(seconds / 60 % 60) + sep + two(seconds % 60);
}

// Whole seconds from `start` to the present moment, never negative.
long long ElapsedSeconds(TDateTime start) {
  // A start that lies ahead, as after typing a later time or date, counts as 0 until the clock
  // reaches it.
  return std::max<std::int64_t>(0, DateTimeToMilliSeconds(Now() - start)) / 1000;
}

// The last millisecond of the day of `value`.
TDateTime EndOfDay(TDateTime value) { return DateOf(value) + EncodeTime(23, 59, 59, 999); }

// The list of the day spans both columns below the totals.
constexpr Bounds kTodayBounds{16, 464, 608, 208};

// This caption is also the state of the edit: EditLastTimeCharge1Click compares the menu entry's
// caption with it to tell the saving click from the opening one. Setting and comparing must use
// the same text, so it is not passed through Localize as the pause captions are.
const char* const kSaveEdits = "Save last time charge &edits";
const char* const kEditLast = "&Edit last time charge";

}  // namespace

TIWAppForm* NewTfrmMain(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmMain>(session, request);
}

// Creates the controls and connects their handlers without reading the session's settings.
// Captions, ranks, intervals and enabled states that depend on settings follow in IWAppFormCreate,
// so what is set here has to hold without them.
TfrmMain::TfrmMain(web::Session& session) : TIWAppForm(session, "frmMain", "Hourwick", 640, 688), slots_(*this) {
  Menu({{"mnuFile", "&File", {{"mnuExit", "&Exit", act::Logout()}}},
        {"mnuClock", "&Clock",
         {{"PunchIn1", "Punch &In", [this] { bitbtnInClick(); }},
          {"PunchOut1", "Punch &Out", [this] { bitbtnOutClick(); }},
          {"CancelTimeCharge1", "&Cancel Time Charge", [this] { CancelTimeCharge1Click(); }},
          {"EditLastTimeCharge1", "&Edit Last Time Charge", [this] { EditLastTimeCharge1Click(); }},
          {"AddHours1", "&Add Hours", act::Open(PageClass::AddHours)},
          {"TimesheetEntry1", "&Timesheet Entry", act::Open(PageClass::Timesheet)},
          Separator(),
          {"Pause1", "&Pause", [this] { Pause1Click(); }},
          {"BreakForLunch1", "&Break For Lunch", [this] { BreakForLunch1Click(); }},
          {"DayPunch1", "&Day Punch", [this] { DayPunch1Click(); }},
          {"HolidayPunch1", "&Holiday Punch", [this] { HolidayPunch1Click(); }},
          {"SickdayPunch1", "&Sickday Punch", [this] { SickdayPunch1Click(); }}}},
        {"mnuView", "&View", {{"Reports1", "&Reports", act::Open(PageClass::Reports)}}},
        {"mnuTools", "&Tools",
         {{"DataManager1", "&Data Manager", act::Open(PageClass::Tables)},
          {"Billing1", "&Billing", act::Open(PageClass::Billing)},
          {"ManageClients1", "Manage &Clients", act::Open(PageClass::ManageClients)},
          {"ManageItems1", "Manage &Items", act::Open(PageClass::ManageItems)},
          {"ManageProjects1", "Manage &Projects", act::Open(PageClass::ManageProjects)},
          {"ManageSecurity1", "Manage &Security", act::Open(PageClass::ManageSecurity)},
          {"ManageTasks1", "Manage &Tasks", act::Open(PageClass::ManageTasks)},
          {"ManageUserClients1", "Manage User Clients", act::Open(PageClass::ManageEmployeeAccounts, atClient)},
          {"ManageUserProjects1", "Manage User Projects", act::Open(PageClass::ManageEmployeeAccounts, atProject)},
          {"ManageUserTasks1", "Manage User Tasks", act::Open(PageClass::ManageEmployeeAccounts, atTask)},
          {"ManageWorkGroups1", "Manage &WorkGroups", act::Open(PageClass::ManageWorkgroups)},
          Separator(),
          {"Options1", "&Options", act::Open(PageClass::Config)}}},
        {"mnuHelp", "&Help",
         {{"HourwickHelp1", "Hourwick &Help", act::Help("HourwickWeb.html")},
          {"CommonQuestions1", "Common &Questions", act::WebSetting(&TConfig::CommonQuestionsURL)},
          Separator(),
          {"HourwickOnTheWeb1", "Hourwick on the &Web", act::WebSetting(&TConfig::ProductWebURL)},
          {"BrindlemoorWebSite1", "&Brindlemoor Web Site", act::WebSetting(&TConfig::MakerWebURL)},
          Separator(),
          {"About1", "&About Hourwick Web", [this] { About1Click(); }}}}});
  // Looked up once by the names given in the menu above, because handlers change these two
  // captions later. Renaming an entry there means renaming it here.
  Pause1 = Item("Pause1");
  EditLastTimeCharge1 = Item("EditLastTimeCharge1");

  PictureBar({pic::Timesheets("imgTimesheets"), pic::Options("imgOptions"), pic::DataManager("imgDataManager"),
              pic::Reports("imgReports"), pic::Help("imgHelp", "recording_time.html"), pic::Exit("imgExit")});

  lblSignedIn = Add<web::Label>("lblSignedIn", {320, 24, 100, 28}, "Signed in as");
  edtLoginID = Add<web::Edit>("edtLoginID", {424, 20, 200, 32});
  edtLoginID->setEnabled(false);

  lblDate = Add<web::Label>("lblDate", {16, 56, 120, 16}, "Date");
  edtDate = Add<web::Edit>("edtDate", {16, 72, 160, 28});

  // The three ranked lists get their places in ResetControls.
  lblClient = add<web::Label>("lblClient", "Client");
  cboClient = add<PickList>("cboClient", PickList::Clients);
  lblProject = add<web::Label>("lblProject", "Project");
  cboProject = add<PickList>("cboProject", PickList::Projects);
  lblTask = add<web::Label>("lblTask", "Task");
  cboTask = add<PickList>("cboTask", PickList::Tasks);
  cboClient->onAsyncChange = [this] { cboClientAsyncChange(); };
  cboProject->onAsyncChange = [this] { cboProjectAsyncChange(); };
  cboTask->onAsyncChange = [this] { cboTaskAsyncChange(); };

  lbItem = Add<web::Label>("lbItem", {16, 272, 120, 16}, "Item");
  cboItem = Add<PickList>("cboItem", {16, 288, 248, 28}, PickList::Items);
  lbAmount = Add<web::Label>("lbAmount", {272, 272, 80, 16}, "Amount");
  edtNumItems = Add<web::Edit>("edtNumItems", {272, 288, 80, 28});

  lblNoLists = Add<web::Label>("lblNoLists", {16, 328, 352, 64});
  lblNoLists->setCssClass("hw-note");
  lblNoLists->setVisible(false);

  // Right column: in, comments, out and the totals. Small screens show the comments before the
  // in and out rows, which the lists' column precedes.
  edtIn = Add<web::Edit>("edtIn", {384, 80, 136, 28});
  edtIn->onAsyncExit = [this] { edtInAsyncExit(); };
  bitbtnIn = Add<web::Button>("bitbtnIn", {528, 80, 96, 28}, "In");
  bitbtnIn->setCssClass("hw-primary");
  bitbtnIn->onClick = [this] { bitbtnInClick(); };
  lblComments = Add<web::Label>("lblComments", {384, 120, 120, 16}, "Comments");
  edtComments = Add<web::Edit>("edtComments", {384, 136, 240, 28});
  edtComments->setMaxLength(kTimeHistCommentLength);
  btnPause = Add<web::ImageButton>("btnPause", {384, 176, 32, 32}, "/pausetime.gif", "Pause time billing");
  btnPause->onClick = [this] { Pause1Click(); };
  edtOut = Add<web::Edit>("edtOut", {384, 216, 136, 28});
  // The two time boxes have no label of their own and take the buttons' captions instead. The link
  // is by control name, which is why edtOut can refer to bitbtnOut before that button is created
  // below.
  edtIn->setLabelledBy("bitbtnIn");
  edtOut->setLabelledBy("bitbtnOut");
  edtOut->onAsyncExit = [this] { edtOutAsyncExit(); };
  bitbtnOut = Add<web::Button>("bitbtnOut", {528, 216, 96, 28}, "Out");
  bitbtnOut->onClick = [this] { bitbtnOutClick(); };

  lblTimeSpent = Add<web::Label>("lblTimeSpent", {384, 348, 104, 24}, "Time spent");
  edtTimeSpent = Add<web::Edit>("edtTimeSpent", {488, 344, 136, 28});
  lblProjTotal = Add<web::Label>("lblProjTotal", {384, 384, 104, 24}, "Proj total");
  edtProjTotal = Add<web::Edit>("edtProjTotal", {488, 380, 136, 28});
  lblDayTotal = Add<web::Label>("lblDayTotal", {384, 420, 104, 24}, "Day total");
  edtDayTotal = Add<web::Edit>("edtDayTotal", {488, 416, 136, 28});
  for (web::Edit* total : {edtTimeSpent, edtProjTotal, edtDayTotal}) total->setReadOnly(true);

  // Six columns, with one heading row and one body row to begin with; FillDayCharges sets the row
  // count again on each fill.
  grdToday = Add<web::Grid>("grdToday", kTodayBounds, 6, 2);
  grdToday->setCaption("Your charges of the day");
  for (web::Control* c : std::initializer_list<web::Control*>{edtIn, bitbtnIn, btnPause, edtOut, bitbtnOut, lblTimeSpent,
                                                             edtTimeSpent, lblProjTotal, edtProjTotal, lblDayTotal,
                                                             edtDayTotal}) {
    c->setFlowGroup(1);
  }
  grdToday->setFlowGroup(2);

  // One minute is only the starting value: IWAppFormCreate replaces it with the interval from the
  // settings.
  Timer1 = add<web::Timer>("Timer1", 60000);
  Timer1->onAsyncTimer = [this] { Timer1AsyncTimer(); };
  // Stays off until PunchIn starts it, and PunchOutCharge turns it off again. Its interval also
  // comes from the settings later.
  TimerPunchOutAfterXHours = add<web::Timer>("TimerPunchOutAfterXHours", 3600000);
  TimerPunchOutAfterXHours->setEnabled(false);
  TimerPunchOutAfterXHours->onAsyncTimer = [this] { TimerPunchOutAfterXHoursAsyncTimer(); };

  ResetControls();
}

// ---- Creation and layout -----------------------------------------------------------------------

void TfrmMain::ResetControls() {
  // The plain order of client, project, task, with the item controls shown. IWAppFormCreate calls
  // this again before it applies the ranks and hides lists, so both always start from the same
  // full layout.
  slots_.Place(lblClient, cboClient, 1, 1);
  slots_.Place(lblProject, cboProject, 2, 2);
  slots_.Place(lblTask, cboTask, 3, 3);
  for (web::Control* c : std::initializer_list<web::Control*>{cboItem, lbItem, lbAmount, edtNumItems}) {
    c->setVisible(true);
  }
}

void TfrmMain::MoveControlsUp(int iBelowHeight) { slots_.MoveUp(iBelowHeight); }

// The order matters: the open charge is restored first, since the enabling rules and totals depend
// on it; lists are placed before some are hidden; and an automatic punch-in comes after the boxes
// it reads are filled.
void TfrmMain::IWAppFormCreate() {
  TConfig& cfg = Config();
  edtLoginID->setText(cfg.LoginID);
  bPause = false;
  // Needed before the steps below, because WorkingDate reads this box for the totals, the list of
  // the day and a punch-in.
  edtDate->setText(DateToStr(Date()));

  RestoreOpenCharge();

  edtIn->setEnabled(cfg.AllowManualTimeEdits);
  edtOut->setEnabled(cfg.AllowManualTimeEdits && !edtIn->isReadOnly());
  edtDate->setEnabled(cfg.AllowDateChange);

  ResetControls();
  slots_.Place(lblClient, cboClient, cfg.ClientRank, 1);
  slots_.Place(lblProject, cboProject, cfg.ProjRank, 2);
  slots_.Place(lblTask, cboTask, cfg.TaskRank, 3);
  // Hiding comes after placing, so it works on the positions the ranks gave. The project list has
  // no such switch here and stays on the page.
  if (!cfg.ItemVis) slots_.Hide(cboItem, {lbItem, lbAmount, edtNumItems});
  if (!cfg.TaskVis) slots_.Hide(cboTask, {lblTask});
  if (!cfg.ClientVis) slots_.Hide(cboClient, {lblClient});

  lblClient->setCaption(cfg.ClientTerm);
  lblProject->setCaption(cfg.ProjectTerm);
  lblTask->setCaption(cfg.TaskTerm);
  // Below both columns: the list of the day stays put when the lists' column closes up.
  grdToday->setBounds(kTodayBounds.left, kTodayBounds.top, kTodayBounds.width, kTodayBounds.height);
  ExplainEmptyLists();
  ShowHelpAddresses();

  // The setting is in seconds and the timer takes milliseconds, so 60 becomes 60000.
  Timer1->setInterval(static_cast<int>(cfg.ProjUpdateInterval) * 1000);
  // Hours to milliseconds: 8 gives 28800000. The limits are applied while the value is still a
  // double, because converting one beyond the int range is undefined; the upper limit is reached
  // at about 596 hours, and a negative setting gives 0.
  TimerPunchOutAfterXHours->setInterval(
      static_cast<int>(std::clamp(cfg.PunchOutAfterXHours * 3600000.0, 0.0, 2147483647.0)));
  ApplyProjectChangeRule();
  lblComments->setEnabled(PunchedIn());
  edtComments->setEnabled(PunchedIn());
  if (PunchedIn()) UpdateTime(false);
  UpdateDayTotal();

  // PunchIn returns early when it refuses, without refreshing the buttons or the list of the day.
  // The ShowPunchState below covers that case and the one without an automatic punch-in.
  if (cfg.PunchInOnStart) PunchIn(false);
  ShowPunchState();
}

// Must run after RestoreOpenCharge has filled the lists. A project list of one entry counts as
// empty because that entry is the blank one.
void TfrmMain::ExplainEmptyLists() {
  const TConfig& cfg = Config();
  // Nothing to charge: say where the entries come from instead of showing bare lists.
  const bool empty = cboProject->items().size() <= 1;
  lblNoLists->setVisible(empty);
  if (!empty) return;
  lblNoLists->setCaption(Localize(cfg.IsAdmin() || cfg.IsManager()
                                      ? "Nothing to charge yet: add clients and projects with Tools, Manage "
                                        "Clients and Manage Projects."
                                      : "Nothing to charge yet: ask your administrator to give you clients and "
                                        "projects."));
}

void TfrmMain::ShowHelpAddresses() {
  const TConfig& cfg = Config();
  const bool faq = IsWebAddress(cfg.CommonQuestionsURL);
  const bool product = IsWebAddress(cfg.ProductWebURL);
  const bool maker = IsWebAddress(cfg.MakerWebURL);
  Item("CommonQuestions1")->setVisible(faq);
  Item("HourwickOnTheWeb1")->setVisible(product);
  Item("BrindlemoorWebSite1")->setVisible(maker);
  // With the product and maker entries both hidden, the two separators of the Help menu would
  // meet, so one of them is hidden as well.
  Item("mnuHelp_sep1")->setVisible(product || maker);
}

// Brings the buttons, the ticking clock and the list of the day in line with the punch state. Call
// it after the boxes and the database have changed, as PunchIn and PunchOutCharge do at their end.
// Without an open charge it only stops the clock; the text of Time spent stays, so the figure a
// punch-out wrote remains readable.
void TfrmMain::ShowPunchState() {
  const bool in = PunchedIn();
  // The button that ends the present state is the one to press.
  bitbtnIn->setCssClass(in ? "" : "hw-primary");
  bitbtnOut->setCssClass(in ? "hw-primary" : "");
  if (!in) edtTimeSpent->setRunningFrom(std::nullopt);
  FillDayCharges();
}

void TfrmMain::FillDayCharges() {
  TDateTime day;
  // StrToDate raises an exception for a date that is not yet complete, and the timer can call this
  // while the user is typing.
  try {
    day = WorkingDate();
  } catch (const std::exception&) {
    return;  // a date box being typed in: the list keeps the last day it showed
  }
  const std::vector<TDayCharge> charges = GetDayCharges(day);
  // One heading row and at least one body row, which holds the None yet line: 0 charges give 2
  // rows, 3 charges give 4.
  grdToday->setRowCount(1 + std::max<int>(1, static_cast<int>(charges.size())));
  const std::string headings[] = {Localize("Start"), Localize("End"), Config().ProjectTerm, Config().TaskTerm,
                                   Localize("Comments"), Localize("Hours")};
  for (int col = 0; col < 6; ++col) grdToday->setCellText(0, col, headings[col]);
  grdToday->setCaption(Localize("Your charges of the day"));
  // Each cell is set once to its final text: a list that did not change is not sent again.
  if (charges.empty()) {
    for (int col = 0; col < 6; ++col) grdToday->setCellText(1, col, col == 0 ? Localize("None yet") : "");
  }
  // As the pick lists show them: IDs, or the descriptions.
  const bool ids = Config().IDsInFirstColumn;
  for (int i = 0; i < static_cast<int>(charges.size()); ++i) {
    const TDayCharge& c = charges[static_cast<std::size_t>(i)];
    // An end of 0 marks the charge that is still running; its end and hours stay blank.
    const bool open = c.end == 0;
    grdToday->setCellText(i + 1, 0, TimeToStr(TimeOf(c.start)));
    grdToday->setCellText(i + 1, 1, open ? "" : TimeToStr(TimeOf(c.end)));
    grdToday->setCellText(i + 1, 2, ids ? c.projectID : c.projectText);
    grdToday->setCellText(i + 1, 3, ids ? c.taskID : c.taskText);
    grdToday->setCellText(i + 1, 4, c.comments);
    // The running charge's time ticks in Time spent; a figure here would stand still.
    grdToday->setCellText(i + 1, 5, open ? "" : DurationText(c.end - c.start));
    grdToday->setCellClass(i + 1, 5, "hw-num");
  }
}

void TfrmMain::RestoreOpenCharge() {
  TConfig& cfg = Config();
  // These stay empty when no charge is open, and the code at the end then fills the lists and
  // selects nothing. The method is therefore needed on each page creation, not only when there is
  // a charge to bring back.
  std::string client, project, task, item;
  TIWUserSession& module = UserSessionModule();
  engine::Table& hist = *module.tblHist;
  int open;
  // Only a damaged table is handled; other engine errors go on to the caller. The dataset is
  // closed before the repair, and the look-up is tried once more, so a second failure is not
  // caught here.
  try {
    open = FindTimeRecordID("", "All", "", 0);
  } catch (const engine::Error& e) {
    // A damaged TimeHist is repaired at sign-in instead of greeting the user with an alert.
    if (e.code() != engine::Error::kDamagedTable) throw;
    hist.Close();
    RepairTable(*module.Db, "TimeHist");
    open = FindTimeRecordID("", "All", "", 0);
  }
  if (open >= 0) {
    // A table found damaged on opening is repaired and left closed; the second open reads it.
    if (!hist.Active()) SafeOpenTable(*module.Db, hist);
    if (!hist.Active()) SafeOpenTable(*module.Db, hist);
    // The ID came from a separate look-up, so an already open dataset is refreshed before Locate
    // searches it. If the row is still not found, the boxes stay empty and the session's values
    // are left alone.
    if (hist.Active()) hist.Refresh();
    if (hist.Active() && hist.Locate("ID", engine::Value(open))) {
      client = hist.FieldByName("ClientID").AsString();
      project = hist.FieldByName("ProjectID").AsString();
      task = hist.FieldByName("TaskID").AsString();
      item = hist.FieldByName("Item").AsString();
      edtNumItems->setText(hist.FieldByName("NumItems").AsString());
      const TDateTime start = hist.FieldByName("StartTime").AsDateTime();
      // The box holds only the time of day, while cfg.StartTime below keeps the date too. A charge
      // begun yesterday at 22:00 shows 22:00 here, yet its elapsed time counts from yesterday.
      edtIn->setText(TimeToStr(TimeOf(start)));
      edtComments->setText(hist.FieldByName("Comments").AsString());
      cfg.StartTime = start;
      // The lists' change rules compare with these, so they describe the charge on the page.
      cfg.CurrentProject = project;
      cfg.CurrentTask = task;
    }
  }
  // Each list is narrowed by the choice in the one before it, so the order is fixed: fill and
  // select the client, then the project for that client, then the task for that project. Selecting
  // before the refill would look in the old entries.
  cboClient->refill();
  cboClient->selectID(client);
  cboProject->refill(cboClient->selectedID());
  cboProject->selectID(project);
  cboTask->refill(cboProject->selectedID());
  cboTask->selectID(task);
  cboItem->refill();
  cboItem->selectID(item);
}

void TfrmMain::IWAppFormDestroy() {
  // Both timers' handlers hold a pointer to this page, so they are switched off before it goes
  // away.
  Timer1->setEnabled(false);
  TimerPunchOutAfterXHours->setEnabled(false);
}

// The list locks only when all of these hold: a charge is open, changing the project afterwards is
// not allowed, a new project does not punch out, and billing is not simultaneous.
// cboProjectAsyncChange makes the same test, so change the two together. It depends on
// PunchedIn(), so call it again once that state has changed.
void TfrmMain::ApplyProjectChangeRule() {
  const TConfig& cfg = Config();
  cboProject->setEnabled(cfg.AllowProjectChangeAfterPunchIn || !PunchedIn() || cfg.PunchOutOnNewProject ||
                         cfg.SimultaneousBilling);
}

// Midnight of the date box, which is the day that punches, totals and the list of the day work
// with. It raises an exception when the text is not a date.
TDateTime TfrmMain::WorkingDate() const { return DateOf(StrToDate(edtDate->text())); }

// Writes the tidied text back into the box, even when the conversion that follows fails with an
// exception. The result is only the fraction of a day, to be added to WorkingDate.
TDateTime TfrmMain::NormalizedBoxTime(web::Edit* box) {
  box->setText(NormalizeTimeText(box->text(), !Config().b24Hour));
  return TimeOf(StrToTime(box->text()));
}

// ---- Punch clock -------------------------------------------------------------------------------

void TfrmMain::PunchIn(bool bManual) {
  // Opens a charge, or moves the one already open. bManual takes the start from edtIn; otherwise
  // the present time is put there. It returns nothing, so callers that must know whether it was
  // refused ask PunchedIn() afterwards.
  TConfig& cfg = Config();
  const std::string project = cboProject->selectedID();
  const std::string task = cboTask->selectedID();
  const std::string client = cboClient->selectedID();
  const std::string item = cboItem->selectedID();

  // The first missing choice ends the action with its message, before the boxes, the session or
  // the table have changed.
  if (project.empty() && cfg.ForceProject) return RefuseMissing(cfg.ProjectTerm);
  if (task.empty() && cfg.ForceTask) return RefuseMissing(cfg.TaskTerm);
  if (client.empty() && cfg.ForceClient) return RefuseMissing(cfg.ClientTerm);
  // A typed start time passes this test even with a charge open, because typing is how the start
  // of the running charge is corrected.
  if (!bManual && !cfg.AllowMultPunchIn && PunchedIn()) return ShowMessage("Cannot punch in more than once.");

  // Converting first means a bad date or time ends the action before anything is written.
  TDateTime inTime;
  if (bManual) {
    inTime = NormalizedBoxTime(edtIn);
  } else {
    // The shown text is converted back instead of keeping the clock value, so the stored start is
    // exactly the one the user sees.
    edtIn->setText(TimeToStr(Time()));
    inTime = TimeOf(StrToTime(edtIn->text()));
  }
  const TDateTime start = WorkingDate() + inTime;
  const int numItems = LeadingInteger(edtNumItems->text());
  cfg.StartTime = start;

  TIWUserSession& module = UserSessionModule();
  engine::Query& q = *module.qryHist;
  // The look-up of the open charge and the move or insert are one write transaction: another
  // session of the login punching in at the same moment waits for it, then finds this charge and
  // moves it, so the login never gets a second open charge.
  engine::Transaction transaction(*module.Db, {"TimeHist"});
  const int found = FindTimeRecordID(client, project, task, 0);
  bool moved = false;
  if (found >= 0) {
    q.SetSQL("UPDATE TimeHist SET StartTime = TIMESTAMP " + QuotedStr(SQLTimestampText(start)) +
             ", LoginID = " + QuotedStr(cfg.LoginID) + ", ClientID = " + QuotedStr(client) +
             ", ProjectID = " + QuotedStr(project) + ", TaskID = " + QuotedStr(task) + ", Item = " + QuotedStr(item) +
             ", NumItems = " + std::to_string(numItems) + " WHERE ID=" + std::to_string(found) +
             " AND EndTime IS NULL");
    q.ExecSQL();
    // An UPDATE that meets a row with an end already set matches nothing and counts 0. The INSERT
    // below then opens a new charge, and the closed one keeps its times.
    moved = q.RowsAffected() == 1;
  }
  if (!moved) {
    q.SetSQL("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES(" +
             QuotedStr(cfg.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(project) + "," + QuotedStr(task) +
             ", TIMESTAMP " + QuotedStr(SQLTimestampText(start)) + ",null" + "," + QuotedStr(item) + "," +
             std::to_string(numItems) + ")");
    q.ExecSQL();
  }
  // The current project, the out box and the timer change only after this commit, so an exception
  // from a statement above does not leave them describing a charge that was never stored.
  transaction.commit();
  // The open charge is the page's current project from now on (its totals, a project change).
  cfg.CurrentProject = project;

  if (bPause) {
    // A resumed charge keeps the comments of the paused one.
    bPause = false;
    Pause1->setCaption(Localize("&Pause"));
    btnPause->setHint(Localize("Pause time billing"));
  } else {
    edtComments->setText("");
  }
  // PunchOutCharge takes text in this box to mean already punched out and turns down an automatic
  // punch-out, so it has to be empty for a running charge.
  edtOut->setText("");
  if (cfg.AllowManualTimeEdits) edtOut->setEnabled(true);
  edtTimeSpent->setText(NormalizeTimeText("0", false));
  // Starts from the real elapsed time, not from zero: 08:00 typed at 08:30 starts the clock at
  // 1800 seconds.
  edtTimeSpent->setRunningFrom(ElapsedSeconds(start));
  lblComments->setEnabled(true);
  edtComments->setEnabled(true);
  ApplyProjectChangeRule();
  // A setting of 0 means no limit. The timer counts from this moment, while Timer1AsyncTimer
  // checks the same limit against the start of the charge.
  if (cfg.PunchOutAfterXHours != 0) TimerPunchOutAfterXHours->setEnabled(true);
  ShowPunchState();
}

bool TfrmMain::PunchOut(const std::string& sProject, bool bQuiet, bool bManual, TBillingType wBillingType) {
  // Passing false for keepStoredIDs stores what the lists show now, so a client, project or task
  // chosen after the punch-in still reaches the charge.
  return PunchOutCharge(sProject, bQuiet, bManual, wBillingType, false);
}

bool TfrmMain::PunchOutCharge(const std::string& sProject, bool bQuiet, bool bManual, TBillingType wBillingType,
                              bool keepStoredIDs) {
  // Closes the open charge of sProject. The checks come first and return false without writing;
  // the row and its continuation on later days are then written in one transaction, and only after
  // that does the page change to its punched-out state. bQuiet holds back the messages, except the
  // one about a missing comment.
  TConfig& cfg = Config();
  // Reset on each call, so that Logout can tell a missing comment from the other reasons for
  // false.
  commentRefused_ = false;
  // Comes before the checks, so an automatic punch-out that is refused does not return with the
  // same message. The next PunchIn starts the timer again.
  TimerPunchOutAfterXHours->setEnabled(false);

  // Text in the out box means the charge was already punched out. A manual punch-out skips this
  // test, because there the text is the requested end.
  if (!bManual && !edtOut->text().empty()) return false;
  if (edtIn->text().empty()) {
    if (!bQuiet) ShowMessage("You have not punched in.");
    return false;
  }
  const int id = FindTimeRecordID("", sProject, "", 0);
  if (id < 0) {
    if (!bQuiet) ShowMessage("Could not punch out. No valid record.");
    return false;
  }
  if (edtComments->text().empty() && cfg.ForceComments) {
    commentRefused_ = true;
    ShowMessage("You are missing a comment.");
    return false;
  }

  // Cancel Time Charge and Edit Last Time Charge use this ID. For a charge that is cut at midnight
  // it is the row of the first day.
  cfg.LastTimeRecordID = id;
  // Taken from the row and not from edtIn, which has no date and would give the wrong day for a
  // charge begun earlier.
  const TDateTime start = GetTimeRecordStart(id);
  // Closing at the present moment past midnight: the date box still shows the day before, and
  // that day with the present time would end the charge before it started.
  if (!bManual && WorkingDate() < Date()) edtDate->setText(DateToStr(Date()));
  const TDateTime day = WorkingDate();

  TDateTime outTime;
  if (bManual) {
    outTime = NormalizedBoxTime(edtOut);
  } else {
    outTime = Time();
    // MinBill is in hours and times are in days, hence the factor of 24. With MinBill 0.25, an in
    // time of 09:00 and a punch-out at 09:05, 0.083 hours is too little, so the end becomes 09:15.
    if (cfg.MinBill > 0 && (outTime + day - start) * 24 < cfg.MinBill) {
      outTime = StrToTime(edtIn->text()) + cfg.MinBill / 24;
    }
    edtOut->setText(TimeToStr(TimeOf(outTime)));
    outTime = TimeOf(StrToTime(edtOut->text()));
  }
  const TDateTime end = day + outTime;
  if (start > end) {
    if (!bQuiet) ShowMessage("You cannot have a negative bill time.");
    // The charge is still open, and leftover text here would make the next automatic punch-out
    // return at once.
    edtOut->setText("");
    return false;
  }

  std::string client = cboClient->selectedID();
  std::string project = cboProject->selectedID();
  std::string task = cboTask->selectedID();
  const std::string item = cboItem->selectedID();
  const std::string comments = TimeHistComment(edtComments->text());
  TIWUserSession& module = UserSessionModule();
  // Used when a list has just been changed: it already shows the new choice, so the old IDs are
  // read from the row. The item, amount and comment still come from the boxes.
  if (keepStoredIDs) {
    engine::Query& q = *module.Qry2;
    q.SetSQL("SELECT ClientID,ProjectID,TaskID FROM TimeHist WHERE ID=" + std::to_string(id));
    q.Open();
    if (!q.Eof()) {
      client = q.FieldByName("ClientID").AsString();
      project = q.FieldByName("ProjectID").AsString();
      task = q.FieldByName("TaskID").AsString();
    }
    q.Close();
  }

  // A charge that runs past midnight is closed at the end of its first day and continued below.
  TDateTime rowStart = start;
  // A charge within one day ends at its real end. One from Monday 22:00 to Tuesday 01:30 gets
  // Monday 23:59:59.999 here, and the loop below adds Tuesday.
  TDateTime rowEnd = DateOf(end) > DateOf(start) ? EndOfDay(start) : end;

  std::string sql = "UPDATE TimeHist SET ClientID=" + QuotedStr(client) + ",ProjectID=" + QuotedStr(project) +
                    ",TaskID=" + QuotedStr(task) + ",EndTime= TIMESTAMP " + QuotedStr(SQLTimestampText(rowEnd)) +
                    ", BillingType=" + std::to_string(static_cast<int>(wBillingType));
  // An empty item, amount or comment adds nothing to the statement, so the row keeps the value it
  // has.
  if (!item.empty()) sql += ", Item=" + QuotedStr(item);
  if (!edtNumItems->text().empty()) sql += ", NumItems=" + std::to_string(LeadingInteger(edtNumItems->text()));
  if (!comments.empty()) sql += ", Comments=" + QuotedStr(comments);
  // Only a charge that is still open closes: another session of the login may have closed it
  // since the look-up, and its end must stay.
  sql += " WHERE ID=" + std::to_string(id) + " AND EndTime IS NULL";

  {
    // The end of the first day and the rows of the later days belong together: without one
    // transaction, a failure halfway would leave a closed charge with part of its time lost.
    engine::Transaction transaction(*module.Db, {"TimeHist"});
    engine::Query& q2 = *module.Qry2;
    q2.SetSQL(sql);
    q2.ExecSQL();
    if (q2.RowsAffected() != 1) {
      transaction.rollback();
      edtOut->setText("");
      if (!bQuiet) ShowMessage("Could not punch out. No valid record.");
      return false;
    }
    engine::Query& qh = *module.qryHist;
    // Adds one row for each further day. For Monday 22:00 to Wednesday 01:30 it writes Tuesday
    // 00:00 to 23:59:59.999, then Wednesday 00:00 to 01:30, and stops because rowStart has reached
    // the day of the end. Item and amount are not repeated, so they count once, on the first row.
    while (DateOf(rowStart) < DateOf(end)) {
      rowStart = DateOf(rowStart) + 1;
      rowEnd = DateOf(rowStart) < DateOf(end) ? EndOfDay(rowStart) : end;
      qh.SetSQL(
          "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) VALUES(" +
          QuotedStr(cfg.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(project) + "," + QuotedStr(task) +
          ",TIMESTAMP " + QuotedStr(SQLTimestampText(rowStart)) + ",TIMESTAMP " +
          QuotedStr(SQLTimestampText(rowEnd)) + "," + QuotedStr(comments) + "," +
          std::to_string(static_cast<int>(wBillingType)) + ")");
      qh.ExecSQL();
    }
    transaction.commit();
  }

  // Only after the commit, since the statements were built from these boxes. The completion notice
  // below uses the local copies of client, project and task, which this does not touch.
  if (cfg.ClearFieldsOnPunchOut) {
    for (PickList* list : {cboClient, cboProject, cboTask, cboItem}) list->selectEmpty();
    edtNumItems->setText("");
    edtComments->setText("");
  }

  // After the loop these two hold the last row, so a charge from Monday 22:00 to Tuesday 01:30
  // shows 01:30:00, the part of the final day.
  edtTimeSpent->setText(DurationText(rowEnd - rowStart));
  UpdateDayTotal();
  edtOut->setEnabled(false);
  lblComments->setEnabled(false);
  edtComments->setEnabled(false);
  cboProject->setEnabled(true);
  ShowPunchState();

  // The share is a fraction, so 0.75 is three quarters of the estimate. An empty address means
  // there is nobody to tell.
  if (cfg.NotifyOnNearProjectCompletion) {
    std::string address;
    const double share = EstimateCompletion(client, project, task, address);
    if (!address.empty() && share >= 0.75) SendCompletionNotice(address, project, share);
  }
  return true;
}

// Does nothing without mail settings. A share of 0.8 gives 80 in the text. When no sender address
// is set, one is built from the account name and the mail host.
void TfrmMain::SendCompletionNotice(const std::string& address, const std::string& project, double share) {
  TConfig& cfg = Config();
  if (!cfg.Mail) return;
  TMail& mail = *cfg.Mail;
  mail.Too = address;
  mail.From = cfg.DefaultFromEMailAddress;
  if (mail.From.empty()) {
    std::string account;
    try {
      account = GetWindowsUserName();
    } catch (const std::runtime_error&) {
      // Without an account name the sender is the host alone; the mail log tells the rest.
    }
    mail.From = account + "@" + mail.HostAddress;
  }
  mail.CC.clear();
  mail.Subject = Localize("Project nearing completion notice");
  mail.Body = Localize("Project") + " " + project + " " + Localize("is") + " " + FloatToStr(share * 100) + " " +
              Localize("% complete.");
  mail.SendInBackground();
}

// For a running charge it counts from cfg.StartTime to now and sets the ticking clock again from
// the same start; without one it leaves the box alone. With bPunchedOut it measures up to the out
// box on the working date instead.
void TfrmMain::UpdateTime(bool bPunchedOut) {
  TDateTime elapsed;
  if (!bPunchedOut) {
    if (!PunchedIn()) return;
    elapsed = Now() - Config().StartTime;
    edtTimeSpent->setRunningFrom(ElapsedSeconds(Config().StartTime));
  } else {
    elapsed = WorkingDate() + TimeOf(StrToTime(edtOut->text())) - Config().StartTime;
  }
  edtTimeSpent->setText(DurationText(elapsed));
}

// Without a current project nothing is updated, and the boxes keep their last figures. Otherwise
// both totals are for the day in the date box, and the style of the day total shows whether the
// project's deposit is used up.
void TfrmMain::UpdateDayTotal() {
  const TConfig& cfg = Config();
  if (cfg.CurrentProject.empty()) return;
  const TDateTime day = WorkingDate();
  edtDayTotal->setText(DurationText(GetDayElapsedTime(false, day)));
  edtProjTotal->setText(DurationText(GetDayElapsedTime(true, day)));
  edtDayTotal->setCssClass(ProjectDepositUsed(cfg.CurrentProject) ? "hw-deposit-used" : "hw-deposit-open");
}

// ---- Page events -------------------------------------------------------------------------------

void TfrmMain::bitbtnInClick() { PunchIn(false); }

void TfrmMain::bitbtnOutClick() { PunchOut(cboProject->selectedID(), false, false, btNormal); }

void TfrmMain::edtInAsyncExit() {
  // Tabbing through the box without typing must not open a charge.
  if (edtIn->isEnabled() && edtIn->changedSinceFocus()) PunchIn(true);
}

void TfrmMain::edtOutAsyncExit() {
  if (edtOut->isEnabled() && edtOut->changedSinceFocus()) PunchOut(cboProject->selectedID(), false, true, btNormal);
}

// The project list is narrowed to the new client first. If it no longer offers the current
// project, selectID returns false and the current project is forgotten; the project handler then
// deals with whatever is selected.
void TfrmMain::cboClientAsyncChange() {
  TConfig& cfg = Config();
  cfg.CurrentClient = cboClient->selectedID();
  cboProject->refill(cfg.CurrentClient);
  if (!cboProject->selectID(cfg.CurrentProject)) cfg.CurrentProject.clear();
  cboProjectAsyncChange();
}

void TfrmMain::cboProjectAsyncChange() {
  TConfig& cfg = Config();
  const std::string selected = cboProject->selectedID();
  // Also ends the call that comes from cboClientAsyncChange when the new client still has the
  // current project, so a running charge is not closed for nothing.
  if (selected == cfg.CurrentProject) return;
  if (!cfg.AllowProjectChangeAfterPunchIn && PunchedIn() && !cfg.PunchOutOnNewProject &&
      !cfg.SimultaneousBilling) {
    ShowMessage("You have not punched out of the current project.");
    // The list already shows the refused choice, so it is put back to the project of the running
    // charge.
    cboProject->selectID(cfg.CurrentProject);
    return;
  }
  // The old charge is closed with the client, project and task it carried before the change.
  if (PunchedIn() && cfg.PunchOutOnNewProject) PunchOutCharge(cfg.CurrentProject, false, false, btNormal, true);
  if (cfg.ClearFieldsOnNewProject) {
    for (PickList* list : {cboTask, cboClient, cboItem}) list->selectEmpty();
    edtNumItems->setText("");
    edtComments->setText("");
  }
  // Remembered because the refill replaces the entries; the task is selected again if the new
  // project offers it. After the clearing above it is empty.
  const std::string previousTask = cboTask->selectedID();
  // Set only now, because the punch-out above finds the old charge by the previous value.
  cfg.CurrentProject = selected;
  cboTask->refill(selected);
  cboTask->selectID(previousTask);
  // UpdateTime fills the box again only while a charge is open, so after a punch-out it stays
  // blank.
  edtTimeSpent->setText("");
  UpdateTime(false);
}

// Works upwards, from the task to its project and from there to the client. Each is selected only
// if its list has an entry with that text; otherwise the present choice stays.
void TfrmMain::cboTaskAsyncChange() {
  TConfig& cfg = Config();
  // The old charge is closed with the client, project and task it carried before the change.
  if (PunchedIn() && cfg.PunchOutOnNewTask) PunchOutCharge(cfg.CurrentProject, false, false, btNormal, true);
  cfg.CurrentTask = cboTask->selectedID();
  const std::string project = GetTaskProjectID(cfg.CurrentTask);
  if (!project.empty() && cboProject->indexOf(cboProject->shownText(project)) >= 0) cboProject->selectID(project);
  const std::string client = GetProjectClientID(project);
  if (!client.empty() && cboClient->indexOf(cboClient->shownText(client)) >= 0) cboClient->selectID(client);
}

// A pause is a full punch-out and resuming is a new punch-in, so the table gets separate charges
// and no record of the pause itself. The page turns to Resume only when the punch-out succeeded.
void TfrmMain::Pause1Click() {
  if (!bPause) {
    if (PunchOut(cboProject->selectedID(), false, false, btNormal)) {
      Pause1->setCaption(Localize("Resume"));
      btnPause->setHint(Localize("Resume time billing"));
      bPause = true;
      Pause1->setEnabled(true);
      btnPause->setEnabled(true);
      btnPause->setImageUrl("/resumetime.gif");
    }
    return;
  }
  Pause1->setCaption(Localize("&Pause"));
  btnPause->setHint(Localize("Pause time billing"));
  // bPause must still be true here, because PunchIn uses it to decide whether the comment is kept.
  // Clearing it first would empty the comment box.
  PunchIn(false);
  bPause = false;
  btnPause->setImageUrl("/pausetime.gif");
}

// Call it after edtOut is filled and before the punch-out, which takes its end day from the date
// box. With in at 22:00 and out at 02:00, Monday becomes Tuesday, so the charge ends four hours
// after it started. Equal times leave the date alone.
void TfrmMain::MoveDateForwardIfOutBeforeIn() {
  const TDateTime day = WorkingDate();
  if (day + TimeOf(StrToTime(NormalizeTimeText(edtOut->text(), !Config().b24Hour))) <
      day + TimeOf(StrToTime(NormalizeTimeText(edtIn->text(), !Config().b24Hour)))) {
    edtDate->setText(DateToStr(day + 1));
  }
}

void TfrmMain::BreakForLunch1Click() {
  const TConfig& cfg = Config();
  if (cfg.LunchStart.empty() || cfg.LunchEnd.empty()) {
    return ShowMessage("You have not properly configured your Lunch start and end time.");
  }
  if (!PunchedIn()) return ShowMessage("You must punch in before breaking for lunch.");
  edtOut->setText(cfg.LunchStart);
  MoveDateForwardIfOutBeforeIn();
  // The lunch times come from the settings, so both punches are manual. The second charge starts
  // only if the first one closed; a refusal leaves the running charge open.
  if (PunchOut(cboProject->selectedID(), false, true, btNormal)) {
    edtIn->setText(cfg.LunchEnd);
    edtOut->setText("");
    PunchIn(true);
  }
}

bool TfrmMain::RefuseDayPunchWhilePunchedIn() {
  if (!PunchedIn()) return false;
  ShowMessage("You must punch out before a day punch.");
  return true;
}

void TfrmMain::DayPunch(TBillingType wBillingType) {
  const TConfig& cfg = Config();
  if (RefuseDayPunchWhilePunchedIn()) return;
  // Looks for charges of the same billing type from the working date on, so a repeated holiday or
  // sick day punch is stopped before it writes.
  if (HasBillingTypeSince(static_cast<int>(wBillingType), WorkingDate())) {
    return ShowMessage("You already have time charged on this date.");
  }
  // The hours are read before the punch-in, so a bad setting leaves no charge open. Negative
  // hours count as unreadable: they would make a charge that ends before it starts.
  const TDateTime dayStart = StrToTime(NormalizeTimeText(cfg.DayStart, !cfg.b24Hour));
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dayStart, h, m, s, ms);
  const int hours = StrToInt(cfg.DayHours);
  // The hours are whole and must end on the same day: 08:30 with 8 hours gives 16:30, while 16:00
  // with 8 reaches 24 and is rejected.
  if (hours < 0 || h + hours >= 24) throw EConvertError("'" + cfg.DayHours + "' is not a valid number of hours");
  const std::string outText = TimeToStr(EncodeTime(h + hours, m, s, 0));

  edtIn->setText(cfg.DayStart);
  edtOut->setText("");
  edtComments->setText("");
  PunchIn(true);
  if (!PunchedIn()) return;  // refused: its message is shown
  edtOut->setText(outText);
  MoveDateForwardIfOutBeforeIn();
  PunchOut(cboProject->selectedID(), false, true, wBillingType);
}

void TfrmMain::DayPunch1Click() {
  const TConfig& cfg = Config();
  if (cfg.DayStart.empty() || cfg.DayEnd.empty()) {
    return ShowMessage("You have not properly configured your Day start and end time.");
  }
  // Without lunch the end comes from the configured number of hours. With lunch, the code below
  // writes two charges from the four configured times, such as 08:00 to 12:00 and 13:00 to 17:00,
  // and stops at the first punch that is refused.
  if (!cfg.IncludeLunchInDayPunch) return DayPunch(btNormal);
  if (RefuseDayPunchWhilePunchedIn()) return;
  if (cfg.LunchStart.empty() || cfg.LunchEnd.empty()) {
    return ShowMessage("You have not properly configured your Lunch start and end time.");
  }
  edtIn->setText(cfg.DayStart);
  edtOut->setText("");
  edtComments->setText("");
  PunchIn(true);
  if (!PunchedIn()) return;
  edtOut->setText(cfg.LunchStart);
  // For a night shift this moves the date box on, and the charge after lunch is then entered for
  // the new day.
  MoveDateForwardIfOutBeforeIn();
  if (!PunchOut(cboProject->selectedID(), false, true, btNormal)) return;
  edtIn->setText(cfg.LunchEnd);
  edtOut->setText("");
  PunchIn(true);
  if (!PunchedIn()) return;
  edtOut->setText(cfg.DayEnd);
  MoveDateForwardIfOutBeforeIn();
  PunchOut(cboProject->selectedID(), false, true, btNormal);
}

void TfrmMain::HolidayPunch1Click() { DayPunch(btHoliday); }

void TfrmMain::SickdayPunch1Click() { DayPunch(btSickDay); }

void TfrmMain::CancelTimeCharge1Click() {
  TConfig& cfg = Config();
  // A negative ID means there is no charge to delete. It is set back to -1 below, so a second
  // click ends here.
  if (cfg.LastTimeRecordID < 0) return ShowMessage("Could not find current record.");
  engine::Query& q = *UserSessionModule().Qry2;
  q.SetSQL("DELETE from TimeHist Where ID=" + std::to_string(cfg.LastTimeRecordID));
  q.ExecSQL();
  cfg.LastTimeRecordID = -1;
  edtIn->setText("");
  edtOut->setText("");
  edtComments->setText("");
  ShowPunchState();
}

void TfrmMain::EditLastTimeCharge1Click() {
  TConfig& cfg = Config();
  // The first click opens the fields and changes the caption; the next one goes past this block
  // and saves.
  if (EditLastTimeCharge1->caption() != kSaveEdits) {
    lblComments->setEnabled(true);
    edtComments->setEnabled(true);
    EditLastTimeCharge1->setCaption(kSaveEdits);
    edtOut->setEnabled(cfg.AllowManualTimeEdits);
    // Only these two settings empty the fields, so without them the boxes still show the last
    // charge. The in and out boxes are not emptied by either, which is why no times are read back.
    if ((cfg.ClearFieldsOnNewProject || cfg.ClearFieldsOnPunchOut) && cfg.LastTimeRecordID >= 0) {
      engine::Query& q = *UserSessionModule().Qry2;
      q.SetSQL("SELECT ClientID,ProjectID,TaskId,Item,NumItems,Comments FROM TimeHist WHERE ID=" +
               std::to_string(cfg.LastTimeRecordID));
      q.Open();
      if (!q.Eof()) {
        cboClient->selectID(q.FieldByName("ClientID").AsString());
        cboProject->selectID(q.FieldByName("ProjectID").AsString());
        cboTask->selectID(q.FieldByName("TaskId").AsString());
        cboItem->selectID(q.FieldByName("Item").AsString());
        edtNumItems->setText(q.FieldByName("NumItems").AsString());
        edtComments->setText(q.FieldByName("Comments").AsString());
      }
      q.Close();
    }
    return;
  }
  const TDateTime day = WorkingDate();
  // Both times are put on the working date, so an edited charge lies within one day. If the times
  // are refused, the caption stays on saving, and the user can correct them and click again.
  const TDateTime in = day + NormalizedBoxTime(edtIn);
  const TDateTime out = day + NormalizedBoxTime(edtOut);
  // A charge never ends before it starts (the working date may have moved past midnight).
  if (out < in) return ShowMessage("You cannot have a negative bill time.");
  std::string sql = "UPDATE TimeHist SET ClientID=" + QuotedStr(cboClient->selectedID()) +
                    ",ProjectID=" + QuotedStr(cboProject->selectedID()) +
                    ",TaskID=" + QuotedStr(cboTask->selectedID()) + ",StartTime= " + " TIMESTAMP " +
                    QuotedStr(SQLTimestampText(in)) + ",EndTime= " + " TIMESTAMP " + QuotedStr(SQLTimestampText(out)) +
                    ", BillingType=0";
  const std::string item = cboItem->selectedID();
  if (!item.empty()) sql += ", Item=" + QuotedStr(item);
  if (!edtNumItems->text().empty()) sql += ", NumItems=" + std::to_string(LeadingInteger(edtNumItems->text()));
  if (!edtComments->text().empty()) sql += ", Comments=" + QuotedStr(TimeHistComment(edtComments->text()));
  // Unlike the punch-out there is no test for an empty EndTime, because the row being edited is
  // normally closed already.
  sql += " WHERE ID=" + std::to_string(cfg.LastTimeRecordID);
  {
    engine::Transaction transaction(*UserSessionModule().Db, {"TimeHist"});
    engine::Query& q = *UserSessionModule().Qry2;
    q.SetSQL(sql);
    q.ExecSQL();
    transaction.commit();
  }
  lblComments->setEnabled(false);
  edtComments->setEnabled(false);
  edtOut->setEnabled(false);
  EditLastTimeCharge1->setCaption(kEditLast);
  ShowPunchState();
}

void TfrmMain::Timer1AsyncTimer() {
  // The browser drops a tick that meets a busy page, so the once-only automatic punch-out is
  // caught up here when its hour has passed.
  const TConfig& cfg = Config();
  // With a start at 08:00 and a limit of 10 hours, the first tick at or after 18:00 punches out.
  // The isEnabled test matters: PunchOutCharge turns that timer off first, so a refused attempt is
  // not repeated at every tick.
  if (cfg.PunchOutAfterXHours > 0 && PunchedIn() && TimerPunchOutAfterXHours->isEnabled() &&
      (Now() - cfg.StartTime) * 24 >= cfg.PunchOutAfterXHours) {
    TimerPunchOutAfterXHoursAsyncTimer();
  }
  // While the date box shows another day, its figures and list are left as they are.
  if (edtDate->text() != DateToStr(Date())) return;
  UpdateTime(false);
  UpdateDayTotal();
  FillDayCharges();
}

void TfrmMain::TimerPunchOutAfterXHoursAsyncTimer() {
  PunchOut(cboProject->selectedID(), false, false, btNormal);
}

void TfrmMain::About1Click() { session().showMessage("Hourwick Web\nBuild 10.010"); }

bool TfrmMain::Logout() {
  const TConfig& cfg = Config();
  // Only a missing comment keeps the user signed in, since typing one solves it. Other refusals,
  // such as no open record being found, are silent here and do not prevent leaving.
  if (cfg.PunchOutOnProgramClose && PunchedIn() && !PunchOut(cfg.CurrentProject, true, false, btNormal) &&
      commentRefused_) {
    return false;
  }
  session().terminate("Goodbye!");
  return true;
}

}  // namespace hw
