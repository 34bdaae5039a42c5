/*
 * Checks the SQL text helpers and the functions that look up names and IDs, fill pick lists, total
 * charges, verify logins and lay out a timesheet week. The helper tests need no database; the
 * others insert rows through the fixture and compare what the functions return or change in the
 * tables. Login, security level and display options reach those functions through the session's
 * configuration, so many tests change Cfg() between two calls to take another branch. Several
 * calls also write to the database, which makes the order of the lines in those tests matter.
 */
#include "data/DataFns.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace {

using Strings = std::vector<std::string>;

// ---- Pure helpers ------------------------------------------------------------------------------

TEST(AddAndConditionTest, JoinsOnlyNonEmptyConditions) {
  // With one side empty the other comes back unchanged, so a caller can add conditions one by one
  // without leaving a stray AND.
  EXPECT_EQ(hw::AddAndCondition("", "b=1"), "b=1");
  EXPECT_EQ(hw::AddAndCondition("a=1", ""), "a=1");
  EXPECT_EQ(hw::AddAndCondition("a=1", "b=1"), "a=1 AND b=1");
}

TEST(InsertWhereConditionTest, PlacesTheConditionBeforeTheTrailingClauses) {
  struct Case {
    const char* statement;
    const char* condition;
    const char* expected;
  };
  // The comparison is on the whole string, so blanks count. With an existing WHERE, the three
  // blanks before ORDER BY shrink to one, and a statement that ends after its condition gets a
  // trailing blank. In the last case the only WHERE belongs to the subselect inside HAVING; the
  // new condition must still go in front of GROUP BY.
  const Case cases[] = {
      {"select * from timehist", "", "select * from timehist"},
      {"select * from timehist", "LoginID = 'u'", "select * from timehist WHERE LoginID = 'u'"},
      // No WHERE: the blank before ORDER BY stays, so two blanks precede WHERE.
      {"select a from t order by a", "x=1", "select a from t  WHERE x=1 order by a"},
      {"select a from t group by a having count(*)>1 order by a", "x=1",
       "select a from t  WHERE x=1 group by a having count(*)>1 order by a"},
      {"select a from t having count(*)>1", "x=1", "select a from t  WHERE x=1 having count(*)>1"},
      // An existing condition is parenthesised: its OR cannot escape the added filter.
      {"select a from t where a=1 or b=2 group by a", "LoginID = 'u'",
       "select a from t where (a=1 or b=2) AND LoginID = 'u' group by a"},
      {"select a from t where a=1", "x=1", "select a from t where (a=1) AND x=1 "},
      {"SELECT a FROM t WHERE a=1   ORDER BY a", "x=1", "SELECT a FROM t WHERE (a=1) AND x=1 ORDER BY a"},
      {"select a from t group by a having a in (select b from u where c=1)", "x=1",
       "select a from t  WHERE x=1 group by a having a in (select b from u where c=1)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hw::InsertWhereCondition(c.statement, c.condition), c.expected) << c.statement;
  }
}

// ---- Against a database ------------------------------------------------------------------------

class DataFnsTest : public hwtest::SessionFixture {
 protected:
  // The base set-up comes first because Cfg() goes through the session. Level 'U' makes ann an
  // ordinary user, whose totals and lists are limited to her own rows; tests that need the wider
  // view switch to 'M' or 'A'.
  void SetUp() override {
    hwtest::SessionFixture::SetUp();
    Cfg().LoginID = "ann";
    Cfg().SecurityLevel = 'U';
  }

  // Returns a reference, so an assignment changes the very configuration the tested functions read
  // on their next call.
  hw::TConfig& Cfg() { return *Session().cfg; }

  void Client(const std::string& id, const std::string& name, bool active = true) {
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES(" + hw::QuotedStr(id) + "," +
         hw::QuotedStr(name) + "," + hw::SQLBoolean(active) + ")");
  }
  // The deposit is in hours, and 0 stands for a project without one.
  void Project(const std::string& id, const std::string& description, const std::string& client,
               bool active = true, int deposit = 0) {
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active,DepositHours) VALUES(" +
         hw::QuotedStr(id) + "," + hw::QuotedStr(description) + "," + hw::QuotedStr(client) + "," +
         hw::SQLBoolean(active) + "," + hw::SQLInteger(deposit) + ")");
  }
  void Task(const std::string& id, const std::string& description, const std::string& project,
            bool active = true) {
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES(" + hw::QuotedStr(id) +
         "," + hw::QuotedStr(description) + "," + hw::QuotedStr(project) + "," +
         hw::SQLBoolean(active) + ")");
  }
  // A charge; an `end` of 0 leaves it open.
  void Charge(const std::string& login, const std::string& project, hw::TDateTime start,
              hw::TDateTime end, const std::string& comments = "", const std::string& client = "C1",
              const std::string& task = "T1", int billingType = 0) {
    // The ID is left to the database, so a test that needs it reads it back with a SELECT. An open
    // charge gets Null as its EndTime, not a zero date; that is the state an end of 0 asks
    // FindTimeRecordID for.
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,"
         "BillingType) VALUES(" +
         hw::QuotedStr(login) + "," + hw::QuotedStr(client) + "," + hw::QuotedStr(project) + "," +
         hw::QuotedStr(task) + ", TIMESTAMP " + hw::SQLTimestampLiteral(start) + "," +
         (end == 0 ? std::string("Null") : "TIMESTAMP " + hw::SQLTimestampLiteral(end)) + "," +
         hw::QuotedStr(comments) + "," + hw::SQLInteger(billingType) + ")");
  }

  static hw::TDateTime At(int day, int hour, int minute = 0) {
    // 5 January 2026 is a Monday, so At(5, 9) is Monday at 09:00 and At(11, 8) is the Sunday of
    // the same week.
    return hw::EncodeDateTime(2026, 1, day, hour, minute, 0, 0);
  }
};

