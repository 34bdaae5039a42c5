/*
 * Checks how settings are loaded, repaired and saved across two INI files, one in the program's
 * Data folder and one in the common documents folder. Most tests write a file by hand, load a new
 * TConfig and compare its fields; the round trips save from one object and read back through
 * another. Machine keys are loaded before the shared ones, since they settle the data folder in
 * which the shared file lies. The remaining tests cover the log writer, which must keep whole
 * lines under concurrent use, and the folder helpers. The environment variables and the default
 * formats belong to the whole process, so tests set them before building a TConfig.
 */
#include "settings/Config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "SettingsTestSupport.h"
#include "settings/BMWebMail.h"
#include "settings/IWLocalizer.h"
#include "settings/IniFile.h"
#include "util/FormatSettings.h"
#include "util/TimeFns.h"

namespace hw {
namespace {

// A program folder with its Data/ folder and a private common documents folder.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default formats are shared by the whole process. They are fixed here so that results do
    // not depend on earlier changes, and TearDown puts the old ones back.
    savedFormats_ = DefaultFormatSettings();
    SetDefaultFormatSettings(FormatSettings::EnUS());
    ::setenv("HOURWICK_COMMON_DIR", common_.path().c_str(), 1);
    Poco::File(dataPath()).createDirectories();
    // Tests often write an INI file before a TConfig exists, so its folder has to be there
    // already.
    Poco::File(common_.path() + "Brindlemoor").createDirectories();
  }
  void TearDown() override { SetDefaultFormatSettings(savedFormats_); }

  std::string appPath() const { return app_.path(); }
  std::string dataPath() const { return app_.path() + "Data/"; }
  std::string dataIni() const { return dataPath() + "Hourwick.ini"; }
  std::string commonIni() const { return common_.path() + "Brindlemoor/Hourwick.ini"; }

  // The constructor resolves only the common folder. AppPath is set afterwards and must be there
  // before a load, because the data folder is derived from it.
  std::unique_ptr<TConfig> NewConfig(TLocalizer* translator = nullptr) {
    auto cfg = std::make_unique<TConfig>(translator);
    cfg->AppPath = appPath();
    return cfg;
  }
  // Machine keys first, so that DataPath is known, then the shared keys.
  std::unique_ptr<TConfig> Loaded() {
    // User keys are left out, so a test about those has to call LoadUserSettings itself.
    auto cfg = NewConfig();
    cfg->LoadMachineSettings();
    cfg->LoadSettings();
    return cfg;
  }

  test::TempDir app_;
  test::TempDir common_;
  FormatSettings savedFormats_;
};

TEST_F(ConfigTest, CreateResolvesTheCommonFolderAndFiles) {
  // No load is called: the constructor alone has to set these paths and hand the log folder to the
  // mail object.
  auto cfg = NewConfig();
  EXPECT_EQ(cfg->AllUsersCommonDataPath, common_.path() + "Brindlemoor/");
  EXPECT_EQ(cfg->UserDataPath, cfg->AllUsersCommonDataPath);
  EXPECT_EQ(cfg->CommonDefaultIniFile, commonIni());
  EXPECT_EQ(cfg->DefaultIniFile, commonIni());
  EXPECT_EQ(cfg->Mail->MachineDataPath, cfg->AllUsersCommonDataPath);
  struct stat st {};
  EXPECT_EQ(::stat(cfg->AllUsersCommonDataPath.c_str(), &st), 0);
}

