/*
 * Checks what the database schema itself promises: tables and their versions, generated keys and
 * defaults, indexes, refused deletes and faithful storage of awkward text. The tests send SQL
 * through the session fixture's Exec, Scalar and Count and compare what comes back. The index
 * tests work differently: they pair a statement with an index name and pass the pairs to
 * ExpectIndexed, which asks the database for its query plan instead of looking at rows. That
 * helper has one path for PostgreSQL and one for SQLite.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "Fixture.h"
#include "data/BrindleSQL.h"
#include "engine/Dialect.h"
#include "engine/Error.h"
#include "engine/Table.h"

namespace {

using hw::QuotedStr;

// The tests count on starting with empty tables: generated IDs are expected to begin at 1, and
// several Scalar calls read a table's single row without a WHERE.
class SchemaTest : public hwtest::SessionFixture {};

TEST_F(SchemaTest, NewDataFolderHoldsTheEighteenTablesAtCurrentVersions) {
  for (const auto& name : hw::SchemaTableNames()) {
    EXPECT_EQ(Count("SELECT Name FROM Information.Tables WHERE Name = " + QuotedStr(name)), 1) << name;
  }
  // Versions are compared as text, so a schema change that raises one must change the pair here
  // too, letter for letter.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"Archive", "2.21"}, {"TimeHist", "2.11"}, {"Users", "1.11"}, {"Tasks", "1.51"}, {"Clients", "1.51"}};
  for (const auto& [name, version] : versions) {
    EXPECT_EQ(Scalar("SELECT Version FROM Information.Tables WHERE Name = " + QuotedStr(name)), version)
        << name;
  }
  EXPECT_EQ(Scalar("select Encrypted from Information.Tables where Name = 'Tasks'"), "False");
}

TEST_F(SchemaTest, GeneratedKeysAndDefaultsFillWhatInsertsLeaveOut) {
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) "
       "VALUES('u','c','p','t', TIMESTAMP '2024-03-04 09:00:00.000',null,'',1)");
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) "
       "VALUES('u','c','p','t', TIMESTAMP '2024-03-05 09:00:00.000',null,'',1)");
  // Only the second row starts on or after midnight of 5 March, so reading 2 shows that the keys
  // run 1, 2 in the order of insertion.
  EXPECT_EQ(Scalar("SELECT ID FROM TimeHist WHERE StartTime >=  TIMESTAMP '2024-03-05'"), "2");
  EXPECT_EQ(Scalar("SELECT BillingType FROM TimeHist WHERE ID=1"), "0");

  Exec("INSERT INTO Expenses (LoginID,ClientID) VALUES('u','c')");
  Exec("INSERT INTO Estimate (ClientID,ProjectID,TaskID) VALUES('c','p','t')");
  EXPECT_EQ(Scalar("SELECT ExpenseID FROM Expenses"), "1");
  EXPECT_EQ(Scalar("SELECT EstID FROM Estimate"), "1");
  EXPECT_EQ(Scalar("SELECT Notified FROM Estimate"), "False");

  Exec("INSERT INTO Tasks (TaskID,Description) VALUES('t','task')");
  EXPECT_EQ(Scalar("SELECT Priority FROM Tasks"), "0");
  Exec("INSERT INTO Users (LoginID) VALUES('u')");
  // Joins three one-digit texts, "0" + "0" + "0"; a different default in one of the columns would
  // change the result.
  EXPECT_EQ(Scalar("SELECT VacationTime FROM Users") + Scalar("SELECT SickTime FROM Users") +
                Scalar("SELECT BankedTime FROM Users"),
            "000");
}

TEST_F(SchemaTest, NamedIndexesOrderAndFindRows) {
  Exec("INSERT INTO Tasks (TaskID,Description,Priority) VALUES('a','A',3)");
  Exec("INSERT INTO Tasks (TaskID,Description,Priority) VALUES('b','B',1)");
  Exec("INSERT INTO Tasks (TaskID,Description,Priority) VALUES('c','C',2)");
  engine::Table& tasks = *Session().tblTasks;
  tasks.SetIndexName("Priority");
  tasks.Open();
  std::string order;
  for (tasks.First(); !tasks.Eof(); tasks.Next()) order += tasks.FieldByName("TaskID").AsString();
  // Priorities 1, 2 and 3 belong to b, c and a. Insertion order and TaskID order would both give
  // "abc", so this result shows that the walk follows the index chosen before Open.
  EXPECT_EQ(order, "bca");

  Exec("INSERT INTO Estimate (ClientID,ProjectID,TaskID,EstHrs) VALUES('c1','p1','t1',10)");
  Exec("INSERT INTO Estimate (ClientID,ProjectID,TaskID,EstHrs) VALUES('c1','p1','t2',20)");
  engine::Table& est = *Session().tblEstimates;
  est.SetIndexName("ClientIDProjectIDTaskID");
  est.Open();
  // FindKey takes one value for each column of the chosen index, in the order ClientID, ProjectID,
  // TaskID, and moves to the row it finds. The assert stops the test before a field is read from
  // some other row.
  ASSERT_TRUE(est.FindKey({"c1", "p1", "t2"}));
  EXPECT_EQ(est.FieldByName("EstHrs").AsFloat(), 20);
  // c1 and t2 both occur in the table, but not together with p2, so a match on part of the key
  // would show up here.
  EXPECT_FALSE(est.FindKey({"c1", "p2", "t2"}));
}

// A client, project or task that other rows still name cannot be deleted; a key nobody names can.
TEST_F(SchemaTest, DeleteChecksRefuseKeysStillNamedElsewhere) {
  struct Case {
    const char* what;
    const char* reference;  // inserted before the delete; empty: none
    const char* del;
    bool refused;
  };
  // The P2 charge proves that the check compares keys: TimeHist has a row, yet P1 may go because
  // that row names another project.
  const Case cases[] = {
      {"project named by a charge", "INSERT INTO TimeHist (ProjectID) VALUES('P1')",
       "DELETE FROM Projects WHERE ProjectID='P1'", true},
      {"project named by a task", "INSERT INTO Tasks (TaskID,ProjectID) VALUES('T9','P1')",
       "DELETE FROM Projects WHERE ProjectID='P1'", true},
      {"project named by an assignment", "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('u','P1')",
       "DELETE FROM Projects WHERE ProjectID='P1'", true},
      {"project named by an archived charge", "INSERT INTO Archive (ProjectID) VALUES('P1')",
       "DELETE FROM Projects WHERE ProjectID='P1'", true},
      {"project named by nobody", "INSERT INTO TimeHist (ProjectID) VALUES('P2')",
       "DELETE FROM Projects WHERE ProjectID='P1'", false},
      {"task named by an expense", "INSERT INTO Expenses (TaskID) VALUES('T1')",
       "DELETE FROM Tasks WHERE TaskID='T1'", true},
      {"task named by an estimate", "INSERT INTO Estimate (TaskID) VALUES('T1')",
       "DELETE FROM Tasks WHERE TaskID='T1'", true},
      {"task named by an assignment", "INSERT INTO UserTasks (LoginID,TaskID) VALUES('u','T1')",
       "DELETE FROM Tasks WHERE TaskID='T1'", true},
      {"task named by nobody", "", "DELETE FROM Tasks WHERE TaskID='T1'", false},
      {"client named by a project", "INSERT INTO Projects (ProjectID,ClientID) VALUES('P7','C1')",
       "DELETE FROM Clients WHERE ClientID='C1'", true},
      {"client named by an invoice", "INSERT INTO Invoices (Invoice,Client) VALUES('2024001','C1')",
       "DELETE FROM Clients WHERE ClientID='C1'", true},
      {"client named by nobody", "", "DELETE FROM Clients WHERE ClientID='C1'", false},
  };
  // The cases share one database. Each one first clears the tables, since a referring row left by
  // the case before could refuse a later delete, and a second C1 would be a duplicate key.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Referring rows first, so the checks never refuse the clean-up itself.
    for (const char* table : {"TimeHist", "Archive", "Expenses", "Estimate", "UserTasks", "UserProjects",
                              "Invoices", "Tasks", "Projects", "Clients"}) {
      Exec(std::string("DELETE FROM ") + table);
    }
    Exec("INSERT INTO Clients (ClientID,Name) VALUES('C1','Client')");
    // The blank ClientID and ProjectID keep the three base rows from naming each other; with C1 in
    // this project, the case of the client named by nobody would be refused.
    Exec("INSERT INTO Projects (ProjectID,ClientID) VALUES('P1','')");
    Exec("INSERT INTO Tasks (TaskID,ProjectID) VALUES('T1','')");
    // An empty text, not a null pointer, marks a case without a referring row, because the first
    // character is read here.
    if (*c.reference) Exec(c.reference);
    if (c.refused) {
      EXPECT_THROW(Exec(c.del), engine::Error);
    } else {
      EXPECT_NO_THROW(Exec(c.del));
    }
  }
}

TEST_F(SchemaTest, EmptyKeysNameNothingAndRenamesStayAllowed) {
  Exec("INSERT INTO Projects (ProjectID,Description) VALUES('','blank')");
  Exec("INSERT INTO TimeHist (LoginID,ProjectID) VALUES('u','')");
  // The charge above has the same blank ProjectID, yet the delete passes: a blank key does not
  // count as a reference.
  EXPECT_NO_THROW(Exec("DELETE FROM Projects WHERE ProjectID=''"));

  Exec("INSERT INTO Projects (ProjectID,Description) VALUES('P1','one')");
  Exec("INSERT INTO TimeHist (LoginID,ProjectID) VALUES('u','P1')");
  EXPECT_NO_THROW(Exec("UPDATE Projects SET ProjectID='P2' WHERE ProjectID='P1'"));
  // The rename is neither refused nor carried over: the charge keeps P1 although the project is
  // now P2. The <>'' condition skips the blank charge that the same login got earlier.
  EXPECT_EQ(Scalar("SELECT ProjectID FROM TimeHist WHERE LoginID='u' AND ProjectID<>''"), "P1");
  // Inserts may name keys that do not exist.
  EXPECT_NO_THROW(Exec("INSERT INTO Tasks (TaskID,ProjectID) VALUES('T1','nowhere')"));
}

TEST_F(SchemaTest, QuotesLongNamesAndLongCommentsRoundTrip) {
  const std::string id = "O'Neil's";
  const std::string name(50, 'N');
  std::string comment;
  // Adds up to 78,890 characters with 4,000 apostrophes: each line has 16 fixed characters plus
  // the digits of its number. That is beyond 65,535, so a length kept in 16 bits would cut it.
  for (int i = 0; i < 4000; ++i) comment += "line " + std::to_string(i) + " it's fine\n";
  Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES(" + QuotedStr(id) + "," + QuotedStr(name) +
       ",True)");
  Exec("INSERT INTO TimeHist (LoginID,ClientID,Comments) VALUES('u'," + QuotedStr(id) + "," +
       QuotedStr(comment) + ")");
  EXPECT_EQ(Scalar("SELECT Name FROM Clients WHERE ClientID=" + QuotedStr(id)), name);
  EXPECT_EQ(Scalar("SELECT Comments FROM TimeHist WHERE ClientID=" + QuotedStr(id)), comment);
  EXPECT_EQ(Scalar("SELECT ClientID FROM Clients WHERE Name=" + QuotedStr(name)), id);
  // A duplicate key is refused.
  EXPECT_THROW(Exec("INSERT INTO Clients (ClientID) VALUES(" + QuotedStr(id) + ")"), engine::Error);
  // Both inserts travel in one call and the second one breaks the key, so this also shows that a
  // later statement of a script is run and its error reported.
  EXPECT_THROW(Exec("INSERT INTO Invoices (Invoice) VALUES('1'); INSERT INTO Invoices (Invoice) VALUES('1')"),
               engine::Error);
}

}  // namespace

namespace {

// The index name is compared on SQLite; on PostgreSQL it is not used, as the planner may pick
// another index for such small tables.
struct IndexCase {
  std::string sql;
  const char* index;
};

// Every statement reaches its rows through the index named (on PostgreSQL: through an index).
void ExpectIndexed(engine::Database& hw, const std::string& dataPath, const std::vector<IndexCase>& cases) {
  // PostgreSQL explains through the engine's own query, one line of the plan per row. For SQLite a
  // second, plain connection reads the database file directly.
  if (hwtest::OnPostgreSql()) {
    // The tables are tiny here, so the planner is told to prefer any index to reading the table.
    hw.Execute("SET enable_seqscan = off");
    for (const IndexCase& c : cases) {
      SCOPED_TRACE(c.sql);
      engine::Query q(hw);
      q.SetSQL("EXPLAIN " + c.sql);
      q.Open();
      std::string plan;
      for (; !q.Eof(); q.Next()) plan += q.Fields(0).AsString() + '\n';
      // Which index serves a table of a few rows is the planner's guess; that one does is not.
      EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
      // The word also covers "Index Only Scan" and "Bitmap Index Scan", so these ways of using an
      // index pass too.
      EXPECT_NE(plan.find("Index"), std::string::npos) << plan;
    }
    return;
  }
  sqlite3* db = nullptr;
  // Opened read-only, so a missing file is an error instead of a new empty database. The path is
  // joined as it stands, so dataPath must end with a separator.
  ASSERT_EQ(sqlite3_open_v2((dataPath + "HW.hwdb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // A bare SQLite connection does not understand forms such as TIMESTAMP '...', so the statement
    // is translated first.
    const std::string translated = engine::Dialect::translateText(c.sql).sql;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + translated).c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 3 of EXPLAIN QUERY PLAN holds the readable detail, such as which table is searched
      // and by which index.
      plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
      plan += '\n';
    }
    // Must come before sqlite3_close, which refuses to close a connection that still has open
    // statements.
    sqlite3_finalize(st);
    EXPECT_NE(plan.find(std::string("INDEX ") + c.index), std::string::npos) << plan;
  }
  sqlite3_close(db);
}

// The look-ups of a shown text, on every choice in a pick list and every punch.
const std::vector<IndexCase> kLookups = {
    {"SELECT ClientID FROM Clients WHERE Name='Acme'", "ClientsName"},
    {"SELECT ProjectID FROM Projects WHERE Description='Roof'", "ProjectsDescription"},
    {"SELECT TaskID FROM Tasks WHERE Description='Tiles'", "TasksDescription"},
    {"SELECT ItemID FROM Items WHERE Description='Nails'", "ItemsDescription"},
};

// The frequent statements reach their rows through an index rather than by reading the table.
TEST_F(SchemaTest, FrequentStatementsUseAnIndex) {
  // BETWEEN includes both ends, so the day stops at its last millisecond; midnight of 5 March
  // would belong to the next day.
  const std::string day = " TIMESTAMP '2024-03-04 00:00:00.000' And  TIMESTAMP '2024-03-04 23:59:59.999'";
  std::vector<IndexCase> cases = {
      {"SELECT ID FROM TimeHist WHERE EndTime IS Null AND LoginID='bob'", "TimeHistLoginIDEndTime"},
      {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP '2024-03-04 10:30:00.000' AND LoginID='bob'",
       "TimeHistLoginIDEndTime"},
      {"SELECT ClientID,StartTime FROM TimeHist WHERE LoginID='bob' AND StartTime BETWEEN " + day,
       "TimeHistLoginIDStartTime"},
      // The day and deposit sums, with a plain select list: the engine's interval functions live
      // only on its own connections.
      {"Select StartTime,EndTime From TimeHist where StartTime Between " + day + " And EndTime IS NOT Null",
       "TimeHistStartTime"},
      {"SELECT StartTime,EndTime FROM TimeHist WHERE ProjectID='P1'", "TimeHistProjectID"},
      {"SELECT * FROM TimeHist WHERE ClientID = 'C1' AND StartTime Between " + day + " AND EndTime IS NOT Null",
       "TimeHistClientIDStartTime"},
      {"SELECT * FROM TimeHist WHERE Invoice='2024001'", "TimeHistInvoice"},
      {"SELECT * FROM Expenses WHERE Invoice='2024001'", "ExpensesInvoice"},
      {"SELECT * FROM Expenses WHERE ExpenseDate Between  DATE '2024-03-04' And  DATE '2024-03-05'",
       "ExpensesExpenseDate"},
  };
  cases.insert(cases.end(), kLookups.begin(), kLookups.end());
  ExpectIndexed(Db(), DataPath(), cases);
}

TEST_F(SchemaTest, ADatabaseMadeWithoutTheLookupIndexesGetsThemAgain) {
  for (const char* index : {"ClientsName", "ProjectsDescription", "TasksDescription", "ItemsDescription"}) {
    Exec(std::string("DROP INDEX \"") + index + "\"");
  }
  hw::AddLookupIndexesOfHW(Db());
  hw::AddLookupIndexesOfHW(Db());  // a second start finds them there
  // Asking for the plans again shows that the rebuilt indexes serve the look-ups, which their mere
  // presence in a catalog would not.
  ExpectIndexed(Db(), DataPath(), kLookups);
}

}  // namespace
