/*
 * Tests one editor page that serves six tables: clients, projects, tasks, items, logins and work
 * groups. The table, key column, key box and fields come from the member description handed to the
 * page at start, and the family test runs the same create, rename, refuse and delete path over the
 * six descriptions. New or Edit swaps the pick list for the key box, and a successful Save or
 * Delete brings the list back. The other tests cover what differs between tables, such as the
 * reading of numbers and dates, links, duplicate keys and password hashes, and who may use the
 * page.
 */
#include "pages/admin/fManageEditor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "data/DataFns.h"
#include "pages/time/fmain.h"
#include "web/Menu.h"
#include "unit/pages/PageFixture.h"
#include "web/TestSession.h"

namespace {

using Messages = std::vector<std::string>;

// A signed-in administrator on a fresh database with one client, one project and the login
// "jane"; the lists show names and dates are day/month/year.
class EditorTest : public hwtest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('jane','x','U')");
    cfg().LoginID = "Administrator";
    cfg().SecurityLevel = 'A';
  }
  hw::TfrmManageEditor* Start(web::TestSession& t, const hw::TEditorMember& member) {
    return t.start<hw::TfrmManageEditor>(member);
  }

  // New, the key typed and the key box left.
  web::EventResult NewRecord(web::TestSession& t, const std::string& key) {
    t.click("btnNew");
    // The key box differs from table to table, so its name is asked of the page. The cast is
    // unchecked: the session must already be on an editor page.
    const std::string box = static_cast<hw::TfrmManageEditor*>(t.page())->KeyBox()->name();
    t.set(box, key);
    // Leaving the box makes the page look at the key and turn on Save and the fields that wait for
    // it.
    return t.exit(box);
  }

  static bool Focused(const web::EventResult& r, const std::string& control) { return r.focus == control; }
};

// ---- What the six pages share ------------------------------------------------------------------

struct MemberCase {
  // Also serves as the test's name suffix, so it has to be unique and made of letters, digits or
  // underscores.
  const char* name;
  // A function rather than the description itself: it is called when the test runs, not while the
  // parameter list is being built.
  const hw::TEditorMember& (*member)();
  std::vector<std::pair<const char*, const char*>> typed;   // box -> text
  std::vector<std::pair<const char*, const char*>> chosen;  // list -> entry
  const char* column;  // one column of the saved row and what it holds
  const char* stored;
  // Logins and work groups are listed by the key itself, the other four tables by a name or
  // description.
  const char* shown;   // the pick list's entry of the saved record
};

// GoogleTest finds this by the parameter's type and prints the case name in place of raw bytes.
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }

class EditorFamilyTest : public EditorTest, public ::testing::WithParamInterface<MemberCase> {};

TEST_P(EditorFamilyTest, CreateRenameRefuseAnEmptyKeyAndDelete) {
  const MemberCase& c = GetParam();
  const hw::TEditorMember& m = c.member();
  // Expects the key as a finished SQL literal with its quotes, so K'1 is passed as 'K''1'.
  const auto where = [&](const std::string& key) { return " FROM " + m.table + " WHERE " + m.keyColumn + "=" + key; };
  web::TestSession t;
  auto* page = Start(t, m);

  // The apostrophe goes through insert, lookup and rename, so a step that fails to double it in
  // its SQL breaks the test.
  auto r = NewRecord(t, "K'1");
  EXPECT_TRUE(page->btnSave->isEnabled());
  EXPECT_FALSE(page->btnEdit->isEnabled());
  EXPECT_TRUE(Focused(r, m.fields.front().control));
  for (const auto& [box, text] : c.typed) t.set(box, text);
  for (const auto& [list, entry] : c.chosen) t.select(list, entry);
  r = t.click("btnSave");
  ASSERT_EQ(r.messages, Messages{}) << r.alert.value_or("");
  EXPECT_EQ(Scalar("SELECT " + std::string(c.column) + where("'K''1'")), c.stored);
  EXPECT_EQ(page->PickListControl()->text(), c.shown);
  EXPECT_TRUE(page->PickListControl()->isVisible());
  EXPECT_FALSE(page->KeyBox()->isVisible());
  EXPECT_FALSE(page->btnSave->isEnabled());

  // Edit renames: the row keeps its values under the new key.
  t.click("btnEdit");
  EXPECT_EQ(page->KeyBox()->text(), "K'1");
  EXPECT_EQ(page->OldKey(), "K'1");
  t.set(m.keyBox, "K2");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  EXPECT_EQ(Count("SELECT *" + where("'K''1'")), 0);
  EXPECT_EQ(Scalar("SELECT " + std::string(c.column) + where("'K2'")), c.stored);

  // A key box emptied by hand still reaches Save, which refuses it.
  t.click("btnEdit");
  t.set(m.keyBox, "");
  EXPECT_EQ(t.click("btnSave").messages, Messages{"You must enter an ID."});
  EXPECT_TRUE(page->KeyBox()->isVisible());
  EXPECT_EQ(Count("SELECT *" + where("'K2'")), 1);

  // Editing is still under way with an empty key box, so the row has to be found by the key it was
  // loaded with, K2.
  r = t.click("btnDelete");
  ASSERT_EQ(r.messages, Messages{}) << r.alert.value_or("");
  EXPECT_EQ(Count("SELECT *" + where("'K2'")), 0);
  EXPECT_EQ(page->PickListControl()->indexOf(c.shown), -1);
  EXPECT_TRUE(page->PickListControl()->isVisible());
}

