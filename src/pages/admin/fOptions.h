#pragma once
// The options page: every setting of the session in six tabs, checked as a whole on OK before
// anything is copied into the settings object, then saved to both settings files; and the default
// timesheet rows, kept in "DefaultTSheet.csv". The security options are the administrators'.

#include <string>
#include <vector>

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "settings/Config.h"
#include "util/DateTime.h"
#include "web/Controls.h"
#include "web/Grid.h"
#include "web/TabControl.h"

namespace hw {

class TfrmConfig : public TIWAppForm {
 public:
  explicit TfrmConfig(web::Session& session);

  enum Tab { tabGeneral, tabWorkingDay, tabReporting, tabTerms, tabTimeSheet, tabBilling };

  // What OK does before it closes the page: checks every value (a refusal shows its message and
  // tab and changes nothing), copies them into the session's settings, saves both settings files
  // and writes the default timesheet file. True when all is saved.
  bool SaveOptions();
  // Opens the main page and releases this one.
  void Close();
  // Gives data row iRow of the default timesheet grid its lists and comment box, unless it has them.
  void CheckGridRowComponents(int iRow);
  // Writes the grid's data rows to the file (replacing it); with bFirstRowHeader the header row
  // goes first. An empty name writes nothing.
  void ExportGridToFile(const std::string& strFileName, char delimiter, bool bFirstRowHeader);
  // Reads the file, when it exists, into the grid: one data row per line, at least one. With
  // bFirstRowHeader the first line is skipped. bAppend has no effect.
  void ImportGridFromFile(const std::string& strFileName, char delimiter, bool bAppend, bool bFirstRowHeader);

  web::TabControl* pcOptions;
  // "General".
  web::CheckBox* chkIDInPullDowns;
  web::CheckBox* chkAllowManualTimeEdits;
  web::CheckBox* chkAllowDateChange;
  web::CheckBox* chkShowAllTasksIfUnassigned;
  web::Label* lblLanguage;
  web::ComboBox* cboLanguage;
  web::Label* lblVisibleLists;
  web::CheckBox* chkClient;
  web::CheckBox* chkTask;
  web::CheckBox* chkItem;
  web::Label* lblSecurityOptions;
  web::CheckBox* chkLimitToWkgrp;
  web::CheckBox* chkDataReadOnly;
  web::CheckBox* chkUsersViewReports;
  // "Working Day".
  web::Edit* edtDayStart;
  web::Edit* edtLunchStart;
  web::Edit* edtLunchEnd;
  web::Edit* edtDayEnd;
  web::Edit* edtDayHours;
  web::ComboBox* cboWeekStart;
  web::CheckBox* chkIncludeLunchInDayPunch;
  // "Reporting".
  web::RadioGroup* rgRounding;
  web::Edit* edtRoundingFactor;
  web::CheckBox* chkAllowPrintedRecordEdits;
  web::CheckBox* chkArchiveAfterInvoice;
  web::CheckBox* chkDefaultToPreviousWeek;
  web::Edit* edtReportInterval;
  web::Edit* edtSalesTax;
  web::Edit* edtInvoicePrefix;
  web::Edit* edtLateInterestRate;
  web::Edit* edtInterestDays;
  // "Terms".
  web::Edit* edtClientTerm;
  web::Edit* edtProjectTerm;
  web::Edit* edtTaskTerm;
  web::Edit* edtClientRank;
  web::Edit* edtProjRank;
  web::Edit* edtTaskRank;
  web::Button* btnResetTermDefaults;
  // "Time Sheet".
  web::Grid* sgDefaultTimeSheet;
  web::Button* btnAddRow;
  // "Billing".
  web::CheckBox* chkPunchOutOnNewProject;
  web::CheckBox* chkPunchOutOnNewTask;
  web::CheckBox* chkPunchOutOnProgramClose;
  web::CheckBox* cbPunchInOnStart;
  web::CheckBox* chkAllowMultiplePunchIns;
  web::CheckBox* chkAllowProjectChangeAfterPunchIn;
  web::CheckBox* chkSimultaneousBilling;
  web::CheckBox* chkForceProject;
  web::CheckBox* chkForceTask;
  web::CheckBox* chkForceClient;
  web::CheckBox* chkForceComments;
  web::CheckBox* chkClearFieldsOnNewProject;
  web::CheckBox* chkClearFieldsOnPunchOut;
  web::Edit* edtMinimumBillingIncrement;
  web::Edit* edtProjectTotalUpdateInterval;
  web::Edit* edtPunchOutAfterXHours;
  // Under the tabs.
  web::Button* BitBtn1;  // OK
  web::Button* BitBtn2;  // Cancel
  web::Button* BitBtn3;  // Help

 protected:
  void IWAppFormCreate() override;

 private:
  void edtDayStartAsyncExit();
  void edtLunchStartAsyncExit();
  void edtLunchEndAsyncExit();
  void edtDayEndAsyncExit();
  void rgRoundingClick();
  void btnResetTermDefaultsClick();
  void btnOKClick();
  void btnCancelClick();
  void BitBtn3Click();
  void btnAddRowClick();

  // Leaving a time box: the AM or PM of the box before it, the typed-time form, the validity.
  void TimeBoxExit(web::Edit* box, web::Edit* before);
  bool CheckTimeOrder();
  static bool IsEarlierSameHalf(TDateTime earlier, TDateTime later);
  static TDateTime TimeOrZero(const std::string& text);
  // Shows the message, switches to the tab and answers false.
  bool Refuse(Tab tab, const std::string& message, bool translate = true);
  // A check box and the Boolean setting it shows and edits.
  struct CheckSetting {
    web::CheckBox* box;
    bool TConfig::*setting;
    bool security = false;  // an administrators' option
  };
  std::vector<CheckSetting> CheckSettings() const;
  bool ValidateOptions();
  void CopyOptions();
  void FillControls();
  void FillLanguages();
  void SetGridHeader();

  // A check box, or a label and its box, placed on a tab sheet.
  web::CheckBox* Check(web::TabSheet* sheet, const std::string& name, const std::string& caption,
                       const std::string& hint, int left, int top);
  web::Edit* Box(web::TabSheet* sheet, const std::string& name, const std::string& label, const std::string& hint,
                 int left, int top, int labelWidth, int boxWidth);

  web::TabSheet* sheets_[6] = {};
};

}  // namespace hw
