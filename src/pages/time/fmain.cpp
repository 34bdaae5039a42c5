#include "pages/time/fmain.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "settings/BMWebMail.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

// Slot tops of the three ranked lists: label, then list.
constexpr int kLabelTop[] = {104, 160, 216};
constexpr int kListTop[] = {120, 176, 232};
constexpr int kRowShift = 56;

std::string HMS(TDateTime duration) { return NormalizeTimeText(ElapsedText(duration), false); }

// The last millisecond of the day of `value`.
TDateTime EndOfDay(TDateTime value) { return DateOf(value) + EncodeTime(23, 59, 59, 999); }

template <class T>
T* Place(T* c, int left, int top, int width, int height) {
  c->setBounds(left, top, width, height);
  return c;
}

}  // namespace

TfrmMain::TfrmMain(web::Session& session) : TIWAppForm(session, "frmMain", "Hourwick", 640, 470) {
  auto& menu = mainMenu();
  mnuFile = menu.add("mnuFile", "&File");
  mnuExit = mnuFile->add("mnuExit", "&Exit");
  mnuExit->onClick = [this] { Logout(); };

  mnuClock = menu.add("mnuClock", "&Clock");
  PunchIn1 = mnuClock->add("PunchIn1", "Punch &In");
  PunchIn1->onClick = [this] { PunchIn(false); };
  PunchOut1 = mnuClock->add("PunchOut1", "Punch &Out");
  PunchOut1->onClick = [this] { bitbtnOutClick(); };
  CancelTimeCharge1 = mnuClock->add("CancelTimeCharge1", "&Cancel Time Charge");
  CancelTimeCharge1->onClick = [this] { CancelTimeCharge1Click(); };
  EditLastTimeCharge1 = mnuClock->add("EditLastTimeCharge1", "&Edit Last Time Charge");
  EditLastTimeCharge1->onClick = [this] { EditLastTimeCharge1Click(); };
  AddHours1 = mnuClock->add("AddHours1", "&Add Hours");
  TimesheetEntry1 = mnuClock->add("TimesheetEntry1", "&Timesheet Entry");
  mnuClock->addSeparator();
  Pause1 = mnuClock->add("Pause1", "&Pause");
  Pause1->onClick = [this] { Pause1Click(); };
  BreakForLunch1 = mnuClock->add("BreakForLunch1", "&Break For Lunch");
  BreakForLunch1->onClick = [this] { BreakForLunch1Click(); };
  DayPunch1 = mnuClock->add("DayPunch1", "&Day Punch");
  DayPunch1->onClick = [this] { DayPunch1Click(); };
  HolidayPunch1 = mnuClock->add("HolidayPunch1", "&Holiday Punch");
  HolidayPunch1->onClick = [this] { DayPunch(btHoliday); };
  SickdayPunch1 = mnuClock->add("SickdayPunch1", "&Sickday Punch");
  SickdayPunch1->onClick = [this] { DayPunch(btSickDay); };

  mnuView = menu.add("mnuView", "&View");
  Reports1 = mnuView->add("Reports1", "&Reports");

  mnuTools = menu.add("mnuTools", "&Tools");
  DataManager1 = mnuTools->add("DataManager1", "&Data Manager");
  Billing1 = mnuTools->add("Billing1", "&Billing");
  ManageClients1 = mnuTools->add("ManageClients1", "Manage &Clients");
  ManageItems1 = mnuTools->add("ManageItems1", "Manage &Items");
  ManageProjects1 = mnuTools->add("ManageProjects1", "Manage &Projects");
  ManageSecurity1 = mnuTools->add("ManageSecurity1", "Manage &Security");
  ManageTasks1 = mnuTools->add("ManageTasks1", "Manage &Tasks");
  ManageUserClients1 = mnuTools->add("ManageUserClients1", "Manage User Clients");
  ManageUserProjects1 = mnuTools->add("ManageUserProjects1", "Manage User Projects");
  ManageUserTasks1 = mnuTools->add("ManageUserTasks1", "Manage User Tasks");
  ManageWorkGroups1 = mnuTools->add("ManageWorkGroups1", "Manage &WorkGroups");
  mnuTools->addSeparator();
  Options1 = mnuTools->add("Options1", "&Options");

  mnuHelp = menu.add("mnuHelp", "&Help");
  HourwickHelp1 = mnuHelp->add("HourwickHelp1", "Hourwick &Help");
  HourwickHelp1->onClick = [this] { this->session().newWindow("/HourwickWeb.html", "help"); };
  CommonQuestions1 = mnuHelp->add("CommonQuestions1", "Common &Questions");
  CommonQuestions1->onClick = [this] { this->session().newWindow("https://www.brindlemoor.example/hourwick/faq.html"); };
  mnuHelp->addSeparator();
  HourwickOnTheWeb1 = mnuHelp->add("HourwickOnTheWeb1", "Hourwick on the &Web");
  HourwickOnTheWeb1->onClick = [this] { this->session().newWindow("https://www.brindlemoor.example/hourwick/"); };
  BrindlemoorWebSite1 = mnuHelp->add("BrindlemoorWebSite1", "&Brindlemoor Web Site");
  BrindlemoorWebSite1->onClick = [this] { this->session().newWindow("https://www.brindlemoor.example/"); };
  mnuHelp->addSeparator();
  About1 = mnuHelp->add("About1", "&About Hourwick Web");
  About1->onClick = [this] { About1Click(); };

  // Pages that are not part of this build yet stay visible but disabled.
  for (web::MenuItem* item : {AddHours1, TimesheetEntry1, Reports1, DataManager1, Billing1, ManageClients1,
                              ManageItems1, ManageProjects1, ManageSecurity1, ManageTasks1, ManageUserClients1,
                              ManageUserProjects1, ManageUserTasks1, ManageWorkGroups1, Options1}) {
    item->setEnabled(false);
  }

  // Image buttons along the top.
  struct Img {
    web::ImageButton** slot;
    const char* name;
    const char* picture;
    const char* hint;
  } images[] = {{&imgTimesheets, "imgTimesheets", "/timesheet.gif", "Enter timesheet"},
                {&imgOptions, "imgOptions", "/config.gif", "set configuration options"},
                {&imgDataManager, "imgDataManager", "/datamgr.gif", "Manage data"},
                {&imgReports, "imgReports", "/reports.gif", "View reports"},
                {&imgHelp, "imgHelp", "/help.gif", "Help"},
                {&imgExit, "imgExit", "/logout.gif", "Logout"}};
  int left = 16;
  for (const Img& i : images) {
    *i.slot = Place(add<web::ImageButton>(i.name, i.picture, i.hint), left, 16, 40, 40);
    left += 48;
  }
  for (web::ImageButton* b : {imgTimesheets, imgOptions, imgDataManager, imgReports}) b->setEnabled(false);
  imgHelp->onClick = [this] { this->session().newWindow("/recording_time.html", "help"); };
  imgExit->onClick = [this] { Logout(); };

  lblSignedIn = Place(add<web::Label>("lblSignedIn", "Signed in as"), 320, 24, 100, 28);
  edtLoginID = Place(add<web::Edit>("edtLoginID"), 424, 20, 200, 32);
  edtLoginID->setEnabled(false);

  lblDate = Place(add<web::Label>("lblDate", "Date"), 16, 56, 120, 16);
  edtDate = Place(add<web::Edit>("edtDate"), 16, 72, 160, 28);

  lblClient = add<web::Label>("lblClient", "Client");
  cboClient = add<web::ComboBox>("cboClient");
  lblProject = add<web::Label>("lblProject", "Project");
  cboProject = add<web::ComboBox>("cboProject");
  lblTask = add<web::Label>("lblTask", "Task");
  cboTask = add<web::ComboBox>("cboTask");
  cboClient->onAsyncChange = [this] { cboClientAsyncChange(); };
  cboProject->onAsyncChange = [this] { cboProjectAsyncChange(); };
  cboTask->onAsyncChange = [this] { cboTaskAsyncChange(); };

  lbItem = Place(add<web::Label>("lbItem", "Item"), 16, 272, 120, 16);
  cboItem = Place(add<web::ComboBox>("cboItem"), 16, 288, 248, 28);
  lbAmount = Place(add<web::Label>("lbAmount", "Amount"), 272, 272, 80, 16);
  edtNumItems = Place(add<web::Edit>("edtNumItems"), 272, 288, 80, 28);

  // Right column: in, comments, out and the totals.
  edtIn = Place(add<web::Edit>("edtIn"), 384, 80, 136, 28);
  edtIn->onAsyncExit = [this] { edtInAsyncExit(); };
  bitbtnIn = Place(add<web::Button>("bitbtnIn", "In"), 528, 80, 96, 28);
  bitbtnIn->setCssClass("hw-primary");
  bitbtnIn->onClick = [this] { bitbtnInClick(); };
  lblComments = Place(add<web::Label>("lblComments", "Comments"), 384, 120, 120, 16);
  edtComments = Place(add<web::Edit>("edtComments"), 384, 136, 240, 28);
  btnPause = Place(add<web::ImageButton>("btnPause", "/pausetime.gif", "Pause time billing"), 384, 176, 32, 32);
  btnPause->onClick = [this] { Pause1Click(); };
  edtOut = Place(add<web::Edit>("edtOut"), 384, 216, 136, 28);
  edtOut->onAsyncExit = [this] { edtOutAsyncExit(); };
  bitbtnOut = Place(add<web::Button>("bitbtnOut", "Out"), 528, 216, 96, 28);
  bitbtnOut->onClick = [this] { bitbtnOutClick(); };

  struct Total {
    web::Label** label;
    web::Edit** box;
    const char* labelName;
    const char* caption;
    const char* boxName;
  } totals[] = {{&lblTimeSpent, &edtTimeSpent, "lblTimeSpent", "Time spent", "edtTimeSpent"},
                {&lblProjTotal, &edtProjTotal, "lblProjTotal", "Proj total", "edtProjTotal"},
                {&lblDayTotal, &edtDayTotal, "lblDayTotal", "Day total", "edtDayTotal"}};
  int top = 344;
  for (const Total& t : totals) {
    *t.label = Place(add<web::Label>(t.labelName, t.caption), 384, top + 4, 104, 24);
    *t.box = Place(add<web::Edit>(t.boxName), 488, top, 136, 28);
    (*t.box)->setReadOnly(true);
    top += 36;
  }

  Timer1 = add<web::Timer>("Timer1", 60000);
  Timer1->onAsyncTimer = [this] { Timer1AsyncTimer(); };
  TimerPunchOutAfterXHours = add<web::Timer>("TimerPunchOutAfterXHours", 3600000);
  TimerPunchOutAfterXHours->setEnabled(false);
  TimerPunchOutAfterXHours->onAsyncTimer = [this] { TimerPunchOutAfterXHoursAsyncTimer(); };

  ResetControls();
}