// The lists show names while the tables store IDs: the Projects case picks Acme and expects C1,
// the Tasks case picks Build and expects P1. The Security case reads back the level, since the
// password is stored as a hash.
INSTANTIATE_TEST_SUITE_P(
    Members, EditorFamilyTest,
    ::testing::Values(
        MemberCase{"Clients", hw::ManageClientsMember, {{"edtName", "Zed & Co"}}, {}, "Name", "Zed & Co", "Zed & Co"},
        MemberCase{"Projects", hw::ManageProjectsMember, {{"edtDescription", "Paint"}}, {{"cboClient", "Acme"}},
                   "ClientID", "C1", "Paint"},
        MemberCase{"Tasks", hw::ManageTasksMember, {{"edtDescription", "Walls"}}, {{"cboProject", "Build"}},
                   "ProjectID", "P1", "Walls"},
        MemberCase{"Items", hw::ManageItemsMember, {{"edtDescription", "Nails"}, {"edtCost", "2.5"}}, {}, "Cost",
                   "2.5", "Nails"},
        MemberCase{"Security", hw::ManageSecurityMember, {{"edtPassword", "s3cret"}}, {{"cboLevel", "M"}}, "Level",
                   "M", "K'1"},
        MemberCase{"Workgroups", hw::ManageWorkgroupsMember, {}, {{"cboLoginID", "jane"}}, "LoginID", "jane",
                   "K'1"}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.name); });

// ---- Members ------------------------------------------------------------------------------------

TEST_F(EditorTest, ClientFieldsWaitForAKeyWhileItemFieldsDoNot) {
  web::TestSession t;
  auto* page = Start(t, hw::ManageClientsMember());
  // Entry 0 is the blank one, so no record is loaded and there is nothing to edit or delete.
  EXPECT_EQ(page->PickListControl()->itemIndex(), 0);
  EXPECT_EQ(page->PickListControl()->text(), "");
  EXPECT_FALSE(page->btnEdit->isEnabled());
  EXPECT_FALSE(page->btnDelete->isEnabled());
  EXPECT_TRUE(t.control<web::Edit>("edtName")->isEnabled());  // as designed: nothing typed is saved
  EXPECT_FALSE(t.control<web::CheckBox>("chkActive")->isEnabled());
  EXPECT_FALSE(page->btnSave->isEnabled());

  t.click("btnNew");
  EXPECT_FALSE(t.control<web::Edit>("edtName")->isEnabled());
  EXPECT_TRUE(t.control<web::CheckBox>("chkActive")->isChecked());
  // A key of blanks counts as empty: Save and the name box stay off until C2 is entered.
  t.set("edtClientID", "   ");
  t.exit("edtClientID");
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_FALSE(t.control<web::Edit>("edtName")->isEnabled());
  t.set("edtClientID", "C2");
  t.exit("edtClientID");
  EXPECT_TRUE(page->btnSave->isEnabled());
  EXPECT_TRUE(t.control<web::Edit>("edtName")->isEnabled());

  web::TestSession items;
  Start(items, hw::ManageItemsMember());
  items.click("btnNew");
  // Item fields are open at once after New, but Save still waits for a key.
  EXPECT_TRUE(items.control<web::Edit>("edtDescription")->isEnabled());
  EXPECT_FALSE(items.control<web::Button>("btnSave")->isEnabled());
}

