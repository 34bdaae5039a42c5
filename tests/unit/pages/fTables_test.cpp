/*
 * Drives the data manager page through a simulated browser session and checks the outcome both on
 * the page's controls and in the database. The fixture fills a fresh database and opens the
 * session's tables; a test then adjusts the settings, starts the page and posts a table choice, a
 * tab change or a navigator button. A choice or tab decides which data source the grid, the
 * navigator and the record boxes are bound to, so the tests follow that binding together with the
 * returned messages and the row counts read by SQL.
 */
#include "pages/admin/fTables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Table.h"
#include "unit/settings/SettingsTestSupport.h"
#include "unit/pages/PageFixture.h"
#include "web/TestSession.h"

namespace {

// The index of a choice of the data manager's radio group, as the browser posts it.
std::string Choice(const std::string& caption) {
  // The position in this array is the value posted, so the order has to match the page's radio
  // group: "Clients" posts 0, "Time History" 8 and "Workgroup" 14.
  static const char* const kCaptions[] = {"Clients",      "Estimates",   "Expenses",    "Invoices",
                                          "Items",        "Projects",    "Security",    "Tasks",
                                          "Time History", "Time History Archive", "User Clients",
                                          "User Projects", "Users",      "User Tasks",  "Workgroup"};
  for (int i = 0; i < 15; ++i) {
    if (caption == kCaptions[i]) return std::to_string(i);
  }
  // An unknown caption throws, so a misspelt table name stops the test instead of posting some
  // other table's index.
  throw std::invalid_argument(caption);
}

// A fresh database with one client, project, task and three charges of "jane"; the session's
// tables are open as the data manager's openers leave them.
class DataManagerTest : public hwtest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    AddClientProjectTask();
    // The literal "2026-03-0" leaves room for one digit, so the days must stay below 10. The rows
    // get the IDs 1 to 3 in day order, which makes ID 2 the charge of 3 March with the comment
    // "day 3".
    for (int day = 2; day <= 4; ++day) {
      Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES('jane','C1',"
           "'P1','T1',TIMESTAMP '2026-03-0" + std::to_string(day) + " 09:00:00.000',TIMESTAMP '2026-03-0" +
           std::to_string(day) + " 10:00:00.000','day " + std::to_string(day) + "')");
    }
    cfg().LoginID = "jane";
    cfg().SecurityLevel = 'U';
    Session().OpenAllTables();
  }

  // Chooses a table as the browser does.
  web::EventResult Choose(web::TestSession& t, const std::string& caption) {
    // The value is put in place first and the change event fired second, because the page's
    // handler reads the posted index.
    t.set("RadioGroup1", Choice(caption));
    return t.change("RadioGroup1");
  }
  web::EventResult Tab(web::TestSession& t, hw::TfrmTables::Tab tab) {
    t.set("IWTabControl1", std::to_string(tab));
    return t.change("IWTabControl1");
  }
  web::EventResult Nav(web::TestSession& t, const std::string& action) {
    return t.fire("DBNavigator1", web::EventKind::Click, action);
  }
};

TEST_F(DataManagerTest, TheNavigatorsQuestionsAreInTheSessionsLanguage) {
  std::filesystem::create_directories(DataPath() + "Languages");
  // A language file maps the English text, used as the key, to its translation. The cancel
  // question is left out so that the fallback can be checked too.
  hw::test::WriteFile(DataPath() + "Languages/Deutsch.lng",
                    "[Messages]\nAre you sure you want to delete this record?=Diesen Datensatz wirklich löschen?\n"
                    "Are you sure you want to update this record?=Diesen Datensatz wirklich ändern?\n");
  cfg().Language = "Deutsch";
  web::TestSession t;
  auto* page = t.start<hw::TfrmTables>();
  EXPECT_EQ(page->DBNavigator1->confirmDelete, "Diesen Datensatz wirklich löschen?");
  EXPECT_EQ(page->DBNavigator1->confirmPost, "Diesen Datensatz wirklich ändern?");
  // No entry: the English question.
  EXPECT_EQ(page->DBNavigator1->confirmCancel, "Are you sure you want to cancel your changes to this record?");
}

