/*
 * Tests that creating a user session connects it to the HW database at the data folder, and that
 * the session's tables, edit log, field texts and queries then behave as expected. UserSessionTest
 * cases start with a session already made by the fixture. UserSessionCreationTest cases first
 * alter the registration, settings or engine, then call NewSession themselves. Two helpers turn
 * log files into UTF-8 lines for checking. Much of the state touched is shared beyond one session:
 * the current session context belongs to a thread, while the format settings belong to the
 * process.
 */
#include <gtest/gtest.h>

#include <Poco/UnicodeConverter.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "Fixture.h"
#include "data/BrindleEDB.h"
#include "data/BrindleSQL.h"
#include "data/ServerSecrets.h"
#include "engine/DataSet.h"
#include "engine/Error.h"
#include "engine/Table.h"
#include "util/FormatSettings.h"

namespace {

using hwtest::fs::path;

// The text of a log file written as UTF-16LE with a byte-order mark, as UTF-8.
std::string ReadLog(const path& file) {
  // A file that cannot be opened yields an empty string, so a missing log shows up as no lines.
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Without the FF FE mark the bytes are returned as they are, undecoded.
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return bytes;
  std::u16string wide;
  // Starts after the two mark bytes; the i + 1 bound drops an odd byte at the end.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    // The low byte comes first, so 41 00 becomes 0x0041, 'A'. Going through unsigned char stops
    // bytes of 0x80 and above from sign-extending into the high half.
    wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                  (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  std::string text;
  // The length is counted in 16-bit units, not bytes. The cast is there because Poco's UTF-16
  // character may be a different type of the same width.
  Poco::UnicodeConverter::convert(reinterpret_cast<const Poco::UTF16Char*>(wide.data()), wide.size(),
                                  text);
  return text;
}

// Splits at line feeds, strips one trailing carriage return and drops blank lines, so the counts
// checked by the tests are of non-blank lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class UserSessionTest : public hwtest::SessionFixture {};

class UserSessionCreationTest : public hwtest::SessionFixture {
 protected:
  // Leaves session_ for the test to fill, so that files and registrations can be prepared before
  // the first session exists.
  bool CreateSessionInSetUp() override { return false; }
};

TEST_F(UserSessionTest, CreationConnectsToHWAtTheDataFolderAndBecomesReachable) {
  EXPECT_TRUE(Session().HWSession->Active());
  EXPECT_TRUE(Db().Connected());
  EXPECT_EQ(Session().cfg->AppPath, AppPath());
  EXPECT_EQ(Session().Config(), Session().cfg.get());
  EXPECT_EQ(hw::UserSession(), &Session());
  EXPECT_EQ(hw::CurrentDatabase(), Session().Db);

  engine::Query registry(Session().HWSession->database("Configuration"));
  registry.SetSQL("SELECT * FROM Databases WHERE Name='HW' AND PATH=" + hw::QuotedStr(DataPath()));
  registry.Open();
  EXPECT_EQ(registry.RecordCount(), 1);
  // No table is opened at creation.
  EXPECT_FALSE(Session().tblHist->Active());
}

TEST_F(UserSessionCreationTest, RegistrationAtAnotherFolderMovesToTheDataFolderKeepingRows) {
  {
    // Lives only in this block, so the first session is gone before the second is created.
    auto first = NewSession();
    first->Db->Execute("INSERT INTO Items (ItemID,Description) VALUES('I1','kept')");
    engine::Query config(first->HWSession->database("Configuration"));
    // KEEP CONTENTS removes the registration but leaves the table files, which is why the row can
    // be found again below.
    config.SetSQL("DROP DATABASE \"HW\" KEEP CONTENTS");
    config.ExecSQL();
    config.SetSQL("CREATE DATABASE \"HW\" PATH " + hw::QuotedStr((root_ / "elsewhere").string() + "/"));
    config.ExecSQL();
  }
  session_ = NewSession();
  // NewSession leaves the thread's current session as it was, so the new one has to be made
  // current explicitly.
  hw::SetCurrentSessionContext(session_.get());
  EXPECT_EQ(Scalar("SELECT Description FROM Items WHERE ItemID='I1'"), "kept");
  engine::Query registry(Session().HWSession->database("Configuration"));
  registry.SetSQL("SELECT * FROM Databases WHERE Name='HW'");
  registry.Open();
  ASSERT_EQ(registry.RecordCount(), 1);
  EXPECT_EQ(registry.FieldByName("Path").AsString(), DataPath());
}

TEST_F(UserSessionCreationTest, SettingsErrorIsLoggedAndCreationGoesOn) {
  // A data settings file that exists and cannot be read makes Initialize fail.
  hwtest::fs::create_directories(dataDir_ / "Hourwick.ini");
  session_ = NewSession();
  EXPECT_TRUE(session_->Db->Connected());
  const auto lines = Lines(ReadLog(appDir_ / "dberrors.log"));
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 matches only at the start, making this a prefix test; the next check
  // requires some message text after the prefix.
  EXPECT_EQ(lines.back().rfind("init: ", 0), 0u) << lines.back();
  EXPECT_GT(lines.back().size(), std::string("init: ").size());
}

TEST_F(UserSessionCreationTest, EngineSignInUsesTheSessionPasswordSetting) {
  // With DBPassword empty, the password comes from Server.ini, default "KorvanStep".
  engine_->stop();
  hw::TServerSecrets secrets;
  secrets.EngineSessionPassword = "other-secret";
  hw::SaveServerSecrets(AppPath(), secrets);
  hwtest::fs::remove(dataDir_ / "Configuration.hwcfg");
  // The replacement engine needs its path, password and database creator set again before it
  // starts.
  engine_ = std::make_unique<engine::Engine>();
  engine_->setConfigPath(DataPath());
  engine_->setSessionPassword("other-secret");
  engine_->setDatabaseCreator("HW", hw::CreateDatabaseHW);
  engine_->start();
  EXPECT_NO_THROW(NewSession());

  // A wrong password is not caught: the session gets no module.
  hwtest::fs::remove(appDir_ / "Server.ini");
  try {
    NewSession();
    ADD_FAILURE() << "sign-in with the default password should fail";
  } catch (const engine::Error& e) {
    EXPECT_EQ(e.code(), engine::Error::kSignIn);
  }
}

TEST_F(UserSessionTest, OpenAllTablesOpensSixteenAndLeavesOpenOnesAlone) {
  // Two rows are needed: after Last the position is 2, whereas a freshly opened table would stand
  // on row 1.
  Exec("INSERT INTO Items (ItemID,Description) VALUES('a','A'); INSERT INTO Items (ItemID,Description) "
       "VALUES('b','B')");
  Session().tblItems->Open();
  Session().tblItems->Last();
  Session().OpenAllTables();
  hw::TIWUserSession& s = Session();
  // Holds the members' addresses, so no table handle is copied.
  for (auto* t : {&s.tblHist, &s.tblProjects, &s.tblTasks, &s.tblClients, &s.tblArchive, &s.tblWGrp,
                  &s.tblEstimates, &s.tblExpenses, &s.tblUserProjects, &s.tblUserTasks, &s.tblUserClients,
                  &s.tblInvoices, &s.tblSecure, &s.tblUsers, &s.tblItems, &s.tblCurrencies}) {
    EXPECT_TRUE((*t)->Active()) << (*t)->TableName();
  }
  EXPECT_FALSE(s.tblPrograms->Active());
  EXPECT_FALSE(s.tblProgramTime->Active());
  // Not reopened: the position stays on the last row.
  EXPECT_EQ(s.tblItems->RecNo(), 2);
  s.OpenAllTables();
  EXPECT_EQ(s.tblItems->RecNo(), 2);
}

TEST_F(UserSessionTest, EditLogFollowsLogTimeHistoryChanges) {
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) "
       "VALUES('bob','C1','P1','T1', TIMESTAMP '2024-03-04 09:00:00.000', TIMESTAMP "
       "'2024-03-04 10:30:00.000','first')");
  const path log = dataDir_ / "TimeHist.log";
  ASSERT_EQ(Session().cfg->DataPath, DataPath());
  // The editor's login differs from the row's LoginID, bob, so the log check can tell the two
  // apart.
  Session().cfg->LoginID = "admin";
  engine::Table& hist = *Session().tblHist;
  hist.Open();

