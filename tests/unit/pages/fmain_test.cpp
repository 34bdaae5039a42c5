/*
 * Drives the clock page through simulated browser events and checks three results: what the event
 * returns, what the page's controls show and which rows stand in TimeHist. The shared fixture
 * signs in a user on a small database, and a test normally changes settings, starts a page in a
 * TestSession, sends events and reads the table again. Settings live in cfg(), which page and test
 * share, so a setting can be changed before the page starts or between two events. Tests that
 * depend on the present time replace the clock and move it by hand. Parameterised tests run one
 * body over a table of settings and expected results, and the two-session tests switch the session
 * context so that two browsers of one login can interleave.
 */
#include "pages/time/fmain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "settings/BMWebMail.h"
#include "settings/SessionContext.h"
#include "unit/pages/PageFixture.h"
#include "unit/settings/SettingsTestSupport.h"
#include "util/Clock.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"
#include "util/TimeFns.h"
#include "web/TestSession.h"

namespace {

// One TimeHist row as Charges() reads it. Charges() fills it by position, so the order of the
// fields here and the order of the columns there must change together.
struct Charge {
  std::string login, client, project, task, item, comments;
  // Times are date-times held as doubles, counted in days. An open charge has a NULL EndTime,
  // which is read back as 0, so the tests use end == 0 as the mark of a running charge.
  double start = 0, end = 0;  // end 0: open
  // 0 for an ordinary punch; the holiday punch stores 1.
  int billingType = 0;
  int numItems = 0;
};

// A signed-in user "jane" on a fresh database with one client, two projects, a task on each and
// an item; the lists show names. Times are typed in 24-hour form.
class MainPageTest : public hwtest::PageFixture {
 protected:
  // The base fixture must run first, since the inserts need its database. AddClientProjectTask
  // supplies client C1 (Acme), project P1 (Build) and task T1 (Walls), which Start() picks by
  // default.
  void SetUp() override {
    PageFixture::SetUp();
    AddClientProjectTask();
    // P2 belongs to the same client as P1, while T2 hangs on P2 alone. Choosing Acme therefore
    // offers both projects, and changing the project changes the tasks on offer.
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Paint','C1',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T2','Doors','P2',True)");
    Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','Nails',2)");
    cfg().LoginID = "jane";
    // The level of an ordinary user. Tests about roles replace it with 'A' or 'M' before they
    // start a page.
    cfg().SecurityLevel = 'U';
    cfg().b24Hour = true;
  }
  // Takes a snapshot of the charges of all logins. A vector taken before an event does not follow
  // later changes, so the tests call this again after each punch they want to check.
  std::vector<Charge> Charges() {
    engine::Query q(Db());
    // IDs follow the order of insertion, so rows[0] is the first charge written, whatever its
    // start time. Tests that index the result depend on this.
    q.SetSQL("SELECT * FROM TimeHist ORDER BY ID");
    q.Open();
    std::vector<Charge> rows;
    for (; !q.Eof(); q.Next()) {
      // The integer casts are needed because brace initialisation refuses a narrowing conversion
      // to int.
      rows.push_back({q.FieldByName("LoginID").AsString(), q.FieldByName("ClientID").AsString(),
                      q.FieldByName("ProjectID").AsString(), q.FieldByName("TaskID").AsString(),
                      q.FieldByName("Item").AsString(), q.FieldByName("Comments").AsString(),
                      q.FieldByName("StartTime").AsDateTime(), q.FieldByName("EndTime").AsDateTime(),
                      static_cast<int>(q.FieldByName("BillingType").AsInteger()),
                      static_cast<int>(q.FieldByName("NumItems").AsInteger())});
    }
    return rows;
  }

  // Starts the page and picks the first project's client, project and task.
  hw::TfrmMain* Start(web::TestSession& t, const char* project = "Build", const char* task = "Walls",
                      const char* client = "Acme") {
    // The order matters: the change event of the client refills the project list, and that of the
    // project refills the task list. A select alone only puts the text in the box. The defaults
    // are names, so a test with IDsInFirstColumn passes IDs instead.
    auto* page = t.start<hw::TfrmMain>();
    t.select("cboClient", client);
    t.change("cboClient");
    t.select("cboProject", project);
    t.change("cboProject");
    t.select("cboTask", task);
    t.change("cboTask");
    return page;
  }

  // Types a time into the in or out box and leaves it.
  web::EventResult Type(web::TestSession& t, const std::string& box, const std::string& time) {
    // Leaving the box is what punches in or out; setting the text alone does nothing to the table.
    // The day comes from edtDate, so tests set that box first when they need a fixed day.
    t.set(box, time);
    return t.exit(box);
  }

  // Builds the expected date-time, with milliseconds for the 23:59:59.999 that ends a split day.
  static double At(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
    return hw::EncodeDateTime(y, mo, d, h, mi, s, ms);
  }
  // Compares to the millisecond. Date-times are doubles, so a value that went through arithmetic
  // or the database may differ in its last bits and fail an exact comparison.
  static long Ms(double a, double b) { return static_cast<long>(hw::MilliSecondsBetween(a, b)); }
};

// Follows one charge from the typed in time to the typed out time. The punch-in inserts the row
// and the punch-out completes that same row, so the count stays 1 throughout.
TEST_F(MainPageTest, TypedPunchInAndOutWriteOneClosedCharge) {
  web::TestSession t;
  auto* page = Start(t);
  t.select("cboItem", "Nails");
  // The amount is taken from the leading digits, so this text is stored as 3.
  t.set("edtNumItems", "3 boxes");
  t.set("edtDate", "02/03/2026");
  // Four digits without a colon are accepted and rewritten as 09:00:00 in the box.
  auto r = Type(t, "edtIn", "0900");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  EXPECT_EQ(page->edtIn->text(), "09:00:00");
  EXPECT_TRUE(page->PunchedIn());
  EXPECT_DOUBLE_EQ(cfg().StartTime, At(2026, 3, 2, 9, 0));

  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].end, 0);  // open
  EXPECT_EQ(rows[0].item, "I1");
  EXPECT_EQ(rows[0].numItems, 3);

  // The apostrophe checks that the comment reaches the SQL statement as data and does not end a
  // string literal early.
  t.set("edtComments", "it's done");
  r = Type(t, "edtOut", "10:30");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  const Charge& c = rows[0];
  EXPECT_EQ(c.login, "jane");
  EXPECT_EQ(c.client, "C1");  // IDs are stored while the lists show names
  EXPECT_EQ(c.project, "P1");
  EXPECT_EQ(c.task, "T1");
  EXPECT_EQ(c.comments, "it's done");
  EXPECT_DOUBLE_EQ(c.start, At(2026, 3, 2, 9, 0));
  EXPECT_EQ(Ms(c.end, At(2026, 3, 2, 10, 30)), 0);
  EXPECT_EQ(c.billingType, 0);
  // The page remembers the ID of the charge it has just closed; with a single row in the table,
  // that must be its ID.
  EXPECT_EQ(cfg().LastTimeRecordID, std::stoi(Scalar("SELECT ID FROM TimeHist")));
  EXPECT_EQ(page->edtTimeSpent->text(), "01:30:00");
  EXPECT_FALSE(page->edtComments->isEnabled());
}