TEST_F(ConfigTest, MissingFilesGiveDefaultsSilently) {
  auto cfg = NewConfig();
  cfg->Initialize();
  EXPECT_EQ(cfg->DataPath, dataPath());
  EXPECT_EQ(cfg->ReportsPath, dataPath() + "Reports/");
  EXPECT_EQ(cfg->DataBackupPath, dataPath() + "Backup/");
  EXPECT_EQ(cfg->InvoicePrefix, "yyyy");
  EXPECT_DOUBLE_EQ(cfg->LateInterestRate, 10);
  EXPECT_EQ(cfg->InterestDays, 30);
  EXPECT_EQ(cfg->ReportInterval, 7);
  EXPECT_EQ(cfg->ProjectTerm, "Project");
  EXPECT_EQ(cfg->Language, "English");
  EXPECT_EQ(cfg->DayHours, "8");
  EXPECT_DOUBLE_EQ(cfg->Round, 0.001);
  EXPECT_TRUE(cfg->ForceProject);
  EXPECT_TRUE(cfg->UsersViewReports);
  EXPECT_EQ(cfg->Mail->HostAddress, "");  // "mail" is replaced by the missing Domain
  EXPECT_EQ(cfg->Mail->SMTPPort, 25);
  EXPECT_EQ(cfg->LastLogin, "Administrator");
  EXPECT_EQ(cfg->StartOfWeek, Mon);
  EXPECT_EQ(cfg->SQLTrue, "True");
  EXPECT_FALSE(cfg->LoginID.empty());
  // A missing file is the normal first start and leaves no log in either folder, unlike a file
  // that exists but cannot be read.
  EXPECT_FALSE(Poco::File(dataPath() + "dberrors.log").exists());
  EXPECT_FALSE(Poco::File(appPath() + "dberrors.log").exists());
}

TEST_F(ConfigTest, GarbageValuesGiveDefaults) {
  // Each value is wrong in its own way: words for numbers, a negative interval, a number of days
  // out of range, booleans other than 0 and 1, and a "hex:" password without hex digits.
  test::WriteFile(dataIni(),
                  "[Options]\nInterestDays=soon\nReportInterval=-4\nLateInterestRate=ten\n"
                  "ForceProject=yes\nUsersViewReports=2\nBackupDays=70000\n"
                  "[MailOptions]\nSMTPPort=smtp\nEMailPassword=hex:zz\n"
                  "[Locks]\nConfig=Ann;not a time\n");
  test::WriteFile(commonIni(), "[Options]\nProjUpdateInterval=x\nPunchOutAfterXHours=1,5\n");
  auto cfg = Loaded();
  EXPECT_EQ(cfg->InterestDays, 30);
  EXPECT_EQ(cfg->ReportInterval, 7);
  EXPECT_EQ(cfg->BackupDays, 30);
  EXPECT_DOUBLE_EQ(cfg->LateInterestRate, 10);
  EXPECT_TRUE(cfg->ForceProject);
  EXPECT_TRUE(cfg->UsersViewReports);
  EXPECT_EQ(cfg->Mail->SMTPPort, 25);
  EXPECT_EQ(cfg->Mail->EMailPassword, "");
  // The lock value is split at the semicolon and each half stands alone: the user name survives
  // although the time cannot be read and becomes 0.
  EXPECT_EQ(cfg->ConfigLockUser, "Ann");
  EXPECT_DOUBLE_EQ(cfg->ConfigLockTime, 0);
  EXPECT_EQ(cfg->ProjUpdateInterval, 60);
  // "1,5" is not a number under the fixed English formats, so the default 0 stays instead of 1 or
  // 1.5.
  EXPECT_DOUBLE_EQ(cfg->PunchOutAfterXHours, 0);
}

// The three ranks have to be a permutation of 1, 2 and 3. A rank out of range takes its own
// default, client 1, project 2, task 3: 3,0,1 becomes 3,2,1. Ranks that then collide give 1,2,3 in
// the cases here, so 4,1,2 turns into 1,1,2 and ends as 1,2,3.
TEST_F(ConfigTest, RanksAreRepaired) {
  struct Case {
    int client, proj, task, wantClient, wantProj, wantTask;
  };
  const Case cases[] = {
      {2, 2, 3, 1, 2, 3}, {0, 2, 3, 1, 2, 3}, {3, 1, 2, 3, 1, 2}, {3, 0, 1, 3, 2, 1},
      {4, 1, 2, 1, 2, 3},  // 4 becomes 1, which then collides with the project's 1
      {1, 3, 7, 1, 2, 3},  // 7 becomes 3, which collides with the project's 3
  };
  for (const auto& c : cases) {
    test::WriteFile(dataIni(), "[Options]\nClientRank=" + std::to_string(c.client) +
                                   "\nProjRank=" + std::to_string(c.proj) +
                                   "\nTaskRank=" + std::to_string(c.task) + "\n");
    auto cfg = Loaded();
    const std::string label =
        std::to_string(c.client) + "," + std::to_string(c.proj) + "," + std::to_string(c.task);
    EXPECT_EQ(cfg->ClientRank, c.wantClient) << label;
    EXPECT_EQ(cfg->ProjRank, c.wantProj) << label;
    EXPECT_EQ(cfg->TaskRank, c.wantTask) << label;
  }
}