  Session().cfg->LogTimeHistoryChanges = false;
  hist.Edit();
  hist.Cancel();
  EXPECT_FALSE(hwtest::fs::exists(log));

  // The table stays open while the setting changes, so the setting has to be consulted at each
  // Edit, not at Open.
  Session().cfg->LogTimeHistoryChanges = true;
  hist.Edit();
  hist.FieldByName("Comments").SetAsString("second");
  hist.Post();
  // This second Edit logs the value just posted. Post and Cancel add no lines, hence two lines in
  // total: "first", then "second".
  hist.Edit();
  hist.Cancel();

  const auto lines = Lines(ReadLog(log));
  ASSERT_EQ(lines.size(), 2u);
  const std::string values1 = ",edited from,admin,\"1\",\"bob\",\"C1\",\"P1\",\"T1\",";
  for (const auto& line : lines) EXPECT_NE(line.find(values1), std::string::npos) << line;
  EXPECT_NE(lines[0].find("\"first\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"second\""), std::string::npos) << lines[1];
  // The line starts with the local date and time in the short date and long time formats.
  const hw::FormatSettings fs = hw::DefaultFormatSettings();
  const std::string today = hw::FormatDateTime(fs.ShortDateFormat, hw::Now(), fs);
  EXPECT_EQ(lines[0].rfind(today + " ", 0), 0u) << lines[0];
}