TEST(EMailCheckTest, RefusesWhatThePageRefuses) {
  // True means refused. The accepted forms have one @, text before it and a dot inside the part
  // after it; a dot at either end of that part, two dots in a row, blanks, brackets and a colon
  // are refused. The escaped bytes are UTF-8 for u with umlaut, small and capital.
  const std::pair<const char*, bool> cases[] = {
      {"a@b.c", false},          {"jo.smith@mail.example.com", false},
      {"a@b", true},             {"a@bc", true},
      {"a@.bc", true},           {"a@bc.", true},
      {"a b@c.de", true},        {"a@b@c.de", true},
      {"@c.de", true},           {"a@", true},
      {"m\xC3\xBCller@c.de", true}, {"M\xC3\x9CLLER@c.de", true},
      {"a..b@c.de", true},       {"(a)@c.de", true},
      {"   ", true},             {"a:b@c.de", true},
  };
  for (const auto& [address, refused] : cases) EXPECT_EQ(hw::IsInvalidEMail(address), refused) << address;
}

TEST_F(EditorTest, RefusalsLeaveThePageInItsModeAndWriteNothing) {
  struct Refusal {
    const hw::TEditorMember& (*member)();
    std::vector<std::pair<const char*, const char*>> typed;
    std::string message;
  };
  // The cost box refuses text that is no number and amounts below zero, and the message quotes
  // what was typed.
  const Refusal cases[] = {
      {hw::ManageClientsMember, {{"edtEMail", "jo@example"}}, "This is not a valid email address."},
      {hw::ManageProjectsMember, {}, "You must enter a description."},
      {hw::ManageItemsMember, {{"edtDescription", "Nails"}, {"edtCost", "abc"}}, "abc is not a valid cost."},
      {hw::ManageItemsMember, {{"edtDescription", "Nails"}, {"edtCost", "-1"}}, "-1 is not a valid cost."},
  };
  for (const Refusal& c : cases) {
    web::TestSession t;
    auto* page = Start(t, c.member());
    NewRecord(t, "NEW");
    for (const auto& [box, text] : c.typed) t.set(box, text);
    EXPECT_EQ(t.click("btnSave").messages, Messages{c.message});
    // The key box still showing and Save still enabled mean the page is still editing, so the
    // entry can be corrected and saved again.
    EXPECT_TRUE(page->KeyBox()->isVisible());
    EXPECT_TRUE(page->btnSave->isEnabled());
    EXPECT_EQ(Count("SELECT * FROM " + c.member().table + " WHERE " + c.member().keyColumn + "='NEW'"), 0);
  }
}

TEST_F(EditorTest, NumbersAreReadFromWhatWasTyped) {
  web::TestSession clients;
  Start(clients, hw::ManageClientsMember());
  NewRecord(clients, "C2");
  clients.set("edtName", "Zed");
  // Rate takes the leading number and drops the rest, so "12 dollars" is stored as 12 and the box
  // is rewritten to match.
  clients.set("edtRate", "12 dollars");
  clients.set("edtEMail", "a@b.c");
  ASSERT_EQ(clients.click("btnSave").messages, Messages{});
  EXPECT_EQ(clients.control<web::Edit>("edtRate")->text(), "12");
  EXPECT_EQ(Scalar("SELECT Rate FROM Clients WHERE ClientID='C2'"), "12");
  EXPECT_EQ(Scalar("SELECT DepositHours FROM Clients WHERE ClientID='C2'"), "0");

  web::TestSession projects;
  Start(projects, hw::ManageProjectsMember());
  NewRecord(projects, "P2");
  projects.set("edtDescription", "Paint");
  // Deposit hours are stored as a whole number and lose their fraction: 7.5 becomes 7.
  projects.set("edtDepositHours", "7.5");
  ASSERT_EQ(projects.click("btnSave").messages, Messages{});
  EXPECT_EQ(Scalar("SELECT DepositHours FROM Projects WHERE ProjectID='P2'"), "7");

  web::TestSession items;
  Start(items, hw::ManageItemsMember());
  NewRecord(items, "I1");
  items.set("edtDescription", "Nails");
  ASSERT_EQ(items.click("btnSave").messages, Messages{});
  // An untouched cost box counts as 0, unlike text that is no number, which the refusal test shows
  // being turned down.
  EXPECT_EQ(Scalar("SELECT Cost FROM Items WHERE ItemID='I1'"), "0");
}

