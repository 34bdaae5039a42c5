/*
 * Loads and saves the program's settings in ini files, and supplies the log writer and folder
 * lookups that other code shares. Initialize sets the order: machine settings first, since they
 * fix the data folder, then user settings, then the shared settings, which are read from that
 * folder. The machine and user parts log a read failure and carry on, while the shared part
 * throws. Log lines go through one path that takes a mutex and a file lock and keeps the file in
 * UTF-16LE.
 */
#include "settings/Config.h"

#include <Poco/File.h>
#include <Poco/UnicodeConverter.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "settings/BMWebMail.h"
#include "settings/IWLocalizer.h"
#include "settings/IniFile.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

constexpr const char* kSettingsFileName = "Hourwick.ini";
constexpr const char* kErrorLogName = "dberrors.log";
// Carries its closing slash, so file names are joined to it directly.
constexpr const char* kBrindlemoor = "Brindlemoor/";
// Key of the stored mail password; it only keeps the password from being read at a glance.
constexpr std::uint16_t kPasswordKey = 0x6B2D;
// StoredPasswordBytes cuts this prefix off by its length of 4, so the two must change together.
constexpr const char* kHexPrefix = "hex:";
constexpr double kBuildNumber = 10.011;

// An empty path stays empty; a slash added to it would turn a relative name into one at the root.
std::string WithDelimiter(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// True for an entry of any kind, folders included; a stat that fails for whatever reason counts as
// absent.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An empty path is left alone; for others a failure comes out as an exception, which the callers
// here catch.
void CreateFolders(const std::string& path) {
  if (path.empty()) return;
  Poco::File(path).createDirectories();
}

// A value outside 0 to 65535 gives the default instead of being cut to 16 bits: 70000 for SMTPPort
// gives 25, not 4464.
std::uint16_t ReadWord(const TIniFile& ini, const char* section, const char* key,
                       std::uint16_t def) {
  const int v = ini.ReadInteger(section, key, def);
  return (v < 0 || v > 0xFFFF) ? def : static_cast<std::uint16_t>(v);
}

std::string HexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Read as unsigned so that bytes from 0x80 up give valid indexes: 0xE9 gives 14 and 9, so "e9".
  // A signed char could shift to a negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0x0F];
  }
  return out;
}

// Accepts both cases, though HexText writes lower case; -1 marks a character that is no
// hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The scrambled bytes of a stored password: "hex:" and hexadecimal, or the legacy raw text.
// Malformed hexadecimal gives no password rather than a garbled one.
std::string StoredPasswordBytes(const std::string& stored) {
  if (stored.rfind(kHexPrefix, 0) != 0) return stored;
  const std::string hex = stored.substr(4);
  if (hex.size() % 2 != 0) return {};
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    // "4a" gives 4 * 16 + 10 = 74, the byte 0x4A that HexText wrote.
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// The folder with its closing slash, or empty on failure. The link text comes without a
// terminating zero, so the string is built from the returned length.
std::string ProgramFolder() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// HOME comes first, then the account's entry; an empty result means that neither names a folder,
// and GetSpecialFolder turns that into an exception.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return pw->pw_dir;
  }
  return {};
}

// First "MMMM" becomes "MM", then the first "MMM": dates show month numbers.
void UseMonthNumbers(std::string& format) {
  // "dd MMMM yyyy" becomes "dd MM yyyy" in the first step, and "dd-MMM-yy" becomes "dd-MM-yy" in
  // the second. The longer pattern must go first, since "MMM" also matches inside "MMMM" and would
  // leave "MMM".
  if (auto p = format.find("MMMM"); p != std::string::npos) format.replace(p, 4, "MM");
  if (auto p = format.find("MMM"); p != std::string::npos) format.replace(p, 3, "MM");
}

}  // namespace

// ---- TConfig -------------------------------------------------------------------------------

TConfig::TConfig(TLocalizer* translator) : translator_(translator) {
  Mail = std::make_unique<TMail>();
  Mail->Translate = Localize;
  UserDataPath = GetCommonDataFolder();
  std::string folder;
  try {
    folder = GetSpecialFolder(TSpecialFolder::CommonDocuments);
  } catch (const std::exception&) {
    AppendLogLine(ErrorLogFile(), "Could not locate Common Documents folder", true);
  }
  AllUsersCommonDataPath = folder + kBrindlemoor;
  Mail->MachineDataPath = AllUsersCommonDataPath;
  try {
    CreateFolders(AllUsersCommonDataPath);
  } catch (const std::exception&) {
    // The loads and saves that follow report the missing folder themselves.
  }
  CommonDefaultIniFile = AllUsersCommonDataPath + kSettingsFileName;
  // Both names start out as the same file, so machine and user settings share it unless
  // DefaultIniFile is pointed elsewhere. They use separate keys and do not overwrite each other's.
  DefaultIniFile = CommonDefaultIniFile;
  EmptyingTable = false;
  CascadedDeletes = false;
}