TEST_F(UserSessionTest, RecordToCSVQuotesEveryFieldWithoutEscaping) {
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('say \"hi\"','',2.5)");
  engine::Query q(Db());
  q.SetSQL("SELECT ItemID,Description,Cost FROM Items");
  q.Open();
  EXPECT_EQ(hw::RecordToCSV(q), "\"say \"hi\"\",\"\",\"2.5\"");
  q.Close();
  q.SetSQL("SELECT ItemID FROM Items WHERE ItemID='none'");
  q.Open();
  // With no current record the result is an empty string, not a pair of quotes.
  EXPECT_EQ(hw::RecordToCSV(q), "");
}

TEST_F(UserSessionTest, FieldTextsFollowTheProcessFormatSettings) {
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','',2.5)");
  Exec("INSERT INTO TimeHist (LoginID,StartTime,EndTime) VALUES('ann', TIMESTAMP '2024-03-04 09:05:00.000',"
       " TIMESTAMP '2024-03-04 00:00:00.000')");
  const hw::FormatSettings saved = hw::DefaultFormatSettings();
  hw::SetDefaultFormatSettings(hw::FormatSettings::DeDE());
  hw::UseLocaleForFieldTexts();
  engine::Query q(Db());
  q.SetSQL("SELECT Cost FROM Items");
  q.Open();
  // Texts are copied out while the German settings apply and compared only after the reset.
  const std::string cost = q.Fields(0).AsString();
  q.Close();
  q.SetSQL("SELECT StartTime, EndTime FROM TimeHist WHERE LoginID='ann'");
  q.Open();
  const std::string start = q.FieldByName("StartTime").AsString();
  const std::string end = q.FieldByName("EndTime").AsString();
  q.Close();
  // Both settings outlive this test; left in place, a test expecting 2.5 would read 2,5.
  engine::setFieldTextFormat({});
  hw::SetDefaultFormatSettings(saved);
  EXPECT_EQ(cost, "2,5");
  EXPECT_EQ(start, "04.03.2024 09:05:00");
  EXPECT_EQ(end, "04.03.2024");  // midnight shows the date alone
}

TEST_F(UserSessionTest, NewSessionQueryFollowsTheCurrentSession) {
  auto q = hw::NewSessionQuery();
  EXPECT_EQ(q->GetDatabase(), Session().Db);
  // With no current session there is no database to attach a query to, so NewSessionQuery throws
  // instead of returning an unattached query.
  hw::SetCurrentSessionContext(nullptr);
  EXPECT_EQ(hw::CurrentDatabase(), nullptr);
  EXPECT_THROW(hw::NewSessionQuery(), std::logic_error);
}

// A session created on another thread while this thread serves a session: each thread keeps its
// own current session and the new module's upgrades run on its own connection.
TEST_F(UserSessionTest, SessionsCreatedAtOnceKeepTheirOwnConnections) {
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one fills its own slot and the vector never
  // reallocates.
  std::vector<std::unique_ptr<hw::TIWUserSession>> made(4);
  std::vector<bool> restored(4, false);
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value because the loop changes i while the threads run.
    threads.emplace_back([&, i] {
      made[i] = NewSession();
      restored[i] = hw::CurrentSessionContext() == nullptr;
      ++created;
    });
  }
  // Joining first ensures the results are complete before they are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 4);
  EXPECT_EQ(hw::UserSession(), &Session());
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(restored[i]);
    EXPECT_NE(made[i]->Db, Session().Db);
    EXPECT_TRUE(made[i]->Db->Connected());
  }
}

}  // namespace