// Two fields come from one key: wrdDOW keeps the repaired number, and StartOfWeek is the day it
// stands for. Zero is Sunday, 3 Wednesday and 6 Saturday. A 7 counts as valid and is kept but maps
// to Monday, while 9 and "x" are replaced by 1.
TEST_F(ConfigTest, DayOfWeekIsRepairedAndMapped) {
  struct Case {
    const char* stored;
    int want;
    TDayOfWeekName day;
  };
  const Case cases[] = {{"9", 1, Mon}, {"0", 0, Sun}, {"7", 7, Mon}, {"3", 3, Wed},
                        {"6", 6, Sat}, {"x", 1, Mon}};
  for (const auto& c : cases) {
    test::WriteFile(commonIni(), std::string("[Defaults]\nDayOfWeek=") + c.stored + "\n");
    auto cfg = NewConfig();
    // DayOfWeek is a machine key in the common file, so the shared settings need not be loaded.
    cfg->LoadMachineSettings();
    EXPECT_EQ(cfg->wrdDOW, c.want) << c.stored;
    EXPECT_EQ(cfg->StartOfWeek, c.day) << c.stored;
  }
}

// Loading takes the host from the Domain key, so a file with only HostAddress gives an empty host.
// Saving writes the field to both keys, which makes the value survive the next load.
TEST_F(ConfigTest, MailHostComesFromDomainAndSaveWritesBoth) {
  test::WriteFile(dataIni(), "[MailOptions]\nHostAddress=smtp.example.test\n");
  auto cfg = Loaded();
  EXPECT_EQ(cfg->Mail->HostAddress, "");
  cfg->Mail->HostAddress = "mx.example.test";
  cfg->SaveSettings();
  const TIniFile ini = TIniFile::Load(dataIni());
  EXPECT_EQ(ini.ReadString("MailOptions", "HostAddress", ""), "mx.example.test");
  EXPECT_EQ(ini.ReadString("MailOptions", "Domain", ""), "mx.example.test");
}

TEST_F(ConfigTest, KeysWithFallbackDefaults) {
  // The keys for the two tested options are absent, so each takes its value from another key:
  // AutoNotifyAttendees for the first, PunchOutJob for the second. An empty backup path counts as
  // missing.
  test::WriteFile(dataIni(), "[MailOptions]\nAutoNotifyAttendees=1\n[Options]\nDataBackupPath=\n");
  test::WriteFile(commonIni(), "[Options]\nPunchOutJob=1\n");
  auto cfg = Loaded();
  EXPECT_TRUE(cfg->NotifyOnNearProjectCompletion);
  EXPECT_TRUE(cfg->PunchOutOnNewTask);
  EXPECT_EQ(cfg->DataBackupPath, dataPath() + "Backup/");

  // Now the options have keys of their own, and a stored 0 wins over the 1 in the other key. The
  // backup path also gains its closing slash.
  test::WriteFile(dataIni(),
                  "[MailOptions]\nAutoNotifyAttendees=1\nNotifyOnNearProjectCompletion=0\n"
                  "[Options]\nDataBackupPath=/srv/backup\n");
  test::WriteFile(commonIni(), "[Options]\nPunchOutJob=1\nPunchOutOnNewTask=0\n");
  cfg = Loaded();
  EXPECT_FALSE(cfg->NotifyOnNearProjectCompletion);
  EXPECT_FALSE(cfg->PunchOutOnNewTask);
  EXPECT_EQ(cfg->DataBackupPath, "/srv/backup/");
}