TConfig::~TConfig() = default;

std::string TConfig::dataIniFile() const { return DataPath + kSettingsFileName; }

// Takes the best folder known so far, so that errors met before DataPath is set still find a log.
// DataPath already ends with a slash, while AppPath may not.
std::string TConfig::ErrorLogFile() const {
  if (!DataPath.empty()) return DataPath + kErrorLogName;
  if (!AppPath.empty()) return WithDelimiter(AppPath) + kErrorLogName;
  return ProgramFolder() + kErrorLogName;
}

// Quiet: when the log itself cannot be written, the message is dropped.
void TConfig::logError(const std::string& message) const {
  AppendLogLine(ErrorLogFile(), message, true);
}

// AppPath must be set before this call, because LoadMachineSettings derives DataPath from it and
// LoadSettings reads its file from DataPath.
void TConfig::Initialize() {
  LoadMachineSettings();
  LoadUserSettings();
  b24Hour = LocaleUses24Hour();
  // Neither a missing account name nor unreadable shared settings may leave the rest unloaded;
  // the first error is raised once everything else is in place.
  std::exception_ptr pending;
  try {
    LoginID = GetWindowsUserName();
  } catch (...) {
    pending = std::current_exception();
  }
  try {
    LoadSettings();
  } catch (...) {
    if (!pending) pending = std::current_exception();
  }
  LastReportFromDate = 0;
  LastReportToDate = 0;
  SQLTrue = "True";
  SQLFalse = "False";
  AdjustDefaultFormatSettings([](FormatSettings& fs) { UseMonthNumbers(fs.ShortDateFormat); });
  if (pending) std::rethrow_exception(pending);
}

// Does not pass errors on. When reading throws, the error is logged, the fields not yet reached
// keep their values, and the steps after the handler still run.
void TConfig::LoadMachineSettings() {
  try {
    const std::string file = FileExists(CommonDefaultIniFile) ? CommonDefaultIniFile : DefaultIniFile;
    const TIniFile ini = TIniFile::Load(file);
    // Fractions are read with the default format settings, and the save methods write with them
    // too; the two sides must agree or a saved number may not read back.
    const FormatSettings fs = DefaultFormatSettings();
    MinimizeToTray = ini.ReadBool("Defaults", "Tray", false);
    LoadOnStart = ini.ReadBool("Defaults", "StartUp", false);
    StartMinimized = ini.ReadBool("Defaults", "StartMin", false);
    AutoFill = ini.ReadBool("Options", "AutoFill", true);
    IDsInFirstColumn = ini.ReadBool("Options", "IDInPullDowns", false);
    PunchOutOnNewProject = ini.ReadBool("Defaults", "AutoOut", false);
    // PunchOutJob only supplies the default: a file with that key alone decides PunchOutOnNewTask,
    // but an entry under the second key wins. SaveMachineSettings writes only the second.
    const bool punchOutJob = ini.ReadBool("Options", "PunchOutJob", false);
    PunchOutOnNewTask = ini.ReadBool("Options", "PunchOutOnNewTask", punchOutJob);
    PunchOutOnProgramClose = ini.ReadBool("Defaults", "PunchOutOnProgramClose", false);
    PunchOutOnWindowsClose = ini.ReadBool("Defaults", "PunchOutOnWindowsClose", false);
    PunchInOnStart = ini.ReadBool("Defaults", "PunchInOnStart", false);
    ClearFieldsOnNewProject = ini.ReadBool("Options", "ClearFieldsOnNewProject", false);
    ClearFieldsOnPunchOut = ini.ReadBool("Options", "ClearFieldsOnPunchOut", false);
    AlwaysOnTop = ini.ReadBool("Defaults", "OnTop", false);
    strExportDir = ini.ReadString("Defaults", "ExportDir", "");
    ProjUpdateInterval = ReadWord(ini, "Options", "ProjUpdateInterval", 60);
    PunchOutAfterXHours = ini.ReadFloat("Options", "PunchOutAfterXHours", 0, fs);
    DayStart = ini.ReadString("Defaults", "DayStart", "");
    LunchStart = ini.ReadString("Defaults", "LunchStart", "");
    LunchEnd = ini.ReadString("Defaults", "LunchEnd", "");
    DayEnd = ini.ReadString("Defaults", "DayEnd", "");
    DayHours = ini.ReadString("Defaults", "HolHrs", "8");
    Round = ini.ReadFloat("Defaults", "Round", 0.001, fs);
    IncludeLunchInDayPunch = ini.ReadBool("Options", "IncludeLunchInDayPunch", true);
    // Derived from the program folder, so the DataPath key that SaveMachineSettings writes has no
    // effect here. AppPath "/opt/app" gives "/opt/app/Data/".
    DataPath = WithDelimiter(AppPath) + "Data/";
    const std::string separator =
        ini.ReadString("Options", "CSVFieldSeparator", std::string(1, CSVFieldSeparator));
    // One ASCII character; a multi-byte character cannot be one separator byte.
    if (!separator.empty() && static_cast<unsigned char>(separator[0]) < 0x80) {
      CSVFieldSeparator = separator[0];
    }
    Language = ini.ReadString("Options", "Language", "English");
    // Needs DataPath and Language, so it has to follow both. The translator is optional.
    if (translator_) translator_->LanguageFile = DataPath + "Languages/" + Language + ".lng";
    Rounding = ini.ReadBool("Options", "Rounding", true);
    RoundUp = ini.ReadBool("Options", "RoundUp", false);
    DefaultPrevWeek = ini.ReadBool("Options", "DefaultPrevWeek", false);
    AllowPrintedEdits = ini.ReadBool("Options", "AllowPrintedEdits", true);
    ShowSplash = ini.ReadBool("Options", "ShowSplash", true);
    wrdDOW = ReadWord(ini, "Defaults", "DayOfWeek", 1);
    LastVersionCheck = ini.ReadFloat("Defaults", "LastVersionCheck", 1, fs);
  } catch (const std::exception& e) {
    logError(e.what());
    // The data folder follows from the program folder, not from the file that failed.
    if (DataPath.empty()) DataPath = WithDelimiter(AppPath) + "Data/";
  }
  // Outside the try block, so StartOfWeek is set even when the file could not be read. The value 7
  // is let through and SetDayOfWeek takes it as Monday; 8 and above become 1.
  if (wrdDOW > 7) wrdDOW = 1;
  SetDayOfWeek();
  LastActiveTime = Time();
}