TEST_F(EditorTest, TaskDatesAndTheKeyBoxThatOnlyNewMakesWritable) {
  Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Walls','P1',True)");
  web::TestSession t;
  auto* page = Start(t, hw::ManageTasksMember());
  t.select("cboTask", "Walls");
  t.change("cboTask");
  EXPECT_EQ(t.control<web::ComboBox>("cboProject")->text(), "Build");
  t.click("btnEdit");
  EXPECT_TRUE(page->KeyBox()->isReadOnly());
  // Read day first, so this is 3 February, stored as 2026-02-03 and shown again padded as
  // 03/02/2026.
  t.set("dtpIssueDate", "3/2/2026");
  // Text that is no number turns into priority 0, whereas the unreadable date further down stops
  // the save.
  t.set("edtPriority", "high");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  EXPECT_EQ(Scalar("SELECT IssueDate FROM Tasks WHERE TaskID='T1'"), "2026-02-03");
  EXPECT_EQ(Count("SELECT * FROM Tasks WHERE TaskID='T1' AND CompleteDate IS NULL AND Priority=0"), 1);
  EXPECT_EQ(Scalar("SELECT ProjectID FROM Tasks WHERE TaskID='T1'"), "P1");

  t.select("cboTask", "Walls");
  t.change("cboTask");
  EXPECT_EQ(t.control<web::Edit>("dtpIssueDate")->text(), "03/02/2026");
  EXPECT_EQ(t.control<web::Edit>("dtpCompleteDate")->text(), "");

  t.click("btnEdit");
  t.set("dtpCompleteDate", "someday");
  EXPECT_TRUE(t.click("btnSave").alert.has_value());  // the conversion error, shown by the server
  EXPECT_TRUE(page->KeyBox()->isVisible());

  // New is clicked while the failed edit is still open, and it unlocks the key box that Edit had
  // left read-only.
  t.click("btnNew");
  EXPECT_FALSE(page->KeyBox()->isReadOnly());
}

TEST_F(EditorTest, ProjectSaveNarrowsTheListAndALinkedDeleteIsRefused) {
  Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Zed',True)");
  Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Paint','C2',True)");
  // This one charge refers to both P1 and C1, so it stands in the way of both deletes below.
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID) VALUES('jane','C1','P1','')");
  web::TestSession t;
  auto* page = Start(t, hw::ManageProjectsMember());
  EXPECT_GE(page->PickListControl()->indexOf("Paint"), 0);
  t.select("cboProject", "Build");
  t.change("cboProject");
  EXPECT_EQ(t.control<web::ComboBox>("cboClient")->text(), "Acme");
  t.click("btnEdit");
  t.set("edtRate", "40");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  EXPECT_EQ(Scalar("SELECT ClientID FROM Projects WHERE ProjectID='P1'"), "C1");
  // Saving refills the list for the saved project's client, so Paint, which belongs to C2, is no
  // longer offered.
  EXPECT_EQ(page->PickListControl()->items(), (std::vector<std::string>{"", "Build"}));

  EXPECT_EQ(t.click("btnDelete").messages,
            Messages{"This record cannot be deleted due to links to other tables. You must delete all records in "
                     "the other tables that reference this ID field first."});
  EXPECT_EQ(Count("SELECT * FROM Projects WHERE ProjectID='P1'"), 1);
  EXPECT_EQ(page->PickListControl()->text(), "Build");
  EXPECT_EQ(t.control<web::Edit>("edtRate")->text(), "40");

  // A client that charges refer to: the engine's refusal, and the page as it was.
  web::TestSession clients;
  Start(clients, hw::ManageClientsMember());
  clients.select("cboClient", "Acme");
  clients.change("cboClient");
  auto r = clients.click("btnDelete");
  // The client's refusal is an engine error and arrives as an alert, while the project's above is
  // a message from the page.
  EXPECT_TRUE(r.alert.has_value());
  EXPECT_EQ(clients.control<web::ComboBox>("cboClient")->text(), "Acme");
  EXPECT_EQ(Count("SELECT * FROM Clients WHERE ClientID='C1'"), 1);
}

