/*
 * Drives the page that assigns projects, tasks or clients to users, by sending it the events a
 * browser would send. The fixture fills a database, Open() shows the page for one account type,
 * and the tests compare the tree, the list, the UserProjects table and the project box of the
 * clock page. Session settings go through cfg() and are set before a page opens. Adding and
 * deleting act on the tree node clicked last, so each of those steps starts with Click().
 */
#include "pages/admin/fManageEmployeeAccounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/time/fmain.h"
#include "unit/pages/PageFixture.h"
#include "web/TestSession.h"

namespace {

using Strings = std::vector<std::string>;

// An administrator; logins amy and jane; projects P1 and P3 active, P2 not; jane is assigned P1,
// and a login that no longer exists is assigned P2.
class EmployeeAccountsTest : public hwtest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('jane','x','U')");
    Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('amy','x','U')");
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Old','C1',False)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P3','Paint','C1',True)");
    // The one task is inactive, so the task list can show T9 if the page offers tasks whatever
    // their Active value.
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T9','Idle','P1',False)");
    Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES('jane','P1')");
    Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES('ghost','P2')");
    cfg().LoginID = "Administrator";
    cfg().SecurityLevel = 'A';
  }

  // The account type is set after the page has started, so Initialize() has to follow it to fill
  // the page for that type.
  hw::TfrmManageEmployeeAccounts* Open(web::TestSession& t, hw::TAccountType type) {
    auto* page = t.start<hw::TfrmManageEmployeeAccounts>();
    page->AccountType = type;
    page->Initialize();
    return page;
  }

  static Strings Captions(const std::vector<std::unique_ptr<web::TreeItem>>& items) {
    Strings out;
    for (const auto& i : items) out.push_back(i->caption());
    return out;
  }

  // Returns the first match in allItems() order, so it suits captions that occur once. Where jane
  // stands in the tree twice, the test indexes items() instead.
  web::TreeItem* Node(hw::TfrmManageEmployeeAccounts* page, const std::string& caption) {
    for (web::TreeItem* i : page->TreeView1->allItems()) {
      if (i->caption() == caption) return i;
    }
    return nullptr;
  }

  web::EventResult Click(web::TestSession& t, web::TreeItem* node) {
    return t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(node->id()));
  }
};

TEST_F(EmployeeAccountsTest, TreeHoldsTheUsersAndTheirAssignmentsAndTheListTheAccounts) {
  // The term has to be set before Open(): "Job" gives the title "Manage User Jobs" and the label
  // "Jobs".
  cfg().ProjectTerm = "Job";
  web::TestSession t;
  auto* page = Open(t, hw::atProject);
  EXPECT_EQ(page->title(), "Manage User Jobs");
  EXPECT_EQ(page->lblAccount->caption(), "Jobs");
  EXPECT_EQ(page->Listbox1->items(), (Strings{"P1", "P3"}));
  // The orphaned assignment stands at the top under its account's name.
  EXPECT_EQ(Captions(page->TreeView1->items()), (Strings{"amy", "jane", "P2"}));
  EXPECT_EQ(Captions(Node(page, "jane")->children()), Strings{"P1"});
  EXPECT_EQ(Node(page, "jane")->hint(), "jane");

  web::TestSession tasks;
  auto* taskPage = Open(tasks, hw::atTask);
  EXPECT_EQ(taskPage->title(), "Manage User Tasks");
  EXPECT_EQ(taskPage->Listbox1->items(), Strings{"T9"});  // inactive tasks are offered
  EXPECT_EQ(taskPage->Listbox1->hint(), "Drag task to a user");
}