// Reads DefaultIniFile, the file SaveUserSettings writes. A failure is logged and not passed on,
// and the fields not yet read keep their values.
void TConfig::LoadUserSettings() {
  try {
    const TIniFile ini = TIniFile::Load(DefaultIniFile);
    ShowTips = ini.ReadBool("Defaults", "ShowTips", true);
    StartingTip = ReadWord(ini, "Defaults", "StartingTip", 1);
    OldStartupChecked = ini.ReadBool("Checks", "OldStartupChecked", false);
    CurrentProject = ini.ReadString("Defaults", "LastProject", "");
    CurrentTask = ini.ReadString("Defaults", "LastTask", "");
    CurrentClient = ini.ReadString("Defaults", "LastClient", "");
    LastTable = ReadWord(ini, "Defaults", "LastTable", 0);
    LastTableTab = ReadWord(ini, "Defaults", "LastTableTab", 0);
    LastReport = ReadWord(ini, "Defaults", "LastReport", 0);
    LastLogin = ini.ReadString("Defaults", "LastLogin", "Administrator");
    NewExpenseRecordAfterSave = ini.ReadBool("Options", "NewExpenseRecordAfterSave", false);
    ClearFieldsOnNewExpenseRecord = ini.ReadBool("Options", "ClearFieldsOnNewExpenseRecord", false);
  } catch (const std::exception& e) {
    logError(e.what());
  }
}