// The buttons take the time from the clock, not from the boxes, so the clock is replaced to make
// the result exact.
TEST_F(MainPageTest, InButtonStartsNowAndOutButtonClosesTheCharge) {
  hw::TClockOverride clock(At(2026, 3, 2, 10, 0));
  web::TestSession t;
  auto* page = Start(t);
  EXPECT_EQ(page->edtDate->text(), "02/03/2026");
  auto r = t.click("bitbtnIn");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  EXPECT_DOUBLE_EQ(cfg().StartTime, At(2026, 3, 2, 10, 0));
  // 7380 seconds, so the clock moves from 10:00 to 12:03. The refresh tick then shows 02:03:00
  // while the charge is still open.
  clock.AdvanceSeconds(2 * 3600 + 3 * 60);
  ASSERT_TRUE(t.timer("Timer1").messages.empty());
  EXPECT_EQ(page->edtTimeSpent->text(), "02:03:00");
  r = t.click("bitbtnOut");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Ms(rows[0].end, At(2026, 3, 2, 12, 3)), 0);
  EXPECT_EQ(page->edtOut->text(), "12:03:00");
  // The day total equals the time spent because this is the one charge of the day.
  EXPECT_EQ(page->edtDayTotal->text(), "02:03:00");
}

// One setting that makes a punch-in fail, with the message it must give.
struct Refusal {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
  // is the configuration they are handed.
  void (*setup)(hw::TConfig&);
  // False leaves the client, project and task lists on their empty entry, which is what the cases
  // below rely on to miss a selection.
  bool pickProject;
  const char* message;
};

class PunchInRefusalTest : public MainPageTest, public ::testing::WithParamInterface<Refusal> {};

// A refusal must come back as exactly one message and leave TimeHist empty, without even an open
// row.
TEST_P(PunchInRefusalTest, WritesNothing) {
  const Refusal& c = GetParam();
  // Runs before the page is started, so the page is created with the settings of the case.
  c.setup(cfg());
  web::TestSession t;
  if (c.pickProject) {
    Start(t);
  } else {
    t.start<hw::TfrmMain>();
  }
  auto r = t.click("bitbtnIn");
  EXPECT_EQ(r.messages, std::vector<std::string>{c.message});
  EXPECT_TRUE(Charges().empty());
}

// The Project case does not touch ForceProject, so it shows that a project is required by default
// and that the message uses the configured term. The other two turn ForceProject off so that the
// missing project cannot be the reason for the refusal. The names become part of the test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PunchInRefusalTest,
    ::testing::Values(Refusal{"Project", [](hw::TConfig& c) { c.ProjectTerm = "Job"; }, false, "You are missing a Job."},
                      Refusal{"Task", [](hw::TConfig& c) { c.ForceProject = false; c.ForceTask = true; }, false,
                              "You are missing a Task."},
                      Refusal{"Client", [](hw::TConfig& c) { c.ForceProject = false; c.ForceClient = true; }, false,
                              "You are missing a Client."}),
    [](const auto& info) { return std::string(info.param.name); });

// With IDs in the lists, the shown text is already the key and must be stored without a lookup by
// name.
TEST_F(MainPageTest, ListsShowingIDsStoreTheShownText) {
  cfg().IDsInFirstColumn = true;
  web::TestSession t;
  auto* page = Start(t, "P2", "T2", "C1");
  // The list starts with an empty entry, so that a selection can be taken back.
  EXPECT_EQ(page->cboProject->items(), (std::vector<std::string>{"", "P1", "P2"}));
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  Charge c = Charges()[0];
  EXPECT_EQ(c.project, "P2");
  EXPECT_EQ(c.task, "T2");
}

// Lunch begins at 01:00, earlier in the day than the 23:00 punch-in, so it must be taken as the
// lunch of the next day. Three rows result: 23:00 to midnight on 2 March, midnight to 01:00 on 3
// March, and an open one from 01:30.
TEST_F(MainPageTest, LunchBeforeThePunchInSplitsOverMidnightAndStartsANewCharge) {
  cfg().LunchStart = "01:00";
  cfg().LunchEnd = "01:30";
  web::TestSession t;
  auto* page = Start(t);
  EXPECT_EQ(t.click("BreakForLunch1").messages, std::vector<std::string>{"You must punch in before breaking for lunch."});
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "23:00").messages.empty());
  ASSERT_TRUE(t.click("BreakForLunch1").messages.empty());
  // The date box has to move on with the new charge; a later typed out time would otherwise be
  // read as a time on 2 March.
  EXPECT_EQ(page->edtDate->text(), "03/03/2026");
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Ms(rows[1].end, At(2026, 3, 3, 1, 0)), 0);
  EXPECT_DOUBLE_EQ(rows[2].start, At(2026, 3, 3, 1, 30));
  EXPECT_EQ(rows[2].end, 0);
}

// AllowMultPunchIn set to false means two things here: a second press of In is refused, while a
// typed in time moves the open charge instead of adding one.
TEST_F(MainPageTest, SecondPunchInIsRefusedOrMovesTheOpenCharge) {
  cfg().AllowMultPunchIn = false;
  cfg().AllowProjectChangeAfterPunchIn = true;
  web::TestSession t;
  Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  EXPECT_EQ(t.click("bitbtnIn").messages, std::vector<std::string>{"Cannot punch in more than once."});
  ASSERT_EQ(Charges().size(), 1u);

  // A typed in time restarts the single open charge with the present selections.
  t.set("edtDate", "02/03/2026");
  t.select("cboProject", "Paint");
  t.change("cboProject");
  // No change event follows for the task, yet the row must end up with T2: the punch-in uses what
  // the list shows at that moment.
  t.select("cboTask", "Doors");
  ASSERT_TRUE(Type(t, "edtIn", "07:15").messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].project, "P2");
  EXPECT_EQ(rows[0].task, "T2");
  EXPECT_DOUBLE_EQ(rows[0].start, At(2026, 3, 2, 7, 15));
  EXPECT_EQ(rows[0].end, 0);
}

// The second punch-in is for another project, so it adds a row instead of moving the first. The
// punch-out then closes the charge of the project shown on the page, which is Paint.
TEST_F(MainPageTest, SimultaneousBillingKeepsOneOpenChargePerProject) {
  cfg().SimultaneousBilling = true;
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  t.select("cboProject", "Paint");
  t.change("cboProject");
  t.select("cboTask", "Doors");
  ASSERT_TRUE(Type(t, "edtIn", "09:00").messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].project, "P2");

  ASSERT_TRUE(Type(t, "edtOut", "11:00").messages.empty());
  rows = Charges();
  // The rows are in order of insertion, so rows[0] is the charge started at 08:00.
  EXPECT_EQ(rows[0].end, 0);  // Build stays open
  EXPECT_EQ(Ms(rows[1].end, At(2026, 3, 2, 11, 0)), 0);
}

// Walks through the refusals of a punch-out in turn. After each one the charge must still be open,
// so that the next attempt starts from the same state.
TEST_F(MainPageTest, PunchOutRefusals) {
  web::TestSession t;
  auto* page = Start(t);
  EXPECT_EQ(t.click("bitbtnOut").messages, std::vector<std::string>{"You have not punched in."});

  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "10:00").messages.empty());
  // From 10:00 to 09:00 on the same date is minus one hour. The out box is emptied again, so the
  // refused time does not stay on the page.
  EXPECT_EQ(Type(t, "edtOut", "09:00").messages, std::vector<std::string>{"You cannot have a negative bill time."});
  EXPECT_EQ(page->edtOut->text(), "");

  // Changed while the page is open: the punch-out reads the setting when it runs, not when the
  // page was created.
  cfg().ForceComments = true;
  EXPECT_EQ(Type(t, "edtOut", "11:00").messages, std::vector<std::string>{"You are missing a comment."});
  EXPECT_EQ(Charges()[0].end, 0);

  // Another session closed the charge meanwhile.
  Exec("UPDATE TimeHist SET EndTime=StartTime");
  // Fills in the comment, since the check for a missing one would otherwise answer before the
  // closed record is noticed.
  t.set("edtComments", "x");
  EXPECT_EQ(Type(t, "edtOut", "11:30").messages, std::vector<std::string>{"Could not punch out. No valid record."});
}

