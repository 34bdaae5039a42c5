/*
 * Builds a small sample page from the page kit and drives it through a test session as a browser
 * would: set a value, click or leave a control, then look at the messages, scripts or new page
 * that come back. Settings in cfg() decide what the page allows and shows, so the tests change
 * them before the page starts, or between clicks where the check is made anew. Several tests go on
 * to the real clock page, which takes part in navigation, logout and translation. The pick lists
 * and their ranked placement are tested on the same sample page.
 */
#include "pages/PageCommon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pages/PickList.h"
#include "pages/time/fmain.h"
#include "unit/pages/PageFixture.h"
#include "util/FormatSettings.h"
#include "web/Controls.h"
#include "web/TestSession.h"

namespace {

using Messages = std::vector<std::string>;

// A page built from the kit the way the next pages are: a menu table, a picture bar, ranked lists.
class TfrmKitSample : public hw::TIWAppForm {
 public:
  // The Purge1 action just counts, so a test can tell a refused click from one that ran. Labels
  // and lists start with empty bounds and get their places from slots; the two edits share a top
  // but stand in different columns, which the hiding test relies on.
  explicit TfrmKitSample(web::Session& s) : TIWAppForm(s, "frmKitSample", "Kit sample", 640, 400), slots(*this) {
    Menu({{"mnuFile", "&File", {{"Exit1", "E&xit", hw::act::Logout()}}},
          {"mnuView", "&View",
           {{"Reports1", "&Reports", hw::act::Open(hw::PageClass::Reports)},
            {"Clock1", "&Clock", hw::act::Open(hw::PageClass::Main)},
            hw::Separator(),
            {"Purge1", "&Purge", [this] { ++purged; }, hw::Role::Admin}}}});
    PictureBar({hw::pic::TimeClock("btnTimeClock"), hw::pic::Timesheets("btnTimesheet"),
                hw::pic::Help("btnHelp", "adding_hours.html"), hw::pic::Exit("btnClose")});
    lblClient = Add<web::Label>("lblClient", {}, "Client");
    cboClient = Add<hw::PickList>("cboClient", {}, hw::PickList::Clients);
    lblProject = Add<web::Label>("lblProject", {}, "Project");
    cboProject = Add<hw::PickList>("cboProject", {}, hw::PickList::Projects);
    lblTask = Add<web::Label>("lblTask", {}, "Task");
    cboTask = Add<hw::PickList>("cboTask", {}, hw::PickList::Tasks);
    edtHours = Add<web::Edit>("edtHours", {16, 300, 80, 24});
    edtRight = Add<web::Edit>("edtRight", {384, 300, 80, 24});
  }

  int purged = 0;
  // Points to a counter owned by the test, because the page itself is gone when the count is read.
  // The counter must outlive the page; null means nobody is counting.
  int* destroyed = nullptr;
  hw::TRankedSlots slots;
  web::Label *lblClient, *lblProject, *lblTask;
  hw::PickList *cboClient, *cboProject, *cboTask;
  web::Edit *edtHours, *edtRight;