// Unlike the two loads above, this one lets exceptions out; Initialize holds them back until its
// other steps are done. DataPath must be set already, as it leads to the file.
void TConfig::LoadSettings() {
  const TIniFile ini = TIniFile::Load(dataIniFile());
  const FormatSettings fs = DefaultFormatSettings();

  // The entry has the form LockConfig writes, "user;time": field 0 is the user and field 1 the
  // time.
  const std::string lock = ini.ReadString("Locks", "Config", "");
  ConfigLockUser = GetDelimitedField(lock, ';', 0);
  if (!lock.empty()) {
    // A lock time that does not read gives the default, like any other value.
    try {
      ConfigLockTime = ParseSQLDateTime(GetDelimitedField(lock, ';', 1));
    } catch (const std::exception&) {
      ConfigLockTime = 0;
    }
  }

  Mail->HostAddress = ini.ReadString("MailOptions", "HostAddress", "mail");
  Mail->SMTPPort = ReadWord(ini, "MailOptions", "SMTPPort", 25);
  // AutoNotifyAttendees serves only as the default for the key below, and SaveSettings writes just
  // that one.
  const bool autoNotify = ini.ReadBool("MailOptions", "AutoNotifyAttendees", false);
  NotifyOnNearProjectCompletion =
      ini.ReadBool("MailOptions", "NotifyOnNearProjectCompletion", autoNotify);
  Mail->UseMAPI = ini.ReadBool("MailOptions", "UseMAPI", false);
  Mail->Authentication = ini.ReadBool("MailOptions", "Authentication", false);
  Mail->EMailLoginID = ini.ReadString("MailOptions", "EMailLoginID", "");
  // Undoes the two steps of SaveSettings in reverse order: first the hexadecimal text back to
  // bytes, then the scrambling, with the same key.
  Mail->EMailPassword = UnscrambleSetting(
      StoredPasswordBytes(ini.ReadString("MailOptions", "EMailPassword", "")), kPasswordKey);
  DefaultFromEMailAddress = ini.ReadString("MailOptions", "DefaultFromEMailAddress", "");
  Mail->HostAddress = ini.ReadString("MailOptions", "Domain", "");

  ClientVis = ini.ReadBool("Options", "ClientVis", true);
  TaskVis = ini.ReadBool("Options", "TaskVis", true);
  ItemVis = ini.ReadBool("Options", "ItemVis", true);
  AllowManualTimeEdits = ini.ReadBool("Options", "AllowManualTimeEdits", true);
  AllowDateChange = ini.ReadBool("Options", "AllowDateChange", true);
  ShowAllTasksIfUnassigned = ini.ReadBool("Options", "ShowAllTasksIfUnassigned", true);
  TrackPrograms = ini.ReadBool("Options", "TrackPrograms", false);
  // Not read from the file: the setting is on whatever the entry says, and SaveSettings writes it
  // back.
  ForceLogin = true;
  LimitToWkgrp = ini.ReadBool("Options", "LimitToWkgrp", false);
  DataReadOnly = ini.ReadBool("Options", "DataReadOnly", false);
  UsersViewReports = ini.ReadBool("Options", "UsersViewReports", true);
  AutoBackup = ini.ReadBool("Options", "AutoBackup", true);

  const std::string backupDefault = DataPath + "Backup";
  DataBackupPath = ini.ReadString("Options", "DataBackupPath", backupDefault);
  // An entry that is present but empty gets the default too. With DataPath "/srv/Data/" the result
  // is "/srv/Data/Backup/", always with the closing slash.
  if (DataBackupPath.empty()) DataBackupPath = backupDefault;
  DataBackupPath = WithDelimiter(DataBackupPath);

  BackupTimerInterval = ReadWord(ini, "Options", "BackupTimerInterval", 60);
  BackupDays = ReadWord(ini, "Options", "BackupDays", 30);
  LogTimeHistoryChanges = ini.ReadBool("Options", "LogTimeHistoryChanges", false);
  UseFieldNamesInCSVExport = ini.ReadBool("Options", "UseFieldNamesInCSVExport", false);
  ReportInterval = ReadWord(ini, "Options", "ReportInterval", 7);
  SalesTax = ini.ReadFloat("Options", "SalesTax", 0, fs);
  ArchiveAfterInvoice = ini.ReadBool("Options", "ArchiveAfterInvoice", false);
  InvoicePrefix = ini.ReadString("Options", "InvoicePrefix", "yyyy");
  LateInterestRate = ini.ReadFloat("Options", "LateInterestRate", 10, fs);
  InterestDays = ReadWord(ini, "Options", "InterestDays", 30);

  ReportsPath = DataPath + "Reports/";

  ProjectTerm = ini.ReadString("Options", "ProjectTerm", "Project");
  TaskTerm = ini.ReadString("Options", "TaskTerm", "Task");
  ClientTerm = ini.ReadString("Options", "ClientTerm", "Client");
  ClientRank = ReadWord(ini, "Options", "ClientRank", 1);
  ProjRank = ReadWord(ini, "Options", "ProjRank", 2);
  TaskRank = ReadWord(ini, "Options", "TaskRank", 3);
  // The three ranks must be a permutation of 1, 2 and 3. A rank out of range first gets its own
  // default; if two are then equal, all three are reset. A file with only ClientRank=2 clashes
  // with the default 2 of ProjRank, so the result is 1, 2, 3.
  if (ClientRank == 0 || ClientRank > 3) ClientRank = 1;
  if (ProjRank == 0 || ProjRank > 3) ProjRank = 2;
  if (TaskRank == 0 || TaskRank > 3) TaskRank = 3;
  if (ClientRank == ProjRank || ClientRank == TaskRank || ProjRank == TaskRank) {
    ClientRank = 1;
    ProjRank = 2;
    TaskRank = 3;
  }

  ForceProject = ini.ReadBool("Options", "ForceProject", true);
  ForceTask = ini.ReadBool("Options", "ForceTask", false);
  ForceClient = ini.ReadBool("Options", "ForceClient", false);
  ForceComments = ini.ReadBool("Options", "ForceComments", false);
  AllowMultPunchIn = ini.ReadBool("Options", "AllowMultPunchIn", true);
  AllowProjectChangeAfterPunchIn = ini.ReadBool("Options", "AllowProjectChangeAfterPunchIn", false);
  SimultaneousBilling = ini.ReadBool("Options", "SimultaneousBilling", false);
  MinBill = ini.ReadFloat("Options", "MinBill", 0, fs);
  TimeServer = ini.ReadString("Options", "TimeServer", "");
}