TEST_F(DataFnsTest, LookupsTurnShownValuesIntoIDsUnlessIDsAreShown) {
  // The apostrophe is in both the ID and the name, so the lookups by either value break unless
  // they quote what they put into their SQL.
  Client("O'Neil", "O'Neil & Sons");
  Project("P1", "Roof", "O'Neil");
  Task("T1", "Tiles", "P1");
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','Nails',2)");

  EXPECT_EQ(hw::GetClientID("O'Neil & Sons"), "O'Neil");
  EXPECT_EQ(hw::GetClientName("O'Neil"), "O'Neil & Sons");
  EXPECT_EQ(hw::GetProjectID("Roof"), "P1");
  EXPECT_EQ(hw::GetProjectDescription("P1"), "Roof");
  EXPECT_EQ(hw::GetTaskID("Tiles"), "T1");
  EXPECT_EQ(hw::GetTaskDescription("T1"), "Tiles");
  EXPECT_EQ(hw::GetTaskProjectID("T1"), "P1");
  EXPECT_EQ(hw::GetItemID("Nails"), "I1");
  EXPECT_EQ(hw::GetItemDescription("I1"), "Nails");
  EXPECT_EQ(hw::GetProjectClientID("P1"), "O'Neil");
  // An unknown name gives an empty string, not an error.
  EXPECT_EQ(hw::GetClientID("Nobody"), "");
  if (!hwtest::OnPostgreSql()) {
    // Of two tasks with one text, the first one entered (PostgreSQL promises no order here).
    Task("T9", "Shared", "P1");
    // T9 is entered before T2, so the expected T9 shows that the order of entry decides and not
    // the order of the IDs.
    Task("T2", "Shared", "P1");
    EXPECT_EQ(hw::GetTaskID("Shared"), "T9");
  }
  EXPECT_EQ(hw::GetProjectDescription(""), "");

  // When the lists show IDs, a shown value already is the ID and comes back unchanged without a
  // check against the table. That is why a project that does not exist, and a project's
  // description passed as a client, are both returned as they are.
  Cfg().IDsInFirstColumn = true;
  EXPECT_EQ(hw::GetProjectID("No such project"), "No such project");
  EXPECT_EQ(hw::GetClientID("Roof"), "Roof");
  EXPECT_EQ(hw::GetItemDescription("I1"), "I1");
  EXPECT_EQ(hw::GetProjectDescription("P1"), "Roof");  // not a shown-value conversion
}

// The project row does name a client, but the result also depends on that client's own row. A
// caller therefore never gets an ID that leads nowhere.
TEST_F(DataFnsTest, ProjectClientIsEmptyWhenTheClientRowIsMissing) {
  Project("P2", "Orphan", "GONE");
  EXPECT_EQ(hw::GetProjectClientID("P2"), "");
}

