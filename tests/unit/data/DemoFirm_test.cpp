/*
 * Fills a new database with the demo firm as of one fixed moment and examines the result through
 * the sign-in, lookup, list and total functions of the program. SetUp creates the data anew for
 * each test of the first fixture; a second fixture starts unfilled to check when filling is
 * refused. SignIn decides whose view the later calls get, because CheckLogin stores the login and
 * its level in the session.
 */
#include "data/DemoFirm.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Fixture.h"
#include "data/DataFns.h"
#include "util/TimeFns.h"

namespace {

using Strings = std::vector<std::string>;

// A Wednesday morning: Ben has been at work since 09:30 and is still punched in.
hw::TDateTime Now() { return hw::EncodeDateTime(2026, 3, 18, 10, 40, 15, 0); }
// Several dates are written out in the SQL below, so they have to be changed together with Now().
hw::TDateTime Today() { return hw::DateOf(Now()); }

class DemoFirmTest : public hwtest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // The administrator's row is there in every new database, as the server creates it.
    Exec(hw::AdministratorInsertSQL("plume"));
    // FillDemoFirm refuses a database that holds data, but the administrator's row alone does not
    // count as such.
    hw::FillDemoFirm(Now());
  }

  // A login without a password in DemoLogins() is the administrator, who signs in with the one
  // stored by SetUp.
  void SignIn(const std::string& login) {
    for (const auto& l : hw::DemoLogins()) {
      if (login == l.LoginID) {
        ASSERT_EQ(hw::CheckLogin(login, l.Password ? l.Password : "plume"), 1) << login;
      }
    }
  }

  template <typename Fill, typename... Args>
  Strings List(Fill fill, Args... args) {
    Strings list;
    fill(list, args...);
    return list;
  }

  std::string Invoice() { return Scalar("SELECT Invoice FROM Invoices"); }
};

TEST_F(DemoFirmTest, EveryLoginSignsInWithItsPasswordAndLevel) {
  EXPECT_EQ(List(hw::FillLoginList), (Strings{"Administrator", "Anna", "Ben", "Carla", "Dmitri"}));
  for (const auto& login : hw::DemoLogins()) {
    // The demo data sets no password for this login, so there is none to compare or to try here.
    if (!login.Password) continue;
    EXPECT_TRUE(hw::IsPasswordHash(Scalar("SELECT Password FROM Security WHERE LoginID='" +
                                          std::string(login.LoginID) + "'")));
    EXPECT_EQ(hw::CheckLogin(login.LoginID, "wrong"), 0);
    EXPECT_EQ(hw::CheckLogin(login.LoginID, login.Password), 1);
    EXPECT_EQ(Session().cfg->SecurityLevel, login.Level) << login.LoginID;
  }
}

TEST_F(DemoFirmTest, PickListsFollowTheAssignments) {
  SignIn("Ben");
  EXPECT_EQ(List(hw::FillClientList),
            (Strings{"", "Fernhill Studio (internal)", "Greenleaf Bakery", "Harbor Lights Hotel"}));
  EXPECT_EQ(List(hw::FillProjectList, std::string("HARBOR")), (Strings{"", "Booking website"}));
  EXPECT_EQ(List(hw::FillTaskList, std::string("HLH-WEB")), (Strings{"", "Booking flow design", "Booking site build"}));
  EXPECT_EQ(List(hw::FillItemList),
            (Strings{"", "A1 poster print", "Colour proof", "Hosting, one month", "Mileage, per km"}));

  // The administrator may charge everything active; the inactive brewery is in no list.
  SignIn("Administrator");
  EXPECT_EQ(List(hw::FillClientList), (Strings{"", "Fernhill Studio (internal)", "Greenleaf Bakery",
                                               "Harbor Lights Hotel", "Meridian Dental Group"}));
  // Four entries are the empty one and three tasks.
  EXPECT_EQ(List(hw::FillTaskList, std::string("MDG-APP")).size(), 4u);

  // The shown texts lead back to one ID each.
  engine::Query q(Db());
  // A lookup by text returns a single ID, so this round trip succeeds only while no two tasks,
  // projects or clients that it visits share a text.
  q.SetSQL("SELECT TaskID, Description, ProjectID FROM Tasks");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    EXPECT_EQ(hw::GetTaskID(q.Fields(1).AsString()), q.Fields(0).AsString());
    const std::string project = q.Fields(2).AsString();
    EXPECT_EQ(hw::GetProjectID(hw::GetProjectDescription(project)), project);
    const std::string client = hw::GetProjectClientID(project);
    EXPECT_EQ(hw::GetClientID(hw::GetClientName(client)), client);
  }
}