// Writes the shared settings to the file LoadSettings reads. A new setting needs the same section
// and key in both methods. The lock entry is left to LockConfig. On failure the error is logged
// and the result is false.
bool TConfig::SaveSettings() {
  try {
    const FormatSettings fs = DefaultFormatSettings();
    UpdateIniFile(dataIniFile(), [&](TIniFile& ini) {
      ini.WriteString("MailOptions", "HostAddress", Mail->HostAddress);
      ini.WriteInteger("MailOptions", "SMTPPort", Mail->SMTPPort);
      ini.WriteBool("MailOptions", "NotifyOnNearProjectCompletion", NotifyOnNearProjectCompletion);
      ini.WriteBool("MailOptions", "UseMAPI", Mail->UseMAPI);
      ini.WriteBool("MailOptions", "Authentication", Mail->Authentication);
      ini.WriteString("MailOptions", "EMailLoginID", Mail->EMailLoginID);
      // An empty password is stored as an empty entry. Otherwise the scrambled bytes, which may
      // include line breaks or zeros, are written as hexadecimal so that they fit in one line of
      // text.
      ini.WriteString("MailOptions", "EMailPassword",
                      Mail->EMailPassword.empty()
                          ? std::string()
                          : kHexPrefix + HexText(ScrambleSetting(Mail->EMailPassword, kPasswordKey)));
      ini.WriteString("MailOptions", "DefaultFromEMailAddress", DefaultFromEMailAddress);
      ini.WriteString("MailOptions", "Domain", Mail->HostAddress);
      ini.WriteBool("Options", "ClientVis", ClientVis);
      ini.WriteBool("Options", "TaskVis", TaskVis);
      ini.WriteBool("Options", "ItemVis", ItemVis);
      ini.WriteBool("Options", "AllowManualTimeEdits", AllowManualTimeEdits);
      ini.WriteBool("Options", "AllowDateChange", AllowDateChange);
      ini.WriteBool("Options", "ShowAllTasksIfUnassigned", ShowAllTasksIfUnassigned);
      ini.WriteBool("Options", "TrackPrograms", TrackPrograms);
      ini.WriteBool("Options", "ForceLogin", ForceLogin);
      ini.WriteBool("Options", "LimitToWkgrp", LimitToWkgrp);
      ini.WriteBool("Options", "DataReadOnly", DataReadOnly);
      ini.WriteBool("Options", "UsersViewReports", UsersViewReports);
      ini.WriteBool("Options", "AutoBackup", AutoBackup);
      ini.WriteString("Options", "DataBackupPath", DataBackupPath);
      ini.WriteInteger("Options", "BackupTimerInterval", BackupTimerInterval);
      ini.WriteInteger("Options", "BackupDays", BackupDays);
      ini.WriteBool("Options", "LogTimeHistoryChanges", LogTimeHistoryChanges);
      ini.WriteBool("Options", "UseFieldNamesInCSVExport", UseFieldNamesInCSVExport);
      ini.WriteInteger("Options", "ReportInterval", ReportInterval);
      ini.WriteFloat("Options", "SalesTax", SalesTax, fs);
      ini.WriteBool("Options", "ArchiveAfterInvoice", ArchiveAfterInvoice);
      ini.WriteString("Options", "InvoicePrefix", InvoicePrefix);
      ini.WriteFloat("Options", "LateInterestRate", LateInterestRate, fs);
      ini.WriteInteger("Options", "InterestDays", InterestDays);
      ini.WriteString("Options", "ProjectTerm", ProjectTerm);
      ini.WriteString("Options", "TaskTerm", TaskTerm);
      ini.WriteString("Options", "ClientTerm", ClientTerm);
      ini.WriteInteger("Options", "ProjRank", ProjRank);
      ini.WriteInteger("Options", "TaskRank", TaskRank);
      ini.WriteInteger("Options", "ClientRank", ClientRank);
      ini.WriteBool("Options", "ForceProject", ForceProject);
      ini.WriteBool("Options", "ForceTask", ForceTask);
      ini.WriteBool("Options", "ForceClient", ForceClient);
      ini.WriteBool("Options", "ForceComments", ForceComments);
      ini.WriteBool("Options", "AllowMultPunchIn", AllowMultPunchIn);
      ini.WriteBool("Options", "AllowProjectChangeAfterPunchIn", AllowProjectChangeAfterPunchIn);
      ini.WriteBool("Options", "SimultaneousBilling", SimultaneousBilling);
      ini.WriteFloat("Options", "MinBill", MinBill, fs);
      ini.WriteString("Options", "TimeServer", TimeServer);
      ini.WriteFloat("Settings", "Build", kBuildNumber, fs);
    });
  } catch (const std::exception& e) {
    logError(e.what());
    return false;
  }
  return true;
}