// ---- Pick lists --------------------------------------------------------------------------------

std::string TfrmMain::SelectedClientID() const {
  const std::string& t = cboClient->text();
  return t.empty() || Config().IDsInFirstColumn ? t : GetClientID(t);
}
std::string TfrmMain::SelectedProjectID() const {
  const std::string& t = cboProject->text();
  return t.empty() || Config().IDsInFirstColumn ? t : GetProjectID(t);
}
std::string TfrmMain::SelectedTaskID() const {
  const std::string& t = cboTask->text();
  return t.empty() || Config().IDsInFirstColumn ? t : GetTaskID(t);
}
std::string TfrmMain::SelectedItemID() const {
  const std::string& t = cboItem->text();
  return t.empty() || Config().IDsInFirstColumn ? t : GetItemID(t);
}

void TfrmMain::SelectClient(const std::string& id) {
  if (!cboClient->selectText(Config().IDsInFirstColumn ? id : GetClientName(id))) cboClient->setItemIndex(-1);
}
void TfrmMain::SelectProject(const std::string& id) {
  if (!cboProject->selectText(Config().IDsInFirstColumn ? id : GetProjectDescription(id))) {
    cboProject->setItemIndex(-1);
  }
}
void TfrmMain::SelectTask(const std::string& id) {
  if (!cboTask->selectText(Config().IDsInFirstColumn ? id : GetTaskDescription(id))) cboTask->setItemIndex(-1);
}
void TfrmMain::SelectItem(const std::string& id) {
  if (!cboItem->selectText(Config().IDsInFirstColumn ? id : GetItemDescription(id))) cboItem->setItemIndex(-1);
}