// An inactive row still occupies its ID, and an inactive task still belongs to its project, so
// these checks must see rows that the pick lists leave out.
TEST_F(DataFnsTest, ExistenceChecksIgnoreTheActiveFlag) {
  Client("C1", "Acme", false);
  Project("P1", "Roof", "C1", false);
  EXPECT_TRUE(hw::ClientExists("C1"));
  EXPECT_TRUE(hw::ProjectExists("P1"));
  EXPECT_FALSE(hw::TaskExists("T1"));
  EXPECT_FALSE(hw::ProjectHasTasks("P1"));
  Task("T1", "Tiles", "P1", false);
  EXPECT_TRUE(hw::TaskExists("T1"));
  EXPECT_TRUE(hw::ProjectHasTasks("P1"));
}

TEST_F(DataFnsTest, AssignmentsOfAnyLoginCountAndWorkGroupIsTheFirstMembership) {
  EXPECT_FALSE(hw::UserClientsAssigned());
  EXPECT_FALSE(hw::UserTasksAssigned());
  EXPECT_EQ(hw::GetWorkGroup("ann"), "");
  // Rows of another login: the checks ask whether the tables are in use at all.
  Exec("INSERT INTO UserClients (LoginID,ClientID) VALUES('bob','C1')");
  EXPECT_TRUE(hw::UserClientsAssigned());
  EXPECT_FALSE(hw::UserTasksAssigned());
  Exec("INSERT INTO UserTasks (LoginID,TaskID) VALUES('bob','T1')");
  EXPECT_TRUE(hw::UserTasksAssigned());

  // Ops is entered before Dev although it sorts after it, so the expected Ops shows that the
  // groups are not sorted by name.
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops','ann')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Dev','ann')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Sales','o''hara')");
  EXPECT_EQ(hw::GetWorkGroup("ann"), "Ops");
  EXPECT_EQ(hw::GetWorkGroup("o'hara"), "Sales");
}

TEST_F(DataFnsTest, ClientListShowsActiveClientsByNameOrID) {
  Client("C2", "Alpha");
  Client("C1", "Beta");
  Client("C3", "Gamma", false);
  // The old entry must be gone afterwards: filling replaces the content of the list and does not
  // append to it.
  Strings list{"stale"};
  hw::FillClientList(list);
  // The order follows the column shown. By name C2 (Alpha) precedes C1 (Beta), while by ID C1
  // comes first. The empty entry stays on top in both cases, and the inactive C3 is missing from
  // both.
  EXPECT_EQ(list, (Strings{"", "Alpha", "Beta"}));
  Cfg().IDsInFirstColumn = true;
  hw::FillClientList(list);
  EXPECT_EQ(list, (Strings{"", "C1", "C2"}));
}

TEST_F(DataFnsTest, ClientListOfAnUnassignedEmployeeHoldsOnlyTheEmptyEntry) {
  Client("C1", "Alpha");
  Client("C2", "Beta");
  // One row in UserClients, even for another login, switches the list from all active clients to
  // assigned ones. Ann has none and gets just the empty entry; unlike the project list, this one
  // does not fall back to the clients of others.
  Exec("INSERT INTO UserClients (LoginID,ClientID) VALUES('bob','C1')");
  Strings list;
  hw::FillClientList(list);
  EXPECT_EQ(list, (Strings{""}));
  Exec("INSERT INTO UserClients (LoginID,ClientID) VALUES('ann','C2')");
  hw::FillClientList(list);
  EXPECT_EQ(list, (Strings{"", "Beta"}));
}

TEST_F(DataFnsTest, ProjectListFollowsAssignmentsAndFallsBackToAllAssignedProjects) {
  Project("P1", "Alpha", "C1");
  Project("P2", "Beta", "C1");
  Project("P3", "Gamma", "C2");
  Project("P4", "Delta", "C2", false);
  Project("P5", "Epsilon", "C2");
  Strings list;
  // While UserProjects is empty, every active project of the client is offered.
  hw::FillProjectList(list, "C1");
  EXPECT_EQ(list, (Strings{"", "Alpha", "Beta"}));
  EXPECT_FALSE(hw::UserProjectsAssigned());

  // These rows set up the fallback below. P4 is assigned but inactive and P5 is active but
  // assigned to nobody, so neither may show up in it.
  Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES('ann','P1')");
  Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES('bob','P3')");
  Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES('bob','P4')");
  EXPECT_TRUE(hw::UserProjectsAssigned());
  hw::FillProjectList(list, "C1");
  EXPECT_EQ(list, (Strings{"", "Alpha"}));
  // None of C2's projects is ann's: every active project assigned to anybody is offered.
  Cfg().IDsInFirstColumn = true;
  // The fallback also drops the client: P1 belongs to C1 and is offered although C2 was asked for.
  hw::FillProjectList(list, "C2");
  EXPECT_EQ(list, (Strings{"", "P1", "P3"}));
}

