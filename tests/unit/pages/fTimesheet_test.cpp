#include "pages/time/fTimesheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/UserSessionUnit.h"
#include "unit/pages/TimeEntryFixture.h"
#include "util/Clock.h"
#include "web/TestSession.h"

namespace {

using Messages = std::vector<std::string>;
using Lines = std::vector<std::string>;
using hw::TfrmTimesheet;

// Weeks start on Monday (the default first weekday); 2 March 2026 is a Monday.
class TimesheetTest : public hwtest::TimeEntryFixture {
 protected:
  TfrmTimesheet* Open(web::TestSession& t, double week = At(2026, 3, 2)) {
    Session().TimeSheetDate = week;
    return t.start<TfrmTimesheet>();
  }

  // A cell control's name, as the browser posts it.
  static std::string Cell(int row, int col) { return "sgTimesheet_" + std::to_string(row) + "_" + std::to_string(col); }
  // Picks a row's client, project and task (shown texts) as the browser posts them.
  static void PickRow(web::TestSession& t, int row, const std::string& client, const std::string& project,
                      const std::string& task) {
    t.select(Cell(row, TfrmTimesheet::kColClient), client);
    t.select(Cell(row, TfrmTimesheet::kColProject), project);
    t.select(Cell(row, TfrmTimesheet::kColTask), task);
  }
  static void TypeDay(web::TestSession& t, int row, int day, const std::string& hours) {
    t.set(Cell(row, TfrmTimesheet::kColFirstDay + day), hours);
  }

  // A row as "client|project|task|d1 … d7|comment|total".
  static std::string Row(TfrmTimesheet* p, int row) {
    std::string s = p->ClientList(row)->text() + "|" + p->ProjectList(row)->text() + "|" + p->TaskList(row)->text() + "|";
    for (int d = 0; d < TfrmTimesheet::kDays; ++d) s += (d ? " " : "") + p->DayBox(row, d)->text();
    return s + "|" + p->CommentBox(row)->text() + "|" + p->RowTotal(row)->caption();
  }
  static std::string DayTotals(TfrmTimesheet* p) {
    std::string s;
    for (int d = 0; d < TfrmTimesheet::kDays; ++d) s += (d ? " " : "") + p->DayTotal(d)->caption();
    return s + "|" + p->WeekTotal()->caption();
  }

  void WriteDefaultTimesheet(const std::string& text) {
    std::filesystem::create_directories(cfg().UserDataPath);
    std::ofstream(cfg().UserDataPath + "DefaultTSheet.csv", std::ios::binary) << text;
  }
};

TEST_F(TimesheetTest, LoadsTheWeekAsRowsAndSaveReplacesItWithOneChargePerRowAndDay) {
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 2, 8, 0), 1.5, "wall");
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 2, 13, 0), 2.25, "wall");
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 4, 9, 0), 3, "wall");
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) VALUES('jane','C1','P2','T2',"
       " TIMESTAMP '2026-03-05 10:00:00.000')");  // still open
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 1, 22, 0), 1, "before");  // the Sunday before
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 9, 0, 0), 1, "after");    // the next Monday
  AddCharge("bob", "C1", "P1", "T1", At(2026, 3, 3, 9, 0), 2, "bob's");

  web::TestSession t;
  auto* page = Open(t, At(2026, 3, 4));  // any day of the week chooses the week
  EXPECT_EQ(page->DateEdit1->text(), "04/03/2026");
  EXPECT_EQ(page->lblWeekRange->caption(), "02/03/2026 \u2013 08/03/2026");
  EXPECT_EQ(Row(page, 1), "Acme|Build|Walls|3.75  3    |wall|6.75");
  EXPECT_EQ(Row(page, 2), "Acme|Paint|Doors|   0   ||");  // the open charge counts nothing
  EXPECT_EQ(Row(page, 3), "|||      ||");
  EXPECT_EQ(page->DataRows(), 10);
  EXPECT_EQ(DayTotals(page), "3.75  3    |6.75");

  auto r = t.click("btnSave");
  ASSERT_FALSE(r.alert.has_value()) << *r.alert;
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  EXPECT_EQ(Charges("LoginID='jane'"),
            (Lines{"jane|C1|P1|T1|before|2026-03-01 22:00:00.000|2026-03-01 23:00:00.000|1",
                   "jane|C1|P1|T1|wall|2026-03-02 00:00:00.000|2026-03-02 03:45:00.000|0",
                   "jane|C1|P1|T1|wall|2026-03-04 00:00:00.000|2026-03-04 03:00:00.000|0",
                   "jane|C1|P2|T2||2026-03-05 00:00:00.000|2026-03-05 00:00:00.000|0",
                   "jane|C1|P1|T1|after|2026-03-09 00:00:00.000|2026-03-09 01:00:00.000|1"}));
  EXPECT_EQ(Charges("LoginID='bob'").size(), 1u);
  // The replaced charges' item, number and invoice are not kept.
  EXPECT_EQ(Scalar("SELECT count(*) FROM TimeHist WHERE LoginID='jane' AND Invoice IS NOT NULL "
                   "AND StartTime >= TIMESTAMP '2026-03-02 00:00:00.000' AND StartTime < TIMESTAMP '2026-03-09 00:00:00.000'"),
            "0");
  EXPECT_NE(page->lblStatus->caption(), "");

  // Loaded again, the week shows the same figures.
  web::TestSession again;
  auto* reloaded = Open(again);
  EXPECT_EQ(Row(reloaded, 1), "Acme|Build|Walls|3.75  3    |wall|6.75");
  EXPECT_EQ(Row(reloaded, 2), "Acme|Paint|Doors|   0   ||");
}