// A charge never spans two days in the table. 22:00 on 2 March to 02:00 on 4 March becomes 22:00
// to 23:59:59.999, one whole day, and 00:00 to 02:00, each with the same project and comment.
TEST_F(MainPageTest, ChargeOverMidnightIsSplitPerDay) {
  web::TestSession t;
  auto* page = Start(t);
  t.set("edtDate", "02/03/2026");
  t.set("edtComments", "late");
  ASSERT_TRUE(Type(t, "edtIn", "22:00").messages.empty());
  t.set("edtComments", "late");
  // The out time is read together with this date. With 2 March left in the box, 02:00 would come
  // before 22:00 and be refused as negative.
  t.set("edtDate", "04/03/2026");  // two days later
  ASSERT_TRUE(Type(t, "edtOut", "02:00").messages.empty());

  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(Ms(rows[0].end, At(2026, 3, 2, 23, 59, 59, 999)), 0);
  EXPECT_EQ(Ms(rows[1].start, At(2026, 3, 3, 0, 0)), 0);
  EXPECT_EQ(Ms(rows[1].end, At(2026, 3, 3, 23, 59, 59, 999)), 0);
  EXPECT_EQ(Ms(rows[2].start, At(2026, 3, 4, 0, 0)), 0);
  EXPECT_EQ(Ms(rows[2].end, At(2026, 3, 4, 2, 0)), 0);
  for (const Charge& c : rows) {
    EXPECT_EQ(c.project, "P1");
    EXPECT_EQ(c.comments, "late");
  }
  // Shows the length of the last piece, not the 28 hours of the whole charge.
  EXPECT_EQ(page->edtTimeSpent->text(), "02:00:00");
}

TEST_F(MainPageTest, MinimumBillingAppliesToTheOutButtonOnly) {
  // The odd 400 milliseconds make it visible whether the stored times carry a fraction of a
  // second.
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0, 10, 400));
  // In hours, so a quarter of an hour, or 900,000 milliseconds.
  cfg().MinBill = 0.25;
  web::TestSession t;
  Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  clock.AdvanceSeconds(5 * 60);
  ASSERT_TRUE(t.click("bitbtnOut").messages.empty());
  Charge c = Charges()[0];
  EXPECT_EQ(Ms(c.start, At(2026, 3, 2, 9, 0, 10)), 0);  // the box's whole seconds
  // Five minutes were worked. The end is moved to 15 minutes after the start, so 09:00:10 gives
  // 09:15:10.
  EXPECT_EQ(Ms(c.start, c.end), 15 * 60 * 1000);

  // Past the minimum the present time stands.
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  clock.AdvanceSeconds(20 * 60);
  ASSERT_TRUE(t.click("bitbtnOut").messages.empty());
  c = Charges()[1];
  // 1,200,000 exactly: the start and the end both drop their fraction. If one of them kept its 400
  // milliseconds, the difference would show here.
  EXPECT_EQ(Ms(c.start, c.end), 20 * 60 * 1000);

  // A typed out time stands as typed.
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  // Typing the in time as the out time gives a charge of no length, the clearest case in which the
  // minimum would show if it were applied.
  const std::string in = t.control<web::Edit>("edtIn")->text();
  ASSERT_TRUE(Type(t, "edtOut", in).messages.empty());
  c = Charges()[2];
  EXPECT_EQ(Ms(c.start, c.end), 0);
}

// The notice depends on the hours charged so far against the estimate of 8: 5 hours are 62.5 % and
// send nothing, 6 hours are 75 % and send the mail. The Notified flag in the table then keeps the
// next punch-out, at 7 hours, from sending it again.
TEST_F(MainPageTest, EstimateIsNotifiedOnceAtThreeQuarters) {
  cfg().NotifyOnNearProjectCompletion = true;
  Exec("INSERT INTO Estimate (ClientID,ProjectID,TaskID,EstHrs,EMail,Notified) "
       "VALUES('C1','P1','T1',8,'boss@example.org',False)");
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "13:00").messages.empty());  // 5 of 8 hours
  EXPECT_EQ(Count("SELECT * FROM Estimate WHERE Notified=True"), 0);
  // The recipient stays in the mail object after a notice, so an empty value means that none was
  // prepared.
  EXPECT_TRUE(cfg().Mail->Too.empty());

  ASSERT_TRUE(Type(t, "edtIn", "13:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "14:00").messages.empty());  // 6 of 8
  EXPECT_EQ(Count("SELECT * FROM Estimate WHERE Notified=True"), 1);
  EXPECT_EQ(cfg().Mail->Too, "boss@example.org");
  EXPECT_EQ(cfg().Mail->Body, "Project P1 is 75 % complete.");

  // Must be cleared by hand, or the address of the first notice would look like a second one.
  cfg().Mail->Too.clear();
  ASSERT_TRUE(Type(t, "edtIn", "14:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "15:00").messages.empty());
  EXPECT_TRUE(cfg().Mail->Too.empty());  // notified already
}

// The row is written directly, without an EndTime, as if it had been left open by an earlier
// session. The page must find it by login and show names for its stored IDs.
TEST_F(MainPageTest, OpenChargeIsRestoredOnANewPage) {
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,Item,NumItems,Comments) "
       "VALUES('jane','C1','P2','T2',TIMESTAMP '2026-03-02 07:45:00.000','I1',4,'ongoing')");
  web::TestSession t;
  // Start() is not used here, since its selections would overwrite the restored ones that are to
  // be checked.
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_EQ(page->cboClient->text(), "Acme");
  EXPECT_EQ(page->cboProject->text(), "Paint");
  EXPECT_EQ(page->cboTask->text(), "Doors");
  EXPECT_EQ(page->cboItem->text(), "Nails");
  EXPECT_EQ(page->edtNumItems->text(), "4");
  EXPECT_EQ(page->edtComments->text(), "ongoing");
  EXPECT_EQ(page->edtIn->text(), "07:45:00");
  // The start comes from the row, including its date, so a later punch-out measures from the true
  // beginning.
  EXPECT_DOUBLE_EQ(cfg().StartTime, At(2026, 3, 2, 7, 45));
}

// A pause is an ordinary punch-out and a resume an ordinary punch-in, so one interruption gives
// two rows. The comment is stored with the first and stays in the box for the second.
TEST_F(MainPageTest, PauseClosesAndResumeReopensWithTheComments) {
  web::TestSession t;
  auto* page = Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  t.set("edtComments", "kept");
  ASSERT_TRUE(t.click("btnPause").messages.empty());
  EXPECT_TRUE(page->bPause);
  EXPECT_EQ(page->Pause1->caption(), "Resume");
  // The image and the menu caption change together, since both offer the same action.
  EXPECT_EQ(page->btnPause->imageUrl(), "/resumetime.gif");
  ASSERT_TRUE(t.click("btnPause").messages.empty());
  EXPECT_FALSE(page->bPause);
  EXPECT_EQ(page->edtComments->text(), "kept");
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].comments, "kept");
  EXPECT_EQ(rows[1].end, 0);
}