TEST_F(DataFnsTest, TaskListFallsBackToAllTasksOnlyWithTheOption) {
  Task("T1", "Alpha", "P1");
  Task("T2", "Beta", "P2");
  Task("T3", "Gamma", "P2", false);
  Strings list;
  hw::FillTaskList(list, "P2");
  EXPECT_EQ(list, (Strings{"", "Beta"}));
  // P9 has no tasks, so the list widens to the active tasks of all projects. T3 stays out because
  // it is inactive.
  hw::FillTaskList(list, "P9");  // a project without tasks
  EXPECT_EQ(list, (Strings{"", "Alpha", "Beta"}));
  // Without the option the same call leaves the empty entry alone.
  Cfg().ShowAllTasksIfUnassigned = false;
  hw::FillTaskList(list, "P9");
  EXPECT_EQ(list, (Strings{""}));

  Cfg().ShowAllTasksIfUnassigned = true;
  Exec("INSERT INTO UserTasks (LoginID,TaskID) VALUES('bob','T2')");
  // T1 belongs to P1 but is assigned to nobody, while T2 belongs to P2 and is bob's. As UserTasks
  // is in use, the fallback looks for assigned tasks of any login and project, which gives Beta
  // and not Alpha.
  hw::FillTaskList(list, "P1");  // ann has no task: the fallback keeps the assignment join
  EXPECT_EQ(list, (Strings{"", "Beta"}));
}

TEST_F(DataFnsTest, ItemLoginAndWorkGroupLists) {
  Exec("INSERT INTO Items (ItemID,Description) VALUES('I2','Nails')");
  Exec("INSERT INTO Items (ItemID,Description) VALUES('I1','Screws')");
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('zoe','x','U')");
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('ann','x','U')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops','zoe')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops','ann')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Dev','ann')");
  Strings list;
  hw::FillItemList(list);
  EXPECT_EQ(list, (Strings{"", "Nails", "Screws"}));
  Cfg().IDsInFirstColumn = true;
  hw::FillItemList(list);
  EXPECT_EQ(list, (Strings{"", "I1", "I2"}));
  hw::FillLoginList(list);
  // The login list is sorted and, unlike the other lists here, has no empty entry in front.
  EXPECT_EQ(list, (Strings{"ann", "zoe"}));
  hw::FillWorkGroupList(list);
  // There is one entry for each membership row, so Ops with its two members appears twice.
  EXPECT_EQ(list, (Strings{"", "Dev", "Ops", "Ops"}));
}

// The two levels draw on different tables. A manager gets the members of his own work group,
// whether or not they have charges. An administrator gets the logins found in the charges: dan
// appears once for two charges and without a Security row, while ann and bob have no charges and
// are missing.
TEST_F(DataFnsTest, ReportUserListOfAManagerIsHisWorkGroup) {
  for (const char* login : {"ann", "bob", "cid"}) {
    Exec(std::string("INSERT INTO Security (LoginID,Password,Level) VALUES('") + login + "','x','U')");
  }
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops','ann')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops','bob')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Dev','cid')");
  Charge("cid", "P1", At(5, 9), At(5, 10));
  Charge("dan", "P1", At(5, 9), At(5, 10));
  Charge("dan", "P1", At(6, 9), At(6, 10));

  Strings list;
  Cfg().SecurityLevel = 'M';
  hw::FillReportUserList(list);
  EXPECT_EQ(list, (Strings{"", "ann", "bob"}));
  Cfg().SecurityLevel = 'A';
  hw::FillReportUserList(list);
  EXPECT_EQ(list, (Strings{"", "cid", "dan"}));
}