// Where the earlier tests show a default, such as 30 for InterestDays or 7 for ReportInterval, the
// value set here differs. A key that is not saved, or not read back, then fails the test instead
// of passing by its default.
TEST_F(ConfigTest, SharedSettingsRoundTrip) {
  auto cfg = Loaded();
  cfg->Mail->HostAddress = "mail.test";
  cfg->Mail->SMTPPort = 2525;
  cfg->NotifyOnNearProjectCompletion = true;
  cfg->Mail->UseMAPI = true;
  cfg->Mail->Authentication = true;
  cfg->Mail->EMailLoginID = "mailer";
  // Bytes that would break a raw INI value once scrambled, and a non-ASCII letter.
  cfg->Mail->EMailPassword = "p=\r\n;[x]\xC3\xA9 ";
  cfg->DefaultFromEMailAddress = "office@test";
  cfg->ClientVis = false;
  cfg->TaskVis = false;
  cfg->ItemVis = false;
  cfg->AllowManualTimeEdits = false;
  cfg->AllowDateChange = false;
  cfg->ShowAllTasksIfUnassigned = false;
  cfg->TrackPrograms = true;
  cfg->LimitToWkgrp = true;
  cfg->DataReadOnly = true;
  cfg->UsersViewReports = false;
  cfg->AutoBackup = false;
  // Written with the closing slash, because loading would add one and the comparison would fail.
  cfg->DataBackupPath = "/srv/b/";
  cfg->BackupTimerInterval = 5;
  cfg->BackupDays = 6;
  cfg->LogTimeHistoryChanges = true;
  cfg->UseFieldNamesInCSVExport = true;
  cfg->ReportInterval = 14;
  cfg->SalesTax = 0.0825;
  cfg->ArchiveAfterInvoice = true;
  cfg->InvoicePrefix = "INV-yy";
  cfg->LateInterestRate = 1.5;
  cfg->InterestDays = 45;
  cfg->ProjectTerm = "Matter";
  cfg->TaskTerm = "Activity";
  cfg->ClientTerm = "Customer";
  // These must be a valid permutation; otherwise loading would repair them and the values would
  // not come back.
  cfg->ClientRank = 3;
  cfg->ProjRank = 1;
  cfg->TaskRank = 2;
  cfg->ForceProject = false;
  cfg->ForceTask = true;
  cfg->ForceClient = true;
  cfg->ForceComments = true;
  cfg->AllowMultPunchIn = false;
  cfg->AllowProjectChangeAfterPunchIn = true;
  cfg->SimultaneousBilling = true;
  cfg->MinBill = 0.25;
  cfg->TimeServer = "time.test";
  cfg->SaveSettings();

  // Looks into the file itself, since a round trip alone would also pass with a readable password.
  // "p=" is how the password begins, and hex digits cannot contain it by chance.
  const TIniFile ini = TIniFile::Load(dataIni());
  const std::string stored = ini.ReadString("MailOptions", "EMailPassword", "");
  EXPECT_EQ(stored.rfind("hex:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("p="), std::string::npos);
  // Build and ForceLogin are written by the save without any field being set for them in this
  // test.
  EXPECT_EQ(ini.ReadString("Settings", "Build", ""), "10.011");
  EXPECT_EQ(ini.ReadString("Options", "ForceLogin", ""), "1");
  // Saving settings must not create a lock entry; only LockConfig is expected to write there.
  EXPECT_FALSE(ini.SectionExists("Locks"));

  // Read through a second object, as the fields of cfg would match whether or not the file is
  // right.
  auto back = Loaded();
  EXPECT_EQ(back->Mail->HostAddress, "mail.test");
  EXPECT_EQ(back->Mail->SMTPPort, 2525);
  EXPECT_TRUE(back->NotifyOnNearProjectCompletion);
  EXPECT_TRUE(back->Mail->UseMAPI);
  EXPECT_TRUE(back->Mail->Authentication);
  EXPECT_EQ(back->Mail->EMailLoginID, "mailer");
  EXPECT_EQ(back->Mail->EMailPassword, cfg->Mail->EMailPassword);
  EXPECT_EQ(back->DefaultFromEMailAddress, "office@test");
  EXPECT_FALSE(back->ClientVis);
  EXPECT_FALSE(back->TaskVis);
  EXPECT_FALSE(back->ItemVis);
  EXPECT_FALSE(back->AllowManualTimeEdits);
  EXPECT_FALSE(back->AllowDateChange);
  EXPECT_FALSE(back->ShowAllTasksIfUnassigned);
  EXPECT_TRUE(back->TrackPrograms);
  EXPECT_TRUE(back->LimitToWkgrp);
  EXPECT_TRUE(back->DataReadOnly);
  EXPECT_FALSE(back->UsersViewReports);
  EXPECT_FALSE(back->AutoBackup);
  EXPECT_EQ(back->DataBackupPath, "/srv/b/");
  EXPECT_EQ(back->BackupTimerInterval, 5);
  EXPECT_EQ(back->BackupDays, 6);
  EXPECT_TRUE(back->LogTimeHistoryChanges);
  EXPECT_TRUE(back->UseFieldNamesInCSVExport);
  EXPECT_EQ(back->ReportInterval, 14);
  EXPECT_DOUBLE_EQ(back->SalesTax, 0.0825);
  EXPECT_TRUE(back->ArchiveAfterInvoice);
  EXPECT_EQ(back->InvoicePrefix, "INV-yy");
  EXPECT_DOUBLE_EQ(back->LateInterestRate, 1.5);
  EXPECT_EQ(back->InterestDays, 45);
  EXPECT_EQ(back->ProjectTerm, "Matter");
  EXPECT_EQ(back->TaskTerm, "Activity");
  EXPECT_EQ(back->ClientTerm, "Customer");
  EXPECT_EQ(back->ClientRank, 3);
  EXPECT_EQ(back->ProjRank, 1);
  EXPECT_EQ(back->TaskRank, 2);
  EXPECT_FALSE(back->ForceProject);
  EXPECT_TRUE(back->ForceTask);
  EXPECT_TRUE(back->ForceClient);
  EXPECT_TRUE(back->ForceComments);
  EXPECT_FALSE(back->AllowMultPunchIn);
  EXPECT_TRUE(back->AllowProjectChangeAfterPunchIn);
  EXPECT_TRUE(back->SimultaneousBilling);
  EXPECT_DOUBLE_EQ(back->MinBill, 0.25);
  EXPECT_EQ(back->TimeServer, "time.test");
}

TEST_F(ConfigTest, LegacyRawPasswordIsUnscrambled) {
  // Stored without the "hex:" prefix, the value is taken as raw scrambled text and has to be
  // unscrambled on loading.
  const std::string raw = ScrambleSetting("secret", 0x6B2D);
  // A line break in the scrambled text would cut the INI value short, so the test checks its own
  // input before relying on it.
  ASSERT_EQ(raw.find_first_of("\r\n\0"), std::string::npos) << "pick another test password";
  test::WriteFile(dataIni(), "[MailOptions]\nEMailPassword=" + raw + "\n");
  EXPECT_EQ(Loaded()->Mail->EMailPassword, "secret");
}

TEST_F(ConfigTest, MachineAndUserSettingsRoundTrip) {
  auto cfg = NewConfig();
  // Loading first settles DataPath, which SaveMachineSettings writes out and the last check looks
  // for.
  cfg->LoadMachineSettings();
  cfg->MinimizeToTray = true;
  cfg->PunchOutOnNewProject = true;
  cfg->PunchOutOnNewTask = true;
  cfg->IDsInFirstColumn = true;
  cfg->DayStart = "8:00 AM";
  cfg->DayHours = "7.5";
  cfg->Round = 0.25;
  cfg->PunchOutAfterXHours = 10;
  cfg->ProjUpdateInterval = 30;
  cfg->CSVFieldSeparator = ';';
  cfg->Language = "Deutsch";
  cfg->Rounding = false;
  // Only the number is set. StartOfWeek is worked out from it on loading, so the second object
  // must show Sunday.
  cfg->wrdDOW = 0;
  cfg->IncludeLunchInDayPunch = false;
  cfg->SaveMachineSettings();
  cfg->CurrentProject = "P1";
  cfg->LastLogin = "ann";
  cfg->ShowTips = false;
  // User keys go into the same common file as the machine keys, so this save must leave those just
  // written in place.
  cfg->SaveUserSettings();

  // Passed to the second object so that loading can set its LanguageFile, built from the data
  // folder and the stored language.
  TLocalizer translator;
  auto back = NewConfig(&translator);
  back->LoadMachineSettings();
  back->LoadUserSettings();
  EXPECT_TRUE(back->MinimizeToTray);
  EXPECT_TRUE(back->PunchOutOnNewProject);
  EXPECT_TRUE(back->PunchOutOnNewTask);
  EXPECT_TRUE(back->IDsInFirstColumn);
  EXPECT_EQ(back->DayStart, "8:00 AM");
  EXPECT_EQ(back->DayHours, "7.5");
  EXPECT_DOUBLE_EQ(back->Round, 0.25);
  EXPECT_DOUBLE_EQ(back->PunchOutAfterXHours, 10);
  EXPECT_EQ(back->ProjUpdateInterval, 30);
  EXPECT_EQ(back->CSVFieldSeparator, ';');
  EXPECT_EQ(back->Language, "Deutsch");
  EXPECT_FALSE(back->Rounding);
  EXPECT_EQ(back->StartOfWeek, Sun);
  EXPECT_FALSE(back->IncludeLunchInDayPunch);
  EXPECT_EQ(back->CurrentProject, "P1");
  EXPECT_EQ(back->LastLogin, "ann");
  EXPECT_FALSE(back->ShowTips);
  EXPECT_EQ(translator.LanguageFile, dataPath() + "Languages/Deutsch.lng");
  // The data folder is derived, never read back.
  EXPECT_EQ(TIniFile::Load(commonIni()).ReadString("Options", "DataPath", ""), dataPath());
}

// Both objects load before either saves, so b still holds the old ProjectTerm when a writes
// "Matter". What b writes later must be limited to its own keys: a full write from memory would
// bring the old term back and could drop the unknown section [Mine].
TEST_F(ConfigTest, SavesKeepKeysOtherSessionsWrote) {
  test::WriteFile(dataIni(), "[Locks]\nConfig=ann;2018-12-29 09:30:00.000\n[Mine]\nX=1\n");
  auto a = Loaded();
  auto b = Loaded();
  EXPECT_EQ(a->ConfigLockUser, "ann");
  EXPECT_DOUBLE_EQ(a->ConfigLockTime, ParseSQLDateTime("2018-12-29 09:30:00.000"));
  a->ProjectTerm = "Matter";
  a->SaveSettings();
  b->SaveMachineSettings();
  b->LoginID = "bob";
  // The argument reads the other way round from what one might expect: false takes the lock, true
  // frees it. Here it replaces the entry that ann left.
  b->LockConfig(false);
  const TIniFile ini = TIniFile::Load(dataIni());
  EXPECT_EQ(ini.ReadString("Mine", "X", ""), "1");
  EXPECT_EQ(ini.ReadString("Options", "ProjectTerm", ""), "Matter");
  EXPECT_EQ(ini.ReadString("Locks", "Config", "").rfind("bob;", 0), 0u);
  b->LockConfig(true);
  // The default "x" tells an empty value from a missing key: freeing the lock leaves the key with
  // nothing in it.
  EXPECT_EQ(TIniFile::Load(dataIni()).ReadString("Locks", "Config", "x"), "");
}

TEST_F(ConfigTest, UnreadableFilesAreLoggedAndSharedErrorIsRaised) {
  ::mkdir(dataIni().c_str(), 0700);  // a folder cannot be read as a file, not even by root
  ::mkdir(commonIni().c_str(), 0700);
  auto cfg = NewConfig();
  // Of the three loads only the one for the shared settings raises its error; those for machine
  // and user keys log theirs. The checks below show that LoginID and SQLTrue are set all the same.
  EXPECT_THROW(cfg->Initialize(), EIniFileError);
  // The machine keys failed: logged, defaults kept, the day-of-week step still ran.
  EXPECT_EQ(cfg->DataPath, dataPath());
  EXPECT_EQ(cfg->Language, "English");
  EXPECT_FALSE(cfg->LoginID.empty());
  EXPECT_EQ(cfg->SQLTrue, "True");
  // The machine keys fail before the data folder is known: their line goes to the program folder.
  const auto early = test::ReadUtf16Lines(appPath() + "dberrors.log");
  ASSERT_EQ(early.size(), 1u);
  EXPECT_NE(early[0].find(commonIni()), std::string::npos) << early[0];
  const auto later = test::ReadUtf16Lines(dataPath() + "dberrors.log");
  // A single line, because the error in the shared file was raised to the caller and not logged as
  // well.
  ASSERT_EQ(later.size(), 1u);  // the user keys
  EXPECT_NE(later[0].find(commonIni()), std::string::npos) << later[0];
  // A save into the unreadable file is logged as well and never raised.
  cfg->SaveSettings();
  // The failed save adds exactly one line to the one that was there.
  EXPECT_EQ(test::ReadUtf16Lines(dataPath() + "dberrors.log").size(), 2u);
}

// Runs of three or four M, which show month names, shrink to MM, while a single M and the weekday
// "dddd" stay as they are. Since MM itself is left alone, a second start finds nothing to change.
TEST_F(ConfigTest, InitializeShowsDatesWithMonthNumbers) {
  const std::pair<const char*, const char*> cases[] = {
      {"dddd, MMMM d, yyyy", "dddd, MM d, yyyy"},
      {"dd MMMM yyyy", "dd MM yyyy"},
      {"d-MMM-yy", "d-MM-yy"},
      {"M/d/yyyy", "M/d/yyyy"},
  };
  for (const auto& [before, after] : cases) {
    // Changes the process-wide default, which is what Initialize rewrites; TearDown restores the
    // saved formats.
    AdjustDefaultFormatSettings([&](FormatSettings& fs) { fs.ShortDateFormat = before; });
    NewConfig()->Initialize();
    EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, after) << before;
    NewConfig()->Initialize();  // a second session start changes nothing more
    EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, after) << before;
  }
}

