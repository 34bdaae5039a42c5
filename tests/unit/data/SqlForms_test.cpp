/*
 * Runs the SQL statements of the system against the real schema and checks how many rows each
 * returns or changes. SqlFormsTest seeds a small fixed set of rows, and a table of Form entries
 * pairs each statement with its expected count and, for some, a value. One loop takes each entry
 * through the same path: start a transaction, run the preparing statement if there is one, run the
 * form, compare, roll back. The expected numbers therefore rest on the seed rows, not on what an
 * earlier form did. The remaining tests cover the literal helpers and the statements that register
 * and repair a database.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "Fixture.h"
#include "data/BrindleSQL.h"
#include "engine/Error.h"
#include "util/DateTime.h"

namespace {

using hw::QuotedStr;

// T, TS and D build the quoted part of a literal. T("C'1") gives 'C''1', outer quotes included, so
// the statements below join it in without adding any.
std::string T(const std::string& text) { return QuotedStr(text); }
// The time parts default to midnight, so TS(2024, 3, 4, 10, 30) gives '2024-03-04 10:30:00.000'.
// The keyword TIMESTAMP is not part of the result; the statements write it themselves, with or
// without a blank before the quote.
std::string TS(int y, int m, int d, int h = 0, int n = 0, int s = 0, int z = 0) {
  return hw::SQLTimestampLiteral(hw::EncodeDateTime(y, m, d, h, n, s, z));
}
// Gives the date alone, as '2024-03-04'. Some forms put it after TIMESTAMP instead of DATE, where
// it stands for the start of that day.
std::string D(int y, int m, int d) { return hw::SQLDateLiteral(hw::EncodeDate(y, m, d)); }

// Needs no database, so it is a plain TEST: each pair holds the built literal and the text wanted.
TEST(SqlLiteralTest, TextDatesBooleansAndNumbers) {
  // Each apostrophe inside a text is doubled and one is put on either end, so a text of two
  // apostrophes becomes six. Double quotes and backslashes pass unchanged. The date literal drops
  // the time of day, the timestamp keeps milliseconds even when they are zero, and -3 gets no
  // decimal point.
  const std::pair<std::string, std::string> cases[] = {
      {QuotedStr(""), "''"},
      {QuotedStr("plain"), "'plain'"},
      {QuotedStr("O'Neil"), "'O''Neil'"},
      {QuotedStr("''"), "''''''"},
      {QuotedStr("a\"b\\c"), "'a\"b\\c'"},
      {hw::SQLDateLiteral(hw::EncodeDateTime(2018, 12, 29, 9, 30, 0, 0)), "'2018-12-29'"},
      {hw::SQLTimestampLiteral(hw::EncodeDateTime(2018, 12, 29, 9, 30, 0, 0)), "'2018-12-29 09:30:00.000'"},
      {hw::SQLTimestampLiteral(hw::EncodeDateTime(2024, 3, 4, 23, 59, 59, 999)), "'2024-03-04 23:59:59.999'"},
      {hw::SQLBoolean(true), "True"},
      {hw::SQLBoolean(false), "False"},
      {hw::SQLInteger(-42), "-42"},
      {hw::SQLNumber(1.5), "1.5"},
      {hw::SQLNumber(0.07), "0.07"},
      {hw::SQLNumber(-3), "-3"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// Every statement form the system sends, with sample values, run on the real schema over a small
// set of rows. Each form runs in a transaction that is rolled back, so each sees the same rows.
class SqlFormsTest : public hwtest::SessionFixture {
 protected:
  void SetUp() override {
    // The base SetUp has to come first, because the Exec calls below need the session that the
    // fixture provides.
    hwtest::SessionFixture::SetUp();
    // The order of the charges matters, because the forms name them by generated ID. 1 is bob's
    // from 09:00 to 10:30, 2 is bob's from 11:00 to 12:00, 3 is bob's of 5 March with no end, and
    // 4 is mgr's from 13:00 to 14:00, the one on invoice 2024001. A row added, removed or moved
    // here shifts counts and sums in many forms. The client key C'1 holds an apostrophe, so
    // statements naming it also test the quoting.
    const char* seed[] = {
        "INSERT INTO Clients (ClientID,Name,Active) VALUES('C''1','Client One',True)",
        "INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Beta',False)",
        "INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) "
        "VALUES('P1','Alpha project',10,'C''1',2,True)",
        "INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) "
        "VALUES('P2','Beta project',10,'C2',0,True)",
        "INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Active) VALUES('T1','Design',1,'P1',True)",
        "INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Active) VALUES('T2','Build',1,'P1',False)",
        "INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','Widget',1.5)",
        "INSERT INTO Security (LoginID,Password,Level) VALUES('Administrator','plume','A')",
        "INSERT INTO Security (LoginID,Password,Level) VALUES('bob','pw','U')",
        "INSERT INTO Security (LoginID,Password,Level) VALUES('mgr','pw','M')",
        "INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('G1','bob')",
        "INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('G1','mgr')",
        "INSERT INTO UserClients (LoginID,ClientID) VALUES('bob','C''1')",
        "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('bob','P1')",
        "INSERT INTO UserTasks (LoginID,TaskID) VALUES('bob','T1')",
        "INSERT INTO Users (LoginID) VALUES('bob')",
        "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) "
        "VALUES('bob','C''1','P1','T1',TIMESTAMP '2024-03-04 09:00:00.000',TIMESTAMP '2024-03-04 10:30:00.000','c1',0)",
        "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) "
        "VALUES('bob','C''1','P1','T1',TIMESTAMP '2024-03-04 11:00:00.000',TIMESTAMP '2024-03-04 12:00:00.000','c2',1)",
        "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) "
        "VALUES('bob','C''1','P1','T1', TIMESTAMP '2024-03-05 09:00:00.000',null,'I1',1)",
        "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) "
        "VALUES('mgr','C2','P2','',TIMESTAMP '2024-03-04 13:00:00.000',TIMESTAMP '2024-03-04 14:00:00.000','m',0)",
        "UPDATE TimeHist SET Invoice = '2024001' WHERE LoginID='mgr'",
        "INSERT INTO Invoices (Invoice,InvoiceDate) Values('2024001', DATE '2024-03-10')",
        "UPDATE Invoices SET Client='C2' WHERE Invoice='2024001'",
        "INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount) "
        "VALUES('bob','C''1','P1','T1',DATE '2024-03-04','Taxi',12.5)",
        "INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount,Invoice) "
        "VALUES('mgr','C2','P2','',DATE '2024-03-06','Hotel',80,'2024001')",
        "INSERT INTO Estimate (ClientID,ProjectID,TaskID,EstHrs,EMail,Notified) "
        "VALUES('C''1','P1','T1',2,'pm@example.org',False)",
    };
    // These run outside the forms' transactions, so a form's rollback does not take them away.
    for (const char* s : seed) Exec(s);
  }
};

// One statement with what it should do. The trailing fields have defaults, so an entry stops at
// the last field it needs and writes {} for one it skips, as in {}, 2 for no preparing statement
// and column 2. An empty firstValue means that no value is compared, so an entry cannot ask for an
// empty text.
struct Form {
  std::string sql;
  // For an UPDATE, matched rows count even if nothing changes: setting Level to 'A' on the
  // Administrator, who has it already, is expected to give 1.
  int expected;               // rows of a SELECT, rows changed by any other statement
  // Compared as text, the way the engine gives the field: "2.5", "False", or "2024-03-04 09:00:00"
  // without milliseconds.
  std::string firstValue{};   // when set: the first column of the first row
  // Lets one entry see a row the seed lacks, such as 'émile', which is searched by its upper-case
  // form and so needs UPPER to handle letters outside ASCII.
  std::string before{};       // run first, in the same transaction
  // Counts from 0 and reads past the leading key columns, for instance 1 for ProjectID in a pick
  // list that starts with ClientID.
  int column = 0;             // the column that firstValue is read from
};

// Decides between Open and ExecSQL from the first six letters. The forms also write "Select" and
// "select", so case is ignored; a leading blank is not skipped, and such a statement would be
// taken for a change.
bool IsSelect(const std::string& sql) {
  std::string head;
  // toupper is undefined for a negative char, which a byte of a non-ASCII letter can be, hence the
  // cast.
  for (char c : sql.substr(0, 6)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "SELECT";
}

// The entries stand on their own: each sees the seed rows and the effect of its own preparing
// statement. Their order in the list therefore carries no meaning.
TEST_F(SqlFormsTest, EveryStatementFormRunsOnTheSchema) {
  // Already quoted literals, ready to join into the text; c1 is 'C''1'.
  const std::string bob = T("bob"), c1 = T("C'1"), p1 = T("P1"), t1 = T("T1"), inv = T("2024001");
  // 3 March 2024 is a Sunday, so the range is a week from Sunday to the last millisecond of
  // Saturday. BETWEEN includes both ends, and bob's three charges fall inside, the open one too.
  const std::string weekFrom = TS(2024, 3, 3), weekTo = TS(2024, 3, 9, 23, 59, 59, 999);
  // Covers charges 1, 2 and 4. Their hours are 1.5, 1 and 1, hence 3.5 for the whole day, 2.5 with
  // bob and P1 added to the filter, and 1 for P2.
  const std::string dayFrom = TS(2024, 3, 4), dayTo = TS(2024, 3, 4, 23, 59, 59, 999);
  // Shared by a SELECT and an UPDATE, so the charges listed for billing and those stamped with the
  // invoice come from the same condition. It picks charges 1 and 2: 3 lies in the two days but has
  // no end, and 4 belongs to C2.
  const std::string billFilter = "ClientID = " + c1 + " AND StartTime Between  TIMESTAMP " + dayFrom +
                                 " And  TIMESTAMP " + TS(2024, 3, 5, 23, 59, 59, 999) + " AND EndTime IS NOT Null";
  // Columns count from 0: ClientID, ProjectID, TaskID, StartTime, TSDate, ElapsedTime, Comments,
  // so entries that use this text read the date as 4, the hours as 5 and the comment as 6. Charge
  // 1 lasts 5,400,000 ms, and divided by 3,600,000 that must give 1.5, not a whole number cut down
  // to 1. StartTime is in the GROUP BY, so charges of one day with different starts stay separate
  // rows; TSDate is grouped by its alias.
  const std::string timesheetWeek =
      "SELECT ClientID,ProjectID,TaskID,StartTime,CAST(StartTime AS DATE) AS TSDate, "
      "SUM(CAST((EndTime-StartTime) MSECOND AS BIGINT)/3600000) As ElapsedTime,Comments FROM TimeHist WHERE "
      "LoginID=" + bob + " AND StartTime BETWEEN  TIMESTAMP " + weekFrom + " AND  TIMESTAMP " + weekTo +
      " GROUP BY ClientID,ProjectID,TaskID,StartTime,TSDate ORDER BY ClientID,ProjectID,TaskID";
  // The counts follow from the seed rows. bob has two charges with billingtype 0, charge 1 and
  // charge 3, the latter by the column's default. Hours over project P1 come to 2.5 because charge
  // 3 has no end and adds nothing. Client C3 is inserted first in order to be deleted, since C'1
  // and C2 are named by projects and would be refused; T2 can go directly, as no other row names
  // it. A match on EndTime is exact to the millisecond: 10:30:00.001 finds nothing.
  const std::vector<Form> forms = {
      // Lookups and checks.
      {"SELECT Description FROM Projects WHERE ProjectID=" + p1, 1, "Alpha project"},
      {"SELECT ProjectID FROM Projects WHERE Description=" + T("Alpha project"), 1, "P1"},
      {"SELECT ProjectID FROM Tasks WHERE TaskID=" + t1, 1, "P1"},
      {"SELECT ItemID FROM Items WHERE Description=" + T("Widget"), 1, "I1"},
      {"SELECT Description FROM Items WHERE ItemID=" + T("I1"), 1, "Widget"},
      {"SELECT Description FROM Tasks WHERE TaskID=" + t1, 1, "Design"},
      {"SELECT TaskID FROM Tasks WHERE Description=" + T("Design"), 1, "T1"},
      {"SELECT ClientID FROM Clients WHERE Name=" + T("Client One"), 1, "C'1"},
      {"SELECT Name FROM Clients WHERE ClientID=" + c1, 1, "Client One"},
      {"SELECT WorkGroup FROM WorkGrp WHERE LoginID=" + bob, 1, "G1"},
      {"SELECT ClientID FROM Projects WHERE ProjectID=" + p1, 1, "C'1"},
      {"SELECT ClientID FROM Clients WHERE ClientID=" + c1, 1, "C'1"},
      {"SELECT Active FROM Clients WHERE ClientID=" + T("C2"), 1, "False"},
      {"SELECT Active FROM Projects WHERE ProjectID=" + T("P9"), 0},
      {"SELECT Active FROM Tasks WHERE TaskID=" + T("T2"), 1, "False"},
      {"SELECT Active FROM Tasks WHERE ProjectID=" + p1, 2},
      {"SELECT Rate FROM UserClients", 1},
      {"SELECT Rate FROM UserTasks", 1},
      {"SELECT LoginID FROM WorkGrp WHERE UPPER(LoginID)=" + T("BOB"), 1, "bob"},
      {"SELECT LoginID FROM WorkGrp WHERE UPPER(LoginID)=" + T("ÉMILE"), 1, "émile",
       "INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('G2','émile')"},
      {"SELECT Billable FROM TimeHist WHERE StartTime >=  TIMESTAMP " + D(2024, 3, 4) + " AND BillingType=1", 1},
      {"SELECT Billable FROM TimeHist WHERE StartTime >=  TIMESTAMP " + D(2024, 3, 4) +
           " AND BillingType=0\n AND LoginID = " + T("mgr"),
       1},
      {"SELECT DepositHours FROM Projects WHERE ProjectID=" + p1, 1, "2"},
      {"SELECT SUM(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As Hours FROM TimeHist WHERE ProjectID=" + p1,
       1, "2.5"},
      // Pick lists.
      {"SELECT DISTINCT ClientID,Name,Active FROM Clients C JOIN UserClients U ON(C.ClientID=U.ClientID) "
       "WHERE Active=TRUE AND LoginID=" + bob + " ORDER BY Name",
       1, "C'1"},
      // The unqualified ID column of a join also names the order.
      {"SELECT DISTINCT ClientID,Name,Active FROM Clients C JOIN UserClients U ON(C.ClientID=U.ClientID) "
       "WHERE Active=TRUE AND LoginID=" + bob + " ORDER BY ClientID",
       1, "C'1"},
      {"SELECT ClientID,Name,Active FROM Clients WHERE Active=TRUE ORDER BY ClientID", 1, "C'1"},
      {"SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN UserProjects U "
       "ON(P.ProjectID=U.ProjectID) WHERE Active=TRUE AND LoginID=" + bob + " AND ClientID=" + c1 +
           " ORDER BY ProjectID",
       1, "C'1"},
      {"SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN UserProjects U "
       "ON(P.ProjectID=U.ProjectID) WHERE Active=TRUE ORDER BY Description",
       1},
      {"SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN UserProjects U "
       "ON(P.ProjectID=U.ProjectID) WHERE Active=TRUE ORDER BY ProjectID",
       2, "P1", "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('mgr','P2')", 1},
      {"SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN UserProjects U "
       "ON(P.ProjectID=U.ProjectID) WHERE Active=TRUE AND LoginID=" + bob + " ORDER BY Description",
       2, "Alpha project", "INSERT INTO UserProjects (LoginID,ProjectID) VALUES('bob','P2')", 2},
      {"SELECT ClientID,ProjectID,Description,Active FROM Projects WHERE Active=TRUE AND ClientID=" + T("C2") +
           " ORDER BY ProjectID",
       1, "C2"},
      {"SELECT ClientID,ProjectID,Description,Active FROM Projects WHERE Active=TRUE ORDER BY Description", 2},
      {"SELECT DISTINCT ProjectID,TaskID,Description,Active FROM Tasks T JOIN UserTasks U ON(T.TaskID=U.TaskID) "
       "WHERE Active=TRUE AND LoginID=" + bob + " AND ProjectID=" + p1 + " ORDER BY TaskID",
       1, "P1"},
      {"SELECT ProjectID,TaskID,Description,Active FROM Tasks WHERE Active=TRUE AND ProjectID=" + p1 +
           " ORDER BY Description",
       1},
      {"SELECT DISTINCT ProjectID,TaskID,Description,Active FROM Tasks T JOIN UserTasks U ON(T.TaskID=U.TaskID) "
       "WHERE Active=TRUE AND LoginID=" + bob + " ORDER BY Description",
       1, "Design", "INSERT INTO UserTasks (LoginID,TaskID) VALUES('bob','T2')", 2},
      {"SELECT ProjectID,TaskID,Description,Active FROM Tasks WHERE Active=TRUE ORDER BY TaskID", 2, "T1",
       "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T3','Check','P2',True)", 1},
      {"SELECT DISTINCT ProjectID,TaskID,Description,Active FROM Tasks T JOIN UserTasks U ON(T.TaskID=U.TaskID) "
       "WHERE Active=True ORDER BY TaskID",
       1},
      {"SELECT DISTINCT ProjectID,TaskID,Description,Active FROM Tasks T JOIN UserTasks U ON(T.TaskID=U.TaskID) "
       "WHERE Active=True ORDER BY Description",
       1, "Design", {}, 2},
      {"SELECT ProjectID,TaskID,Description,Active FROM Tasks WHERE Active=True ORDER BY Description", 1},
      {"SELECT ItemID,Description FROM Items\n ORDER BY ItemID", 1, "I1"},
      {"SELECT ItemID,Description FROM Items\n ORDER BY Description", 2, "Bolt",
       "INSERT INTO Items (ItemID,Description) VALUES('I2','Bolt')", 1},
      {"SELECT LoginID FROM Security ORDER BY LoginID", 3, "Administrator"},
      {"SELECT WorkGroup FROM WorkGrp ORDER BY WorkGroup", 2, "G1"},
      {"SELECT LoginID FROM Security S JOIN WorkGrp W ON(W.LoginID=S.LoginID) WHERE WorkGroup=" + T("G1") +
           " GROUP BY LoginID",
       2, "bob"},
      {"SELECT LoginID FROM TimeHist GROUP BY LoginID", 2, "bob"},
      // Time and charges.
      {"Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
       "Between  TIMESTAMP " + dayFrom + " And  TIMESTAMP " + dayTo + " And EndTime IS NOT Null",
       1, "3.5"},
      {"Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
       "Between  TIMESTAMP " + dayFrom + " And  TIMESTAMP " + dayTo + " And EndTime IS NOT Null\n And LoginID = " +
           bob + "\n And ProjectID = " + p1,
       1, "2.5"},
      {"Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
       "Between  TIMESTAMP " + dayFrom + " And  TIMESTAMP " + dayTo + " And EndTime IS NOT Null\n And ProjectID = " +
           T("P2"),
       1, "1"},
      {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP " + TS(2024, 3, 4, 10, 30) + " AND LoginID=" + bob +
           "\n AND ProjectID=" + p1,
       1, "1"},
      {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP " + TS(2024, 3, 4, 14) + " AND LoginID=" + T("mgr"), 1,
       "4"},
      {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP " + TS(2024, 3, 4, 10, 30, 0, 1) + " AND LoginID=" + bob,
       0},
      {"SELECT ID FROM TimeHist WHERE EndTime IS Null AND LoginID=" + bob, 1, "3"},
      {"SELECT ID FROM TimeHist WHERE EndTime IS Null AND LoginID=" + bob + "\n AND ProjectID=" + T("P2"), 0},
      {"SELECT StartTime FROM TimeHist WHERE ID=1", 1, "2024-03-04 09:00:00"},
      // Sign-in.
      {"SELECT LoginID,Level FROM Security WHERE LoginID = 'Administrator'", 1, "Administrator"},
      {"INSERT INTO Security (LoginID,Password,Level) VALUES('Administrator','plume','A')", 1, {},
       "DELETE FROM Security WHERE LoginID='Administrator'"},
      {"UPDATE Security SET Level='A' WHERE LoginID = 'Administrator'", 1},
      {"SELECT LoginID,Password,Level FROM Security WHERE LoginID=" + bob, 1},
      // Catalog reads of the upgrades.
      {"select Encrypted from Information.Tables where Name = 'Tasks'", 1},
      {"select Encrypted from Information.Tables where Name = 'Clients'", 1},
      {"SELECT Version FROM Information.Tables WHERE Name = 'Archive'", 1, "2.21"},
      {"SELECT Version FROM Information.Tables WHERE Name = 'TimeHist'", 1, "2.11"},
      {"SELECT Version FROM Information.Tables WHERE Name = 'Users'", 1, "1.11"},
      {"SELECT Version FROM Information.Tables WHERE Name = 'Tasks'", 1, "1.51"},
      {"SELECT Version FROM Information.Tables WHERE Name = 'Clients'", 1, "1.51"},
      // Punch clock.
      {"UPDATE TimeHist SET StartTime = TIMESTAMP " + TS(2024, 3, 5, 9, 15) + ", LoginID = " + bob +
           ", ClientID = " + c1 + ", ProjectID = " + p1 + ", TaskID = " + t1 + ", Item = " + T("I1") +
           ", NumItems = 1 WHERE ID=3",
       1},
      {"INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES(" + bob +
           "," + c1 + "," + p1 + "," + t1 + ", TIMESTAMP " + TS(2024, 3, 6, 8) + ",null," + T("") + ",0)",
       1},
      {"UPDATE TimeHist SET ClientID=" + c1 + ",ProjectID=" + p1 + ",TaskID=" + t1 + ",EndTime= TIMESTAMP " +
           TS(2024, 3, 5, 17) + ", BillingType=0 WHERE ID=3",
       1},
      {"UPDATE TimeHist SET ClientID=" + c1 + ",ProjectID=" + p1 + ",TaskID=" + t1 + ",EndTime= TIMESTAMP " +
           TS(2024, 3, 5, 17) + ", BillingType=2, Item=" + T("I1") + ", NumItems=2, Comments=" + T("it's done") +
           " WHERE ID=3",
       1},
      {"INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) VALUES(" +
           bob + "," + c1 + "," + p1 + "," + t1 + ",TIMESTAMP " + TS(2024, 3, 6) + ",TIMESTAMP " + TS(2024, 3, 6, 1) +
           "," + T("") + ",0)",
       1},
      {"Select EstHrs, EMail FROM Estimate where ClientID=" + c1 + " AND ProjectID=" + p1 + " AND TaskID=" + t1 +
           " AND Notified=False",
       1, "2"},
      {"Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) AS ElapsedTime FROM TimeHist where ClientID=" +
           c1 + " AND ProjectID=" + p1 + " AND TaskID=" + t1,
       1, "2.5"},
      // Main clock page.
      {"DELETE from TimeHist Where ID=3", 1},
      {"SELECT ClientID,ProjectID,TaskId,Item,NumItems,Comments FROM TimeHist WHERE ID=1", 1, "C'1"},
      {"UPDATE TimeHist SET ClientID=" + c1 + ",ProjectID=" + p1 + ",TaskID=" + t1 + ",StartTime=  TIMESTAMP " +
           TS(2024, 3, 4, 8) + ",EndTime=  TIMESTAMP " + TS(2024, 3, 4, 9) + ", BillingType=0, Item=" + T("I1") +
           ", NumItems=3, Comments=" + T("edited") + " WHERE ID=1",
       1},
      {"UPDATE TimeHist SET ClientID=" + c1 + ",ProjectID=" + p1 + ",TaskID=" + t1 + ",StartTime=  TIMESTAMP " +
           TS(2024, 3, 4, 8) + ",EndTime=  TIMESTAMP " + TS(2024, 3, 4, 9) + ", BillingType=0 WHERE ID=2",
       1},
      // Add hours.
      {"INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,BillingType) VALUES(" +
           bob + "," + c1 + "," + p1 + "," + t1 + ", TIMESTAMP " + TS(2024, 3, 7, 9) + ", TIMESTAMP " +
           TS(2024, 3, 7, 10) + "," + T("added") + ",0)",
       1},
      // Timesheet.
      {"SELECT ClientID,ProjectID,TaskID,StartTime,CAST(StartTime AS DATE) AS TSDate, "
       "SUM(CAST((EndTime-StartTime) MSECOND AS BIGINT)/3600000) As ElapsedTime,Comments FROM TimeHist WHERE "
       "LoginID=" + bob + " AND StartTime BETWEEN  TIMESTAMP " + weekFrom + " AND  TIMESTAMP " + weekTo +
           " GROUP BY ClientID,ProjectID,TaskID,StartTime,TSDate ORDER BY ClientID,ProjectID,TaskID",
       3, "C'1"},
      // Hours keep their fraction; the date groups.
      {timesheetWeek, 1, "1.5", "DELETE FROM TimeHist WHERE ID<>1", 5},
      {timesheetWeek, 1, "2024-03-04", "DELETE FROM TimeHist WHERE ID<>1", 4},
      {timesheetWeek, 1, "c1", "DELETE FROM TimeHist WHERE ID<>1", 6},
      {"DELETE FROM TimeHist WHERE LoginID=" + bob + " AND StartTime BETWEEN TIMESTAMP " + weekFrom +
           " AND TIMESTAMP " + weekTo,
       3},
      {"INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES(" + bob + "," +
           c1 + "," + p1 + "," + t1 + ", TIMESTAMP " + TS(2024, 3, 4) + ", TIMESTAMP" + TS(2024, 3, 4, 7, 30) + "," +
           T("week") + ")",
       1},
      // The end written without a blank after TIMESTAMP is stored to the millisecond.
      {"SELECT ID FROM TimeHist WHERE EndTime =  TIMESTAMP " + TS(2024, 3, 4, 7, 30) + " AND LoginID=" + bob, 1, {},
       "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES(" + bob + "," +
           c1 + "," + p1 + "," + t1 + ", TIMESTAMP " + TS(2024, 3, 4) + ", TIMESTAMP" + TS(2024, 3, 4, 7, 30) + "," +
           T("week") + ")"},
      // Report templates: lower-cased main statements with the filter inserted, and detail statements.
      {"select loginid, starttime from timehist order by starttime", 4, "bob"},
      {"select loginid from timehist WHERE LoginID = " + bob, 3},
      {"select * from timehist where billingtype=0  AND LoginID = " + bob + " ", 2},
      {"select loginid, starttime from timehist  WHERE LoginID = " + bob + " order by starttime", 3},
      {"select loginid, starttime from timehist where billingtype=1  AND LoginID = " + bob + " order by starttime", 1,
       "bob"},
      {"select loginid, count(*) from timehist where billingtype=0  AND LoginID = " + bob + " group by loginid", 1,
       "2", {}, 1},
      {"select loginid from timehist  WHERE EndTime IS NOT Null group by loginid having count(*)>1", 1, "bob"},
      {"select loginid, sum(case when extract(dayofweek from starttime)=6 then 1 else 0 end) as fridays "
       "from timehist group by loginid",
       2},
      {"select * from timehist WHERE Invoice = " + inv, 1},
      {"SELECT * FROM Expenses", 2},
      {"SELECT * FROM TimeHist WHERE Invoice = " + inv + " AND LoginID = " + T("mgr") + " ORDER BY ProjectID, TaskID",
       1},
      {"SELECT * FROM TimeHist WHERE Invoice = " + inv + " ORDER BY ProjectID, TaskID", 1},
      // Reports page filter.
      {"SELECT * FROM TimeHist WHERE LoginID = " + bob + " AND ProjectID = " + p1 + " AND TaskID = " + t1 +
           " AND ClientID = " + c1 + " AND StartTime Between  TIMESTAMP " + D(2024, 3, 4) + " And TIMESTAMP " + dayTo +
           " AND EndTime IS NOT Null",
       2},
      // Billing page.
      {"SELECT * FROM Invoices", 1},
      {"SELECT * FROM TimeHist", 4},
      {"SELECT * FROM Invoices WHERE Client=" + T("C2"), 1},
      {"SELECT * FROM TimeHist WHERE ClientID=" + c1, 3},
      {"SELECT * FROM Expenses WHERE ClientID=" + c1, 1},
      {"SELECT * FROM TimeHist WHERE Invoice=" + inv, 1},
      {"SELECT * FROM Expenses WHERE Invoice=" + inv, 1},
      {"SELECT Paid FROM Invoices WHERE Invoice=" + inv, 1, "False"},
      {"UPDATE Invoices SET Invoice=" + T("2024009") + ", Client=" + T("C2") + ",InvoiceDate =  DATE " +
           D(2024, 3, 10) + ",PaidDate = null, Paid=False WHERE Invoice=" + inv,
       1},
      {"UPDATE Invoices SET Client=" + T("C2") + ",InvoiceDate = null,PaidDate =  DATE " + D(2024, 3, 20) +
           ", Paid=True WHERE Invoice=" + inv,
       1},
      {"DELETE FROM Invoices WHERE Invoice=" + inv, 1},
      {"SELECT * FROM TimeHist WHERE " + billFilter, 2},
      // Invoice numbering and binding.
      {"SELECT Invoice from Invoices ORDER BY Invoice DESC", 1, "2024001"},
      {"INSERT INTO Invoices (Invoice,InvoiceDate) Values(" + T("2024002") + ", DATE " + D(2024, 3, 11) + ")", 1},
      {"SELECT InvoiceDate from Invoices WHERE Invoice = " + inv, 1, "2024-03-10"},
      {"UPDATE TimeHist SET Invoice = " + T("2024002") + "\n WHERE " + billFilter, 2},
      {"UPDATE TimeHist SET Invoice = " + T("2024002"), 4},
      {"UPDATE Expenses SET Invoice = " + T("2024002") + " WHERE ClientID = " + c1 +
           "  AND ExpenseDate Between  DATE " + D(2024, 3, 4) + " And  DATE " + D(2024, 3, 5),
       1},
      {"UPDATE Expenses SET Invoice = " + T("2024002") + " WHERE ExpenseDate Between  DATE " + D(2024, 3, 4) +
           " And  DATE " + D(2024, 3, 6),
       2},
      {"UPDATE Expenses SET Invoice = " + T("2024002") + " WHERE ClientID = " + c1 + " ", 1},
      {"UPDATE Expenses SET Invoice = " + T("2024002"), 2},
      {"INSERT INTO Archive (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Synch,Invoice,Printed,"
       "Billable,Item,NumItems,BillingType) VALUES (" + T("mgr") + "," + T("C2") + "," + T("P2") + "," + T("") +
           ",TIMESTAMP " + TS(2024, 3, 4, 13) + ",TIMESTAMP " + TS(2024, 3, 4, 14) + "," + T("m") +
           ",False," + inv + ",False,True," + T("") + ",1.5,0)",
       1},
      {"DELETE FROM TimeHist WHERE Invoice=" + inv, 1},
      // Master-data editors.
      {"SELECT * FROM Clients WHERE ClientID=" + c1, 1},
      {"UPDATE Clients SET ClientID=" + c1 + ", Name=" + T(std::string(50, 'N')) + ", Contact=" + T("Ann") +
           ", Address1=" + T("1 Road") + ", Address2=" + T("") + ", City=" + T("Town") + ", State=" + T("ST") +
           ", Country=" + T("Land") + ", Postal=" + T("12345") + ", EMail=" + T("a@b.c") + ", Web=" + T("b.c") +
           ", Phone=" + T("1") + ", Fax=" + T("2") + ", Rate=12.5, DepositHours=3, Active=True WHERE ClientID=" + c1,
       1},
      {"INSERT INTO Clients (ClientID,Name,Contact,Address1,Address2,City,State,Country,Postal,EMail,Web,Phone,Fax,"
       "Rate,DepositHours,Active) VALUES(" + T("C3") + "," + T("New") + "," + T("") + "," + T("") + "," + T("") +
           "," + T("") + "," + T("") + "," + T("") + "," + T("") + "," + T("") + "," + T("") + "," + T("") + "," +
           T("") + ",0,0,False)",
       1},
      {"DELETE FROM Clients WHERE ClientID=" + T("C3"), 1, {}, "INSERT INTO Clients (ClientID) VALUES('C3')"},
      {"SELECT * FROM Projects WHERE ProjectID=" + p1, 1},
      {"UPDATE Projects SET ProjectID=" + T("P1b") + ", Description=" + T("Alpha") + ", Rate=5, ClientID=" + c1 +
           ", DepositHours=4, Active=False WHERE ProjectID=" + p1,
       1},
      {"INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) VALUES(" + T("P3") + "," +
           T("Gamma") + ",1.25," + c1 + ",0,True)",
       1},
      {"DELETE FROM Projects WHERE ProjectID=" + T("P3"), 1, {}, "INSERT INTO Projects (ProjectID) VALUES('P3')"},
      {"SELECT * FROM Tasks WHERE TaskID=" + t1, 1},
      {"UPDATE Tasks SET TaskID=" + t1 + ", Description=" + T("Design") + ", Rate=2, ProjectID=" + p1 +
           ", Priority=4, IssueDate= DATE " + D(2024, 3, 1) + ", CompleteDate=Null, Active=True WHERE TaskID=" + t1,
       1},
      {"UPDATE Tasks SET TaskID=" + T("T2") + ", Description=" + T("Build") + ", Rate=0, ProjectID=" + p1 +
           ", Priority=0, IssueDate=Null, CompleteDate= DATE " + D(2024, 3, 8) + ", Active=False WHERE TaskID=" +
           T("T2"),
       1},
      {"INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Priority,IssueDate,CompleteDate,Active) VALUES(" +
           T("T3") + "," + T("Test") + ",0," + p1 + ",1,Null, DATE " + D(2024, 4, 1) + ",True)",
       1},
      {"DELETE FROM Tasks WHERE TaskID=" + T("T2"), 1},
      {"SELECT * FROM Items WHERE ItemID=" + T("I1"), 1},
      {"SELECT ItemID FROM Items WHERE ItemID=" + T("I1"), 1},
      {"UPDATE Items SET ItemID=" + T("I1") + ", Description=" + T("Gadget") + ", Cost=2.25 WHERE ItemID=" + T("I1"), 1},
      {"INSERT INTO Items (ItemID,Description,Cost) VALUES(" + T("I2") + "," + T("Bolt") + ",0.1)", 1},
      {"DELETE FROM Items WHERE ItemID=" + T("I1"), 1},
      {"SELECT * FROM Security WHERE LoginID=" + bob, 1},
      {"SELECT Level FROM Security WHERE LoginID=" + bob, 1, "U"},
      {"UPDATE Security SET LoginID=" + T("bobby") + ", Password=" + T("x") + ", Level=" + T("S") +
           " WHERE LoginID=" + bob,
       1},
      {"INSERT INTO Security (LoginID,Password,Level) VALUES(" + T("eve") + "," + T("pw") + "," + T("U") + ")", 1},
      {"DELETE FROM Security WHERE LoginID=" + T("mgr"), 1},
      {"SELECT * FROM WorkGrp WHERE WorkGroup=" + T("G1"), 2},
      {"SELECT WorkGroup FROM WorkGrp WHERE WorkGroup=" + T("G1"), 2},
      {"UPDATE WorkGrp SET WorkGroup=" + T("G2") + ", LoginID=" + bob + " WHERE WorkGroup=" + T("G1"), 2},
      {"INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES(" + T("G3") + "," + bob + ")", 1},
      {"DELETE FROM WorkGrp WHERE WorkGroup=" + T("G1"), 2},
      // Employee accounts page.
      {"SELECT ClientID FROM Clients WHERE Active=True ORDER BY ClientID", 1},
      {"SELECT ProjectID FROM Projects WHERE Active=True ORDER BY ProjectID", 2},
      {"SELECT TaskID FROM Tasks ORDER BY TaskID", 2},
      {"SELECT LoginID FROM WorkGrp ORDER BY LoginID", 2},
      {"SELECT LoginID FROM Security ORDER BY LoginID", 3},
      {"SELECT LoginID FROM Users ORDER BY LoginID", 1},
      {"SELECT LoginID,ClientID FROM UserClients ORDER BY LoginID", 1},
      {"SELECT LoginID,ProjectID FROM UserProjects ORDER BY LoginID", 1},
      {"SELECT LoginID,TaskID FROM UserTasks ORDER BY LoginID", 1},
      {"SELECT Rate FROM UserClients WHERE LoginID=" + bob + " AND ClientID=" + c1, 1, "0"},
      {"SELECT Rate FROM UserProjects WHERE LoginID=" + bob + " AND ProjectID=" + p1, 1},
      {"SELECT Rate FROM UserTasks WHERE LoginID=" + bob + " AND TaskID=" + t1, 1},
      {"INSERT INTO UserClients (LoginID,ClientID) VALUES(" + T("mgr") + "," + c1 + ")", 1},
      {"INSERT INTO UserProjects (LoginID,ProjectID) VALUES(" + T("mgr") + "," + p1 + ")", 1},
      {"INSERT INTO UserTasks (LoginID,TaskID) VALUES(" + T("mgr") + "," + t1 + ")", 1},
      {"DELETE FROM UserClients WHERE LoginID=" + bob + " AND ClientID=" + c1, 1},
      {"DELETE FROM UserProjects WHERE LoginID=" + bob + " AND ProjectID=" + p1, 1},
      {"DELETE FROM UserTasks WHERE LoginID=" + bob + " AND TaskID=" + t1, 1},
  };

  for (const Form& form : forms) {
    // Without the trace a failure would give the line of the check but not the statement, as all
    // forms share this loop.
    SCOPED_TRACE(form.sql);
    // Starts before the preparing statement, so that its rows are undone together with the form's.
    Db().StartTransaction();
    // An error in one form is recorded as a failure and the loop goes on. Catching it also lets
    // the rollback below be reached, without which the next form would start inside an open
    // transaction and see this one's changes.
    try {
      if (!form.before.empty()) Exec(form.before);
      // Local to the try block, so the query is gone before the transaction it read in is rolled
      // back.
      engine::Query q(Db());
      q.SetSQL(form.sql);
      if (IsSelect(form.sql)) {
        // Open serves the statements that return rows, ExecSQL the others; each path has its own
        // count, RecordCount here and RowsAffected below.
        q.Open();
        EXPECT_EQ(q.RecordCount(), form.expected);
        // With no rows there is no field to read; the count above reports that case.
        if (!form.firstValue.empty() && !q.IsEmpty()) {
          EXPECT_EQ(q.Fields(form.column).AsString(), form.firstValue);
        }
      } else {
        q.ExecSQL();
        EXPECT_EQ(q.RowsAffected(), form.expected);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // Undoes inserts, updates and deletes alike. The forms refer to charges by the seeded IDs 1 to
    // 4 and compare no ID of a row they insert, so it does not matter whether a rollback also
    // takes back the key counter.
    Db().Rollback();
  }

  // A week whose only charge is still open shows it with no hours.
  Db().StartTransaction();
  // Leaves charge 3, which starts on 5 March, inside the week, and has no end.
  Exec("DELETE FROM TimeHist WHERE ID<>3");
  engine::Query week(Db());
  week.SetSQL(timesheetWeek);
  week.Open();
  // The row has to come through the grouping although its length is unknown; the assert also keeps
  // the next line from reading a missing row.
  ASSERT_EQ(week.RecordCount(), 1);
  // EndTime is null, so the difference and the sum over it are null as well. The field must then
  // read as 0.0 and not fail.
  EXPECT_EQ(week.FieldByName("ElapsedTime").AsFloat(), 0.0);
  Db().Rollback();
}

// Follows a database through its registration: listed, dropped from the list, registered again at
// the same path, then repaired. The steps build on each other, so their order cannot change.
TEST_F(SqlFormsTest, RegistrationAndRepairStatementsRun) {
  // The register of databases is read and changed through the Configuration database; the one
  // query object is given a new text for each step.
  engine::Query config(Session().HWSession->database("Configuration"));
  // Name and path must match together, so an entry for HW that points to another folder would not
  // count.
  config.SetSQL("SELECT * FROM Databases WHERE Name=" + T("HW") + " AND PATH=" + T(DataPath()));
  config.Open();
  EXPECT_EQ(config.RecordCount(), 1);
  // KEEP CONTENTS removes the entry but leaves the data, on which the rest of the test depends:
  // reading item I1 at the end needs the seeded rows.
  config.SetSQL("DROP DATABASE \"HW\" KEEP CONTENTS");
  config.ExecSQL();
  // Searched by name alone this time, so an entry left under any path would be seen.
  config.SetSQL("SELECT * FROM Databases WHERE Name='HW'");
  config.Open();
  EXPECT_EQ(config.RecordCount(), 0);
  // Registers the folder that already holds data. It has to take over what is there, not start an
  // empty database.
  config.SetSQL("CREATE DATABASE \"HW\" PATH " + T(DataPath()));
  config.ExecSQL();
  config.SetSQL("SELECT * FROM Databases WHERE Name=" + T("HW") + " AND PATH=" + T(DataPath()));
  config.Open();
  EXPECT_EQ(config.RecordCount(), 1);

  Exec("REPAIR TABLE Items");
  // The seeded item is still there after dropping the entry, registering again and repairing, so
  // none of the three steps lost it.
  EXPECT_EQ(Scalar("SELECT Description FROM Items WHERE ItemID='I1'"), "Widget");
}

}  // namespace