void TfrmMain::FillProjects(const std::string& clientID) {
  std::vector<std::string> list;
  FillProjectList(list, clientID);
  cboProject->setItems(std::move(list));
}
void TfrmMain::FillTasks(const std::string& projectID) {
  std::vector<std::string> list;
  FillTaskList(list, projectID);
  cboTask->setItems(std::move(list));
}

// ---- Creation and layout -----------------------------------------------------------------------

void TfrmMain::ResetControls() {
  web::Label* labels[] = {lblClient, lblProject, lblTask};
  web::ComboBox* lists[] = {cboClient, cboProject, cboTask};
  for (int i = 0; i < 3; ++i) {
    labels[i]->setBounds(16, kLabelTop[i], 248, 16);
    lists[i]->setBounds(16, kListTop[i], 336, 28);
    lists[i]->setTabOrder(i + 1);
  }
  for (web::Control* c : {static_cast<web::Control*>(cboClient), static_cast<web::Control*>(lblClient),
                          static_cast<web::Control*>(cboTask), static_cast<web::Control*>(lblTask),
                          static_cast<web::Control*>(cboItem), static_cast<web::Control*>(lbItem),
                          static_cast<web::Control*>(lbAmount), static_cast<web::Control*>(edtNumItems)}) {
    c->setVisible(true);
  }
}

void TfrmMain::MoveControlsUp(int iBelowHeight) {
  for (const auto& c : controls()) {
    if (c->top() > iBelowHeight) c->setTop(c->top() - kRowShift);
  }
}