TEST_F(EmployeeAccountsTest, UsersComeFromWorkGroupsSecurityOrUsersByTheSettings) {
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Sales','jane')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Tech','jane')");
  Exec("INSERT INTO Users (LoginID) VALUES('zed')");
  // With the limit on, there is one node per WorkGrp row: jane is in two groups and appears twice,
  // while amy is in none and disappears. Jane's assignment hangs below her first node and is not
  // repeated below the second.
  cfg().LimitToWkgrp = true;
  web::TestSession t;
  auto* page = Open(t, hw::atProject);
  ASSERT_EQ(Captions(page->TreeView1->items()), (Strings{"jane", "jane", "P2"}));
  EXPECT_EQ(page->TreeView1->items()[0]->children().size(), 1u);
  EXPECT_TRUE(page->TreeView1->items()[1]->children().empty());

  cfg().LimitToWkgrp = false;
  // Now the users come from the Users table, which holds zed alone. Jane has no node there, so her
  // P1 moves to the top level beside the P2 of ghost.
  cfg().ForceLogin = false;
  web::TestSession users;
  EXPECT_EQ(Captions(Open(users, hw::atProject)->TreeView1->items()), (Strings{"zed", "P2", "P1"}));
}

TEST_F(EmployeeAccountsTest, AddAndDeleteChangeTheTableTheTreeAndTheClockPageLists) {
  web::TestSession t;
  auto* page = Open(t, hw::atProject);
  // Counts afresh at each call, so every check reads the table as the last event left it.
  const auto rows = [&] { return Count("SELECT * FROM UserProjects WHERE LoginID='jane'"); };

  // Nothing happens without a user node and an account.
  t.select("Listbox1", "P3");
  t.click("btnAdd");
  // An assignment node does not count as a user, so Add with P1 clicked changes nothing either.
  Click(t, Node(page, "P1"));
  t.select("Listbox1", "P3");
  t.click("btnAdd");
  EXPECT_EQ(rows(), 1);

  // This pointer is used after rows are added and deleted, which relies on the page changing
  // jane's children in place and not rebuilding her node.
  web::TreeItem* jane = Node(page, "jane");
  auto r = Click(t, jane);
  EXPECT_EQ(jane->cssClass(), "sel_node");
  EXPECT_EQ(Node(page, "P1")->cssClass(), "");
  t.select("Listbox1", "P3");
  r = t.click("btnAdd");
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(Captions(jane->children()), (Strings{"P1", "P3"}));
  t.select("Listbox1", "P3");
  t.click("btnAdd");  // already assigned: nothing changes
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(jane->children().size(), 2u);

  // The clock page of jane offers her assignments at once.
  cfg().LoginID = "jane";
  cfg().SecurityLevel = 'U';
  {
    web::TestSession clock;
    auto* main = clock.start<hw::TfrmMain>();
    // The clock page shows descriptions, not IDs: P1 is Build and P3 is Paint, after an empty
    // first entry.
    EXPECT_EQ(main->cboProject->items(), (Strings{"", "Build", "Paint"}));
  }
  cfg().LoginID = "Administrator";
  cfg().SecurityLevel = 'A';

  Click(t, jane);
  t.click("btnDelete");  // a user node: nothing
  EXPECT_EQ(rows(), 2);
  Click(t, Node(page, "P1"));
  t.click("btnDelete");
  EXPECT_EQ(Scalar("SELECT ProjectID FROM UserProjects WHERE LoginID='jane'"), "P3");
  EXPECT_EQ(Captions(jane->children()), Strings{"P3"});
  // Deleting clears the selection, so the second Delete has nothing to act on and P3 survives.
  EXPECT_EQ(page->Selected(), nullptr);
  t.click("btnDelete");  // nothing chosen any more
  EXPECT_EQ(rows(), 1);

  cfg().LoginID = "jane";
  cfg().SecurityLevel = 'U';
  web::TestSession clock;
  auto* main = clock.start<hw::TfrmMain>();
  EXPECT_EQ(main->cboProject->items(), (Strings{"", "Paint"}));
}

TEST_F(EmployeeAccountsTest, OthersThanAdministratorsAreRefused) {
  // Level 'M' stands above a plain user and is still refused: the tree stays empty and the editing
  // controls are off, but OK works so the page can be left.
  cfg().SecurityLevel = 'M';
  web::TestSession t;
  auto* page = Open(t, hw::atClient);
  EXPECT_TRUE(page->TreeView1->items().empty());
  EXPECT_FALSE(page->btnAdd->isEnabled());
  EXPECT_FALSE(page->Listbox1->isEnabled());
  EXPECT_TRUE(page->btnOK->isEnabled());
}

}  // namespace