// Writes to the common file, which LoadMachineSettings prefers when it exists. ExportDir, though
// read there, is saved by SaveUserSettings. On failure the error is logged and the result is
// false.
bool TConfig::SaveMachineSettings() {
  try {
    const FormatSettings fs = DefaultFormatSettings();
    UpdateIniFile(CommonDefaultIniFile, [&](TIniFile& ini) {
      ini.WriteBool("Defaults", "Tray", MinimizeToTray);
      ini.WriteBool("Defaults", "StartUp", LoadOnStart);
      ini.WriteBool("Defaults", "StartMin", StartMinimized);
      ini.WriteBool("Defaults", "OnTop", AlwaysOnTop);
      ini.WriteBool("Defaults", "AutoOut", PunchOutOnNewProject);
      ini.WriteBool("Options", "ClearFieldsOnNewProject", ClearFieldsOnNewProject);
      ini.WriteBool("Options", "ClearFieldsOnPunchOut", ClearFieldsOnPunchOut);
      ini.WriteBool("Options", "AutoFill", AutoFill);
      ini.WriteBool("Options", "IDInPullDowns", IDsInFirstColumn);
      ini.WriteBool("Options", "PunchOutOnNewTask", PunchOutOnNewTask);
      ini.WriteBool("Defaults", "PunchOutOnProgramClose", PunchOutOnProgramClose);
      ini.WriteBool("Defaults", "PunchOutOnWindowsClose", PunchOutOnWindowsClose);
      ini.WriteBool("Defaults", "PunchInOnStart", PunchInOnStart);
      ini.WriteBool("Options", "DefaultPrevWeek", DefaultPrevWeek);
      ini.WriteBool("Options", "AllowPrintedEdits", AllowPrintedEdits);
      ini.WriteString("Defaults", "DayStart", DayStart);
      ini.WriteString("Defaults", "LunchStart", LunchStart);
      ini.WriteString("Defaults", "LunchEnd", LunchEnd);
      ini.WriteString("Defaults", "DayEnd", DayEnd);
      ini.WriteString("Defaults", "HolHrs", DayHours);
      ini.WriteBool("Options", "IncludeLunchInDayPunch", IncludeLunchInDayPunch);
      ini.WriteFloat("Defaults", "Round", Round, fs);
      ini.WriteInteger("Options", "ProjUpdateInterval", ProjUpdateInterval);
      ini.WriteFloat("Options", "PunchOutAfterXHours", PunchOutAfterXHours, fs);
      ini.WriteString("Options", "DataPath", DataPath);
      ini.WriteString("Options", "CSVFieldSeparator", std::string(1, CSVFieldSeparator));
      ini.WriteString("Options", "Language", Language);
      ini.WriteBool("Options", "Rounding", Rounding);
      ini.WriteBool("Options", "RoundUp", RoundUp);
      ini.WriteBool("Options", "ShowSplash", ShowSplash);
      ini.WriteInteger("Defaults", "DayOfWeek", wrdDOW);
      ini.WriteFloat("Defaults", "LastVersionCheck", LastVersionCheck, fs);
    });
  } catch (const std::exception& e) {
    logError(e.what());
    return false;
  }
  return true;
}

// Has no result: a failure shows only in the error log, so callers cannot tell that nothing was
// saved.
void TConfig::SaveUserSettings() {
  try {
    UpdateIniFile(DefaultIniFile, [&](TIniFile& ini) {
      ini.WriteBool("Checks", "OldStartupChecked", OldStartupChecked);
      ini.WriteString("Defaults", "QRCompanyFile", QRCompanyFile);
      ini.WriteBool("Defaults", "ShowTips", ShowTips);
      ini.WriteInteger("Defaults", "StartingTip", StartingTip);
      // Read back by LoadMachineSettings and not by LoadUserSettings.
      ini.WriteString("Defaults", "ExportDir", strExportDir);
      ini.WriteString("Defaults", "LastProject", CurrentProject);
      ini.WriteString("Defaults", "LastTask", CurrentTask);
      ini.WriteString("Defaults", "LastClient", CurrentClient);
      ini.WriteInteger("Defaults", "LastTable", LastTable);
      ini.WriteInteger("Defaults", "LastTableTab", LastTableTab);
      ini.WriteInteger("Defaults", "LastReport", LastReport);
      ini.WriteString("Defaults", "LastLogin", LastLogin);
      ini.WriteBool("Options", "NewExpenseRecordAfterSave", NewExpenseRecordAfterSave);
      ini.WriteBool("Options", "ClearFieldsOnNewExpenseRecord", ClearFieldsOnNewExpenseRecord);
    });
  } catch (const std::exception& e) {
    logError(e.what());
  }
}