TEST_F(DataFnsTest, DayTotalCountsClosedChargesOfTheDay) {
  Cfg().CurrentProject = "P1";
  Charge("ann", "P1", At(5, 9), At(5, 10, 30));
  Charge("ann", "P2", At(5, 11), At(5, 11, 15));
  Charge("ann", "P1", At(5, 13), 0);               // open: adds nothing
  Charge("ann", "P1", At(6, 9), At(6, 12));        // another day
  Charge("bob", "P1", At(5, 9), At(5, 11));        // another login
  const hw::TDateTime day = hw::EncodeDate(2026, 1, 5);
  // The function returns a fraction of a day, hence the factor 24. Ann's closed charges of the 5th
  // are 1.5 hours on P1 and 0.25 on P2, together 1.75; with true as the first argument only the
  // current project P1 counts, which leaves 1.5.
  EXPECT_NEAR(hw::GetDayElapsedTime(false, day) * 24, 1.75, 1e-9);
  EXPECT_NEAR(hw::GetDayElapsedTime(true, day) * 24, 1.5, 1e-9);
  // An administrator's total covers all logins, so bob's 2 hours raise 1.75 to 3.75.
  Cfg().SecurityLevel = 'A';
  EXPECT_NEAR(hw::GetDayElapsedTime(false, day) * 24, 3.75, 1e-9);
  EXPECT_EQ(hw::GetDayElapsedTime(false, hw::EncodeDate(2026, 1, 7)), 0);

  // Without a current session the functions return their neutral results, 0 hours and -1 for no
  // record.
  hw::SetCurrentSessionContext(nullptr);
  EXPECT_EQ(hw::GetDayElapsedTime(false, day), 0);
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", 0), -1);
}

TEST_F(DataFnsTest, FindsTheOpenChargeOrTheOneEndingAtAGivenTime) {
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", 0), -1);
  Charge("ann", "P1", At(5, 9), At(5, 10));
  Charge("ann", "P2", At(5, 11), 0);
  // The IDs are read back because the database assigns them. Each project has one charge here, so
  // the project identifies it.
  const int closed = std::stoi(Scalar("SELECT ID FROM TimeHist WHERE ProjectID='P1'"));
  const int open = std::stoi(Scalar("SELECT ID FROM TimeHist WHERE ProjectID='P2'"));
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", 0), open);  // any project without simultaneous billing
  // An end other than 0 looks for the charge that ends at exactly this time; one minute later, in
  // the next line, nothing matches.
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", At(5, 10)), closed);
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", At(5, 10, 1)), -1);
  // With simultaneous billing several projects may have an open charge at once, so the project now
  // counts: P1 has none open and gives -1. The name All lifts that restriction again.
  Cfg().SimultaneousBilling = true;
  EXPECT_EQ(hw::FindTimeRecordID("", "P1", "", 0), -1);
  EXPECT_EQ(hw::FindTimeRecordID("", "P2", "", 0), open);
  EXPECT_EQ(hw::FindTimeRecordID("", "All", "", 0), open);

  EXPECT_EQ(hw::GetTimeRecordStart(closed), At(5, 9));
  // The sum is larger than either ID, so no such record exists and the start comes back as 0.
  EXPECT_EQ(hw::GetTimeRecordStart(closed + open + 100), 0);
}

TEST_F(DataFnsTest, LongLoginsAreCutTo30CharactersOnlyWhereCharges) {
  const std::string login(35, 'k');
  // The charges are stored under the first 30 of the 35 characters. The day total and the search
  // for the open charge find them only if they cut the configured login in the same way.
  const std::string cut = login.substr(0, 30);
  Cfg().LoginID = login;
  Charge(cut, "P1", At(5, 9), At(5, 11));
  Charge(cut, "P1", At(5, 12), 0);
  // The capital letters also show that InWorkGroup ignores case when it compares the shortened
  // login.
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Ops'," + hw::QuotedStr(std::string(30, 'K')) + ")");

  EXPECT_NEAR(hw::GetDayElapsedTime(false, hw::EncodeDate(2026, 1, 5)) * 24, 2.0, 1e-9);
  EXPECT_NE(hw::FindTimeRecordID("", "P1", "", 0), -1);
  EXPECT_TRUE(hw::InWorkGroup());
  // HasBillingTypeSince compares the whole login.
  EXPECT_FALSE(hw::HasBillingTypeSince(0, hw::EncodeDate(2026, 1, 5)));
  // This charge carries all 35 characters and begins exactly at midnight of the day asked for,
  // which still counts as since that day.
  Charge(login, "P1", At(6, 0), At(6, 8), "", "C1", "T1", 1);
  EXPECT_TRUE(hw::HasBillingTypeSince(1, hw::EncodeDate(2026, 1, 6)));
}

// Bob's charge is invisible to ann as an ordinary user and visible once she has level 'A'. Both
// the billing type and the day must fit: type 1 finds nothing, nor does the following day, because
// the charge ended at 08:00 on the 5th.
TEST_F(DataFnsTest, BillingTypeSinceMidnightForTheLoginOrForAnybodyWhenAdministrator) {
  Charge("bob", "P1", At(5, 0), At(5, 8), "", "C1", "T1", 2);
  const hw::TDateTime day = hw::EncodeDate(2026, 1, 5);
  EXPECT_FALSE(hw::HasBillingTypeSince(2, day));
  Cfg().SecurityLevel = 'A';
  EXPECT_TRUE(hw::HasBillingTypeSince(2, day));
  EXPECT_FALSE(hw::HasBillingTypeSince(1, day));
  EXPECT_FALSE(hw::HasBillingTypeSince(2, day + 1));
}