TEST_F(EditorTest, ExistingKeysAreOverwrittenByNewAndRefusedToARename) {
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('I1','Nails',2)");
  Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES('I2','Screws',3)");
  web::TestSession t;
  auto* page = Start(t, hw::ManageItemsMember());
  NewRecord(t, "I1");
  t.set("edtDescription", "Pins");
  t.set("edtCost", "4");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  // Saving a new record under a key already in use replaces that row's values: I1 becomes Pins at
  // 4 and the count stays at two.
  EXPECT_EQ(Count("SELECT * FROM Items WHERE ItemID='I1' AND Description='Pins' AND Cost=4"), 1);
  EXPECT_EQ(Count("SELECT * FROM Items"), 2);

  t.click("btnEdit");
  t.set("edtItem", "I2");
  auto r = t.click("btnSave");
  ASSERT_EQ(r.messages.size(), 1u);  // the engine's own text
  // Unlike a refusal by the page's own checks, a duplicate key ends the editing: the key box is
  // hidden again although nothing was renamed.
  EXPECT_FALSE(page->KeyBox()->isVisible());
  EXPECT_EQ(Count("SELECT * FROM Items WHERE ItemID='I2' AND Description='Screws'"), 1);
  EXPECT_GE(page->PickListControl()->indexOf("Pins"), 0);
}

TEST_F(EditorTest, PasswordsAreStoredAsHashesAndAnEmptyBoxKeepsThem) {
  web::TestSession t;
  auto* page = Start(t, hw::ManageSecurityMember());
  EXPECT_EQ(page->PickListControl()->text(), "jane");  // the first login, at once
  EXPECT_EQ(t.control<web::Edit>("edtPassword")->text(), "");
  EXPECT_EQ(t.control<web::ComboBox>("cboLevel")->text(), "U");

  NewRecord(t, "bob");
  // Blanks around the password are trimmed before it is hashed, so the login check below passes
  // without them.
  t.set("edtPassword", "  Tr0ub4dor ");
  t.select("cboLevel", "M");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  const std::string hash = Scalar("SELECT Password FROM Security WHERE LoginID='bob'");
  EXPECT_TRUE(hw::IsPasswordHash(hash)) << hash;
  EXPECT_EQ(hw::CheckLogin("bob", "Tr0ub4dor"), 1);
  // The session that SetUp made an 'A' now carries bob's level 'M', so the edit below runs with
  // it.
  EXPECT_EQ(cfg().SecurityLevel, 'M');

  // Edited without a password: the level changes, the password stays.
  t.click("btnEdit");
  t.select("cboLevel", "S");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  EXPECT_EQ(Scalar("SELECT Password FROM Security WHERE LoginID='bob'"), hash);
  EXPECT_EQ(Scalar("SELECT Level FROM Security WHERE LoginID='bob'"), "S");
}

TEST_F(EditorTest, AWorkGroupIsAllItsRows) {
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('bob','x','U')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Sales','jane')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Sales','bob')");
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Tech','bob')");
  web::TestSession t;
  auto* page = Start(t, hw::ManageWorkgroupsMember());
  // The list has one entry per row, so a group with two logins appears twice.
  EXPECT_EQ(page->PickListControl()->items(), (std::vector<std::string>{"", "Sales", "Sales", "Tech"}));
  t.select("cboWorkGroupID", "Sales");
  t.change("cboWorkGroupID");
  t.click("btnEdit");
  t.select("cboLoginID", "bob");
  ASSERT_EQ(t.click("btnSave").messages, Messages{});
  // Save writes to the rows of the whole group, so both Sales rows now hold bob and jane has no
  // row in it.
  EXPECT_EQ(Count("SELECT * FROM WorkGrp WHERE WorkGroup='Sales' AND LoginID='bob'"), 2);

  ASSERT_EQ(t.click("btnDelete").messages, Messages{});
  EXPECT_EQ(Count("SELECT * FROM WorkGrp WHERE WorkGroup='Sales'"), 0);
  // The row left is Tech's, so the delete reached both Sales rows and nothing beyond the group.
  EXPECT_EQ(Count("SELECT * FROM WorkGrp"), 1);
}