 protected:
  void IWAppFormDestroy() override {
    if (destroyed) ++*destroyed;
  }
};

class PageKitTest : public hwtest::PageFixture {
 protected:
  // The base set-up comes first, since Exec and cfg() need its database and session. Each client
  // gets one project, so a list filtered by client holds exactly one besides the empty entry.
  void SetUp() override {
    PageFixture::SetUp();
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('C2','Bolt',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P2','Paint','C2',True)");
    cfg().LoginID = "jane";
    cfg().SecurityLevel = 'U';
  }
};

TEST_F(PageKitTest, MenuAndPicturesFollowTheRolesAtCreationAndWhenChosen) {
  cfg().UsersViewReports = false;
  cfg().AllowManualTimeEdits = false;
  web::TestSession t;
  auto* page = t.start<TfrmKitSample>();
  // Disabled at creation: Reports by UsersViewReports, the timesheet picture by manual edits, Purge for
  // administrators only; the rest stays usable.
  EXPECT_FALSE(t.control<web::MenuItem>("Reports1")->isEnabled());
  EXPECT_FALSE(t.control<web::ImageButton>("btnTimesheet")->isEnabled());
  EXPECT_FALSE(t.control<web::MenuItem>("Purge1")->isEnabled());
  EXPECT_TRUE(t.control<web::MenuItem>("Clock1")->isEnabled());
  EXPECT_EQ(t.control<web::ImageButton>("btnTimeClock")->imageUrl(), "/billtime.gif");
  EXPECT_EQ(t.control<web::ImageButton>("btnTimeClock")->hint(), "Record time");
  EXPECT_EQ(t.control<web::ImageButton>("btnTimesheet")->left(), 16 + 48);

  // The server checks again when the event arrives, whatever the browser shows.
  t.control<web::MenuItem>("Purge1")->setEnabled(true);
  // The item was enabled by hand, so this refusal comes from the role check made on the click.
  // That check reads the current level: once it is 'A', the same page lets the click through
  // without being rebuilt.
  EXPECT_EQ(t.click("Purge1").messages, Messages{"Only administrators may view this page."});
  EXPECT_EQ(page->purged, 0);
  cfg().SecurityLevel = 'A';
  EXPECT_TRUE(t.click("Purge1").messages.empty());
  EXPECT_EQ(page->purged, 1);
}

TEST_F(PageKitTest, NavigationOpensBuiltPagesAndNamesTheOthers) {
  cfg().SecurityLevel = 'A';
  web::TestSession t;
  auto* page = t.start<TfrmKitSample>();
  // A page not part of this build says so and the page stays.
  std::size_t missing = 0;
  // The walk over the numeric values relies on Main and Config being the first and last page
  // classes, with no gaps between them.
  for (int c = static_cast<int>(hw::PageClass::Main); c <= static_cast<int>(hw::PageClass::Config); ++c) {
    const auto cls = static_cast<hw::PageClass>(c);
    if (hw::FindPageFactory(cls) != nullptr) continue;
    ++missing;
    EXPECT_EQ(page->OpenPage(cls), nullptr);
    EXPECT_EQ(t.page(), page);
  }
  // Messages raised outside an event wait for the next one, so a click on a plain label collects
  // them. One is expected for each missing page: with two missing, the text comes twice; with
  // none, the list is empty.
  EXPECT_EQ(t.click("lblClient").messages, Messages(missing, "This page is not available in this version."));

  auto r = t.click("btnTimeClock");
  EXPECT_TRUE(r.navigated);
  EXPECT_EQ(r.pageTitle, "Hourwick");
  EXPECT_NE(dynamic_cast<hw::TfrmMain*>(t.page()), nullptr);
  EXPECT_NE(r.pageHtml.find("id=\"bitbtnIn\""), std::string::npos);
}

TEST_F(PageKitTest, HelpOpensTheHelpFileInANewWindow) {
  web::TestSession t;
  t.start<TfrmKitSample>();
  auto r = t.click("btnHelp");
  ASSERT_EQ(r.scripts.size(), 1u);
  EXPECT_EQ(r.scripts[0].function, "NewWindow");
  EXPECT_EQ(r.scripts[0].args[0], "/adding_hours.html");
}

TEST_F(PageKitTest, LogoutGoesThroughTheClockPage) {
  // A charge without an end or a comment, which the logout has to close. The first attempt is
  // refused and leaves it open, so the second attempt works on the same row.
  Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime) "
       "VALUES('jane','C1','P1','',TIMESTAMP '2026-03-02 07:45:00.000')");
  cfg().PunchOutOnProgramClose = true;
  cfg().ForceComments = true;
  {
    // The clock page's quiet punch-out refuses without a comment: the session lives on, on the
    // clock page, and the refusal is shown.
    web::TestSession t;
    t.start<TfrmKitSample>();
    auto r = t.click("btnClose");
    EXPECT_FALSE(r.ended.has_value());
    EXPECT_EQ(r.messages, Messages{"You are missing a comment."});
    EXPECT_NE(dynamic_cast<hw::TfrmMain*>(t.page()), nullptr);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TimeHist WHERE EndTime IS NULL"), "1");
  }
  cfg().ForceComments = false;
  web::TestSession t;
  t.start<TfrmKitSample>();
  auto r = t.click("Exit1");
  ASSERT_TRUE(r.ended.has_value());
  EXPECT_EQ(*r.ended, "Goodbye!");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TimeHist WHERE EndTime IS NULL"), "0");
}

TEST_F(PageKitTest, MessagesTranslateTheTextButNotTheTerm) {
  const std::string lang = DataPath() + "Languages/";
  std::filesystem::create_directories(lang);
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // page reads it. The first key is just the start of a message; the term "Project" is added after
  // it and stays as it is, giving "Es fehlt ein Project."
  std::ofstream(lang + "Deutsch.lng") << "[Messages]\nYou are missing a=Es fehlt ein\nCannot punch in more than once.=Nur einmal.\n";
  cfg().Language = "Deutsch";
  cfg().DataPath = DataPath();
  cfg().ProjectTerm = "Project";
  web::TestSession t;
  auto* page = t.start<hw::TfrmMain>();
  EXPECT_EQ(t.click("bitbtnIn").messages, Messages{"Es fehlt ein Project."});
  page->ShowMessage("Cannot punch in more than once.");
  EXPECT_EQ(t.click("lblDate").messages, Messages{"Nur einmal."});
}

