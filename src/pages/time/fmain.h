#pragma once
// The punch clock page every user lands on after signing in and returns to from every other page:
// the working date, the client, project, task and item lists, the in and out times, comments,
// the running time and the day and project totals, and the menu that reaches the other pages.
// The punching itself (PunchIn, PunchOut and the totals) lives here too, because it works on
// what the page shows.

#include <string>

#include "pages/PageCommon.h"
#include "settings/Config.h"
#include "web/Controls.h"
#include "web/Menu.h"

namespace hw {

class TfrmMain : public TIWAppForm {
 public:
  explicit TfrmMain(web::Session& session);

  // Opens a charge, or restarts the open one. With bManual the time in edtIn is taken as typed.
  void PunchIn(bool bManual);
  // Closes the open charge (of sProject with simultaneous billing); true when it was closed.
  bool PunchOut(const std::string& sProject, bool bQuiet, bool bManual, TBillingType wBillingType);
  // Shows the running time of the page's charge (or, punched out, up to the out time).
  void UpdateTime(bool bPunchedOut);
  // Shows the day and project totals and colours the day total by the project's deposit.
  void UpdateDayTotal();
  void ResetControls();
  void MoveControlsUp(int iBelowHeight);
  void DayPunch(TBillingType wBillingType);

  // Ends the session with "Goodbye!" (punching out first when the settings ask for it).
  void Logout();

  bool PunchedIn() const { return !edtIn->text().empty() && edtOut->text().empty(); }
  bool bPause = false;

  // The selected IDs of the lists (the shown text converted by the pick-list rule).
  std::string SelectedClientID() const;
  std::string SelectedProjectID() const;
  std::string SelectedTaskID() const;
  std::string SelectedItemID() const;

  web::Label* lblSignedIn;
  web::Edit* edtLoginID;  // disabled: the login cannot be changed here
  web::Label* lblDate;
  web::Edit* edtDate;
  web::Label* lblClient;
  web::ComboBox* cboClient;
  web::Label* lblProject;
  web::ComboBox* cboProject;
  web::Label* lblTask;
  web::ComboBox* cboTask;
  web::Label* lbItem;
  web::ComboBox* cboItem;
  web::Label* lbAmount;
  web::Edit* edtNumItems;
  web::Edit* edtIn;
  web::Button* bitbtnIn;
  web::Label* lblComments;
  web::Edit* edtComments;
  web::ImageButton* btnPause;
  web::Edit* edtOut;
  web::Button* bitbtnOut;
  web::Label* lblTimeSpent;
  web::Edit* edtTimeSpent;
  web::Label* lblProjTotal;
  web::Edit* edtProjTotal;
  web::Label* lblDayTotal;
  web::Edit* edtDayTotal;
  web::ImageButton* imgTimesheets;
  web::ImageButton* imgOptions;
  web::ImageButton* imgDataManager;
  web::ImageButton* imgReports;
  web::ImageButton* imgHelp;
  web::ImageButton* imgExit;
  web::Timer* Timer1;
  web::Timer* TimerPunchOutAfterXHours;

  web::MenuItem* mnuFile;
  web::MenuItem* mnuExit;
  web::MenuItem* mnuClock;
  web::MenuItem* PunchIn1;
  web::MenuItem* PunchOut1;
  web::MenuItem* CancelTimeCharge1;
  web::MenuItem* EditLastTimeCharge1;
  web::MenuItem* AddHours1;
  web::MenuItem* TimesheetEntry1;
  web::MenuItem* Pause1;
  web::MenuItem* BreakForLunch1;
  web::MenuItem* DayPunch1;
  web::MenuItem* HolidayPunch1;
  web::MenuItem* SickdayPunch1;
  web::MenuItem* mnuView;
  web::MenuItem* Reports1;
  web::MenuItem* mnuTools;
  web::MenuItem* DataManager1;
  web::MenuItem* Billing1;
  web::MenuItem* ManageClients1;
  web::MenuItem* ManageItems1;
  web::MenuItem* ManageProjects1;
  web::MenuItem* ManageSecurity1;
  web::MenuItem* ManageTasks1;
  web::MenuItem* ManageUserClients1;
  web::MenuItem* ManageUserProjects1;
  web::MenuItem* ManageUserTasks1;
  web::MenuItem* ManageWorkGroups1;
  web::MenuItem* Options1;
  web::MenuItem* mnuHelp;
  web::MenuItem* HourwickHelp1;
  web::MenuItem* CommonQuestions1;
  web::MenuItem* HourwickOnTheWeb1;
  web::MenuItem* BrindlemoorWebSite1;
  web::MenuItem* About1;

 protected:
  void IWAppFormCreate() override;

 private:
  void bitbtnInClick() { PunchIn(false); }
  void bitbtnOutClick() { PunchOut(SelectedProjectID(), false, false, btNormal); }
  void edtInAsyncExit();
  void edtOutAsyncExit();
  void cboClientAsyncChange();
  void cboProjectAsyncChange();
  void cboTaskAsyncChange();
  void Pause1Click();
  void BreakForLunch1Click();
  void DayPunch1Click();
  void CancelTimeCharge1Click();
  void EditLastTimeCharge1Click();
  void Timer1AsyncTimer();
  void TimerPunchOutAfterXHoursAsyncTimer() { PunchOut(SelectedProjectID(), false, false, btNormal); }
  void About1Click();

  void FillProjects(const std::string& clientID);
  void FillTasks(const std::string& projectID);
  void SelectClient(const std::string& id);
  void SelectProject(const std::string& id);
  void SelectTask(const std::string& id);
  void SelectItem(const std::string& id);
  void ApplyProjectChangeRule();
  void MoveDateForwardIfOutBeforeIn();
  TDateTime WorkingDate() const;
  void Refuse(const std::string& text);
  void SendCompletionNotice(const std::string& address, const std::string& project, double share);
};

}  // namespace hw