void TfrmMain::IWAppFormCreate() {
  TConfig& cfg = Config();
  edtLoginID->setText(cfg.LoginID);
  bPause = false;
  edtDate->setText(DateToStr(Date()));

  // A charge left open (on another page or in another session) is shown as it is stored.
  std::string client, project, task, item;
  const int open = FindTimeRecordID("", "All", "", 0);
  if (open >= 0) {
    engine::Query& q = *UserSessionModule().qryHist;
    q.SetSQL("SELECT * FROM TimeHist WHERE ID=" + std::to_string(open));
    q.Open();
    if (!q.Eof()) {
      client = q.FieldByName("ClientID").AsString();
      project = q.FieldByName("ProjectID").AsString();
      task = q.FieldByName("TaskID").AsString();
      item = q.FieldByName("Item").AsString();
      edtNumItems->setText(q.FieldByName("NumItems").AsString());
      const TDateTime start = q.FieldByName("StartTime").AsDateTime();
      edtIn->setText(TimeToStr(TimeOf(start)));
      edtComments->setText(q.FieldByName("Comments").AsString());
      cfg.StartTime = start;
    }
    q.Close();
  }

  std::vector<std::string> list;
  FillClientList(list);
  cboClient->setItems(std::move(list));
  SelectClient(client);
  FillProjects(client);
  SelectProject(project);
  FillTasks(project);
  SelectTask(task);
  list.clear();
  FillItemList(list);
  cboItem->setItems(std::move(list));
  SelectItem(item);
  if (open >= 0) cfg.CurrentProject = project;

  edtIn->setEnabled(cfg.AllowManualTimeEdits);
  edtOut->setEnabled(cfg.AllowManualTimeEdits && !edtIn->isReadOnly());
  edtDate->setEnabled(cfg.AllowDateChange);

  ResetControls();
  web::Label* labels[] = {lblClient, lblProject, lblTask};
  web::ComboBox* lists[] = {cboClient, cboProject, cboTask};
  const int ranks[] = {cfg.ClientRank, cfg.ProjRank, cfg.TaskRank};
  for (int i = 0; i < 3; ++i) {
    const int slot = ranks[i] >= 1 && ranks[i] <= 3 ? ranks[i] - 1 : i;
    labels[i]->setTop(kLabelTop[slot]);
    lists[i]->setTop(kListTop[slot]);
    lists[i]->setTabOrder(slot + 1);
  }
  if (!cfg.ItemVis) {
    for (web::Control* c : {static_cast<web::Control*>(cboItem), static_cast<web::Control*>(lbItem),
                            static_cast<web::Control*>(lbAmount), static_cast<web::Control*>(edtNumItems)}) {
      c->setVisible(false);
    }
    MoveControlsUp(cboItem->top());
  }
  if (!cfg.TaskVis) {
    cboTask->setVisible(false);
    lblTask->setVisible(false);
    MoveControlsUp(cboTask->top());
  }
  if (!cfg.ClientVis) {
    cboClient->setVisible(false);
    lblClient->setVisible(false);
    MoveControlsUp(cboClient->top());
  }

  Reports1->setEnabled(false);  // enabled by role once the reports page exists
  lblClient->setCaption(cfg.ClientTerm);
  lblProject->setCaption(cfg.ProjectTerm);
  lblTask->setCaption(cfg.TaskTerm);

  Timer1->setInterval(static_cast<int>(cfg.ProjUpdateInterval) * 1000);
  TimerPunchOutAfterXHours->setInterval(static_cast<int>(std::clamp(cfg.PunchOutAfterXHours * 3600000.0, 0.0, 2147483647.0)));
  ApplyProjectChangeRule();
  lblComments->setEnabled(PunchedIn());
  edtComments->setEnabled(PunchedIn());
  if (PunchedIn()) UpdateTime(false);
  UpdateDayTotal();

  if (cfg.PunchInOnStart) PunchIn(false);
}

void TfrmMain::ApplyProjectChangeRule() {
  const TConfig& cfg = Config();
  cboProject->setEnabled(cfg.AllowProjectChangeAfterPunchIn || !PunchedIn() || cfg.PunchOutOnNewProject ||
                         cfg.SimultaneousBilling);
}

TDateTime TfrmMain::WorkingDate() const { return DateOf(StrToDate(edtDate->text())); }

void TfrmMain::Refuse(const std::string& text) { session().showMessage(Localize(text)); }

// ---- Punch clock -------------------------------------------------------------------------------