TEST_F(DataFnsTest, DepositIsUsedWhenChargedHoursReachIt) {
  Project("P0", "No deposit", "C1", true, 0);
  Project("P2", "Two hours", "C1", true, 2);
  Charge("ann", "P0", At(5, 8), At(5, 18));
  // Ten hours are charged to P0, yet a deposit of 0 means there is none to use up. An unknown
  // project gives the same answer.
  EXPECT_FALSE(hw::ProjectDepositUsed("P0"));
  EXPECT_FALSE(hw::ProjectDepositUsed("NONE"));
  Charge("bob", "P2", At(5, 9), At(5, 10, 30));
  Charge("ann", "P2", At(5, 11), 0);  // open charges add nothing
  EXPECT_FALSE(hw::ProjectDepositUsed("P2"));
  // The charges of all logins add up: bob's 1.5 hours and these 0.5 make exactly the 2 hours of
  // the deposit, and reaching it is enough.
  Charge("ann", "P2", At(6, 9), At(6, 9, 30));
  EXPECT_TRUE(hw::ProjectDepositUsed("P2"));  // exactly reached
}

TEST_F(DataFnsTest, EstimateIsNotifiedOnceAtThreeQuarters) {
  Exec("INSERT INTO Estimate (LoginID,ClientID,ProjectID,TaskID,EstHrs,EMail,Notified) "
       "VALUES('ann','C1','P1','T1',8,'boss@example.com',False)");
  // EstimateCompletion also updates the row it reads, so the calls below build on each other. Here
  // 4 of 8 hours give 0.5, which is under the threshold, and Notified stays False.
  Charge("ann", "P1", At(5, 9), At(5, 13));
  std::string address;
  EXPECT_DOUBLE_EQ(hw::EstimateCompletion("C1", "P1", "T1", address), 0.5);
  EXPECT_EQ(address, "boss@example.com");
  EXPECT_EQ(Scalar("SELECT Notified FROM Estimate"), "False");

  // Bob's 2 hours count towards ann's estimate: 6 of 8 hours give 0.75, and reaching that value
  // already sets Notified.
  Charge("bob", "P1", At(6, 9), At(6, 11));
  EXPECT_DOUBLE_EQ(hw::EstimateCompletion("C1", "P1", "T1", address), 0.75);
  EXPECT_EQ(Scalar("SELECT Notified FROM Estimate"), "True");

  // Once Notified is set the estimate is passed over: the result is 0 and the address left from
  // the previous call is cleared, so nobody is written to twice.
  EXPECT_EQ(hw::EstimateCompletion("C1", "P1", "T1", address), 0);
  EXPECT_EQ(address, "");
}

// ---- Sign-in -----------------------------------------------------------------------------------

TEST_F(DataFnsTest, CheckLoginOnAnEmptySecurityTableCreatesTheAdministrator) {
  // The result -1 tells an empty table from a refused login, which gives 0. This same call adds
  // the Administrator row; the name and password typed here are not stored.
  EXPECT_EQ(hw::CheckLogin("ann", "secret"), -1);
  ASSERT_EQ(Count("SELECT * FROM Security"), 1);
  EXPECT_EQ(Scalar("SELECT Level FROM Security WHERE LoginID='Administrator'"), "A");
  const std::string stored = Scalar("SELECT Password FROM Security WHERE LoginID='Administrator'");
  EXPECT_TRUE(hw::IsPasswordHash(stored));
  EXPECT_EQ(stored.find("plume"), std::string::npos);

  // A successful sign-in returns 1 and puts the login and its level into the configuration,
  // replacing the values from SetUp.
  EXPECT_EQ(hw::CheckLogin("Administrator", "plume"), 1);
  EXPECT_EQ(Cfg().LoginID, "Administrator");
  EXPECT_EQ(Cfg().SecurityLevel, 'A');
}