// The charge runs from DayStart for DayHours: 09:00 plus 8 hours is 17:00. A second holiday punch
// on the same date is refused because the day already has a charge.
TEST_F(MainPageTest, HolidayPunchRecordsTheDayOnce) {
  cfg().DayStart = "09:00";
  cfg().DayHours = "8";
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(t.click("HolidayPunch1").messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].start, At(2026, 3, 2, 9, 0));
  EXPECT_EQ(Ms(rows[0].end, At(2026, 3, 2, 17, 0)), 0);
  EXPECT_EQ(rows[0].billingType, 1);
  EXPECT_EQ(t.click("HolidayPunch1").messages,
            std::vector<std::string>{"You already have time charged on this date."});

  // Hours that are not a number raise a conversion error, which is shown as an alert and not as a
  // message. The count stays at 1, from the holiday punch, so no half-written charge is left
  // behind.
  cfg().DayHours = "x";
  EXPECT_TRUE(t.click("SickdayPunch1").alert.has_value());
  EXPECT_EQ(Charges().size(), 1u);  // no charge left open
}

// The command works on the charge this page has punched out last, so it is refused before there is
// one. It is refused again after the deletion, so pressing it repeatedly cannot work back through
// older charges.
TEST_F(MainPageTest, CancelDeletesOnlyTheLastPunchedOutCharge) {
  web::TestSession t;
  auto* page = Start(t);
  EXPECT_EQ(t.click("CancelTimeCharge1").messages, std::vector<std::string>{"Could not find current record."});
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "09:00").messages.empty());
  ASSERT_TRUE(t.click("CancelTimeCharge1").messages.empty());
  EXPECT_TRUE(Charges().empty());
  EXPECT_EQ(page->edtIn->text(), "");
  EXPECT_EQ(t.click("CancelTimeCharge1").messages, std::vector<std::string>{"Could not find current record."});
}

// The menu item is a toggle: the first click opens the boxes for editing and the second saves
// them. Its caption tells which of the two comes next.
TEST_F(MainPageTest, EditLastChargeSavesTheBoxes) {
  web::TestSession t;
  auto* page = Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "09:00").messages.empty());
  ASSERT_TRUE(t.click("EditLastTimeCharge1").messages.empty());
  EXPECT_EQ(page->EditLastTimeCharge1->caption(), "Save last time charge &edits");
  // The boxes are only set, without the exit event, because leaving them is what punches in or
  // out.
  t.set("edtIn", "07:30");
  t.set("edtOut", "09:15");
  t.set("edtComments", "fixed");
  ASSERT_TRUE(t.click("EditLastTimeCharge1").messages.empty());
  Charge c = Charges()[0];
  EXPECT_DOUBLE_EQ(c.start, At(2026, 3, 2, 7, 30));
  EXPECT_EQ(Ms(c.end, At(2026, 3, 2, 9, 15)), 0);
  EXPECT_EQ(c.comments, "fixed");
  EXPECT_EQ(page->EditLastTimeCharge1->caption(), "&Edit last time charge");
}

// The three lists share the slots at 120, 176 and 232, which are 56 apart. A hidden list gives up
// its slot and those below move up, so with the client hidden the project goes to 120 and the task
// to 176.
TEST_F(MainPageTest, LayoutFollowsRanksAndHiddenLists) {
  cfg().ClientVis = false;
  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_FALSE(page->cboClient->isVisible());
  EXPECT_EQ(page->cboProject->top(), 176 - 56);
  EXPECT_EQ(page->cboTask->top(), 232 - 56);
  EXPECT_EQ(page->lblProject->caption(), "Project");

  cfg().ClientVis = true;
  // Ranks choose the slot: rank 3 is 232 and rank 1 is 120. The tab order follows the rank, so the
  // keyboard visits the lists from top to bottom.
  cfg().ClientRank = 3;
  cfg().TaskRank = 1;
  cfg().ProjectTerm = "Job";
  // A new page is started to look at the changed ranks and the changed term.
  web::TestSession t2;
  page = t2.start<hw::TfrmMain>();
  EXPECT_EQ(page->cboClient->top(), 232);
  EXPECT_EQ(page->cboTask->top(), 120);
  EXPECT_EQ(page->cboTask->tabOrder(), 1);
  EXPECT_EQ(page->lblProject->caption(), "Job");
}

// When the change event arrives, the box already shows Paint. The charge must still be closed
// under P1, the project it was running on, and only afterwards does P2 become the current one.
TEST_F(MainPageTest, ProjectChangeClosesTheChargeWithItsOldProject) {
  cfg().PunchOutOnNewProject = true;
  web::TestSession t;
  Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  t.select("cboProject", "Paint");
  ASSERT_TRUE(t.change("cboProject").messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].end, 0);
  EXPECT_EQ(rows[0].project, "P1");
  EXPECT_EQ(cfg().CurrentProject, "P2");
}

// The timer runs only while a charge is open. Its interval is in milliseconds: 1.5 hours times
// 3,600,000 is 5,400,000.
TEST_F(MainPageTest, AutomaticPunchOutTimerClosesTheCharge) {
  cfg().PunchOutAfterXHours = 1.5;
  web::TestSession t;
  auto* page = Start(t);
  EXPECT_EQ(page->TimerPunchOutAfterXHours->interval(), 5400000);
  EXPECT_FALSE(page->TimerPunchOutAfterXHours->isEnabled());
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  EXPECT_TRUE(page->TimerPunchOutAfterXHours->isEnabled());
  // The tick is sent by the test and no waiting is needed; the handler closes the charge when it
  // comes.
  ASSERT_TRUE(t.timer("TimerPunchOutAfterXHours").messages.empty());
  EXPECT_NE(Charges()[0].end, 0);
  EXPECT_FALSE(page->TimerPunchOutAfterXHours->isEnabled());
}

// The session must end with its farewell text and no question or refusal in between, while the
// open charge is closed on the way out.
TEST_F(MainPageTest, LogoutPunchesOutQuietlyWhenAsked) {
  cfg().PunchOutOnProgramClose = true;
  web::TestSession t;
  Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  auto r = t.click("imgExit");
  ASSERT_TRUE(r.ended.has_value());
  EXPECT_EQ(*r.ended, "Goodbye!");
  EXPECT_NE(Charges()[0].end, 0);
}

// ---- Review of the clock page ----------------------------------------------------------------

TEST_F(MainPageTest, TwoSessionsOfOneLoginLoseNoPunchOut) {
  // Two browsers with one login press Out at nearly the same time; the first to write wins and the
  // second must not overwrite its end time.
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  web::TestSession a;
  Start(a);
  ASSERT_TRUE(a.click("bitbtnIn").messages.empty());

  // A second browser of the same login shows the same open charge.
  std::unique_ptr<hw::TIWUserSession> moduleB = NewSession();
  // The second session has a configuration of its own, so the settings made in SetUp have to be
  // repeated for it.
  moduleB->cfg->LoginID = "jane";
  moduleB->cfg->SecurityLevel = 'U';
  moduleB->cfg->b24Hour = true;
  web::TestSession b;
  {
    // Makes the second session the current one for as long as the scope lives. Events of page b
    // have to run inside such a scope, or they would use the configuration of the first session.
    hw::TSessionContextScope scope(moduleB.get());
    b.start<hw::TfrmMain>();
  }
  clock.AdvanceSeconds(3600);
  // Both press Out at once: B has looked up the open charge when A closes it.
  web::EventResult resultA;
  // The callback runs when the clock is next read, which is in the middle of B's click below. This
  // places A's whole punch-out inside B's and makes the race repeatable without threads.
  clock.OnNextRead([&] {
    clock.AdvanceSeconds(60);
    resultA = a.click("bitbtnOut");
  });
  web::EventResult resultB;
  {
    hw::TSessionContextScope scope(moduleB.get());
    resultB = b.click("bitbtnOut");
  }
  EXPECT_TRUE(resultA.messages.empty());
  EXPECT_EQ(resultB.messages, std::vector<std::string>{"Could not punch out. No valid record."});
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  // The clock stood at 10:00 and the callback moved it one minute on before A pressed Out.
  EXPECT_EQ(Ms(rows[0].end, At(2026, 3, 2, 10, 1)), 0);  // A's punch-out stands
  {
    // Closed in its own context, as its page was started and clicked there, and while moduleB
    // still exists.
    hw::TSessionContextScope scope(moduleB.get());
    b.page()->session().close();
  }
}

