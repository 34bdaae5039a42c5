#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "util/DateTime.h"

namespace hw {

class TMail;
class TLocalizer;

enum TDayOfWeekName { Sun, Mon, Tue, Wed, Thu, Fri, Sat };
enum TBillingType { btNormal, btHoliday, btSickDay };

// The settings of one browser session: machine and user keys in the common "Hourwick.ini",
// shared keys in the data folder's "Hourwick.ini", and per-session state that is never stored.
//
// One object per session, used by one thread at a time (the thread serving that session's
// request). The files are shared by all sessions: each load reads the file as it stands and each
// save rewrites it whole under a file lock, keeping the keys it does not write.
class TConfig {
 public:
  // translator: the session's translator, whose language file LoadMachineSettings sets; may be
  // null. It must outlive this object.
  explicit TConfig(TLocalizer* translator = nullptr);
  virtual ~TConfig();
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;

  // Loads everything: machine, user and shared keys. AppPath must be set before. An error of the
  // shared settings or of the account name is raised after the rest has been loaded.
  void Initialize();
  void LoadMachineSettings();
  void LoadUserSettings();
  // Raises EIniFileError when the data settings file exists and cannot be read.
  void LoadSettings();
  // Each save answers whether the file was written; a failure is also logged to "dberrors.log".
  bool SaveMachineSettings();
  bool SaveSettings();
  void SaveUserSettings();
  void LockConfig(bool bClear);
  void SetDayOfWeek();
  std::string GetUserDataPath();

  bool IsAdmin() const { return SecurityLevel == 'A'; }
  bool IsManager() const { return SecurityLevel == 'M'; }
  bool IsUser() const { return SecurityLevel == 'U'; }
  bool IsAdminManagerUser() const { return IsAdmin() || IsManager() || IsUser(); }
  bool IsNotAdmin() const { return !IsAdmin(); }

  // The "dberrors.log" this object writes: in DataPath, or in the program folder before DataPath
  // is known.
  std::string ErrorLogFile() const;

  // The session's translator (may be null).
  TLocalizer* Translator() const { return translator_; }