TEST_F(TimesheetTest, DayHeadersStartAtTheFirstWeekdayAndListsFollowTheShownForm) {
  struct Case {
    int dow;
    std::string heads;
  };
  for (const Case& c : {Case{1, "Mo Tu We Th Fr Sa Su"}, Case{0, "Su Mo Tu We Th Fr Sa"}, Case{6, "Sa Su Mo Tu We Th Fr"}}) {
    cfg().wrdDOW = static_cast<std::uint16_t>(c.dow);
    web::TestSession t;
    auto* page = Open(t);
    std::string heads;
    for (int d = 0; d < TfrmTimesheet::kDays; ++d) {
      heads += (d ? " " : "") + page->sgTimesheet->cellText(0, TfrmTimesheet::kColFirstDay + d);
    }
    EXPECT_EQ(heads, c.heads);
  }

  // With IDs shown, loaded rows and the lists show IDs; projects and tasks are not filtered.
  cfg().wrdDOW = 1;
  cfg().IDsInFirstColumn = true;
  AddCharge("jane", "C2", "P3", "T3", At(2026, 3, 6, 9, 0), 4);
  web::TestSession t;
  auto* page = Open(t);
  EXPECT_EQ(Row(page, 1), "C2|P3|T3|    4  ||4");
  EXPECT_EQ(page->ProjectList(5)->items(), (Lines{"", "P1", "P2", "P3"}));
  EXPECT_EQ(page->sgTimesheet->cellText(0, TfrmTimesheet::kColClient), "Client");
}

TEST_F(TimesheetTest, ARowsListsFollowItsClientAndProject) {
  web::TestSession t;
  auto* page = Open(t);
  const std::string client = Cell(2, TfrmTimesheet::kColClient), project = Cell(2, TfrmTimesheet::kColProject);
  t.select(client, "Bolt");
  t.change(client);
  EXPECT_EQ(page->ProjectList(2)->items(), (Lines{"", "Audit"}));
  EXPECT_EQ(page->TaskList(2)->items(), (Lines{"", "Books", "Doors", "Walls"}));  // no project yet
  EXPECT_EQ(page->ProjectList(3)->items(), (Lines{"", "Audit", "Build", "Paint"}));  // other rows keep theirs

  t.select(project, "Audit");
  t.change(project);
  EXPECT_EQ(page->TaskList(2)->items(), (Lines{"", "Books"}));
  t.select(Cell(2, TfrmTimesheet::kColTask), "Books");

  // Emptying the client offers every project again; the chosen project and task stay.
  t.select(client, "");
  t.change(client);
  EXPECT_EQ(page->ProjectList(2)->items(), (Lines{"", "Audit", "Build", "Paint"}));
  EXPECT_EQ(Row(page, 2), "|Audit|Books|      ||");

  // A client without the chosen project empties the project; the tasks are offered unfiltered.
  t.select(client, "Acme");
  t.change(client);
  EXPECT_EQ(Row(page, 2), "Acme||Books|      ||");
  EXPECT_EQ(page->TaskList(2)->items(), (Lines{"", "Books", "Doors", "Walls"}));
}

TEST_F(TimesheetTest, AnEmptyWeekStartsFromTheDefaultTimesheet) {
  WriteDefaultTimesheet("\"Acme\";\"Build\";\"Walls\";\"plaster; then paint\"\r\n"
                        "\"Bolt\";\"Audit\";\"Books\";\r\n"
                        "\"Zed\";\"Build\";\"Walls\";\"\"\"quoted\"\"\"\r\n");
  web::TestSession t;
  auto* page = Open(t);
  EXPECT_EQ(Row(page, 1), "Acme|Build|Walls|      |plaster; then paint|");
  EXPECT_EQ(Row(page, 2), "Bolt|Audit|Books|      ||");
  // A name the list does not offer is still shown, and the save names it.
  EXPECT_EQ(Row(page, 3), "Zed|Build|Walls|      |\"quoted\"|");
  EXPECT_EQ(Row(page, 4), "|||      ||");
  EXPECT_EQ(page->DataRows(), 10);

  TypeDay(t, 3, 0, "2");
  EXPECT_EQ(t.click("btnSave").messages, Messages{"Zed is not a valid Client."});
  EXPECT_TRUE(Charges().empty());

  // Rows beyond ten get their controls, and they save.
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "\"\";\"\";\"\";\"line " + std::to_string(i + 1) + "\"\r\n";
  WriteDefaultTimesheet(twelve);
  web::TestSession u;
  page = Open(u);
  ASSERT_EQ(page->DataRows(), 12);
  EXPECT_EQ(page->CommentBox(12)->text(), "line 12");
  PickRow(u, 12, "Bolt", "Audit", "Books");
  TypeDay(u, 12, 6, "1.5");
  auto r = u.click("btnSave");
  ASSERT_FALSE(r.alert.has_value()) << *r.alert;
  EXPECT_EQ(Charges(), Lines{"jane|C2|P3|T3|line 12|2026-03-08 00:00:00.000|2026-03-08 01:30:00.000|0"});
}