TEST_F(EditorTest, DeleteSelectsTheEntryBeforeOrTheLast) {
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('amy','x','A')");
  Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('zoe','x','U')");
  web::TestSession t;
  auto* page = Start(t, hw::ManageSecurityMember());
  ASSERT_EQ(page->PickListControl()->text(), "amy");
  // Sorted, the logins are amy, jane, zoe. Nothing comes before amy, so the selection goes to the
  // last entry, zoe; deleting zoe then selects the one before, jane.
  t.click("btnDelete");
  EXPECT_EQ(page->PickListControl()->text(), "zoe");
  // The fields follow the new selection without a change event: amy's level was A, zoe's is U.
  EXPECT_EQ(t.control<web::ComboBox>("cboLevel")->text(), "U");
  t.click("btnDelete");
  EXPECT_EQ(page->PickListControl()->text(), "jane");
  EXPECT_EQ(Count("SELECT * FROM Security"), 1);
}

TEST_F(EditorTest, ReadOnlyDataRefusesSaveAndDeleteToAllButAdministrators) {
  cfg().DataReadOnly = true;
  cfg().LoginID = "jane";
  cfg().SecurityLevel = 'U';
  const std::string refusal = "Only administrators may change table data.";
  web::TestSession t;
  Start(t, hw::ManageClientsMember());
  NewRecord(t, "C2");
  t.set("edtName", "Zed");
  // The page opens and takes input for jane as usual; the level is tested when Save or Delete is
  // clicked.
  EXPECT_EQ(t.click("btnSave").messages, Messages{refusal});
  web::TestSession t2;
  Start(t2, hw::ManageClientsMember());
  t2.select("cboClient", "Acme");
  t2.change("cboClient");
  EXPECT_EQ(t2.click("btnDelete").messages, Messages{refusal});
  // Still one row: the new client was not written and Acme was not deleted.
  EXPECT_EQ(Count("SELECT * FROM Clients"), 1);

  cfg().SecurityLevel = 'A';
  web::TestSession admin;
  Start(admin, hw::ManageClientsMember());
  NewRecord(admin, "C2");
  admin.set("edtName", "Zed");
  EXPECT_EQ(admin.click("btnSave").messages, Messages{});
  EXPECT_EQ(Count("SELECT * FROM Clients"), 2);
}

TEST_F(EditorTest, UsersAndManagersAreRefusedTheAdministratorPages) {
  for (char level : {'U', 'M'}) {
    cfg().LoginID = "jane";
    cfg().SecurityLevel = level;
    web::TestSession t;
    t.start<hw::TfrmMain>();
    for (const char* item : {"ManageSecurity1", "ManageWorkGroups1", "ManageUserClients1"}) {
      EXPECT_FALSE(t.control<web::MenuItem>(item)->isEnabled()) << item;
      // A crafted event for the disabled item runs nothing.
      EXPECT_FALSE(t.click(item).navigated) << item;
    }
    // The clients page stays open to both levels. This click comes last because it leaves the
    // clock page and its menu.
    EXPECT_EQ(t.click("ManageClients1").pageTitle, "Manage Clients");

    // Reached without the menu, the page refuses and offers only OK.
    web::TestSession direct;
    auto* page = Start(direct, hw::ManageSecurityMember());
    EXPECT_FALSE(page->btnNew->isEnabled());
    // The list is left empty, so the refused page shows no logins.
    EXPECT_TRUE(page->PickListControl()->items().empty());
    EXPECT_TRUE(page->btnOK->isEnabled());
  }
}

}  // namespace
