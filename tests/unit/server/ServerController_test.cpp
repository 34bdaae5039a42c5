/*
 * Checks the steps that bring the server up on a program folder: seeding the data folder from
 * Installed, reading SSL.ini, and creating and starting hw::TIWServerController. Each test builds
 * its own temporary folder, writes the files it needs and then looks at the resulting files,
 * settings, log lines or exceptions. What a file says has to be in place before the call that
 * reads it, so the writes come first throughout.
 */
#include "server/ServerController.h"

#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "unit/engine/DamagedFile.h"
#include <sqlite3.h>

#include <fstream>
#include <vector>

#include "data/ServerSecrets.h"
#include "engine/Engine.h"
#include "engine/Session.h"
#include "settings/IniFile.h"
#include "web/Error.h"

namespace {

using hwtest::TempProgramFolder;

TEST(SeedDataFolderTest, FillsOnlyMissingFoldersAndNeverOverwrites) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "Installed/Reports/Time/Hours.fr3", "installed hours");
  TempProgramFolder::Write(f.app() / "Installed/Languages/Deutsch.lng", "installed german");
  // This folder exists before the seeding while Reports is not written here, so one call shows
  // both outcomes. Neither German text has a key=value line, so there is also no entry to merge.
  TempProgramFolder::Write(f.data() / "Languages/Deutsch.lng", "edited german");

  hw::SeedDataFolder(f.app());

  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Reports/Time/Hours.fr3"), "installed hours");
  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Languages/Deutsch.lng"), "edited german");

  // A template the user removed stays removed: an existing folder is never refilled.
  std::filesystem::remove(f.data() / "Reports/Time/Hours.fr3");
  hw::SeedDataFolder(f.app());
  EXPECT_FALSE(std::filesystem::exists(f.data() / "Reports/Time/Hours.fr3"));
}

// An upgraded data folder gets the languages and the entries it lacks; the firm's own lines stay.
TEST(SeedDataFolderTest, BringsNewLanguagesAndNewEntriesIntoAnExistingLanguagesFolder) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "Installed/Languages/Deutsch.lng",
                           "[Translations]\nfrmMain.btnIn.Caption=Kommen\nfrmMain.lblDate.Caption=Datum\n"
                           "frmMain.lblTask.Caption=Aufgabe\n\n[Messages]\nNone yet=Noch keine\nStart=Beginn\n"
                           "End=Ende\n");
  TempProgramFolder::Write(f.app() / "Installed/Languages/Français.lng", "[Messages]\nNone yet=Aucune\n");
  // The firm's keys differ in case from the installed ones, and one has an empty value. Both must
  // count as present: "start=Los" keeps out "Start=Beginn", and the emptied date caption keeps out
  // "Datum".
  const std::string firm =
      "; our words\n[Translations]\nfrmMain.btnIn.Caption=Anfang\nFRMMAIN.LBLDATE.CAPTION=\n"
      "frmMain.lblOwn.Caption=Eigen\n\n[Messages]\nstart=Los\n";
  TempProgramFolder::Write(f.data() / "Languages/Deutsch.lng", firm);

  hw::SeedDataFolder(f.app());

  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Languages/Français.lng"), "[Messages]\nNone yet=Aucune\n");
  const std::string merged = TempProgramFolder::Read(f.data() / "Languages/Deutsch.lng");
  // Searching backwards from position 0 is a test for a prefix: the firm's comment, order and
  // spelling stay byte for byte, and new entries come after its own lines of the section.
  EXPECT_EQ(merged.rfind("; our words\n[Translations]\nfrmMain.btnIn.Caption=Anfang\nFRMMAIN.LBLDATE.CAPTION=\n"
                         "frmMain.lblOwn.Caption=Eigen\n", 0), 0u) << merged;
  const hw::TIniFile ini = hw::TIniFile::Parse(merged);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Translations", "frmMain.btnIn.Caption", "Anfang"},    // changed by the firm
      {"Translations", "frmMain.lblDate.Caption", ""},        // emptied by the firm, other case
      {"Translations", "frmMain.lblOwn.Caption", "Eigen"},    // the firm's own
      {"Translations", "frmMain.lblTask.Caption", "Aufgabe"}, // new
      {"Messages", "Start", "Los"},
      {"Messages", "None yet", "Noch keine"},
      {"Messages", "End", "Ende"},
  };
  // The fallback text tells an absent key from the date caption, which is present but empty.
  for (const Case& c : cases) EXPECT_EQ(ini.Find(c.section, c.key).value_or("(missing)"), c.value) << c.key;
  // Four entries are the firm's and three are new, seven in all, so nothing else was brought in.
  EXPECT_EQ(ini.Keys().size(), std::size(cases));

  // A second start finds nothing to add.
  hw::SeedDataFolder(f.app());
  EXPECT_EQ(TempProgramFolder::Read(f.data() / "Languages/Deutsch.lng"), merged);
}