// The three roles exclude one another, each tied to one letter. The zero character stands for no
// level: all role tests are false, and only IsNotAdmin is true.
TEST_F(ConfigTest, RoleTests) {
  auto cfg = NewConfig();
  struct Case {
    char level;
    bool admin, manager, user;
  };
  for (const Case c : {Case{'A', true, false, false}, Case{'M', false, true, false},
                       Case{'U', false, false, true}, Case{'\0', false, false, false}}) {
    cfg->SecurityLevel = c.level;
    EXPECT_EQ(cfg->IsAdmin(), c.admin);
    EXPECT_EQ(cfg->IsNotAdmin(), !c.admin);
    EXPECT_EQ(cfg->IsManager(), c.manager);
    EXPECT_EQ(cfg->IsUser(), c.user);
    EXPECT_EQ(cfg->IsAdminManagerUser(), c.admin || c.manager || c.user);
  }
}

TEST(AppendLogLineTest, WritesUtf16WithByteOrderMarkAndKeepsEarlierLines) {
  test::TempDir dir;
  const std::string path = dir.path() + "x.log";
  ASSERT_TRUE(AppendLogLine(path, "first", true));
  ASSERT_TRUE(AppendLogLine(path, "zweite \xC3\xA9", true));
  // Fourteen bytes are the two of the byte order mark plus six characters of two bytes each,
  // "first" and the carriage return. The length is given because the text contains zero bytes, and
  // the literal is split because the f would otherwise be read as part of the hex escape.
  EXPECT_EQ(test::ReadFile(path).substr(0, 14), std::string("\xFF\xFE" "f\0i\0r\0s\0t\0\r\0", 14));
  EXPECT_EQ(test::ReadUtf16Lines(path), (std::vector<std::string>{"first", "zweite \xC3\xA9"}));
  // A file in another form is rewritten line by line.
  test::WriteFile(path, "old one\nold two");
  ASSERT_TRUE(AppendLogLine(path, "new", true));
  EXPECT_EQ(test::ReadUtf16Lines(path), (std::vector<std::string>{"old one", "old two", "new"}));
  // A UTF-16 file whose last line has no break gets one before the new line.
  test::WriteFile(path, std::string("\xFF\xFE" "a\0", 4));
  ASSERT_TRUE(AppendLogLine(path, "b", true));
  EXPECT_EQ(test::ReadUtf16Lines(path), (std::vector<std::string>{"a", "b"}));
}