TEST_F(TimesheetTest, ChecksRefuseBeforeAnythingIsWritten) {
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 2, 8, 0), 5, "old");
  const Lines before = Charges();
  struct Case {
    const char* name;
    void (*fill)(web::TestSession&);
    std::string message;
  };
  const Case cases[] = {
      {"negative", [](web::TestSession& t) { TypeDay(t, 1, 1, "-2"); }, "You cannot enter negative hours."},
      {"same row twice",
       [](web::TestSession& t) {
         PickRow(t, 4, "Acme", "Build", "Walls");
         TypeDay(t, 4, 2, "1");
       },
       "You cannot have more than one timesheet entry with the same Client Project and Task."},
  };
  for (const Case& c : cases) {
    web::TestSession t;
    Open(t);
    c.fill(t);
    EXPECT_EQ(t.click("btnSave").messages, Messages{c.message}) << c.name;
    EXPECT_EQ(Charges(), before) << c.name;
  }

  // A day above 24 hours becomes 24 and is saved so.
  web::TestSession t;
  auto* page = Open(t);
  TypeDay(t, 1, 1, "30");
  auto r = t.click("btnSave");
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  EXPECT_EQ(page->DayBox(1, 1)->text(), "24");
  EXPECT_EQ(Charges(), (Lines{"jane|C1|P1|T1|old|2026-03-02 00:00:00.000|2026-03-02 05:00:00.000|0",
                              "jane|C1|P1|T1|old|2026-03-03 00:00:00.000|2026-03-04 00:00:00.000|0"}));
}

TEST_F(TimesheetTest, AFailedInsertLeavesTheOldWeek) {
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 2, 8, 0), 5, "old");
  const Lines before = Charges();
  Exec("CREATE TRIGGER RefuseBoom BEFORE INSERT ON TimeHist WHEN NEW.Comments = 'boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  web::TestSession t;
  Open(t);
  PickRow(t, 2, "Bolt", "Audit", "Books");
  TypeDay(t, 2, 0, "3");
  t.set(Cell(2, TfrmTimesheet::kColComment), "boom");
  auto r = t.click("btnSave");
  EXPECT_TRUE(r.alert.has_value());
  EXPECT_EQ(Charges(), before);
}

TEST_F(TimesheetTest, WeekChoiceDateChangeLoadAndTotals) {
  hw::TClockOverride clock(At(2026, 3, 5, 10, 0));  // a Thursday
  AddCharge("jane", "C1", "P1", "T1", At(2026, 3, 10, 8, 0), 2, "next");
  {
    web::TestSession t;
    EXPECT_EQ(Open(t, 0)->DateEdit1->text(), "02/03/2026");
  }
  cfg().DefaultPrevWeek = true;
  web::TestSession t;
  auto* page = Open(t, 0);
  EXPECT_EQ(page->DateEdit1->text(), "23/02/2026");

  // Typing a date loads the week that holds it.
  t.set("DateEdit1", "11/03/2026");
  t.change("DateEdit1");
  EXPECT_EQ(page->lblWeekRange->caption(), "09/03/2026 \u2013 15/03/2026");
  EXPECT_EQ(Row(page, 1), "Acme|Build|Walls| 2     |next|2");

  // Totals follow a typed day when its box is left.
  TypeDay(t, 1, 0, "1.25");
  t.exit(Cell(1, TfrmTimesheet::kColFirstDay));
  EXPECT_EQ(page->RowTotal(1)->caption(), "3.25");
  EXPECT_EQ(DayTotals(page), "1.25 2     |3.25");

  // A row added by hand gets its controls, and the totals row moves below it.
  t.click("btnAddRow");
  ASSERT_EQ(page->DataRows(), 11);
  EXPECT_NE(page->DayBox(11, 0), nullptr);
  EXPECT_EQ(page->WeekTotal()->caption(), "3.25");

  // Load rebuilds the week from the database on a new page: typed values go.
  auto r = t.click("btnLoad");
  ASSERT_TRUE(r.navigated);
  EXPECT_EQ(Session().TimeSheetDate, At(2026, 3, 9));
  auto* fresh = dynamic_cast<TfrmTimesheet*>(t.page());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->DateEdit1->text(), "09/03/2026");
  EXPECT_EQ(Row(fresh, 1), "Acme|Build|Walls| 2     |next|2");
}

}  // namespace