// The same interleaving for a punch-in. Both pages believe that no charge is open, and the table
// must still end up with a single open row; which of the two start times it carries is not
// checked.
TEST_F(MainPageTest, TwoSessionsOfOneLoginPunchingInAtOnceOpenOneCharge) {
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  web::TestSession a;
  Start(a);
  std::unique_ptr<hw::TIWUserSession> moduleB = NewSession();
  moduleB->cfg->LoginID = "jane";
  moduleB->cfg->SecurityLevel = 'U';
  moduleB->cfg->b24Hour = true;
  web::TestSession b;
  {
    hw::TSessionContextScope scope(moduleB.get());
    Start(b);
  }
  // Neither page is punched in; A's punch-in lands while B's is under way.
  web::EventResult resultA;
  clock.OnNextRead([&] {
    clock.AdvanceSeconds(60);
    // A's click runs inside B's, so A's session has to be made current for it; B's becomes current
    // again when the scope ends.
    hw::TSessionContextScope scope(&Session());
    resultA = a.click("bitbtnIn");
  });
  web::EventResult resultB;
  {
    hw::TSessionContextScope scope(moduleB.get());
    resultB = b.click("bitbtnIn");
  }
  EXPECT_TRUE(resultA.messages.empty());
  EXPECT_TRUE(resultB.messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].end, 0);

  // Either page's punch-out closes the one charge.
  clock.AdvanceSeconds(3600);
  EXPECT_TRUE(a.click("bitbtnOut").messages.empty());
  // Counted in SQL over the whole table, so a second open row would be found wherever it came
  // from.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TimeHist WHERE EndTime IS NULL"), "0");
  {
    hw::TSessionContextScope scope(moduleB.get());
    b.page()->session().close();
  }
}

// The remembered project and task (P3, T3) contradict the open charge (C1, P2, T2). The charge
// must win, and the lists must be filled for its client and project, so neither Roof nor Walls is
// offered.
TEST_F(MainPageTest, RestoreShowsTheChargeWithTheListsOfItsClientAndProject) {
  hw::TClockOverride clock(At(2026, 3, 4, 10, 2, 32));
  Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Bolt',True)");
  Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P3','Roof','C2',True)");
  // A second task under P2 shows that the task list is filled by project and not just with the
  // task of the charge.
  Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T3','Tiles','P2',True)");
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) "
       "VALUES('jane','C1','P2','T2',TIMESTAMP '2026-03-02 08:00:00.000')");
  cfg().CurrentProject = "P3";
  cfg().CurrentTask = "T3";
  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_EQ(page->cboProject->items(), (std::vector<std::string>{"", "Build", "Paint"}));  // Acme's
  EXPECT_EQ(page->cboTask->items(), (std::vector<std::string>{"", "Doors", "Tiles"}));     // Paint's
  EXPECT_EQ(cfg().CurrentProject, "P2");
  EXPECT_EQ(cfg().CurrentTask, "T2");
  // Running time of two days shows all its hours.
  EXPECT_EQ(page->edtTimeSpent->text(), "50:02:32");
}

// One page of the table is damaged in the database file. Creating the clock page must repair the
// table, keep the rows that can still be read and go on to restore the open charge.
TEST_F(MainPageTest, DamagedTimeHistIsRepairedAtPageCreation) {
  if (hwtest::OnPostgreSql()) GTEST_SKIP() << "damages the pages of an SQLite file";
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) "
       "VALUES('jane','C1','P1','T1',TIMESTAMP '2026-03-02 08:00:00.000')");
  // One transaction around the 2000 inserts spares a separate commit for each.
  Db().StartTransaction({"TimeHist"});
  // With 150 characters of comment per row the table takes up at least 300,000 bytes, so it
  // spreads over many pages and a single damaged one costs just a part of the rows.
  for (int i = 0; i < 2000; ++i) {
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES('ann','C1',"
         "'P1','T1',TIMESTAMP '2026-02-01 08:00:00.000',TIMESTAMP '2026-02-01 09:00:00.000','" +
         std::string(150, 'c') + "')");
  }
  Db().Commit();
  RestartWithFile([](const std::string& file) { hwtest::DamageTablePage(file, "TimeHist", '\0'); });
  // Set again after the restart, before the page is started; the open charge is looked up by this
  // login.
  cfg().LoginID = "jane";
  cfg().b24Hour = true;

  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_EQ(page->edtIn->text(), "08:00:00");
  EXPECT_EQ(page->cboProject->text(), "Build");
  const int left = Count("SELECT ID FROM TimeHist");
  EXPECT_GT(left, 1000);
  // There were 2001 rows: 2000 for ann and one for jane. Fewer than that shows that the damage did
  // cost rows, and more than 1000 that the repair saved most of them.
  EXPECT_LT(left, 2001);
}

// The charge was restored from the table, not started on this page. Emptying the task closes it,
// and the row must keep its own T1 instead of taking the empty text now in the box.
TEST_F(MainPageTest, TaskChangeClosesTheRestoredChargeWithItsStoredIDs) {
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) "
       "VALUES('jane','C1','P1','T1',TIMESTAMP '2026-03-02 08:00:00.000')");
  cfg().PunchOutOnNewTask = true;
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  t.select("cboTask", "");
  t.change("cboTask");
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Ms(rows[0].end, At(2026, 3, 2, 9, 0)), 0);
  EXPECT_EQ(rows[0].task, "T1");
  EXPECT_EQ(rows[0].project, "P1");
  EXPECT_EQ(rows[0].client, "C1");
  EXPECT_FALSE(page->PunchedIn());
}

// One combination of settings, the action that follows and the state expected after it.
struct ChangeCase {
  const char* name;
  bool punchOutOnNewTask, clearOnNewProject, clearOnPunchOut;
  const char* action;  // "task": pick Ceiling; "project": pick Paint; "out": press Out
  bool closed;
  // Compared only if closed is true; the other cases leave it empty.
  const char* closedTask;
  bool listsEmptied;  // client, task and item lists back on their empty entry
  bool commentsEmptied;
};

class ChangeRuleTest : public MainPageTest, public ::testing::WithParamInterface<ChangeCase> {};