void TfrmMain::PunchIn(bool bManual) {
  TConfig& cfg = Config();
  const std::string project = SelectedProjectID();
  const std::string task = SelectedTaskID();
  const std::string client = SelectedClientID();
  const std::string item = SelectedItemID();

  auto missing = [&](const std::string& term) { Refuse(Localize("You are missing a") + " " + term + "."); };
  if (project.empty() && cfg.ForceProject) return missing(cfg.ProjectTerm);
  if (task.empty() && cfg.ForceTask) return missing(cfg.TaskTerm);
  if (client.empty() && cfg.ForceClient) return missing(cfg.ClientTerm);
  if (!bManual && !cfg.AllowMultPunchIn && PunchedIn()) return Refuse("Cannot punch in more than once.");

  const int found = FindTimeRecordID(client, project, task, 0);
  const bool restart = found >= 0 && PunchedIn();

  // Converting first means a bad date or time ends the action before anything is written.
  const std::string inText = bManual ? NormalizeTimeText(edtIn->text(), !cfg.b24Hour) : TimeToStr(Time());
  const TDateTime start = WorkingDate() + TimeOf(StrToTime(inText));
  const int numItems = LeadingInteger(edtNumItems->text());
  edtIn->setText(inText);
  cfg.StartTime = start;

  engine::Query& q = *UserSessionModule().qryHist;
  if (restart) {
    q.SetSQL("UPDATE TimeHist SET StartTime = TIMESTAMP " + QuotedStr(SQLTimestampText(start)) +
             ", LoginID = " + QuotedStr(cfg.LoginID) + ", ClientID = " + QuotedStr(client) +
             ", ProjectID = " + QuotedStr(project) + ", TaskID = " + QuotedStr(task) + ", Item = " + QuotedStr(item) +
             ", NumItems = " + std::to_string(numItems) + " WHERE ID=" + std::to_string(found));
  } else {
    q.SetSQL("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES(" +
             QuotedStr(cfg.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(project) + "," + QuotedStr(task) +
             ", TIMESTAMP " + QuotedStr(SQLTimestampText(start)) + ",null" + "," + QuotedStr(item) + "," +
             std::to_string(numItems) + ")");
  }
  q.ExecSQL();
  cfg.CurrentProject = project;

  if (bPause) {
    // A resumed charge keeps the comments of the paused one.
    bPause = false;
    Pause1->setCaption(Localize("&Pause"));
    btnPause->setHint(Localize("Pause time billing"));
  } else {
    edtComments->setText("");
  }
  edtOut->setText("");
  if (cfg.AllowManualTimeEdits) edtOut->setEnabled(true);
  edtTimeSpent->setText(NormalizeTimeText("0", false));
  lblComments->setEnabled(true);
  edtComments->setEnabled(true);
  ApplyProjectChangeRule();
  if (cfg.PunchOutAfterXHours != 0) TimerPunchOutAfterXHours->setEnabled(true);
}

bool TfrmMain::PunchOut(const std::string& sProject, bool bQuiet, bool bManual, TBillingType wBillingType) {
  TConfig& cfg = Config();
  TimerPunchOutAfterXHours->setEnabled(false);

  if (!bManual && !edtOut->text().empty()) return false;
  if (edtIn->text().empty()) {
    if (!bQuiet) Refuse("You have not punched in.");
    return false;
  }
  const int id = FindTimeRecordID("", sProject, "", 0);
  if (id < 0) {
    if (!bQuiet) Refuse("Could not punch out. No valid record.");
    return false;
  }
  if (edtComments->text().empty() && cfg.ForceComments) {
    Refuse("You are missing a comment.");
    return false;
  }

  cfg.LastTimeRecordID = id;
  const TDateTime start = GetTimeRecordStart(id);
  const TDateTime day = WorkingDate();

  std::string outText;
  if (bManual) {
    outText = NormalizeTimeText(edtOut->text(), !cfg.b24Hour);
  } else {
    TDateTime endOfDay = Time();
    if (cfg.MinBill > 0 && (endOfDay + day - start) * 24 < cfg.MinBill) {
      endOfDay = StrToTime(edtIn->text()) + cfg.MinBill / 24;
    }
    outText = TimeToStr(TimeOf(endOfDay));
  }
  const TDateTime end = day + TimeOf(StrToTime(outText));
  edtOut->setText(outText);
  if (start > end) {
    if (!bQuiet) Refuse("You cannot have a negative bill time.");
    edtOut->setText("");
    return false;
  }

  // A charge that runs past midnight is closed at the end of its first day and continued below.
  TDateTime rowStart = start;
  TDateTime rowEnd = DateOf(end) > DateOf(start) ? EndOfDay(start) : end;

  const std::string client = SelectedClientID();
  const std::string project = SelectedProjectID();
  const std::string task = SelectedTaskID();
  const std::string item = SelectedItemID();
  const std::string comments = edtComments->text();

  std::string sql = "UPDATE TimeHist SET ClientID=" + QuotedStr(client) + ",ProjectID=" + QuotedStr(project) +
                    ",TaskID=" + QuotedStr(task) + ",EndTime= TIMESTAMP " + QuotedStr(SQLTimestampText(rowEnd)) +
                    ", BillingType=" + std::to_string(static_cast<int>(wBillingType));
  if (!item.empty()) sql += ", Item=" + QuotedStr(item);
  if (!edtNumItems->text().empty()) sql += ", NumItems=" + std::to_string(LeadingInteger(edtNumItems->text()));
  if (!comments.empty()) sql += ", Comments=" + QuotedStr(comments);
  sql += " WHERE ID=" + std::to_string(id);
  engine::Query& q2 = *UserSessionModule().Qry2;
  q2.SetSQL(sql);
  q2.ExecSQL();

  if (cfg.ClearFieldsOnPunchOut) {
    for (web::ComboBox* c : {cboClient, cboProject, cboTask, cboItem}) c->setItemIndex(c->items().empty() ? -1 : 0);
    edtNumItems->setText("");
    edtComments->setText("");
  }

  engine::Query& qh = *UserSessionModule().qryHist;
  while (DateOf(rowStart) < DateOf(end)) {
    rowStart = DateOf(rowStart) + 1;
    rowEnd = DateOf(rowStart) < DateOf(end) ? EndOfDay(rowStart) : end;
    qh.SetSQL("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) VALUES(" +
              QuotedStr(cfg.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(project) + "," + QuotedStr(task) +
              ",TIMESTAMP " + QuotedStr(SQLTimestampText(rowStart)) + ",TIMESTAMP " +
              QuotedStr(SQLTimestampText(rowEnd)) + "," + QuotedStr(comments) + "," +
              std::to_string(static_cast<int>(wBillingType)) + ")");
    qh.ExecSQL();
  }

  edtTimeSpent->setText(FormatDateTime("hh:nn:ss", rowEnd - rowStart));
  UpdateDayTotal();
  edtOut->setEnabled(false);
  lblComments->setEnabled(false);
  edtComments->setEnabled(false);
  cboProject->setEnabled(true);

  if (cfg.NotifyOnNearProjectCompletion) {
    std::string address;
    const double share = EstimateCompletion(client, project, task, address);
    if (!address.empty() && share >= 0.75) SendCompletionNotice(address, project, share);
  }
  return true;
}

void TfrmMain::SendCompletionNotice(const std::string& address, const std::string& project, double share) {
  TConfig& cfg = Config();
  if (!cfg.Mail) return;
  TMail& mail = *cfg.Mail;
  mail.Too = address;
  mail.From = !cfg.DefaultFromEMailAddress.empty() ? cfg.DefaultFromEMailAddress
                                                    : GetWindowsUserName() + "@" + mail.HostAddress;
  mail.CC.clear();
  mail.Subject = Localize("Project nearing completion notice");
  char number[32];
  std::snprintf(number, sizeof number, "%g", share * 100);
  mail.Body = Localize("Project") + " " + project + " " + Localize("is") + " " + number + " " +
              Localize("% complete.");

  // A copy sends in the background, so a slow mail server never delays the punch and the session
  // may end while the mail is on its way.
  if (mail.HostAddress.empty() && !mail.UseMAPI) return;
  auto copy = std::make_shared<TMail>();
  copy->UseMAPI = mail.UseMAPI;
  copy->Authentication = mail.Authentication;
  copy->SMTPPort = mail.SMTPPort;
  copy->EMailLoginID = mail.EMailLoginID;
  copy->EMailPassword = mail.EMailPassword;
  copy->Too = mail.Too;
  copy->CC = mail.CC;
  copy->From = mail.From;
  copy->Subject = mail.Subject;
  copy->Body = mail.Body;
  copy->HostAddress = mail.HostAddress;
  copy->MachineDataPath = mail.MachineDataPath;
  copy->CAFile = mail.CAFile;
  std::thread([copy] { copy->SendEmail(); }).detach();
}

void TfrmMain::UpdateTime(bool bPunchedOut) {
  TDateTime elapsed;
  if (!bPunchedOut) {
    if (!PunchedIn()) return;
    elapsed = Now() - Config().StartTime;
  } else {
    elapsed = WorkingDate() + TimeOf(StrToTime(edtOut->text())) - Config().StartTime;
  }
  edtTimeSpent->setText(HMS(elapsed));
}

void TfrmMain::UpdateDayTotal() {
  const TConfig& cfg = Config();
  if (cfg.CurrentProject.empty()) return;
  const TDateTime day = WorkingDate();
  edtDayTotal->setText(HMS(GetDayElapsedTime(false, day)));
  edtProjTotal->setText(HMS(GetDayElapsedTime(true, day)));
  edtDayTotal->setCssClass(ProjectDepositUsed(cfg.CurrentProject) ? "hw-deposit-used" : "hw-deposit-open");
}

// ---- Page events -------------------------------------------------------------------------------

void TfrmMain::edtInAsyncExit() {
  if (edtIn->isEnabled()) PunchIn(true);
}

void TfrmMain::edtOutAsyncExit() {
  if (edtOut->isEnabled()) PunchOut(SelectedProjectID(), false, true, btNormal);
}

void TfrmMain::cboClientAsyncChange() {
  TConfig& cfg = Config();
  cfg.CurrentClient = SelectedClientID();
  FillProjects(cfg.CurrentClient);
  SelectProject(cfg.CurrentProject);
  if (cboProject->itemIndex() < 0) cfg.CurrentProject.clear();
  cboProjectAsyncChange();
}

void TfrmMain::cboProjectAsyncChange() {
  TConfig& cfg = Config();
  const std::string selected = SelectedProjectID();
  if (selected == cfg.CurrentProject) return;
  if (!cfg.AllowProjectChangeAfterPunchIn && PunchedIn() && !cfg.PunchOutOnNewProject &&
      !cfg.SimultaneousBilling) {
    Refuse("You have not punched out of the current project.");
    SelectProject(cfg.CurrentProject);
    return;
  }
  if (PunchedIn() && cfg.PunchOutOnNewProject) {
    // The old charge is closed with the selections it carried before the change.
    SelectProject(cfg.CurrentProject);
    PunchOut(cfg.CurrentProject, false, false, btNormal);
    SelectProject(selected);
  }
  if (cfg.ClearFieldsOnNewProject) {
    for (web::ComboBox* c : {cboTask, cboClient, cboItem}) c->setItemIndex(c->items().empty() ? -1 : 0);
    edtNumItems->setText("");
    edtComments->setText("");
  }
  const std::string previousTask = SelectedTaskID();
  cfg.CurrentProject = selected;
  FillTasks(selected);
  SelectTask(previousTask);
  edtTimeSpent->setText("");
  UpdateTime(false);
}

void TfrmMain::cboTaskAsyncChange() {
  TConfig& cfg = Config();
  const std::string selected = SelectedTaskID();
  if (PunchedIn() && cfg.PunchOutOnNewTask) {
    // The old charge is closed with the task it carried before the change.
    SelectTask(cfg.CurrentTask);
    PunchOut(cfg.CurrentProject, false, false, btNormal);
    SelectTask(selected);
  }
  cfg.CurrentTask = selected;
  const std::string project = GetTaskProjectID(selected);
  const std::string shownProject = cfg.IDsInFirstColumn ? project : GetProjectDescription(project);
  if (!project.empty() && cboProject->indexOf(shownProject) >= 0) cboProject->selectText(shownProject);
  const std::string client = GetProjectClientID(project);
  const std::string shownClient = cfg.IDsInFirstColumn ? client : GetClientName(client);
  if (!client.empty() && cboClient->indexOf(shownClient) >= 0) cboClient->selectText(shownClient);
}

void TfrmMain::Pause1Click() {
  if (!bPause) {
    if (PunchOut(SelectedProjectID(), false, false, btNormal)) {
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
  PunchIn(false);
  bPause = false;
  btnPause->setImageUrl("/pausetime.gif");
}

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
    return Refuse("You have not properly configured your Lunch start and end time.");
  }
  if (!PunchedIn()) return Refuse("You must punch in before breaking for lunch.");
  edtOut->setText(cfg.LunchStart);
  MoveDateForwardIfOutBeforeIn();
  if (PunchOut(SelectedProjectID(), false, true, btNormal)) {
    edtIn->setText(cfg.LunchEnd);
    edtOut->setText("");
    PunchIn(true);
  }
}

void TfrmMain::DayPunch(TBillingType wBillingType) {
  const TConfig& cfg = Config();
  if (HasBillingTypeSince(static_cast<int>(wBillingType), WorkingDate())) {
    return Refuse("You already have time charged on this date.");
  }
  // The hours are read before the punch-in, so a bad setting leaves no charge open.
  const TDateTime dayStart = StrToTime(NormalizeTimeText(cfg.DayStart, !cfg.b24Hour));
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(dayStart, h, m, s, ms);
  const int hours = StrToInt(cfg.DayHours);
  if (hours < 0 || h + hours >= 24) throw EConvertError("'" + cfg.DayHours + "' is not a valid number of hours");
  const std::string outText = TimeToStr(EncodeTime(h + hours, m, s, 0));

  edtIn->setText(cfg.DayStart);
  edtOut->setText("");
  edtComments->setText("");
  PunchIn(true);
  edtOut->setText(outText);
  MoveDateForwardIfOutBeforeIn();
  PunchOut(SelectedProjectID(), false, true, wBillingType);
}

void TfrmMain::DayPunch1Click() {
  const TConfig& cfg = Config();
  if (cfg.DayStart.empty() || cfg.DayEnd.empty()) {
    return Refuse("You have not properly configured your Day start and end time.");
  }
  if (!cfg.IncludeLunchInDayPunch) return DayPunch(btNormal);
  edtIn->setText(cfg.DayStart);
  edtOut->setText("");
  edtComments->setText("");
  PunchIn(true);
  edtOut->setText(cfg.LunchStart);
  MoveDateForwardIfOutBeforeIn();
  PunchOut(SelectedProjectID(), false, true, btNormal);
  edtIn->setText(cfg.LunchEnd);
  edtOut->setText("");
  PunchIn(true);
  edtOut->setText(cfg.DayEnd);
  MoveDateForwardIfOutBeforeIn();
  PunchOut(SelectedProjectID(), false, true, btNormal);
}

void TfrmMain::CancelTimeCharge1Click() {
  TConfig& cfg = Config();
  if (cfg.LastTimeRecordID < 0) return Refuse("Could not find current record.");
  engine::Query& q = *UserSessionModule().Qry2;
  q.SetSQL("DELETE from TimeHist Where ID=" + std::to_string(cfg.LastTimeRecordID));
  q.ExecSQL();
  cfg.LastTimeRecordID = -1;
  edtIn->setText("");
  edtOut->setText("");
  edtComments->setText("");
}

void TfrmMain::EditLastTimeCharge1Click() {
  TConfig& cfg = Config();
  const std::string saveCaption = "Save last time charge &edits";
  if (EditLastTimeCharge1->caption() != saveCaption) {
    lblComments->setEnabled(true);
    edtComments->setEnabled(true);
    EditLastTimeCharge1->setCaption(saveCaption);
    edtOut->setEnabled(cfg.AllowManualTimeEdits);
    if ((cfg.ClearFieldsOnNewProject || cfg.ClearFieldsOnPunchOut) && cfg.LastTimeRecordID >= 0) {
      engine::Query& q = *UserSessionModule().Qry2;
      q.SetSQL("SELECT ClientID,ProjectID,TaskId,Item,NumItems,Comments FROM TimeHist WHERE ID=" +
               std::to_string(cfg.LastTimeRecordID));
      q.Open();
      if (!q.Eof()) {
        SelectClient(q.FieldByName("ClientID").AsString());
        SelectProject(q.FieldByName("ProjectID").AsString());
        SelectTask(q.FieldByName("TaskId").AsString());
        SelectItem(q.FieldByName("Item").AsString());
        edtNumItems->setText(q.FieldByName("NumItems").AsString());
        edtComments->setText(q.FieldByName("Comments").AsString());
      }
      q.Close();
    }
    return;
  }
  const TDateTime day = WorkingDate();
  const TDateTime in = day + TimeOf(StrToTime(NormalizeTimeText(edtIn->text(), !cfg.b24Hour)));
  const TDateTime out = day + TimeOf(StrToTime(NormalizeTimeText(edtOut->text(), !cfg.b24Hour)));
  std::string sql = "UPDATE TimeHist SET ClientID=" + QuotedStr(SelectedClientID()) +
                    ",ProjectID=" + QuotedStr(SelectedProjectID()) + ",TaskID=" + QuotedStr(SelectedTaskID()) +
                    ",StartTime= " + " TIMESTAMP " + QuotedStr(SQLTimestampText(in)) + ",EndTime= " +
                    " TIMESTAMP " + QuotedStr(SQLTimestampText(out)) + ", BillingType=0";
  const std::string item = SelectedItemID();
  if (!item.empty()) sql += ", Item=" + QuotedStr(item);
  if (!edtNumItems->text().empty()) sql += ", NumItems=" + std::to_string(LeadingInteger(edtNumItems->text()));
  if (!edtComments->text().empty()) sql += ", Comments=" + QuotedStr(LeftText(edtComments->text(), 200));
  sql += " WHERE ID=" + std::to_string(cfg.LastTimeRecordID);
  engine::Database& db = *UserSessionModule().Db;
  engine::Query& q = *UserSessionModule().Qry2;
  db.StartTransaction({"TimeHist"});
  try {
    q.SetSQL(sql);
    q.ExecSQL();
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
  lblComments->setEnabled(false);
  edtComments->setEnabled(false);
  edtOut->setEnabled(false);
  EditLastTimeCharge1->setCaption("&Edit last time charge");
}

void TfrmMain::Timer1AsyncTimer() {
  if (edtDate->text() != DateToStr(Date())) return;
  UpdateTime(false);
  UpdateDayTotal();
}

void TfrmMain::About1Click() { session().showMessage("Hourwick Web\nBuild 10.010"); }

void TfrmMain::Logout() {
  const TConfig& cfg = Config();
  if (cfg.PunchOutOnProgramClose && PunchedIn()) PunchOut(cfg.CurrentProject, true, false, btNormal);
  session().terminate("Goodbye!");
}

}  // namespace hw