// Writes "user;time" to take the lock and an empty entry to clear it. ConfigLockUser and
// ConfigLockTime do not change until LoadSettings runs again. Errors go to the caller, unlike in
// the save methods. LoginID must be loaded first.
void TConfig::LockConfig(bool bClear) {
  const std::string value = bClear ? std::string() : LoginID + ";" + SQLTimestampText(Now());
  UpdateIniFile(dataIniFile(), [&](TIniFile& ini) { ini.WriteString("Locks", "Config", value); });
}

// Counts from 0 for Sunday to 6 for Saturday; 1 and 7 both reach the default, Monday. Must be
// called again whenever wrdDOW changes, as StartOfWeek is only derived from it.
void TConfig::SetDayOfWeek() {
  switch (wrdDOW) {
    case 0: StartOfWeek = Sun; break;
    case 2: StartOfWeek = Tue; break;
    case 3: StartOfWeek = Wed; break;
    case 4: StartOfWeek = Thu; break;
    case 5: StartOfWeek = Fri; break;
    case 6: StartOfWeek = Sat; break;
    default: StartOfWeek = Mon; break;
  }
}

// Without a documents folder the result is GetWindowsFolder's, and the missing folder is logged.
// Otherwise the program's own folder below it is returned, even when it could not be created.
std::string TConfig::GetUserDataPath() {
  std::string folder;
  try {
    folder = GetSpecialFolder(TSpecialFolder::Personal);
  } catch (const std::exception&) {
    logError("Could not locate My Documents folder");
  }
  if (folder.empty()) return GetWindowsFolder();
  folder += kBrindlemoor;
  try {
    CreateFolders(folder);
  } catch (const std::exception&) {
    // The folder is still the user's; whoever writes there reports the failure.
  }
  return folder;
}

// ---- shared helpers ------------------------------------------------------------------------

namespace {

// Made on the first call, so lines logged while other static objects are being built already find
// it.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// Writes the low byte first whatever the machine's own byte order: "A", 0x0041, gives the bytes 41
// 00. A character beyond 0xFFFF is two units and so takes four bytes.
std::string Utf16LE(const std::string& utf8) {
  Poco::UTF16String u;
  Poco::UnicodeConverter::convert(utf8, u);
  std::string out;
  out.reserve(u.size() * 2);
  for (Poco::UTF16Char c : u) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>((c >> 8) & 0xFF);
  }
  return out;
}

// pwrite may write less than asked, so the loop goes on from the bytes done, and a call broken off
// by a signal is repeated. When the result is false, part of the text may already be in the file.
bool WriteAll(int fd, const std::string& bytes, off_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads from offset 0 to the end of the file, whatever the file position; a read of 0 bytes marks
// the end.
bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buf[65536];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    bytes.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// True only when all the bytes were read. At an early end of file the result is false and bytes
// holds the shorter piece, so its size tells how much there was.
bool ReadAt(int fd, std::string& bytes, std::size_t count, off_t offset) {
  bytes.assign(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes.data() + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return done == count;
}

// Needs the file lock held by the caller, since the size read here decides where the line is
// written. An empty file gets the byte order mark first, a UTF-16LE file is extended, and anything
// else is converted whole.
bool AppendLocked(int fd, const std::string& line) {
  // The lengths are given because the line break contains zero bytes, at the first of which a
  // plain literal would end.
  static const std::string bom("\xFF\xFE", 2);
  static const std::string crlf("\r\0\n\0", 4);
  const std::string encoded = Utf16LE(line) + crlf;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return WriteAll(fd, bom + encoded, 0);

  // A UTF-16LE file gets the line appended, which gives the same file as rewriting it whole
  // without reading all of it.
  std::string head;
  // A file of one byte cannot fill the two and goes on to the conversion below; from two bytes up,
  // a short read is a real failure.
  if (!ReadAt(fd, head, 2, 0) && size >= 2) return false;
  if (size % 2 == 0 && head == bom) {
    std::string tail;
    // A file of just the mark needs no break before the new line. The shortest file that can end
    // in one has 2 + 4 = 6 bytes. If those four bytes are "ab" instead, a break is written at
    // offset 6 and the line follows it.
    bool endsWithBreak = size == 2;
    if (size >= 6) {
      if (!ReadAt(fd, tail, 4, static_cast<off_t>(size - 4))) return false;
      endsWithBreak = tail == crlf;
    }
    return WriteAll(fd, (endsWithBreak ? std::string() : crlf) + encoded,
                    static_cast<off_t>(size));
  }

  // Text in another encoding: every line is rewritten as UTF-16LE.
  std::string text;
  if (!ReadAll(fd, text)) return false;
  // The UTF-8 mark is dropped, as the new file starts with its own.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string out = bom;
  std::size_t start = 0;
  // Each line gets one break, also a last line that had none: "a\nb" gives two lines. After a
  // closing line feed start equals the size, so no empty line is added.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out += Utf16LE(l) + crlf;
    start = end + 1;
  }
  out += encoded;
  // Emptied only now, when the old text and the new line are complete in memory.
  if (::ftruncate(fd, 0) != 0) return false;
  return WriteAll(fd, out, 0);
}

}  // namespace