TEST_F(DataManagerTest, AdministratorsTablesAreRefusedToOthersAlsoByCraftedEvents) {
  web::TestSession t;
  auto* page = t.start<hw::TfrmTables>();
  EXPECT_EQ(page->DBGrid1->dataSource()->recordCount(), 1);  // "Clients" is shown first
  // "Clients" is bound when the loop starts, so a refusal has to unbind the grid and the
  // navigator. Otherwise the delete posted next would act on the table shown before.
  for (const char* table : {"Estimates", "Projects", "Security", "Users", "User Clients", "User Projects",
                            "User Tasks"}) {
    auto r = Choose(t, table);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Only administrators may view this table."}) << table;
    EXPECT_EQ(page->DBGrid1->dataSource(), nullptr) << table;
    EXPECT_EQ(page->DBNavigator1->dataSource(), nullptr) << table;
    // The navigator has nothing to delete.
    Nav(t, "delete");
  }
  EXPECT_EQ(Count("SELECT * FROM Security"), 0);
  EXPECT_EQ(Count("SELECT * FROM Projects"), 1);

  for (const char* table : {"Clients", "Tasks", "Time History", "Workgroup"}) {
    EXPECT_TRUE(Choose(t, table).messages.empty()) << table;
    EXPECT_NE(page->DBGrid1->dataSource(), nullptr) << table;
  }
  EXPECT_EQ(page->DBGrid1->dataSource()->recordCount(), 0);  // Workgroup

  // The estimates tab is the Estimate table's: refused, its boxes bound to nothing.
  auto r = Tab(t, hw::TfrmTables::tabEstimates);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Only administrators may view this table."});
  EXPECT_EQ(page->DBNavigator1->dataSource(), nullptr);
  EXPECT_EQ(t.control<web::DBEdit>("dbedtStatus")->dataSource(), nullptr);

  cfg().SecurityLevel = 'A';
  web::TestSession admin;
  auto* adminPage = admin.start<hw::TfrmTables>();
  EXPECT_TRUE(Choose(admin, "Projects").messages.empty());
  EXPECT_EQ(adminPage->DBGrid1->dataSource()->recordCount(), 1);
}

TEST_F(DataManagerTest, EditingAChargeLogsItsOldValuesAndCutsALongComment) {
  cfg().SecurityLevel = 'A';
  cfg().LogTimeHistoryChanges = true;
  web::TestSession t;
  auto* page = t.start<hw::TfrmTables>();
  Choose(t, "Time History");
  // The argument is a row index counted from zero: "1" selects the second charge, which has the ID
  // 2.
  t.fire("DBGrid1", web::EventKind::Click, "1");
  Nav(t, "edit");
  // The posted name of a grid cell ends in its field index, so the index is looked up here and
  // does not depend on the column order.
  const int comments = page->DBGrid1->dataSource()->fieldIndex("Comments");
  t.set("DBGrid1_f" + std::to_string(comments), std::string(250, 'x'));
  auto r = Nav(t, "post");
  ASSERT_FALSE(r.alert) << *r.alert;
  EXPECT_EQ(Scalar("SELECT Comments FROM TimeHist WHERE ID=2"), std::string(200, 'x'));

  // The record tab edits the same charge; every edit leaves one line with the values before it.
  Tab(t, hw::TfrmTables::tabTimeHistory);
  Nav(t, "edit");
  t.set("dbedtHistComments", "checked");
  t.set("dbcboHistClientID", "0");  // the first key of Clients
  Nav(t, "post");
  EXPECT_EQ(Scalar("SELECT Comments FROM TimeHist WHERE ID=2"), "checked");

  const std::vector<std::string> lines = hw::test::ReadUtf16Lines(DataPath() + "TimeHist.log");
  ASSERT_EQ(lines.size(), 2u);
  // The first line carries "day 3", the comment before the first edit. The second carries the 200
  // letters that the first edit stored, which shows that the old values are taken anew for each
  // edit.
  EXPECT_NE(lines[0].find(",edited from,jane,\"2\",\"jane\",\"C1\",\"P1\",\"T1\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"day 3\""), std::string::npos);
  EXPECT_NE(lines[1].find("\"" + std::string(200, 'x') + "\""), std::string::npos);
}