// Each setting is tried alone and then all together, to show that closing the charge and emptying
// the fields do not disturb each other: the row must hold the old task and comment even when the
// page is cleared in the same event.
TEST_P(ChangeRuleTest, SettingsAloneAndTogether) {
  const ChangeCase& c = GetParam();
  cfg().PunchOutOnNewTask = c.punchOutOnNewTask;
  cfg().ClearFieldsOnNewProject = c.clearOnNewProject;
  cfg().ClearFieldsOnPunchOut = c.clearOnPunchOut;
  cfg().AllowProjectChangeAfterPunchIn = true;
  // A second task under P1, so that the task can change while the project stays.
  Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T3','Ceiling','P1',True)");
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  web::TestSession t;
  auto* page = Start(t);
  t.select("cboItem", "Nails");
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  // Typed after the punch-in, so the comment can reach the row only through the punch-out.
  t.set("edtComments", "walls");
  clock.AdvanceSeconds(600);
  const std::string action = c.action;
  if (action == "task") {
    t.select("cboTask", "Ceiling");
    t.change("cboTask");
  } else if (action == "project") {
    t.select("cboProject", "Paint");
    t.change("cboProject");
  } else {
    t.click("bitbtnOut");
  }
  Charge row = Charges()[0];
  EXPECT_EQ(row.end != 0, c.closed);
  if (c.closed) {
    EXPECT_EQ(row.task, c.closedTask);
    EXPECT_EQ(row.comments, "walls");
  }
  // An empty client text means that the lists were cleared; comparing the two flags covers both
  // the cleared and the kept case.
  EXPECT_EQ(page->cboClient->text().empty(), c.listsEmptied);
  EXPECT_EQ(page->cboItem->text().empty(), c.listsEmptied);
  EXPECT_EQ(page->edtComments->text().empty(), c.commentsEmptied);
}