bool AppendLogLine(const std::string& path, const std::string& line, bool quiet) {
  // The mutex orders this process's threads; the file lock orders other processes too.
  std::lock_guard<std::mutex> guard(LogMutex());
  bool ok = false;
  // A new log is created readable and writable for its owner only, and the descriptor is not
  // passed on to programs the server starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    int rc;
    // Waits until other holders are done; a signal breaks the wait off, and the call is then
    // repeated. Closing the descriptor gives the lock back.
    while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    ok = rc == 0 && AppendLocked(fd, line);
    ::close(fd);
  }
  // The quiet flag silences only this message; the result reports the failure either way.
  if (!ok && !quiet) std::cerr << "Access Error: Could not access " << path << std::endl;
  return ok;
}

// Each result ends with a slash, and nothing is created here. For the shared folder the first
// match wins: the environment variable, /var/lib if writable, XDG_DATA_HOME, then the home folder,
// where "/home/u" gives "/home/u/.local/share/". It throws when the last resort, the home folder,
// is unknown.
std::string GetSpecialFolder(TSpecialFolder folder) {
  if (folder == TSpecialFolder::CommonDocuments) {
    if (const char* dir = std::getenv("HOURWICK_COMMON_DIR"); dir && *dir) return WithDelimiter(dir);
    if (::access("/var/lib", W_OK) == 0) return "/var/lib/";
    if (const char* dir = std::getenv("XDG_DATA_HOME"); dir && *dir) return WithDelimiter(dir);
    const std::string home = HomeFolder();
    if (home.empty()) throw std::runtime_error("The shared documents folder cannot be found.");
    return WithDelimiter(home) + ".local/share/";
  }
  if (const char* dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && *dir) return WithDelimiter(dir);
  const std::string home = HomeFolder();
  if (home.empty()) throw std::runtime_error("The documents folder cannot be found.");
  return WithDelimiter(home) + "Documents/";
}

// Creates the folder as well as naming it, and gives an empty string instead of an exception when
// either step fails.
std::string GetCommonDataFolder() {
  try {
    const std::string folder = GetSpecialFolder(TSpecialFolder::CommonDocuments) + kBrindlemoor;
    CreateFolders(folder);
    return folder;
  } catch (const std::exception&) {
    return {};
  }
}

// The fallback of GetUserDataPath; empty when /etc is not a folder.
std::string GetWindowsFolder() {
  struct stat st {};
  return (::stat("/etc", &st) == 0 && S_ISDIR(st.st_mode)) ? "/etc/" : "";
}

// Uses the reentrant lookup with its own buffer, so threads do not share a result. pw_name points
// into that buffer, so the name is copied before the return.
std::string GetWindowsUserName() {
  passwd pw{};
  passwd* result = nullptr;
  std::vector<char> buf(16384);
  const int rc = ::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result);
  // An account without an entry gives rc 0 and a null result, so both must be tested.
  if (rc != 0 || result == nullptr || result->pw_name == nullptr) {
    throw std::runtime_error("The account name of the server process cannot be read.");
  }
  std::string name = result->pw_name;
  // The longest name accepted has 29 characters; a longer one is refused, not cut short.
  if (name.size() >= 30) {
    throw std::runtime_error("The data area passed to a system call is too small.");
  }
  return name;
}

std::string FileNameWithoutExt(const std::string& path) {
  // Both kinds of slash end the folder part: "/data/report.csv" gives "report.csv" and then
  // "report". A name without a dot is returned whole.
  const auto slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  const std::string ext = name.substr(dot);
  return name.substr(0, name.find(ext));
}

}  // namespace hw