TEST_F(DataFnsTest, AdministratorRowTakesTheConfiguredFirstPassword) {
  // The file must exist before the first CheckLogin, because that call creates the row and stores
  // the hash of the password configured at that moment.
  std::ofstream(AppPath() + "Server.ini") << "[Security]\nAdminPassword=Tide-42\n";
  hw::CheckLogin("x", "y");
  EXPECT_EQ(hw::CheckLogin("Administrator", "plume"), 0);
  EXPECT_EQ(hw::CheckLogin("Administrator", "Tide-42"), 1);
}

TEST_F(DataFnsTest, CheckLoginTrimsTheTypedPasswordAndComparesCase) {
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('ann'," +
       hw::QuotedStr(hw::HashPassword("Secret")) + ",'M')");
  struct Case {
    const char* typed;
    int expected;
  };
  // Blanks, tabs and line ends are cut off at both ends of the typed text, while a blank inside it
  // and the case of the letters still count.
  for (const Case& c : {Case{"Secret", 1}, Case{"  Secret \t\r\n", 1}, Case{"secret", 0},
                        Case{"Sec ret", 0}, Case{"", 0}}) {
    EXPECT_EQ(hw::CheckLogin("ann", c.typed), c.expected) << '"' << c.typed << '"';
  }
  // The level was taken over at the successful sign-ins, and the three refused ones after them did
  // not reset it.
  EXPECT_EQ(Cfg().SecurityLevel, 'M');
}

TEST_F(DataFnsTest, PlainPasswordOfAnOlderDatabaseIsReplacedByItsHash) {
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('ann','Secret','')");
  // The level 'U' of this row is put back to 'A' by the sign-in calls for ann, not by one of the
  // administrator himself.
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('Administrator','old','U')");
  // A refused sign-in must leave the stored plain text alone; only a matching password is replaced
  // by its hash.
  EXPECT_EQ(hw::CheckLogin("ann", "secret"), 0);
  EXPECT_EQ(Scalar("SELECT Password FROM Security WHERE LoginID='ann'"), "Secret");

  Cfg().LoginID = "someone else";
  EXPECT_EQ(hw::CheckLogin("ann", " Secret "), 1);
  EXPECT_EQ(Cfg().LoginID, "ann");
  EXPECT_EQ(Cfg().SecurityLevel, 'U');  // empty level
  EXPECT_TRUE(hw::IsPasswordHash(Scalar("SELECT Password FROM Security WHERE LoginID='ann'")));
  // From here on the comparison runs against the stored hash, no longer against the plain text.
  EXPECT_EQ(hw::CheckLogin("ann", "Secret"), 1);
  EXPECT_EQ(hw::CheckLogin("ann", "Secret2"), 0);

  // The administrator keeps his password and gets his level back.
  EXPECT_EQ(Scalar("SELECT Level FROM Security WHERE LoginID='Administrator'"), "A");
  EXPECT_EQ(hw::CheckLogin("Administrator", "old"), 1);
}