// The first case closes the charge and keeps the fields. In the last one the same task change also
// empties them, because closing the charge counts as a punch-out for ClearFieldsOnPunchOut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeRuleTest,
    ::testing::Values(ChangeCase{"PunchOutOnNewTask", true, false, false, "task", true, "T1", false, false},
                      ChangeCase{"TaskChangeWithoutPunchOut", false, false, false, "task", false, "", false, false},
                      ChangeCase{"ClearFieldsOnNewProject", false, true, false, "project", false, "", true, true},
                      ChangeCase{"ClearFieldsOnPunchOut", false, false, true, "out", true, "T1", true, true},
                      ChangeCase{"AllTogether", true, true, true, "task", true, "T1", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One day punch with its settings, the answer it must give and the number of closed rows it
// leaves.
struct DayCase {
  const char* name;
  const char* menu;
  // True opens a charge at 07:00 first, which every day punch in the table has to refuse.
  bool punchedIn;
  void (*setup)(hw::TConfig&);
  const char* message;  // empty: no message; "alert": a conversion error
  int closedRows;
};

class DayPunchTest : public MainPageTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(DayPunchTest, RefusalsAndRecords) {
  const DayCase& c = GetParam();
  cfg().DayStart = "09:00";
  cfg().DayEnd = "17:00";
  cfg().LunchStart = "12:00";
  cfg().LunchEnd = "13:00";
  cfg().DayHours = "8";
  // Applied after the common working hours above, so that a case needs to name only what differs.
  c.setup(cfg());
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02/03/2026");
  if (c.punchedIn) {
    ASSERT_TRUE(Type(t, "edtIn", "07:00").messages.empty());
  }
  // Taken after the optional punch-in, so a refused case can be compared with the state just
  // before the click.
  const std::vector<Charge> before = Charges();
  auto r = t.click(c.menu);
  const std::string expected = c.message;
  if (expected == "alert") {
    EXPECT_TRUE(r.alert.has_value());
  } else if (expected.empty()) {
    EXPECT_TRUE(r.messages.empty()) << r.messages[0];
  } else {
    EXPECT_EQ(r.messages, std::vector<std::string>{expected});
  }
  std::vector<Charge> rows = Charges();
  int closed = 0;
  // The comparison counts as 1 or 0, so this adds up the rows that have an end.
  for (const Charge& row : rows) closed += row.end != 0;
  EXPECT_EQ(closed, c.closedRows);
  if (c.closedRows == 0) {
    // Refused: nothing written, an open charge left where it was.
    ASSERT_EQ(rows.size(), before.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_DOUBLE_EQ(rows[i].start, before[i].start);
  }
}

// A day with lunch leaves two closed rows, one on each side of the break, and needs both lunch
// times. Without lunch there is one row. The negative hours are tried with lunch turned off and
// must end in an alert with nothing written.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayPunchTest,
    ::testing::Values(
        DayCase{"DayWhilePunchedIn", "DayPunch1", true, [](hw::TConfig&) {}, "You must punch out before a day punch.", 0},
        DayCase{"HolidayWhilePunchedIn", "HolidayPunch1", true, [](hw::TConfig&) {},
                "You must punch out before a day punch.", 0},
        DayCase{"SickdayWhilePunchedIn", "SickdayPunch1", true, [](hw::TConfig&) {},
                "You must punch out before a day punch.", 0},
        DayCase{"LunchNotConfigured", "DayPunch1", false, [](hw::TConfig& c) { c.LunchEnd.clear(); },
                "You have not properly configured your Lunch start and end time.", 0},
        DayCase{"NegativeDayHours", "DayPunch1", false,
                [](hw::TConfig& c) {
                  c.IncludeLunchInDayPunch = false;
                  c.DayHours = "-2";
                },
                "alert", 0},
        DayCase{"DayWithLunch", "DayPunch1", false, [](hw::TConfig&) {}, "", 2},
        DayCase{"DayWithoutLunch", "DayPunch1", false, [](hw::TConfig& c) { c.IncludeLunchInDayPunch = false; }, "",
                1}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the page first for an ordinary user with nearly everything turned off, then for an
// administrator under the same settings. A control that stays off for both is governed by the
// setting and not by the role.
TEST_F(MainPageTest, SettingsTurnControlsOffAndMenusFollowTheRoles) {
  cfg().AllowManualTimeEdits = false;
  cfg().AllowDateChange = false;
  cfg().ItemVis = false;
  cfg().TaskVis = false;
  cfg().UsersViewReports = false;
  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_FALSE(page->edtIn->isEnabled());
  EXPECT_FALSE(page->edtOut->isEnabled());
  EXPECT_FALSE(page->edtDate->isEnabled());
  for (const char* hidden : {"cboItem", "lbItem", "lbAmount", "edtNumItems", "cboTask", "lblTask"}) {
    EXPECT_FALSE(page->find(hidden)->isVisible()) << hidden;
  }
  // The lists' column closes up; the in, out and totals column keeps its places.
  EXPECT_EQ(page->cboProject->top(), 176);
  EXPECT_EQ(page->edtOut->top(), 216);
  EXPECT_EQ(page->edtDayTotal->top(), 416);
  // Three reasons meet in this list: manual time edits are off, users may not view reports, and
  // the remaining entries are not open to an ordinary user.
  for (const char* off : {"AddHours1", "TimesheetEntry1", "imgTimesheets", "Reports1", "imgReports", "Billing1",
                          "ManageSecurity1", "ManageWorkGroups1", "ManageUserClients1", "ManageUserProjects1",
                          "ManageUserTasks1"}) {
    EXPECT_FALSE(page->find(off)->isEnabled()) << off;
  }
  for (const char* on : {"DataManager1", "ManageClients1", "Options1", "imgOptions", "imgDataManager"}) {
    EXPECT_TRUE(page->find(on)->isEnabled()) << on;
  }
  // An administrator has them all, manual edits aside.
  cfg().SecurityLevel = 'A';
  // A second page is started, since the role has changed. UsersViewReports is still false, so the
  // enabled report entries show that it does not bind an administrator.
  web::TestSession admin;
  page = admin.start<hw::TfrmMain>();
  for (const char* on : {"Reports1", "imgReports", "Billing1", "ManageSecurity1", "ManageUserTasks1"}) {
    EXPECT_TRUE(page->find(on)->isEnabled()) << on;
  }
  EXPECT_FALSE(page->find("AddHours1")->isEnabled());
}

TEST_F(MainPageTest, PunchInOnStartAndLogoutFromAnotherPageRecordAZeroCharge) {
  // A minimal page with nothing but the exit button, to log out from somewhere other than the
  // clock page.
  class TfrmOther : public hw::TIWAppForm {
   public:
    explicit TfrmOther(web::Session& s) : TIWAppForm(s, "frmOther", "Other", 200, 100) {
      PictureBar({hw::pic::Exit("btnClose")});
    }
  };
  cfg().PunchInOnStart = true;
  cfg().PunchOutOnProgramClose = true;
  // No project is picked in this test, and the automatic punch-in would be refused if one were
  // required.
  cfg().ForceProject = false;
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  {
    web::TestSession t;
    auto* page = t.start<hw::TfrmMain>();
    EXPECT_TRUE(page->PunchedIn());
    ASSERT_EQ(Charges().size(), 1u);
    EXPECT_EQ(Charges()[0].end, 0);
    clock.AdvanceSeconds(60);
    // The first session punches in at 09:00 and logs out 60 seconds later, which gives the first
    // row.
    ASSERT_TRUE(t.click("imgExit").ended.has_value());
  }
  web::TestSession t;
  t.start<TfrmOther>();
  ASSERT_TRUE(t.click("btnClose").ended.has_value());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Ms(rows[0].start, rows[0].end), 60 * 1000);
  // The second session never opens the clock page, yet its logout records a punch-in and a
  // punch-out at the same moment, so the second row has no length.
  EXPECT_EQ(Ms(rows[1].start, rows[1].end), 0);
}

// Starting at 23:30 with a limit of one hour, the ticks come after 20, 40 and 61 minutes. The
// first refreshes the time, the second falls on another day than the date box and leaves the page
// alone, and the third is past the limit and closes the charge.
TEST_F(MainPageTest, RefreshWaitsForTodayAndCatchesUpADroppedPunchOut) {
  cfg().PunchOutAfterXHours = 1;
  hw::TClockOverride clock(At(2026, 3, 2, 23, 30));
  web::TestSession t;
  auto* page = Start(t);
  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  clock.AdvanceSeconds(20 * 60);
  ASSERT_TRUE(t.timer("Timer1").messages.empty());
  EXPECT_EQ(page->edtTimeSpent->text(), "00:20:00");

  // After midnight the date box shows another day: nothing is refreshed.
  clock.AdvanceSeconds(20 * 60);
  ASSERT_TRUE(t.timer("Timer1").messages.empty());
  EXPECT_EQ(page->edtTimeSpent->text(), "00:20:00");
  EXPECT_EQ(Charges()[0].end, 0);

  // The automatic punch-out's tick was lost in the browser; the refresh tick closes the charge.
  clock.AdvanceSeconds(21 * 60);
  ASSERT_TRUE(t.timer("Timer1").messages.empty());
  std::vector<Charge> rows = Charges();
  ASSERT_EQ(rows.size(), 2u);  // split at midnight
  // 23:30 plus 61 minutes. The end is the time of the tick that caught up, not the 00:30 at which
  // the limit was reached.
  EXPECT_EQ(Ms(rows[1].end, At(2026, 3, 3, 0, 31)), 0);
  EXPECT_FALSE(page->TimerPunchOutAfterXHours->isEnabled());
}

// Digits are paired from the left, so 930 becomes 93:00:00 and not 09:30:00. That is no valid
// time, so the conversion raises an alert, the box keeps the rewritten text and nothing is stored.
TEST_F(MainPageTest, BoxesAreNormalisedBeforeConversionAndAnUntouchedBoxDoesNothing) {
  web::TestSession t;
  auto* page = Start(t);
  t.set("edtDate", "02/03/2026");
  t.exit("edtIn");  // tabbing through the empty box
  EXPECT_TRUE(Charges().empty());
  auto r = Type(t, "edtIn", "930");
  EXPECT_TRUE(r.alert.has_value());
  EXPECT_EQ(page->edtIn->text(), "93:00:00");
  EXPECT_TRUE(Charges().empty());
}

// A comment can be stored by a punch-out or by saving an edit; both must shorten it to the same
// 200 characters.
TEST_F(MainPageTest, CommentsAreCutAlikeOnEveryPath) {
  std::string longText;
  // In UTF-8 the letter ü takes two bytes, so a pair takes three. Cutting at byte 200 would fall
  // inside a ü (66 pairs are 198 bytes, then an a and half a letter).
  for (int i = 0; i < 250; ++i) longText += i % 2 ? "ü" : "a";
  const std::string cut = hw::LeftText(longText, 200);
  web::TestSession t;
  auto* page = Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  t.set("edtComments", longText);
  ASSERT_TRUE(Type(t, "edtOut", "09:00").messages.empty());
  EXPECT_EQ(Charges()[0].comments, cut);

  ASSERT_TRUE(t.click("EditLastTimeCharge1").messages.empty());
  // Sets the control directly instead of posting the text, so the save itself has to do the
  // cutting.
  page->edtComments->setText(longText + "x");  // longer than any box allows
  ASSERT_TRUE(t.click("EditLastTimeCharge1").messages.empty());
  EXPECT_EQ(Charges()[0].comments, cut);
}

// Covers two ways in which saving an edit can fail: the check on the times and an error from the
// database. In both, the stored charge must stay as it was.
TEST_F(MainPageTest, EditLastRollsBackAndRefusesAnEndBeforeItsStart) {
  if (hwtest::OnPostgreSql()) GTEST_SKIP() << "makes updates fail with an SQLite trigger";
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02/03/2026");
  ASSERT_TRUE(Type(t, "edtIn", "22:00").messages.empty());
  t.set("edtDate", "03/03/2026");
  ASSERT_TRUE(Type(t, "edtOut", "02:00").messages.empty());
  ASSERT_EQ(Charges().size(), 2u);  // split at midnight

  // The date box is on the second day now: 22:00 to 02:00 on it would end before it starts.
  ASSERT_TRUE(t.click("EditLastTimeCharge1").messages.empty());
  EXPECT_EQ(t.click("EditLastTimeCharge1").messages, std::vector<std::string>{"You cannot have a negative bill time."});
  EXPECT_EQ(Ms(Charges()[0].end, At(2026, 3, 2, 23, 59, 59, 999)), 0);

  // A failing statement rolls the transaction back and reaches the user.
  Exec("CREATE TRIGGER NoEdits BEFORE UPDATE ON TimeHist BEGIN SELECT RAISE(ABORT, 'locked'); END");
  // Back on the first day, 22:00 to 23:00 passes the check, so this save gets as far as the UPDATE
  // that the trigger refuses. The page is still in editing mode after the refusal above, so one
  // click is enough.
  t.set("edtDate", "02/03/2026");
  t.set("edtOut", "23:00");
  auto r = t.click("EditLastTimeCharge1");
  EXPECT_TRUE(r.alert.has_value());
  // A transaction left open here would swallow or block whatever the session does next.
  EXPECT_FALSE(Db().InTransaction());
  EXPECT_EQ(Ms(Charges()[0].end, At(2026, 3, 2, 23, 59, 59, 999)), 0);
}

// 7 of 8 hours are 87.5 %, written with a decimal comma under the German settings. The typed date
// has to follow the same settings, with dots.
TEST_F(MainPageTest, CompletionNoticeUsesTheLocaleAndGoesToTheMailLog) {
  hw::SetDefaultFormatSettings(hw::FormatSettings::DeDE());
  cfg().NotifyOnNearProjectCompletion = true;
  cfg().Mail->HostAddress.clear();  // no mail server: the log says so
  // Puts the mail log in the data directory of the test, where it is read below.
  cfg().Mail->MachineDataPath = DataPath();
  Exec("INSERT INTO Estimate (ClientID,ProjectID,TaskID,EstHrs,EMail,Notified) "
       "VALUES('C1','P1','T1',8,'boss@example.org',False)");
  web::TestSession t;
  Start(t);
  t.set("edtDate", "02.03.2026");
  ASSERT_TRUE(Type(t, "edtIn", "08:00").messages.empty());
  ASSERT_TRUE(Type(t, "edtOut", "15:00").messages.empty());  // 7 of 8 hours
  EXPECT_EQ(cfg().Mail->Body, "Project P1 is 87,5 % complete.");
  // Mail is handled through a queue, so it has to be emptied before the log is read.
  hw::DrainMailQueue();
  EXPECT_EQ(hw::test::ReadUtf16Lines(DataPath() + "BMMail.log"),
            std::vector<std::string>{"Invalid SMTP server parameters."});
}

}  // namespace

// Follows the list of the day and the highlighted button through a punch-in, two ticks, a
// punch-out and a cancel. The button for the next sensible step, In or Out, carries the primary
// class.
TEST_F(MainPageTest, TodaysChargesAndThePrimaryButtonFollowEveryPunch) {
  hw::TClockOverride clock(At(2026, 3, 2, 9, 0));
  // A charge of another login on the same day, which must not appear in jane's list.
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES('bob','C1','P1',"
       "'T1',TIMESTAMP '2026-03-02 08:00:00.000',TIMESTAMP '2026-03-02 08:30:00.000','not jane''s')");
  web::TestSession t;
  auto* page = Start(t);
  // Reads the cells anew at each call, so the same lambda shows the state after each event.
  auto row = [&](int r) {
    std::vector<std::string> cells;
    for (int c = 0; c < page->grdToday->colCount(); ++c) cells.push_back(page->grdToday->cellText(r, c));
    return cells;
  };
  using Row = std::vector<std::string>;
  EXPECT_EQ(row(0), (Row{"Start", "End", "Project", "Task", "Comments", "Hours"}));
  // The heading and one row: with no charges yet, a placeholder takes the place of the first.
  EXPECT_EQ(page->grdToday->rowCount(), 2);
  EXPECT_EQ(row(1)[0], "None yet");
  EXPECT_EQ(page->bitbtnIn->cssClass(), "hw-primary");
  EXPECT_EQ(page->bitbtnOut->cssClass(), "");

  ASSERT_TRUE(t.click("bitbtnIn").messages.empty());
  EXPECT_EQ(page->bitbtnIn->cssClass(), "");
  EXPECT_EQ(page->bitbtnOut->cssClass(), "hw-primary");
  // An open charge has neither an end nor hours; both cells stay empty until the punch-out.
  EXPECT_EQ(row(1), (Row{"09:00:00", "", "Build", "Walls", "", ""}));
  // The browser counts the running time on from the server's figure.
  clock.AdvanceSeconds(65);
  t.timer("Timer1");
  EXPECT_NE(t.html().find("data-hw-running=\"65\""), std::string::npos);
  // A tick that finds the day's list as it was does not send it again.
  const web::EventResult tick = t.timer("Timer1");
  // The clock has not moved since the tick before, and nothing was charged in between.
  for (const auto& [id, html] : tick.updates) EXPECT_NE(id, "grdToday");

  t.set("edtComments", "walls done");
  // Makes up the full hour together with the 65 seconds above, so the clock stands at 10:00:00.
  clock.AdvanceSeconds(3600 - 65);
  ASSERT_TRUE(t.click("bitbtnOut").messages.empty());
  EXPECT_EQ(row(1), (Row{"09:00:00", "10:00:00", "Build", "Walls", "walls done", "01:00:00"}));
  EXPECT_EQ(page->bitbtnIn->cssClass(), "hw-primary");
  // The marker must go with the punch-out, or the browser would go on counting a closed charge.
  EXPECT_EQ(t.html().find("data-hw-running"), std::string::npos);
  // Where the lists show IDs, so does the day's list.
  cfg().IDsInFirstColumn = true;
  // The tick rebuilds the list with the setting as it is now, so no new page is needed.
  t.timer("Timer1");
  EXPECT_EQ(row(1), (Row{"09:00:00", "10:00:00", "P1", "T1", "walls done", "01:00:00"}));
  cfg().IDsInFirstColumn = false;

  ASSERT_TRUE(t.click("CancelTimeCharge1").messages.empty());
  EXPECT_EQ(row(1)[0], "None yet");
}

// The hint depends on the role: an ordinary user is sent to the administrator, while levels 'M'
// and 'A' are told which menus to use, as they can add the entries themselves.
TEST_F(MainPageTest, EmptyListsSayWhereTheEntriesComeFrom) {
  Exec("DELETE FROM Tasks");
  Exec("DELETE FROM Projects");
  struct {
    char level;
    const char* says;
  } cases[] = {{'U', "ask your administrator"}, {'M', "Manage Clients and Manage Projects"},
               {'A', "Manage Clients and Manage Projects"}};
  for (const auto& c : cases) {
    cfg().SecurityLevel = c.level;
    web::TestSession t;
    auto* page = t.start<hw::TfrmMain>();
    EXPECT_TRUE(page->lblNoLists->isVisible()) << c.level;
    EXPECT_NE(page->lblNoLists->caption().find(c.says), std::string::npos) << c.level;
  }
  // One project is enough to hide the hint, even though there is still no task.
  Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
  web::TestSession t;
  EXPECT_FALSE(t.start<hw::TfrmMain>()->lblNoLists->isVisible());
}

// A help item without a usable address is hidden, since a click on it would lead nowhere. The
// separator is hidden with them, so the menu does not end in an empty section.
TEST_F(MainPageTest, HelpMenuShowsOnlyTheOutsideAddressesThatAreSet) {
  web::TestSession bare;
  auto* page = bare.start<hw::TfrmMain>();
  for (const char* item : {"CommonQuestions1", "HourwickOnTheWeb1", "BrindlemoorWebSite1", "mnuHelp_sep1"}) {
    EXPECT_FALSE(page->find(item)->isVisible()) << item;
  }
  EXPECT_TRUE(page->find("HourwickHelp1")->isVisible());

  cfg().CommonQuestionsURL = "https://help.example.org/faq";
  cfg().ProductWebURL = "javascript:alert(1)";  // not a web address: stays hidden
  web::TestSession t;
  page = t.start<hw::TfrmMain>();
  EXPECT_TRUE(page->find("CommonQuestions1")->isVisible());
  EXPECT_FALSE(page->find("HourwickOnTheWeb1")->isVisible());
  // Stays hidden although CommonQuestions1 is now shown: that item alone does not bring the
  // separator back.
  EXPECT_FALSE(page->find("mnuHelp_sep1")->isVisible());
  auto r = t.click("CommonQuestions1");
  // The address is opened by a script in the browser, with the address as its first argument.
  ASSERT_EQ(r.scripts.size(), 1u);
  ASSERT_FALSE(r.scripts[0].args.empty());
  EXPECT_EQ(r.scripts[0].args[0], "https://help.example.org/faq");
  // A crafted click on a hidden item opens nothing.
  EXPECT_TRUE(t.click("HourwickOnTheWeb1").scripts.empty());
}