TEST(ReadSSLSettingsTest, MissingFileMeansNoHttpsAndValuesAreRead) {
  TempProgramFolder f;
  auto ssl = hw::ReadSSLSettings(f.app());
  EXPECT_EQ(ssl.SSLPort, 0);
  EXPECT_EQ(ssl.SSLCertificatePassword, "");

  // Section and key are in lower case to show that names match regardless of case. The value is
  // split off at the first equals sign only, so a later one and the blank stay in it.
  TempProgramFolder::Write(f.app() / "SSL.ini", "[ssl]\nsslport=8443\nSSLCertificatePassword=pa=ss word\n");
  ssl = hw::ReadSSLSettings(f.app());
  EXPECT_EQ(ssl.SSLPort, 8443);
  EXPECT_EQ(ssl.SSLCertificatePassword, "pa=ss word");
}

TEST(ReadSSLSettingsTest, PortsThatAreNoPortsAndOddSwitchesAreReportedNotUsed) {
  struct Case {
    const char* lines;
    int port;
    bool redirect;
    const char* error;  // empty: none
  };
  // Blanks around the number and a plus sign are accepted. A port of 0 turns HTTPS off without a
  // message, whereas an empty value is an error. A bad redirect switch leaves the valid port 443
  // in use and turns only the redirect off.
  const Case cases[] = {
      {"SSLPort=443\nRedirectToHTTPS=1", 443, true, ""},
      {"SSLPort= +8443 \nRedirectToHTTPS=0", 8443, false, ""},
      {"SSLPort=0", 0, false, ""},
      {"SSLPort=70000", 0, false, "Error in SSL.ini: SSLPort 70000 lies outside 1-65535; HTTPS is off."},
      {"SSLPort=-1", 0, false, "Error in SSL.ini: SSLPort -1 lies outside 1-65535; HTTPS is off."},
      {"SSLPort=84a3", 0, false, "Error in SSL.ini: SSLPort \"84a3\" is not a number; HTTPS is off."},
      {"SSLPort=", 0, false, "Error in SSL.ini: SSLPort \"\" is not a number; HTTPS is off."},
      {"SSLPort=443\nRedirectToHTTPS=yes", 443, false,
       "Error in SSL.ini: RedirectToHTTPS \"yes\" is neither 0 nor 1; plain HTTP is not redirected."},
  };
  TempProgramFolder f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempProgramFolder::Write(f.app() / "SSL.ini", std::string("[SSL]\n") + c.lines + "\n");
    auto ssl = hw::ReadSSLSettings(f.app());
    EXPECT_EQ(ssl.SSLPort, c.port);
    EXPECT_EQ(ssl.RedirectToHTTPS, c.redirect);
    EXPECT_EQ(ssl.Errors, *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
  }
}

TEST(ServerControllerTest, StartLogsTheSettingsProblemsAndAKeyProblemStopsIt) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "SSL.ini", "[SSL]\nSSLPort=99999\n");
  TempProgramFolder::Write(f.app() / "Server.ini", "[Security]\nAdminPassword=first\n");
  // Mode 0777 opens the file to all users of the machine, which must give the first warning in the
  // log.
  std::filesystem::permissions(f.app() / "Server.ini", std::filesystem::perms::all);
  hw::TIWServerController controller(f.app());
  controller.Port = 0;
  std::vector<std::string> log;
  controller.Start([&log](const std::string& line) { log.push_back(line); });
  // Ends the test here if lines are lacking, because the checks below index into the vector.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].rfind("Warning: " + (f.app() / "Server.ini").string() + " has mode 0777", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "Error in SSL.ini: SSLPort 99999 lies outside 1-65535; HTTPS is off.");
  EXPECT_EQ(controller.SSLPort, 0);
  controller.Stop();

  // HTTPS asked for with a key that cannot be read: the start fails and says which file and why.
  TempProgramFolder::Write(f.app() / "SSL.ini", "[SSL]\nSSLPort=0\n");
  // The value set on the controller counts at the start, although SSL.ini now says 0. No
  // certificate was written to the folder, so loading it has to fail.
  controller.SSLPort = 1;
  try {
    controller.Start([](const std::string&) {});
    ADD_FAILURE() << "started without a certificate";
  } catch (const web::Error& e) {
    EXPECT_NE(std::string(e.what()).find((f.app() / "cert.pem").string() + ": No such file"), std::string::npos)
        << e.what();
  }
}