TEST_F(DemoFirmTest, ThreeWeeksOfChargesEndNowWithBenStillAtWork) {
  // Every weekday from twenty days back to yesterday has charges of all four employees.
  int weekdays = 0;
  // The loop runs from Thursday 26 February to Tuesday 17 March. DayOfWeek gives 1 for Sunday and
  // 7 for Saturday; without them 14 days remain, so the query must find 4 * 14 = 56 pairs of login
  // and day.
  for (hw::TDateTime day = hw::IncDay(Today(), -20); day < Today(); day = hw::IncDay(day)) {
    if (hw::DayOfWeek(day) != 1 && hw::DayOfWeek(day) != 7) ++weekdays;
  }
  EXPECT_EQ(Count("SELECT DISTINCT LoginID, CAST(StartTime AS DATE) FROM TimeHist WHERE StartTime < "
                  "TIMESTAMP '2026-03-18 00:00:00.000'"),
            4 * weekdays);
  EXPECT_EQ(Scalar("SELECT MIN(StartTime) FROM TimeHist").substr(0, 10), "2026-02-26");
  // The timestamps are compared as text, which works because they begin with the year and go down
  // to the smaller units.
  EXPECT_LE(Scalar("SELECT MAX(EndTime) FROM TimeHist"), hw::SQLTimestampText(Now()));
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE EndTime < StartTime"), 0);

  SignIn("Ben");
  // All stands for any project and the end of 0 for a charge still open, which is the one Ben
  // started at 09:30.
  const int open = hw::FindTimeRecordID("", "All", "", 0);
  ASSERT_GE(open, 0);
  EXPECT_EQ(hw::GetTimeRecordStart(open), hw::EncodeDateTime(2026, 3, 18, 9, 30, 0, 0));
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE EndTime IS NULL"), 1);

  // A full day yesterday: between six and ten hours for one employee, four times that for all.
  const double benHours = hw::GetDayElapsedTime(false, hw::IncDay(Today(), -1)) * 24;
  EXPECT_GT(benHours, 6);
  EXPECT_LT(benHours, 10);
  SignIn("Administrator");
  // As administrator the same function adds up all logins, so four employees with more than six
  // hours each must exceed 24.
  EXPECT_GT(hw::GetDayElapsedTime(false, hw::IncDay(Today(), -1)) * 24, 4 * 6);
  EXPECT_TRUE(hw::HasBillingTypeSince(1, hw::IncDay(Today(), -20)));
  EXPECT_TRUE(hw::HasBillingTypeSince(2, hw::IncDay(Today(), -20)));
  EXPECT_GT(Count("SELECT ID FROM TimeHist WHERE Item='MILEAGE' AND NumItems>0"), 0);
  // Work for the firm itself is never billable.
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE ClientID='FERNHILL' AND Billable=True"), 0);
}

TEST_F(DemoFirmTest, TheManagerSeesHerWorkGroup) {
  // InWorkGroup and the report list depend on who is signed in: Anna's group has three members,
  // while Dmitri belongs to none.
  SignIn("Anna");
  EXPECT_TRUE(hw::InWorkGroup());
  EXPECT_EQ(List(hw::FillReportUserList), (Strings{"", "Anna", "Ben", "Carla"}));
  SignIn("Dmitri");
  EXPECT_FALSE(hw::InWorkGroup());
}

TEST_F(DemoFirmTest, OneInvoiceBindsTheHotelsFirstWeek) {
  const std::string invoice = Invoice();
  // The queries below select by this number, so the test stops here if it is empty.
  ASSERT_FALSE(invoice.empty());
  EXPECT_EQ(Scalar("SELECT Client FROM Invoices"), "HARBOR");
  // The week of Monday 2 March, invoiced the Monday after.
  EXPECT_EQ(hw::GetInvoiceDate(invoice), hw::EncodeDate(2026, 3, 9));
  const std::string bound = "FROM TimeHist WHERE Invoice='" + invoice + "'";
  EXPECT_GT(Count("SELECT ID " + bound), 5);
  // Nothing foreign may be bound: no other client and no start outside the week. The upper bound
  // is midnight at the beginning of Saturday, which still takes in all of Friday.
  EXPECT_EQ(Count("SELECT ID " + bound + " AND (ClientID<>'HARBOR' OR StartTime < TIMESTAMP '2026-03-02 00:00:00.000'"
                  " OR StartTime > TIMESTAMP '2026-03-07 00:00:00.000')"),
            0);
  // The reverse check: no charge of the hotel from Monday to Friday may be left without the
  // invoice.
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE ClientID='HARBOR' AND Invoice IS NULL AND StartTime BETWEEN "
                  "TIMESTAMP '2026-03-02 00:00:00.000' AND TIMESTAMP '2026-03-06 23:59:59.999'"),
            0);
  EXPECT_EQ(Scalar("SELECT Description FROM Expenses WHERE Invoice='" + invoice + "'"), "Taxi with the camera kit");
}

TEST_F(DemoFirmTest, RefusesADatabaseThatHoldsData) {
  // Counted beforehand to show that the refused call added no charges.
  const int charges = Count("SELECT ID FROM TimeHist");
  EXPECT_THROW(hw::FillDemoFirm(Now()), std::runtime_error);
  EXPECT_EQ(Count("SELECT ID FROM TimeHist"), charges);
}

class DemoFirmOnDataTest : public hwtest::SessionFixture {};

TEST_F(DemoFirmOnDataTest, OnlyAnAdministratorRowCountsAsNew) {
  // On an empty Security table this call creates the administrator's row, which is all the
  // database then holds.
  hw::CheckLogin("Administrator", "plume");
  EXPECT_FALSE(hw::DatabaseHasData());
  // A single item is enough to make the database count as used.
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('X','Anything',1)");
  EXPECT_TRUE(hw::DatabaseHasData());
  EXPECT_THROW(hw::FillDemoFirm(Now()), std::runtime_error);
  // The refusal must come before any login is added, so the administrator is still the only one.
  EXPECT_EQ(Count("SELECT LoginID FROM Security"), 1);
}

}  // namespace