TEST_F(DataFnsTest, HashWithWeakerLimitsIsRenewedAtSignIn) {
  char weak[crypto_pwhash_STRBYTES];
  // The third argument is the length of the password. The minimum limits give a valid hash that is
  // cheaper to compute than the interactive limits checked below.
  ASSERT_EQ(crypto_pwhash_str(weak, "Secret", 6, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN), 0);
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('ann'," + hw::QuotedStr(weak) + ",'U')");
  EXPECT_EQ(hw::CheckLogin("ann", "Secret"), 1);
  const std::string renewed = Scalar("SELECT Password FROM Security WHERE LoginID='ann'");
  EXPECT_NE(renewed, weak);
  // A result of 0 means that the new hash matches the interactive limits. Renewal takes place at
  // sign-in because the plain password, which a new hash needs, is at hand only then.
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(renewed.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_EQ(hw::CheckLogin("ann", "Secret"), 1);
}

// ---- Timesheet week ----------------------------------------------------------------------------

class TimesheetWeekTest : public DataFnsTest {
 protected:
  void SetUp() override {
    DataFnsTest::SetUp();
    Cfg().wrdDOW = 1;  // weeks start on Monday
    // Each test gets its own user folder, so no default timesheet exists unless the test writes
    // one.
    Cfg().UserDataPath = root_.string() + "/user/";
    hwtest::fs::create_directories(Cfg().UserDataPath);
    Client("C1", "Acme");
    Project("P1", "Roof", "C1");
    Task("T1", "Tiles", "P1");
  }
  // A line has eleven fields: 0 to 2 are client, project and task, 3 to 9 the seven days from the
  // start of the week, and 10 the comment.
  static std::string Field(const std::string& line, int index) {
    return hw::GetDelimitedField(line, ';', index);
  }
  const hw::TDateTime monday = hw::EncodeDate(2026, 1, 5);
};

TEST_F(TimesheetWeekTest, ChargesOfOneKeyAndDayAddUpOnOneLine) {
  Charge("ann", "P1", At(5, 9), At(5, 10, 30), "work");
  Charge("ann", "P1", At(5, 13), At(5, 15, 15), "work");
  Charge("ann", "P1", At(11, 8), At(11, 9, 20), "work");  // Sunday, last column
  Charge("ann", "P1", At(7, 8), 0, "work");               // open: 0 hours
  Charge("bob", "P1", At(6, 8), At(6, 9), "work");
  Charge("ann", "P1", At(12, 8), At(12, 9), "work");      // next week
  Strings lines;
  hw::LoadTimesheetWeek(lines, monday);
  // A short week is filled up to ten lines with blank ones. In the first line Monday is 1.5 + 2.25
  // = 3.75 hours, and Sunday's 1 hour 20 minutes are rounded to 1.33. Wednesday shows 0 for the
  // open charge, whereas a day without charges stays empty.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Acme;Roof;Tiles;3.75;;0;;;;1.33;work");
  EXPECT_EQ(lines[1], ";;;;;;;;;;");

  Cfg().IDsInFirstColumn = true;
  hw::LoadTimesheetWeek(lines, monday);
  EXPECT_EQ(Field(lines[0], 0) + Field(lines[0], 1) + Field(lines[0], 2), "C1P1T1");
}

TEST_F(TimesheetWeekTest, ChangingCommentsStartNewLinesAndTheWeekStartMovesColumns) {
  Charge("ann", "P1", At(5, 9), At(5, 10), "a");
  Charge("ann", "P1", At(6, 9), At(6, 10), "b");
  Charge("ann", "P1", At(7, 9), At(7, 11), "a");
  Strings lines;
  hw::LoadTimesheetWeek(lines, monday);
  ASSERT_EQ(lines.size(), 10u);
  // A charge joins the previous line only while the comment stays the same. The third charge has
  // the comment of the first but follows a different one, so it gets a line of its own.
  EXPECT_EQ(lines[0], "Acme;Roof;Tiles;1;;;;;;;a");
  EXPECT_EQ(lines[1], "Acme;Roof;Tiles;;1;;;;;;b");
  EXPECT_EQ(lines[2], "Acme;Roof;Tiles;;;2;;;;;a");

  Cfg().wrdDOW = 0;  // Sunday first: Monday is the second day column
  hw::LoadTimesheetWeek(lines, monday - 1);
  EXPECT_EQ(Field(lines[0], 4), "1");
}

TEST_F(TimesheetWeekTest, MoreThanTenLinesGrowTheList) {
  // The twelve comments c10 to c21 all differ, so each half-hour charge needs its own line. Ten
  // lines are therefore the minimum and not the limit.
  for (int i = 0; i < 12; ++i) Charge("ann", "P1", At(5, i), At(5, i, 30), "c" + std::to_string(10 + i));
  Strings lines;
  hw::LoadTimesheetWeek(lines, monday);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(Field(lines[11], 10), "c21");
  EXPECT_EQ(Field(lines[11], 3), "0.5");
}

TEST_F(TimesheetWeekTest, EmptyWeekTakesTheDefaultTimesheet) {
  Strings lines;
  hw::LoadTimesheetWeek(lines, monday);
  EXPECT_EQ(lines, Strings(10, ";;;;;;;;;;"));

  // The file has four fields a row: client, project, task and comment. The comment moves to field
  // 10 and the day fields stay empty. The rows also cover a separator inside quotes, a comment
  // that is just 0 and a row without a client.
  std::ofstream(Cfg().UserDataPath + "DefaultTSheet.csv")
      << "\"Acme\";\"Roof\";\"Tiles\";\"Daily; stand-up\"\r\n"
      << "\"Acme\";;;\"0\"\r\n"
      << ";\"Roof\";;\r\n";
  hw::LoadTimesheetWeek(lines, monday);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(Field(lines[0], 0), "Acme");
  EXPECT_EQ(Field(lines[0], 2), "Tiles");
  EXPECT_EQ(Field(lines[0], 3), "");
  EXPECT_EQ(Field(lines[0], 10), "Daily; stand-up");
  EXPECT_EQ(Field(lines[1], 10), "0");
  EXPECT_EQ(Field(lines[2], 1), "Roof");
  EXPECT_EQ(lines[3], ";;;;;;;;;;");
}

}  // namespace
