#pragma once
// The punch clock page every user lands on after signing in and returns to from every other page:
// the working date, the client, project, task and item lists, the in and out times, comments,
// the running time and the day and project totals, and the menu that reaches the other pages.
// The punching itself (PunchIn, PunchOut and the totals) lives here too, because it works on
// what the page shows.

#include <string>

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "settings/Config.h"
#include "web/Controls.h"
#include "web/Grid.h"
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
  // Raises the controls of the lists' column below iBelowHeight by one row.
  void MoveControlsUp(int iBelowHeight);
  void DayPunch(TBillingType wBillingType);

  // Punches out first when the settings ask for it, then ends the session with "Goodbye!".
  // A missing comment refuses the quiet punch-out: the message shows, the session goes on and
  // the result is false.
  bool Logout() override;

  bool PunchedIn() const { return !edtIn->text().empty() && edtOut->text().empty(); }
  bool bPause = false;

  web::Label* lblSignedIn;
  web::Edit* edtLoginID;  // disabled: the login cannot be changed here
  web::Label* lblDate;
  web::Edit* edtDate;
  web::Label* lblClient;
  PickList* cboClient;
  web::Label* lblProject;
  PickList* cboProject;
  web::Label* lblTask;
  PickList* cboTask;
  web::Label* lbItem;
  PickList* cboItem;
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
  web::Label* lblNoLists;  // shown when there is nothing to charge: where the entries come from
  web::Grid* grdToday;     // the login's charges of the working date, read-only
  web::Timer* Timer1;
  web::Timer* TimerPunchOutAfterXHours;
  web::MenuItem* Pause1;
  web::MenuItem* EditLastTimeCharge1;

 protected:
  void IWAppFormCreate() override;
  void IWAppFormDestroy() override;

 private:
  void bitbtnInClick();
  void bitbtnOutClick();
  void edtInAsyncExit();
  void edtOutAsyncExit();
  void cboClientAsyncChange();
  void cboProjectAsyncChange();
  void cboTaskAsyncChange();
  void Pause1Click();
  void BreakForLunch1Click();
  void DayPunch1Click();
  void HolidayPunch1Click();
  void SickdayPunch1Click();
  void CancelTimeCharge1Click();
  void EditLastTimeCharge1Click();
  void Timer1AsyncTimer();
  void TimerPunchOutAfterXHoursAsyncTimer();
  void About1Click();

  // PunchOut with the client, project and task of the stored open row instead of the lists'
  // (a punch-out caused by a project or task change).
  bool PunchOutCharge(const std::string& sProject, bool bQuiet, bool bManual, TBillingType wBillingType,
                      bool keepStoredIDs);
  void RestoreOpenCharge();
  void ExplainEmptyLists();
  // Shows the Help menu's outside addresses that are set, hides the others.
  void ShowHelpAddresses();
  // The primary button, the running time and the day's charges after the punch state changed.
  void ShowPunchState();
  void FillDayCharges();
  void ApplyProjectChangeRule();
  void MoveDateForwardIfOutBeforeIn();
  // Refuses a day punch while punched in; true when refused.
  bool RefuseDayPunchWhilePunchedIn();
  TDateTime WorkingDate() const;
  // The time of day typed in a box, normalised into the box first.
  TDateTime NormalizedBoxTime(web::Edit* box);
  void SendCompletionNotice(const std::string& address, const std::string& project, double share);

  TRankedSlots slots_;
  bool commentRefused_ = false;  // the last PunchOut was refused for a missing comment
};

}  // namespace hw
