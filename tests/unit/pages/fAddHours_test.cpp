/*
 * Drives the add-hours page through a simulated web session and compares what it writes as time
 * charges, what it refuses and how its lists behave. A test adjusts the session settings, starts
 * the page, fills controls by name, then sends change, exit or click events and reads the returned
 * messages or alert. Setting a control and sending its event are separate calls, so a handler that
 * refills a list or reformats a box runs once its event is sent. The last test also goes through
 * the clock page and the timesheet, which obey the same manual-edit setting.
 */
#include "pages/time/fAddHours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/time/fTimesheet.h"
#include "pages/time/fmain.h"
#include "unit/pages/TimeEntryFixture.h"
#include "util/Clock.h"
#include "web/TestSession.h"

namespace {

using Messages = std::vector<std::string>;

class AddHoursTest : public hwtest::TimeEntryFixture {
 protected:
  // Starts the page on 2 March 2026 and picks Acme, Build and Walls.
  hw::TfrmAddHours* Start(web::TestSession& t) {
    auto* page = t.start<hw::TfrmAddHours>();
    t.select("cboClient", "Acme");
    // The client's change event refills the project list and drops a chosen project the client
    // lacks, so it has to come before Build is picked.
    t.change("cboClient");
    t.select("cboProject", "Build");
    t.change("cboProject");
    t.select("cboTask", "Walls");
    t.set("DateEdit1", "02/03/2026");
    return page;
  }
  // Leaving the box is the step that makes the page rewrite the typed hours, so the exit event's
  // result is what the caller gets.
  web::EventResult TypeHours(web::TestSession& t, const std::string& hours) {
    t.set("edtHours", hours);
    return t.exit("edtHours");
  }
};

TEST_F(AddHoursTest, SavesOneChargeFromMidnightWithTheListsIDs) {
  web::TestSession t;
  auto* page = Start(t);
  // 24 is the largest amount accepted; counted from midnight on 2 March it ends at midnight on 3
  // March. The apostrophe in the comment below must survive the SQL.
  TypeHours(t, "24");
  t.set("cboComments", "it's done");
  auto r = t.click("btnSave");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  ASSERT_FALSE(r.alert.has_value()) << *r.alert;
  EXPECT_EQ(Charges(), std::vector<std::string>{
                           "jane|C1|P1|T1|it's done|2026-03-02 00:00:00.000|2026-03-03 00:00:00.000|0"});
  EXPECT_EQ(page->edtHours->text(), "");
  EXPECT_NE(page->lblStatus->caption(), "");

  // The emptied box does not convert: nothing more is written.
  r = t.click("btnSave");
  // A failed conversion comes back as an alert, whereas the page's own refusals come back in
  // messages.
  EXPECT_TRUE(r.alert.has_value());
  EXPECT_EQ(Charges().size(), 1u);
}

TEST_F(AddHoursTest, LeavingTheHoursBoxShowsTwoDecimalsInTheLocaleForm) {
  struct Case {
    hw::FormatSettings locale;
    std::string typed, shown;
  };
  // Hours and minutes become a fraction: 7:30 is 7 + 30/60 = 7.50, and 0:05 is 5/60 = 0.083, shown
  // as 0.08. A trailing letter is ignored, and the German cases read and write a decimal comma.
  const std::vector<Case> cases = {{hw::FormatSettings::EnGB(), "7:30", "7.50"},
                                   {hw::FormatSettings::EnGB(), "7.5h", "7.50"},
                                   {hw::FormatSettings::EnGB(), "0:05", "0.08"},
                                   {hw::FormatSettings::DeDE(), "7:30", "7,50"},
                                   {hw::FormatSettings::DeDE(), "7,25", "7,25"}};
  for (const Case& c : cases) {
    hw::SetDefaultFormatSettings(c.locale);
    web::TestSession t;
    auto* page = t.start<hw::TfrmAddHours>();
    TypeHours(t, c.typed);
    EXPECT_EQ(page->edtHours->text(), c.shown) << c.typed;
  }

  // 7:30 is saved as seven and a half hours.
  hw::SetDefaultFormatSettings(hw::FormatSettings::EnGB());
  // The British settings have to be back before this session, because the loop ends on German ones
  // and Start types its date with slashes, day first.
  web::TestSession t;
  Start(t);
  TypeHours(t, "7:30");
  EXPECT_TRUE(t.click("btnSave").messages.empty());
  EXPECT_EQ(Charges(), std::vector<std::string>{"jane|C1|P1|T1||2026-03-02 00:00:00.000|2026-03-02 07:30:00.000|0"});
}

TEST_F(AddHoursTest, ChecksRefuseInTheirOrderAndWriteNothing) {
  struct Case {
    std::string hours;
    bool forceProject, forceTask, forceClient, forceComments;
    bool emptyLists;
    std::string message;
  };
  // The hour cases also leave project, task, client and comment missing, so the single message
  // shows that hours are checked first. Switching off one requirement after another then gives the
  // order project, task, client, comment. In the last case the lists are filled and the comment
  // alone is missing.
  const std::vector<Case> cases = {
      {"-1", true, true, true, true, true, "You cannot enter negative hours."},
      {"0", true, true, true, true, true, "You cannot enter zero hours."},
      {"24.01", true, true, true, true, true, "You cannot enter more than 24 hours."},
      {"8", true, true, true, true, true, "You are missing a Project."},
      {"8", false, true, true, true, true, "You are missing a Task."},
      {"8", false, false, true, true, true, "You are missing a Client."},
      {"8", false, false, false, true, true, "You are missing a comment."},
      {"8", true, true, true, true, false, "You are missing a comment."},
  };
  for (const Case& c : cases) {
    cfg().ForceProject = c.forceProject;
    cfg().ForceTask = c.forceTask;
    cfg().ForceClient = c.forceClient;
    cfg().ForceComments = c.forceComments;
    web::TestSession t;
    if (c.emptyLists) {
      t.start<hw::TfrmAddHours>();
      t.set("DateEdit1", "02/03/2026");
    } else {
      Start(t);
    }
    t.set("edtHours", c.hours);
    EXPECT_EQ(t.click("btnSave").messages, Messages{c.message}) << c.hours;
  }
  EXPECT_TRUE(Charges().empty());
}

TEST_F(AddHoursTest, CreationSelectsTheCurrentIDsAndPlacesTheListsByRank) {
  cfg().CurrentClient = "C1";
  cfg().CurrentProject = "P2";
  cfg().CurrentTask = "T9";  // no longer offered: the task list keeps no selection
  // A rank is the slot counted from the top: the project list in slot 1 lies at 120 and the task
  // list in slot 2 at 176, so slots are 56 apart.
  cfg().ClientRank = 3;
  cfg().ProjRank = 1;
  cfg().TaskRank = 2;
  cfg().ClientVis = false;
  cfg().ProjectTerm = "Job";
  // Must be in place before the page starts, which takes its date from this clock.
  hw::TClockOverride clock(At(2026, 3, 5, 10, 0));
  web::TestSession t;
  auto* page = t.start<hw::TfrmAddHours>();
  EXPECT_EQ(page->DateEdit1->text(), "05/03/2026");
  EXPECT_EQ(page->cboClient->text(), "Acme");
  EXPECT_EQ(page->cboProject->text(), "Paint");
  EXPECT_EQ(page->cboTask->itemIndex(), -1);
  // All projects and tasks are offered, whatever the client.
  EXPECT_EQ(page->cboProject->items(), (std::vector<std::string>{"", "Audit", "Build", "Paint"}));
  EXPECT_EQ(page->lblProject->caption(), "Job");
  EXPECT_EQ(page->cboProject->top(), 120);
  EXPECT_EQ(page->cboProject->tabOrder(), 1);
  EXPECT_EQ(page->cboTask->top(), 176);
  // The client list (slot 3) is hidden; nothing in its column lay below it.
  EXPECT_FALSE(page->cboClient->isVisible());
  EXPECT_FALSE(page->lblClient->isVisible());
  EXPECT_EQ(page->edtHours->top(), 176);  // the right-hand column stays
}

TEST_F(AddHoursTest, ClientAndProjectChangesRefillTheListsBelowThem) {
  cfg().CurrentProject = "P1";
  web::TestSession t;
  auto* page = t.start<hw::TfrmAddHours>();
  // No change event is sent for these two picks, so the client's change alone has to refill both
  // projects and tasks.
  t.select("cboProject", "Build");
  t.select("cboTask", "Walls");
  t.select("cboClient", "Acme");
  t.change("cboClient");
  // Acme's projects; Build stays chosen, and the tasks are Build's.
  EXPECT_EQ(page->cboProject->items(), (std::vector<std::string>{"", "Build", "Paint"}));
  EXPECT_EQ(page->cboProject->text(), "Build");
  EXPECT_EQ(page->cboTask->items(), (std::vector<std::string>{"", "Walls"}));
  EXPECT_EQ(page->cboTask->text(), "Walls");
  EXPECT_EQ(cfg().CurrentProject, "P1");

  // Bolt does not have Build: no project is chosen and the session forgets it.
  t.select("cboClient", "Bolt");
  t.change("cboClient");
  EXPECT_EQ(page->cboProject->items(), (std::vector<std::string>{"", "Audit"}));
  // -1 means nothing is selected; the blank entry would be index 0.
  EXPECT_EQ(page->cboProject->itemIndex(), -1);
  EXPECT_EQ(cfg().CurrentProject, "");

  // A project change refills the tasks; with ClearFieldsOnNewProject it empties the other choices.
  cfg().ClearFieldsOnNewProject = true;
  t.set("cboComments", "note");
  t.select("cboProject", "Audit");
  t.change("cboProject");
  EXPECT_EQ(page->cboTask->items(), (std::vector<std::string>{"", "Books"}));
  EXPECT_EQ(page->cboClient->text(), "");
  EXPECT_EQ(page->cboComments->text(), "");
}

TEST_F(AddHoursTest, BothPagesAreRefusedWithoutManualTimeEdits) {
  cfg().AllowManualTimeEdits = false;
  web::TestSession t;
  auto* main = t.start<hw::TfrmMain>();
  for (const char* name : {"AddHours1", "TimesheetEntry1", "imgTimesheets"}) {
    web::Control* c = main->find(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_FALSE(c->isEnabled()) << name;
    // A crafted event on a control the server enables for it is refused all the same.
    c->setEnabled(true);
    auto r = t.click(name);
    EXPECT_EQ(r.messages, Messages{"Manual time edits are turned off."}) << name;
    EXPECT_EQ(t.page(), main) << name;
  }

  // A page opened while the setting was on saves nothing once it is off.
  cfg().AllowManualTimeEdits = true;
  web::TestSession u;
  Start(u);
  u.set("edtHours", "2");
  // The page is already open and filled, so the refusal has to come from a check made when Save is
  // clicked.
  cfg().AllowManualTimeEdits = false;
  EXPECT_EQ(u.click("btnSave").messages, Messages{"Manual time edits are turned off."});
  EXPECT_TRUE(Charges().empty());

  // So does a timesheet opened while it was on.
  cfg().AllowManualTimeEdits = true;
  web::TestSession w;
  auto* sheet = w.start<hw::TfrmTimesheet>();
  w.select("sgTimesheet_1_0", "Acme");
  w.set("sgTimesheet_1_3", "2");
  cfg().AllowManualTimeEdits = false;
  for (const char* name : {"btnSave", "btnLoad"}) {
    auto r = w.click(name);
    EXPECT_EQ(r.messages, Messages{"Manual time edits are turned off."}) << name;
    EXPECT_EQ(w.page(), sheet) << name;
  }
  EXPECT_TRUE(Charges().empty());
}

}  // namespace