// A log that cannot be written gives false instead of an exception, and the missing folder is not
// created on the way.
TEST(AppendLogLineTest, UnwritableLogIsSkipped) {
  test::TempDir dir;
  EXPECT_FALSE(AppendLogLine(dir.path() + "missing/x.log", "line", true));
  EXPECT_FALSE(Poco::File(dir.path() + "missing").exists());
}

TEST(AppendLogLineTest, ConcurrentWritersLoseAndInterleaveNothing) {
  test::TempDir dir;
  const std::string path = dir.path() + "busy.log";
  constexpr int kThreads = 8;
  constexpr int kLines = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop changes it while the threads run; path lives until
    // after the join, so a reference is enough.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        AppendLogLine(path, "thread " + std::to_string(t) + " line " + std::to_string(i), true);
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto lines = test::ReadUtf16Lines(path);
  // 8 threads with 60 lines each give 480 lines. The count together with the search below covers
  // every fault: a lost or mixed line would leave one of the 480 distinct texts missing, and a
  // doubled one would raise the count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::set<std::string> seen(lines.begin(), lines.end());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      EXPECT_TRUE(seen.count("thread " + std::to_string(t) + " line " + std::to_string(i)));
    }
  }
}

// A backslash ends a folder name as well as a slash does, and a name without extension comes back
// whole. The extension of "a.fr3x.fr3" is ".fr3", found first right after the "a", so only "a" is
// left.
TEST(FolderHelpersTest, FileNameWithoutExt) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/Data/Reports/Weekly.fr3", "Weekly"},
      {"Invoice Report.fr3", "Invoice Report"},
      {"/srv/README", "README"},
      {"a.fr3x.fr3", "a"},  // cut at the first occurrence of the extension
      {"C:\\Reports\\Daily.fr3", "Daily"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(FileNameWithoutExt(path), want) << path;
}