TEST_F(PageKitTest, DestroyHookRunsOnceWhenTheReleasedPageGoes) {
  int destroyed = 0;
  {
    web::TestSession t;
    auto* page = t.start<TfrmKitSample>();
    page->destroyed = &destroyed;
    t.exit("edtHours");
    EXPECT_EQ(destroyed, 0);
    EXPECT_TRUE(t.click("btnTimeClock").navigated);
    EXPECT_EQ(destroyed, 1);

    // The clock page's hook stops both timers.
    auto* clock = dynamic_cast<hw::TfrmMain*>(t.page());
    ASSERT_NE(clock, nullptr);
    // Switched on first, so that the check below shows the hook stopping it.
    clock->TimerPunchOutAfterXHours->setEnabled(true);
    clock->destroying();
    EXPECT_FALSE(clock->Timer1->isEnabled());
    EXPECT_FALSE(clock->TimerPunchOutAfterXHours->isEnabled());
  }
  // The end of the session must not run the hook a second time for a page already released.
  EXPECT_EQ(destroyed, 1);
}

// One way of showing the lists: the setting for IDs or names, the items then expected in the
// client list with its leading empty entry, and the text shown for C1. The name becomes part of
// the test's name, so it must be letters and digits.
struct PickCase {
  const char* name;
  bool ids;
  std::vector<std::string> clients;
  const char* shownC1;
};

class PickListTest : public PageKitTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickListTest, ShowsIDsOrNamesAndAlwaysAnswersWithIDs) {
  const PickCase& c = GetParam();
  cfg().IDsInFirstColumn = c.ids;
  web::TestSession t;
  auto* page = t.start<TfrmKitSample>();
  page->cboClient->refill();
  EXPECT_EQ(page->cboClient->items(), c.clients);
  EXPECT_TRUE(page->cboClient->selectID("C1"));
  EXPECT_EQ(page->cboClient->text(), c.shownC1);
  EXPECT_EQ(page->cboClient->selectedID(), "C1");
  // An unknown ID does not keep the earlier choice of C1: the selection is cleared to -1. That
  // differs from the empty entry, which is index 0, though both answer with an empty ID.
  EXPECT_FALSE(page->cboClient->selectID("C9"));
  EXPECT_EQ(page->cboClient->itemIndex(), -1);
  EXPECT_EQ(page->cboClient->selectedID(), "");

  // A filtered refill: the projects of one client, and the browser's choice converted back.
  page->cboProject->refill("C2");
  ASSERT_EQ(page->cboProject->items().size(), 2u);
  // Index 1 is the first entry after the empty one, here the project P2.
  t.set("cboProject", "1");
  t.exit("edtHours");
  EXPECT_EQ(page->cboProject->selectedID(), "P2");
  page->cboProject->selectEmpty();
  EXPECT_EQ(page->cboProject->itemIndex(), 0);
  EXPECT_EQ(page->cboProject->selectedID(), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, PickListTest,
                         ::testing::Values(PickCase{"Names", false, {"", "Acme", "Bolt"}, "Acme"},
                                           PickCase{"IDs", true, {"", "C1", "C2"}, "C1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageKitTest, RankedSlotsPlaceByRankAndHideMovesOnlyTheSameColumn) {
  web::TestSession t;
  auto* page = t.start<TfrmKitSample>();
  hw::TRankedSlots& slots = page->slots;
  // The third argument is the rank and the fourth the fallback slot. Slots are 56 apart from 120,
  // so rank 3 gives 120 + 2 * 56 = 232, with the label 16 higher; rank 7 does not exist, so the
  // task list takes slot 2 at 176.
  slots.Place(page->lblClient, page->cboClient, 3, 1);
  slots.Place(page->lblProject, page->cboProject, 1, 2);
  slots.Place(page->lblTask, page->cboTask, 7, 2);  // out of range: the fallback slot
  EXPECT_EQ(page->cboClient->top(), 232);
  EXPECT_EQ(page->lblClient->top(), 216);
  EXPECT_EQ(page->cboClient->tabOrder(), 3);
  EXPECT_EQ(page->cboProject->top(), 120);
  EXPECT_EQ(page->cboTask->top(), 176);

  slots.Hide(page->cboProject, {page->lblProject});
  EXPECT_FALSE(page->cboProject->isVisible());
  EXPECT_FALSE(page->lblProject->isVisible());
  // Hiding slot 1 moves what lies below it in the left column up by one slot: 176 to 120, 232 to
  // 176 and 300 to 244.
  EXPECT_EQ(page->cboTask->top(), 176 - 56);
  EXPECT_EQ(page->cboClient->top(), 232 - 56);
  EXPECT_EQ(page->edtHours->top(), 300 - 56);
  EXPECT_EQ(page->edtRight->top(), 300);  // another column stays
  // The picture bar above the lists stays too.
  EXPECT_EQ(t.control<web::ImageButton>("btnHelp")->top(), 16);
}

}  // namespace
