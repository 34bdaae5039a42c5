/*
 * Tests the upgrade of old tables, which runs when a session is created, and the opening and
 * repair of tables through SafeOpenTable. OldDatabase builds a database in an earlier form;
 * UpgradeTest hands it to the engine and then reads versions, columns and rows through the new
 * session. Its tests adjust old_ first and call Start after that, because the database is built
 * from those values. The damage tests instead fill a current table, spoil one of its pages between
 * two runs and look at what the repair saves.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "Fixture.h"
#include "data/BrindleSQL.h"
#include "data/DBUpdates.h"
#include "engine/Table.h"

namespace {

// Database "HW" as an earlier release left it: the five versioned tables in their old form and
// at the versions given, with a row in each; the other tables as they are now.
struct OldDatabase {
  // The versions from which the upgrade starts; a test that sets another one expects that table to
  // be left alone.
  double archive = 2.2, timeHist = 2.1, users = 1.1, tasks = 1.5, clients = 1.5;
  bool timeHistWithoutComments = false;  // makes the TimeHist step fail
  bool withoutClients = false;

  // Replays the current schema without the five versioned tables, then creates those by hand in
  // their old form. Versions, delete checks and rows follow, since they need the tables to exist.
  void operator()(engine::Database& db) const {
    // The quotes belong to the search text: the closing one keeps a longer name with the same
    // beginning from matching.
    const char* versioned[] = {"\"Archive\"", "\"TimeHist\"", "\"Users\"", "\"Tasks\"", "\"Clients\""};
    for (const auto& statement : hw::SchemaStatements()) {
      // Triggers are left out whatever table they name, as their tables may not exist yet; the
      // delete checks are added further down.
      bool skip = statement.find("CREATE TRIGGER") == 0;
      for (const char* t : versioned) {
        if (statement.find(std::string("CREATE TABLE ") + t) == 0 ||
            (statement.find("CREATE INDEX") == 0 && statement.find(std::string(" ON ") + t) != std::string::npos)) {
          skip = true;
        }
      }
      if (!skip) db.Execute(statement);
    }
    db.Execute(
        "CREATE TABLE \"Archive\" (LoginID VARCHAR(15), ClientID VARCHAR(15), ProjectID VARCHAR(15), "
        "TaskID VARCHAR(15), StartTime TIMESTAMP, EndTime TIMESTAMP, Comments VARCHAR(255), "
        "Invoice VARCHAR(15), Synch BOOLEAN, Printed BOOLEAN, Billable BOOLEAN, Item VARCHAR(15), "
        "NumItems FLOAT, BillingType INTEGER)");
    db.Execute(std::string("CREATE TABLE \"TimeHist\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID "
                           "VARCHAR(15), ClientID VARCHAR(15), ProjectID VARCHAR(15), TaskID VARCHAR(15), "
                           "StartTime TIMESTAMP, EndTime TIMESTAMP, ") +
               (timeHistWithoutComments ? "" : "Comments VARCHAR(255), ") +
               "Invoice VARCHAR(15), Item VARCHAR(15), NumItems FLOAT, BillingType INTEGER, Synch BOOLEAN, "
               "Printed BOOLEAN, Billable BOOLEAN)");
    // Two columns here and five in Tasks: the tests compare these counts to see whether a table
    // was rebuilt.
    db.Execute("CREATE TABLE \"Users\" (LoginID VARCHAR(15), FullName VARCHAR(50))");
    db.Execute(
        "CREATE TABLE \"Tasks\" (TaskID VARCHAR(15) NOT NULL PRIMARY KEY, Description VARCHAR(25), "
        "Rate FLOAT, ProjectID VARCHAR(15), Active BOOLEAN)");
    if (!withoutClients) {
      db.Execute(
          "CREATE TABLE \"Clients\" (ClientID VARCHAR(15) NOT NULL PRIMARY KEY, Name VARCHAR(50), "
          "Contact VARCHAR(50), Address1 VARCHAR(40), Address2 VARCHAR(40), City VARCHAR(15), "
          "State VARCHAR(15), Country VARCHAR(15), Postal VARCHAR(15), Web VARCHAR(50), "
          "Phone VARCHAR(20), Fax VARCHAR(20), \"E-mail\" VARCHAR(50), Rate FLOAT, DepositHours FLOAT, "
          "Active BOOLEAN)");
    }
    auto version = [&](const char* table, double v) {
      db.Execute(std::string("ALTER TABLE \"") + table + "\" VERSION " + hw::SQLNumber(v));
    };
    version("Archive", archive);
    version("TimeHist", timeHist);
    version("Users", users);
    version("Tasks", tasks);
    if (!withoutClients) version("Clients", clients);

    for (const auto& check : hw::DeleteCheckStatements()) {
      // A check on Clients cannot be created when that table was left out.
      if (!withoutClients || check.find("ON \"Clients\"") == std::string::npos) db.Execute(check);
    }

    db.Execute("INSERT INTO Archive (LoginID,Comments) VALUES('u','archived')");
    db.Execute(std::string("INSERT INTO TimeHist (LoginID,ProjectID") +
               (timeHistWithoutComments ? ") VALUES('u','P1')" : ",Comments) VALUES('u','P1','short')"));
    db.Execute("INSERT INTO Users (LoginID,FullName) VALUES('u','User One')");
    db.Execute("INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Active) VALUES('T1','Task',5,'P1',True)");
    if (!withoutClients) {
      db.Execute("INSERT INTO Clients (ClientID,Name,\"E-mail\") VALUES('C1','Client','c1@example.org')");
    }
  }
};

class UpgradeTest : public hwtest::SessionFixture {
 protected:
  engine::Engine::DatabaseCreator DatabaseCreator() override { return old_; }
  // The engine must wait until the test has set the fields of old_.
  bool StartEngineInSetUp() override { return false; }

  void Start() {
    // A second call keeps the engine and its database and only makes a new session, which runs the
    // upgrade again from where it stopped.
    if (!engine_) StartEngine();
    session_ = NewSession();
    // The assignment above destroys the previous session, so the context has to be pointed at the
    // new one.
    hw::SetCurrentSessionContext(session_.get());
  }
  // The version as text, without trailing zeros: 2.0 reads "2".
  std::string Version(const std::string& table) {
    return Scalar("SELECT Version FROM Information.Tables WHERE Name = " + hw::QuotedStr(table));
  }
  // The column names in table order, as SELECT * delivers them.
  std::vector<std::string> Columns(const std::string& table) {
    engine::Query q(Db());
    q.SetSQL("SELECT * FROM " + table);
    q.Open();
    return q.FieldNames();
  }

  OldDatabase old_;
};

TEST_F(UpgradeTest, OldTablesReachTheirCurrentFormKeepingRows) {
  Start();
  EXPECT_EQ(Version("Archive"), "2.21");
  EXPECT_EQ(Version("TimeHist"), "2.11");
  EXPECT_EQ(Version("Users"), "1.11");
  EXPECT_EQ(Version("Tasks"), "1.51");
  EXPECT_EQ(Version("Clients"), "1.51");

  // Comments become unbounded text, keeping their contents.
  const std::string longText(20000, 'x');
  Exec("INSERT INTO TimeHist (LoginID,Comments) VALUES('v'," + hw::QuotedStr(longText) + ")");
  EXPECT_EQ(Scalar("SELECT Comments FROM TimeHist WHERE LoginID='v'"), longText);
  EXPECT_EQ(Scalar("SELECT Comments FROM TimeHist WHERE LoginID='u'"), "short");
  EXPECT_EQ(Scalar("SELECT Comments FROM Archive WHERE LoginID='u'"), "archived");
  {
    engine::Query q(Db());
    q.SetSQL("SELECT Comments FROM TimeHist");
    q.Open();
    EXPECT_EQ(q.Fields(0).DataType(), engine::FieldType::Memo);
  }

  // Users: three columns filled with 0 in existing rows.
  EXPECT_EQ(Scalar("SELECT VacationTime FROM Users WHERE LoginID='u'") +
                Scalar("SELECT SickTime FROM Users WHERE LoginID='u'") +
                Scalar("SELECT BankedTime FROM Users WHERE LoginID='u'"),
            "000");
  // The new columns refuse NULL, so the zeros are not just a default for old rows.
  EXPECT_THROW(Exec("INSERT INTO Users (LoginID,SickTime) VALUES('w',null)"), engine::Error);

  // Tasks: Priority, IssueDate and CompleteDate are the fifth to seventh columns.
  const auto taskColumns = Columns("Tasks");
  // The five old columns and three new ones. Active, formerly the fifth, moves to the end; the
  // size is asserted because the indexes below depend on it.
  ASSERT_EQ(taskColumns.size(), 8u);
  EXPECT_EQ(taskColumns[4], "Priority");
  EXPECT_EQ(taskColumns[5], "IssueDate");
  EXPECT_EQ(taskColumns[6], "CompleteDate");
  EXPECT_EQ(taskColumns[7], "Active");
  EXPECT_EQ(Scalar("SELECT Priority FROM Tasks WHERE TaskID='T1'"), "0");
  // Unlike Priority, the two dates have no value to start from and stay NULL.
  EXPECT_EQ(Count("SELECT TaskID FROM Tasks WHERE IssueDate IS NULL AND CompleteDate IS NULL"), 1);
  EXPECT_EQ(Scalar("SELECT Rate FROM Tasks WHERE TaskID='T1'"), "5");
  engine::Table& tasks = *Session().tblTasks;
  // Selecting the index before opening makes the test cover the index on the new column too, not
  // just the column.
  tasks.SetIndexName("Priority");
  EXPECT_NO_THROW(tasks.Open());
  // The delete check still guards the rebuilt table.
  Exec("INSERT INTO UserTasks (LoginID,TaskID) VALUES('u','T1')");
  // The row in UserTasks refers to T1, so the delete has to be refused.
  EXPECT_THROW(Exec("DELETE FROM Tasks WHERE TaskID='T1'"), engine::Error);

  // Clients: "E-mail" is Email, which the statements spell EMail.
  EXPECT_EQ(Scalar("SELECT EMail FROM Clients WHERE ClientID='C1'"), "c1@example.org");

  // A second start changes nothing.
  session_ = NewSession();
  hw::SetCurrentSessionContext(session_.get());
  EXPECT_EQ(Version("Tasks"), "1.51");
  EXPECT_EQ(Columns("Tasks").size(), 8u);
}

// Versions below (2.0, 1.4) and above (1.2) the expected ones are both left as they are. TimeHist
// and Clients still move on, so a table that is passed over does not stop the others.
TEST_F(UpgradeTest, OnlyTheExactOldVersionIsUpgraded) {
  old_.archive = 2.0;
  old_.users = 1.2;
  old_.tasks = 1.4;
  Start();
  EXPECT_EQ(Version("Archive"), "2");
  EXPECT_EQ(Version("Users"), "1.2");
  EXPECT_EQ(Version("Tasks"), "1.4");
  EXPECT_EQ(Columns("Tasks").size(), 5u);
  EXPECT_EQ(Columns("Users").size(), 2u);
  EXPECT_EQ(Version("TimeHist"), "2.11");
  EXPECT_EQ(Version("Clients"), "1.51");
}

TEST_F(UpgradeTest, MissingTableIsSkipped) {
  old_.withoutClients = true;
  Start();
  // The upgrade does not create the missing table, and Tasks is upgraded all the same.
  EXPECT_EQ(Count("SELECT Name FROM Information.Tables WHERE Name = 'Clients'"), 0);
  EXPECT_EQ(Version("Tasks"), "1.51");
}

// Archive comes before the failing TimeHist step and keeps its new version; Users, Tasks and
// Clients come after it and stay old.
TEST_F(UpgradeTest, FailingStepSkipsTheRestUntilTheNextStart) {
  old_.timeHistWithoutComments = true;
  Start();
  EXPECT_EQ(Version("Archive"), "2.21");
  EXPECT_EQ(Version("TimeHist"), "2.1");
  EXPECT_EQ(Version("Users"), "1.1");
  EXPECT_EQ(Version("Tasks"), "1.5");
  EXPECT_EQ(Version("Clients"), "1.5");

  // Adding the missing column removes the cause of the failure, and the next session finishes the
  // remaining steps.
  Exec("ALTER TABLE \"TimeHist\" ADD COLUMN Comments VARCHAR(255)");
  Start();
  EXPECT_EQ(Version("TimeHist"), "2.11");
  EXPECT_EQ(Version("Users"), "1.11");
  EXPECT_EQ(Version("Tasks"), "1.51");
  EXPECT_EQ(Version("Clients"), "1.51");
}

TEST_F(UpgradeTest, SessionsStartingAtOnceEachUpgradeOnTheirOwnConnection) {
  StartEngine();
  // Sized in advance, so each thread writes only its own element and the vector never moves while
  // they run.
  std::vector<std::unique_ptr<hw::TIWUserSession>> made(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&, i] { made[i] = NewSession(); });
  for (auto& t : threads) t.join();
  // Checked after all threads have been joined, so no element is read while it is being written.
  for (const auto& s : made) ASSERT_NE(s, nullptr);
  session_ = std::move(made[0]);
  hw::SetCurrentSessionContext(session_.get());
  EXPECT_EQ(Version("TimeHist"), "2.11");
  EXPECT_EQ(Version("Tasks"), "1.51");
  // Eight columns, not more: the new ones were added once although three sessions started
  // together.
  EXPECT_EQ(Columns("Tasks").size(), 8u);
  EXPECT_EQ(Version("Clients"), "1.51");
}

class SafeOpenTableTest : public hwtest::SessionFixture {};

TEST_F(SafeOpenTableTest, OpensOnceAndReportsOtherErrorsToTheOperator) {
  std::vector<std::pair<std::string, std::string>> shown;
  hw::SetOperatorMessageSink(
      [&](const std::string& caption, const std::string& text) { shown.emplace_back(caption, text); });
  engine::Table& items = *Session().tblItems;
  // The result tells whether the call found the table closed, not whether it is open afterwards:
  // true here, false for the second call, and true again for the missing table that stays closed.
  EXPECT_TRUE(hw::SafeOpenTable(Db(), items));
  EXPECT_TRUE(items.Active());
  EXPECT_FALSE(hw::SafeOpenTable(Db(), items));

  engine::Table missing(Db(), "NoSuchTable");
  EXPECT_TRUE(hw::SafeOpenTable(Db(), missing));
  EXPECT_FALSE(missing.Active());
  // The sink refers to the local vector shown and must be gone before the test returns.
  hw::SetOperatorMessageSink(nullptr);
  // Only the missing table is reported; finding a table already open is no error.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, "Error");
  EXPECT_FALSE(shown[0].second.empty());
}

// The parameter is the byte with which the page is overwritten.
class DamagedTableTest : public hwtest::SessionFixture, public ::testing::WithParamInterface<char> {};

TEST_P(DamagedTableTest, RepairKeepsTheReadableRows) {
  if (hwtest::OnPostgreSql()) GTEST_SKIP() << "damages the pages of an SQLite file";
  const int rows = 2000;
  Db().StartTransaction({"Items"});
  for (int i = 1; i <= rows; ++i) {
    char id[16];
    // The zero padding makes the order of the IDs as text the same as their numeric order, from
    // I00001 to I02000.
    std::snprintf(id, sizeof id, "I%05d", i);
    // The long description spreads the rows over many pages: 2000 rows of 150 characters are
    // 300,000 bytes, so one spoiled page costs only a small part.
    Exec(std::string("INSERT INTO Items (ItemID,Description,Cost) VALUES('") + id + "','" +
         std::string(150, 'd') + "'," + std::to_string(i) + ")");
  }
  Db().Commit();

  const char fill = GetParam();
  // The damage is done to the file during the restart, after the rows were committed.
  RestartWithFile([fill](const std::string& file) { hwtest::DamageTablePage(file, "Items", fill); });

  engine::Table& items = *Session().tblItems;
  EXPECT_TRUE(hw::SafeOpenTable(Db(), items));
  EXPECT_FALSE(items.Active());  // repaired, left closed until the next use

  items.Open();
  // More than 1000 rows must survive, but fewer than 2000: a full count would mean that the damage
  // hit no data and the test proved nothing.
  EXPECT_GT(items.RecordCount(), rows / 2);
  EXPECT_LT(items.RecordCount(), rows);
  // The first and the last row are expected back with their contents, so rows on both sides of the
  // damage are saved.
  ASSERT_TRUE(items.Locate("ItemID", engine::Value("I00001")));
  EXPECT_EQ(items.FieldByName("Cost").AsInteger(), 1);
  ASSERT_TRUE(items.Locate("ItemID", engine::Value("I02000")));
  EXPECT_EQ(items.FieldByName("Description").AsString(), std::string(150, 'd'));
  // Other tables are untouched.
  EXPECT_NO_THROW(Session().tblClients->Open());
}

// A page wiped to zeros, and a page scribbled over with bytes that look like neither data nor header.
INSTANTIATE_TEST_SUITE_P(Pages, DamagedTableTest, ::testing::Values('\0', '\x7F'));

}  // namespace
