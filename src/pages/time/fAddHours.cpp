/*
 * Records hours worked on a day by hand, without running a clock. The page opens on today's date
 * and the current client, project and task, and the change handlers keep the lists matched to each
 * other. Leaving the hours box rewrites its text as a decimal number, which is the form the save
 * expects. Saving checks the role, the hours and the required fields in turn, then inserts one
 * finished TimeHist row inside a transaction and leaves the page ready for another entry.
 */
#include "pages/time/fAddHours.h"

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace hw {

TIWAppForm* NewTfrmAddHours(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmAddHours>(session, request);
}

TfrmAddHours::TfrmAddHours(web::Session& session)
    : TIWAppForm(session, "frmAddHours", "Add Hours", 640, 344), slots_(*this) {
  setFrameClass("hw-flow");  // one column on a phone
  Menu({{"mnuFile", "&File", {{"Exit1", "E&xit", act::Logout()}}},
        {"mnuView", "&View",
         {{"Reports1", "&Reports", act::Open(PageClass::Reports)},
          {"DataManager1", "&Data Manager", act::Open(PageClass::Tables)}}},
        {"mnuHelp", "&Help", {{"AddHours1", "&Add Hours", act::Help("add_hours.html")}}}});
  PictureBar({pic::TimeClock("btnTimeClock"), pic::Timesheets("imgTimesheets"), pic::Options("imgOptions"),
              pic::DataManager("imgDataManager"), pic::Reports("imgReports"), pic::Help("imgHelp", "adding_hours.html"),
              pic::Exit("imgExit")});

  // The date, the hours and the comment stand to the right of the lists, so hiding a list moves
  // only its own column.
  lblDate = Add<web::Label>("lblDate", {384, 104, 240, 16}, "Date");
  DateEdit1 = Add<web::Edit>("DateEdit1", {384, 120, 160, 28});
  DateEdit1->setHint("Date");

  // The three ranked lists get their places in IWAppFormCreate.
  lblClient = add<web::Label>("lblClient", "Client");
  cboClient = add<PickList>("cboClient", PickList::Clients);
  lblProject = add<web::Label>("lblProject", "Project");
  cboProject = add<PickList>("cboProject", PickList::Projects);
  lblTask = add<web::Label>("lblTask", "Task");
  cboTask = add<PickList>("cboTask", PickList::Tasks);
  cboClient->onAsyncChange = [this] { cboClientAsyncChange(); };
  cboProject->onAsyncChange = [this] { cboProjectAsyncChange(); };

  lblHours = Add<web::Label>("lblHours", {384, 160, 240, 16}, "Hours");
  edtHours = Add<web::Edit>("edtHours", {384, 176, 120, 28});
  edtHours->setHint("Hours");
  edtHours->setTabOrder(4);
  // Turns a typed time such as 1:30 into decimal hours before btnSaveClick reads the box with
  // StrToFloat.
  edtHours->onAsyncExit = [this] { edtHoursAsyncExit(); };
  lblComments = Add<web::Label>("lblComments", {384, 216, 240, 16}, "Comments");
  cboComments = Add<web::Edit>("cboComments", {384, 232, 240, 28});
  cboComments->setHint("Comments");
  // Keeps typing within the length of the stored comment; the save still passes the text through
  // TimeHistComment.
  cboComments->setMaxLength(kTimeHistCommentLength);
  cboComments->setTabOrder(5);

  btnSave = Add<web::Button>("btnSave", {384, 288, 112, 32}, "Save");
  btnSave->setCssClass("hw-primary hw-default");  // Enter in a box saves
  btnSave->setTabOrder(6);
  btnSave->onClick = [this] { btnSaveClick(); };
  btnCancel = Add<web::Button>("btnCancel", {512, 288, 112, 32}, "Cancel");
  btnCancel->onClick = [this] { OpenPage(PageClass::Main); };

  lblStatus = Add<web::Label>("lblStatus", {16, 292, 352, 24});
}

// ---- Creation ----------------------------------------------------------------------------------

void TfrmAddHours::IWAppFormCreate() {
  TConfig& cfg = Config();
  DateEdit1->setText(DateToStr(Date()));

  RefillAndSelect(*cboClient, *cboProject, *cboTask, cfg.CurrentClient, cfg.CurrentProject, cfg.CurrentTask);

  lblClient->setCaption(cfg.ClientTerm);
  lblProject->setCaption(cfg.ProjectTerm);
  lblTask->setCaption(cfg.TaskTerm);
  cboClient->setHint(cfg.ClientTerm);
  cboProject->setHint(cfg.ProjectTerm);
  cboTask->setHint(cfg.TaskTerm);
  // All three lists get their places by the configured ranks first, and only then are the unwanted
  // ones hidden. The project list has no such setting here and always shows.
  slots_.Place(lblClient, cboClient, cfg.ClientRank, 1);
  slots_.Place(lblProject, cboProject, cfg.ProjRank, 2);
  slots_.Place(lblTask, cboTask, cfg.TaskRank, 3);
  // A hidden list is still read by btnSaveClick, and its Force setting still applies, so hiding
  // one does not take its field out of the saved row.
  if (!cfg.TaskVis) slots_.Hide(cboTask, {lblTask});
  if (!cfg.ClientVis) slots_.Hide(cboClient, {lblClient});
}

// ---- Lists -------------------------------------------------------------------------------------

void TfrmAddHours::cboClientAsyncChange() {
  TConfig& cfg = Config();
  // The refill replaces the rows, so the chosen text is noted first and looked up again
  // afterwards. If the new client's list lacks that project, the session's current project is
  // cleared as well.
  const std::string project = cboProject->text();
  const std::string projectID = cboProject->selectedID();
  cboProject->refill(cboClient->selectedID());
  if (!cboProject->selectText(project)) cfg.CurrentProject.clear();

  const std::string task = cboTask->text();
  cboTask->refill(projectID);
  cboTask->selectText(task);
}

void TfrmAddHours::cboProjectAsyncChange() {
  // Clearing comes before the task text is read below, so with this setting on the old task is not
  // chosen again after the refill.
  if (Config().ClearFieldsOnNewProject) {
    cboTask->selectEmpty();
    cboClient->selectEmpty();
    cboComments->setText("");
  }
  const std::string task = cboTask->text();
  cboTask->refill(cboProject->selectedID());
  cboTask->selectText(task);
}

// ---- Hours -------------------------------------------------------------------------------------

void TfrmAddHours::edtHoursAsyncExit() {
  const std::string text = edtHours->text();
  // Tabbing through the empty box leaves it empty rather than inventing zero hours.
  if (Trim(text).empty()) return;
  // Text with the time separator is read as a clock time, anything else as a plain number. With
  // ":" as separator, 1:30 becomes 1.50 and 7.5 becomes 7.50. The two decimals are what gets
  // saved, so 1:20 counts as 1.33 hours.
  const double hours = text.find(DefaultFormatSettings().TimeSeparator) == std::string::npos
                           ? LeadingNumber(text)
                           : TimeTextToHours(Trim(text));
  edtHours->setText(FormatFloat("0.00", hours));
}

// ---- Save --------------------------------------------------------------------------------------

void TfrmAddHours::btnSaveClick() {
  TConfig& cfg = Config();
  // The setting may have been turned off since the page opened.
  if (!RoleAllows(Role::ManualTimeEdits, cfg)) return ShowMessage(RoleRefusal(Role::ManualTimeEdits));

  // The limits refuse the first problem found and write nothing. Exactly 24 hours is accepted and
  // ends at midnight of the next day.
  const double hours = StrToFloat(edtHours->text());
  if (hours < 0) return ShowMessage("You cannot enter negative hours.");
  if (hours == 0) return ShowMessage("You cannot enter zero hours.");
  if (hours > 24) return ShowMessage("You cannot enter more than 24 hours.");

  const std::string project = cboProject->selectedID();
  const std::string task = cboTask->selectedID();
  const std::string client = cboClient->selectedID();
  const std::string comments = TimeHistComment(cboComments->text());
  // An empty choice is refused only when its setting demands one; otherwise the row is stored with
  // an empty ID.
  if (project.empty() && cfg.ForceProject) return RefuseMissing(cfg.ProjectTerm);
  if (task.empty() && cfg.ForceTask) return RefuseMissing(cfg.TaskTerm);
  if (client.empty() && cfg.ForceClient) return RefuseMissing(cfg.ClientTerm);
  if (comments.empty() && cfg.ForceComments) return ShowMessage("You are missing a comment.");

  // Any time of day is dropped, so the entry starts at midnight. Dates count in days, hence hours
  // / 24 below: 7.5 hours add 0.3125 of a day, and the row runs from 00:00 to 07:30.
  const TDateTime day = DateOf(StrToDate(DateEdit1->text()));
  TIWUserSession& module = UserSessionModule();
  {
    engine::Transaction transaction(*module.Db, {"TimeHist"});
    engine::Query& q = *module.qryHist;
    // The query belongs to the session module and may still be open from earlier use, so it is
    // closed before it gets new SQL.
    q.Close();
    // StartTime and EndTime are both written, so the row counts as finished and passes the
    // reports' test that EndTime is not null.
    q.SetSQL("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) VALUES(" +
             QuotedStr(cfg.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(project) + "," + QuotedStr(task) +
             "," + " TIMESTAMP " + SQLTimestampLiteral(day) + "," + " TIMESTAMP " +
             SQLTimestampLiteral(day + hours / 24) + "," + QuotedStr(comments) + ",0" + ")");
    q.ExecSQL();
    // Reached only when the insert did not throw. The block ends the transaction's scope before
    // the page reports success.
    transaction.commit();
  }
  // Only the hours are emptied; the date, the lists and the comment stay for the next entry.
  edtHours->setText("");
  lblStatus->setCaption(Localize("Saved:") + " " + FormatFloat("0.00", hours) + " h, " + DateToStr(day));
}

}  // namespace hw