TEST(FolderHelpersTest, SpecialFoldersFollowTheEnvironment) {
  test::TempDir dir;
  const char* saved = std::getenv("HOURWICK_COMMON_DIR");
  // Copied at once, because the pointer from getenv may no longer hold the old text after setenv.
  // Later saved serves only to tell whether the variable existed.
  const std::string savedCommon = saved ? saved : "";
  ::setenv("HOURWICK_COMMON_DIR", (dir.path() + "shared").c_str(), 1);
  ::setenv("XDG_DOCUMENTS_DIR", (dir.path() + "docs").c_str(), 1);
  // The variables are set without a closing slash, and the functions add it.
  EXPECT_EQ(GetSpecialFolder(TSpecialFolder::CommonDocuments), dir.path() + "shared/");
  EXPECT_EQ(GetSpecialFolder(TSpecialFolder::Personal), dir.path() + "docs/");
  EXPECT_EQ(GetCommonDataFolder(), dir.path() + "shared/Brindlemoor/");
  // Asking for the path also creates the folder, here with its parent "shared", which did not
  // exist before.
  EXPECT_TRUE(Poco::File(dir.path() + "shared/Brindlemoor").isDirectory());

  TConfig cfg;
  EXPECT_EQ(cfg.GetUserDataPath(), dir.path() + "docs/Brindlemoor/");
  EXPECT_TRUE(Poco::File(dir.path() + "docs/Brindlemoor").isDirectory());
  ::unsetenv("XDG_DOCUMENTS_DIR");
  // A variable that was absent is removed again rather than set to an empty text, so later tests
  // find the environment as it was.
  if (saved) {
    ::setenv("HOURWICK_COMMON_DIR", savedCommon.c_str(), 1);
  } else {
    ::unsetenv("HOURWICK_COMMON_DIR");
  }
}

// The name depends on the account that runs the tests, so only its bounds are checked: not empty
// and under 30 bytes.
TEST(FolderHelpersTest, AccountNameIsTheProcessUser) {
  const std::string name = GetWindowsUserName();
  EXPECT_FALSE(name.empty());
  EXPECT_LT(name.size(), 30u);
}

}  // namespace
}  // namespace hw