TEST(ServerControllerTest, AnUnusableServerIniOrAMissingFilesFolderStopsTheStart) {
  TempProgramFolder f;
  // The explicit length of 12 is needed because the text contains zero bytes; without it the
  // string would end after its third byte.
  TempProgramFolder::Write(f.app() / "Server.ini", std::string("\xFF\xFE[\0S\0]\0\n\0=\0", 12));  // "[S]", "="
  EXPECT_THROW(hw::TIWServerController{f.app()}, hw::EServerSecretsError);
  // With the unusable file gone, the second creation gets as far as the check for wwwroot. The
  // next call removes a folder only when it is empty.
  std::filesystem::remove(f.app() / "Server.ini");
  std::filesystem::remove(f.app() / "wwwroot");
  try {
    hw::TIWServerController controller(f.app());
    ADD_FAILURE() << "started without wwwroot";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find((f.app() / "wwwroot").string() + ", is missing"), std::string::npos)
        << e.what();
  }
}

TEST(ServerControllerTest, ADamagedDatabaseIsReportedAtStartAndItsTablesRepaired) {
  TempProgramFolder f;
  {
    // The block ends the session and the controller before the file is damaged, so the damage hits
    // a closed database and the second controller has to find it on opening.
    hw::TIWServerController controller(f.app());
    EXPECT_TRUE(controller.StartupLog.empty());
    engine::Session session(controller.Engine());
    session.SetPassword("KorvanStep");
    engine::Database& db = session.database("HW");
    // Each name is 120 characters long, so 3000 rows spread the table over many database pages and
    // there is a middle leaf to damage.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO Clients (ClientID, Name) SELECT printf('C%05d', i), hex(zeroblob(60)) FROM n");
  }
  enginetest::damageMiddleLeaf(f.data() / "HW.hwdb", "Clients");
  hw::TIWServerController controller(f.app());
  ASSERT_EQ(controller.StartupLog.size(), 2u);
  // Only the start of the line is compared, since the rest is the detail of the damage found.
  EXPECT_EQ(controller.StartupLog[0].rfind("*** DATABASE DAMAGED: HW (" + (f.data() / "HW.hwdb").string() + "): ", 0),
            0u)
      << controller.StartupLog[0];
  EXPECT_EQ(controller.StartupLog[1], "*** The damaged tables of HW were repaired; check the latest entries.");
  // An empty result means the check finds no problem any more, so the repair is confirmed on the
  // database and not just by the log line.
  EXPECT_TRUE(controller.Engine().quickCheck("HW").empty());
}

TEST(ServerControllerTest, CreationStartsTheEngineOnTheDataFolderWithDatabaseHW) {
  TempProgramFolder f;
  TempProgramFolder::Write(f.app() / "SSL.ini", "[SSL]\nSSLPort=8443\nSSLCertificatePassword=k\n");
  {
    hw::TIWServerController controller(f.app());
    EXPECT_EQ(controller.SessionTimeOut, 5);
    EXPECT_EQ(controller.SSLPort, 8443);
    EXPECT_EQ(controller.SSLCertificatePassword, "k");
    EXPECT_TRUE(controller.Engine().isActive());
    EXPECT_EQ(controller.Engine().configPath(), f.data().string() + "/");
    EXPECT_TRUE(std::filesystem::exists(f.data() / "HW.hwdb"));
    EXPECT_TRUE(std::filesystem::is_directory(controller.CacheDir));
    // The start address uses plain HTTP and port 8888 even though SSL.ini sets an HTTPS port, and
    // it is available before Start is called.
    EXPECT_EQ(controller.StartURL(), "http://127.0.0.1:8888/$/start");
  }
}

}  // namespace