  std::unique_ptr<TMail> Mail;
  TDayOfWeekName StartOfWeek = Mon;
  std::string AppPath;
  std::string ConfigLockUser;
  std::string DefaultIniFile;
  std::string CommonDefaultIniFile;
  std::string LastLogin = "Administrator";
  std::string QRCompanyFile;
  std::string ProjectTerm = "Project";
  std::string TaskTerm = "Task";
  std::string ClientTerm = "Client";
  std::string SQLTrue = "True";
  std::string SQLFalse = "False";
  std::string ServerPort;
  std::string TimeServer;
  std::string DBPassword;
  std::string LoginID;
  std::string strExportDir;
  std::string CurrentProject;
  std::string CurrentTask;
  std::string CurrentClient;
  std::string DayStart;
  std::string LunchStart;
  std::string LunchEnd;
  std::string DayEnd;
  std::string DayHours = "8";
  std::string DataPath;
  std::string DataBackupPath;
  std::string ReportsPath;
  std::string InvoicePrefix = "yyyy";
  std::string AllUsersCommonDataPath;
  std::string UserDataPath;
  std::string Language = "English";
  std::string strWhere;
  std::string DefaultFromEMailAddress;
  char SecurityLevel = '\0';
  char CSVFieldSeparator = ',';
  std::uint16_t BackupDays = 30;
  std::uint16_t BackupTimerInterval = 60;
  std::uint16_t ReportInterval = 7;
  std::uint16_t InterestDays = 30;
  std::uint16_t StartingTip = 1;
  std::uint16_t ProjRank = 2;
  std::uint16_t TaskRank = 3;
  std::uint16_t ClientRank = 1;
  std::uint16_t LastTable = 0;
  std::uint16_t LastTableTab = 0;
  std::uint16_t LastReport = 0;
  std::uint16_t wrdDOW = 1;
  std::uint16_t ProjUpdateInterval = 60;
  std::int32_t LastTimeRecordID = -1;
  bool ShowTips = true;
  bool EmptyingTable = false;
  bool CascadedDeletes = false;
  bool NewExpenseRecordAfterSave = false;
  bool ClearFieldsOnNewExpenseRecord = false;
  bool SimultaneousBilling = false;
  bool ArchiveAfterInvoice = false;
  bool AllowDateChange = true;
  bool ShowAllTasksIfUnassigned = true;
  bool LogTimeHistoryChanges = false;
  bool UseFieldNamesInCSVExport = false;
  bool OldStartupChecked = false;
  bool ClearFieldsOnNewProject = false;
  bool ClearFieldsOnPunchOut = false;
  bool AllowMultPunchIn = true;
  bool AllowProjectChangeAfterPunchIn = false;
  bool ForceComments = false;
  bool ForceTask = false;
  bool ForceProject = true;
  bool ForceClient = false;
  bool TaskVis = true;
  bool ClientVis = true;
  bool ItemVis = true;
  bool AllowManualTimeEdits = true;
  bool IDsInFirstColumn = false;
  bool AutoFill = true;
  bool DataReadOnly = false;
  bool ForceLogin = true;
  bool LimitToWkgrp = false;
  bool TrackPrograms = false;
  bool UsersViewReports = true;
  bool AutoBackup = true;
  bool DefaultPrevWeek = false;
  bool AllowPrintedEdits = true;
  bool MinimizeToTray = false;
  bool LoadOnStart = false;
  bool StartMinimized = false;
  bool PunchOutOnNewProject = false;
  bool PunchOutOnNewTask = false;
  bool PunchOutOnProgramClose = false;
  bool PunchOutOnWindowsClose = false;
  bool PunchInOnStart = false;
  bool AlwaysOnTop = false;
  bool b24Hour = false;
  bool bCalc = false;
  bool ShowSplash = true;
  bool Rounding = true;
  bool RoundUp = false;
  bool IncludeLunchInDayPunch = true;
  bool NotifyOnNearProjectCompletion = false;
  TDateTime SharedConfigTimeStamp = 0;
  TDateTime ConfigLockTime = 0;
  TDateTime StartTime = 0;
  TDateTime LastReportFromDate = 0;
  TDateTime LastReportToDate = 0;
  TDateTime LastActiveTime = 0;
  double SalesTax = 0;
  double LateInterestRate = 10;
  double PunchOutAfterXHours = 0;
  double Round = 0.001;
  double MinBill = 0;
  double LastVersionCheck = 1;

 private:
  std::string dataIniFile() const;
  void logError(const std::string& message) const;

  TLocalizer* translator_;
};

// Reads the file's lines when it exists, adds the line and writes the file back as UTF-16LE text
// with a byte-order mark; true when written. Safe to call from several threads at once: no line is
// lost and none interleaves with another. When quiet is off a failure is also reported on stderr.
bool AppendLogLine(const std::string& path, const std::string& line, bool quiet);

enum class TSpecialFolder { CommonDocuments, Personal };

// The folder with a trailing "/"; throws std::runtime_error when it cannot be obtained.
// CommonDocuments: $HOURWICK_COMMON_DIR, else /var/lib when writable, else $XDG_DATA_HOME
// (~/.local/share). Personal: $XDG_DOCUMENTS_DIR, else ~/Documents.
std::string GetSpecialFolder(TSpecialFolder folder);
// The shared documents folder + "Brindlemoor/", created with its parents; empty on failure.
std::string GetCommonDataFolder();
// The operating system's own folder ("/etc/"); empty when it does not exist.
std::string GetWindowsFolder();
// The account name of the server process; throws std::runtime_error when it cannot be read or
// holds 30 characters or more.
std::string GetWindowsUserName();
// The file-name part of the path, cut before the first occurrence of its extension.
std::string FileNameWithoutExt(const std::string& path);

}  // namespace hw