TEST_F(DataManagerTest, ReadOnlyDataRefusesEveryChangeOfOthersButNotOfAdministrators) {
  cfg().DataReadOnly = true;
  web::TestSession t;
  auto* page = t.start<hw::TfrmTables>();
  Choose(t, "Time History");
  EXPECT_TRUE(page->DBGrid1->isReadOnly());
  for (const char* action : {"edit", "insert", "delete"}) {
    auto r = Nav(t, action);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Only administrators may change table data."}) << action;
  }
  EXPECT_EQ(Count("SELECT * FROM TimeHist"), 3);
  // An "edit" or "insert" that slipped through would leave the data source in another state than
  // Browse, even with the row count unchanged.
  EXPECT_EQ(page->DBGrid1->dataSource()->state(), web::DataSource::State::Browse);
  // Browsing stays.
  Nav(t, "last");
  // Record numbers count from zero, so the last of three charges is 2.
  EXPECT_EQ(page->DBGrid1->dataSource()->recNo(), 2);

  Tab(t, hw::TfrmTables::tabTimeHistory);
  EXPECT_TRUE(t.control<web::DBEdit>("dbedtHistComments")->isLocked());
  Tab(t, hw::TfrmTables::tabDetail);
  EXPECT_TRUE(page->DBGrid1->isReadOnly());

  cfg().SecurityLevel = 'A';
  // The level is raised while the page is open. Firing the tab change again makes the page work
  // out the read-only state anew, after which the delete takes the count from 3 to 2.
  Tab(t, hw::TfrmTables::tabDetail);
  EXPECT_FALSE(page->DBGrid1->isReadOnly());
  EXPECT_TRUE(Nav(t, "delete").messages.empty());
  EXPECT_EQ(Count("SELECT * FROM TimeHist"), 2);
}

TEST_F(DataManagerTest, ChoosingAnotherTableDropsTheEditAndTheNavigatorFollowsTheTab) {
  cfg().SecurityLevel = 'A';
  web::TestSession t;
  auto* page = t.start<hw::TfrmTables>();
  Choose(t, "Time History");
  Nav(t, "edit");
  // The text is typed but never posted, so choosing "Clients" has to cancel the edit and must not
  // write it.
  t.set("DBGrid1_f" + std::to_string(page->DBGrid1->dataSource()->fieldIndex("Comments")), "lost");
  Choose(t, "Clients");
  EXPECT_EQ(Session().tblHist->State(), engine::DataSetState::Browse);
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Comments='lost'"), 0);

  // After the expenses tab, Delete on "Detail" removes the grid's row, not an expense.
  Exec("INSERT INTO Expenses (LoginID,ClientID,Description,Amount) VALUES('jane','C1','Nails',3)");
  Tab(t, hw::TfrmTables::tabExpenses);
  // Going to the expenses tab and back is the point: the navigator must be bound to the grid's
  // table again before the delete is posted.
  Tab(t, hw::TfrmTables::tabDetail);
  Choose(t, "Tasks");
  Nav(t, "delete");
  EXPECT_EQ(Count("SELECT * FROM Expenses"), 1);
  // The task is still named by charges, so the engine refuses and says so.
  EXPECT_EQ(Count("SELECT * FROM Tasks"), 1);
}

}  // namespace
