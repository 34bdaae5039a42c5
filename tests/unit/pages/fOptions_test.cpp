/*
 * Tests the options page from typed text to saved files. Each test opens the page in a simulated
 * browser session, puts text in its boxes and presses OK or Cancel, then looks at three places:
 * the messages shown, the settings in memory through cfg(), and what reached disk. For the last,
 * NextSession() builds a new session that reads its settings from the files, so a value found
 * there was really saved. The default timesheet is a separate file, compared byte for byte.
 */
#include "pages/admin/fOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/DefaultTimesheet.h"
#include "settings/Config.h"
#include "unit/pages/PageFixture.h"
#include "unit/settings/SettingsTestSupport.h"
#include "web/TestSession.h"

namespace {

using Strings = std::vector<std::string>;

// An administrator on a fresh database with one client, project and task; times in 12-hour form.
class OptionsPageTest : public hwtest::PageFixture {
 protected:
  // US English formats are fixed here, so texts such as "08:00:00 AM" and "7.5" are read the same
  // way on every machine.
  OptionsPageTest() : PageFixture(hw::FormatSettings::EnUS()) {}
  void SetUp() override {
    PageFixture::SetUp();
    // The semicolon in the task's name is deliberate: it is also the field separator of the
    // timesheet file, so the name survives a round trip only if it is quoted.
    AddClientProjectTask("Walls; east");
    cfg().LoginID = "Administrator";
    cfg().SecurityLevel = 'A';
    cfg().b24Hour = false;
  }

  std::string SheetFile() { return cfg().UserDataPath + "DefaultTSheet.csv"; }
  std::string DataIni() { return DataPath() + "Hourwick.ini"; }
  std::string MachineIni() { return cfg().CommonDefaultIniFile; }

  // The settings a new session of the same program folder reads.
  std::unique_ptr<hw::TIWUserSession> NextSession() { return NewSession(); }

  // Puts in all values first and then presses OK once, like a single form post. The map hands them
  // over sorted by box name, not in the order a test lists them, so no case may depend on typing
  // order.
  web::EventResult Ok(web::TestSession& t, const std::map<std::string, std::string>& typed) {
    for (const auto& [box, text] : typed) t.set(box, text);
    return t.click("BitBtn1");
  }
};

TEST_F(OptionsPageTest, InvalidValuesAreRefusedOnTheirTabAndNothingIsSaved) {
  // Each case breaks one rule, next to boxes that keep their defaults. Day hours must be a whole
  // number: 7.5, an empty box and 25 are refused here, while 24 is accepted in the saving test.
  // The ranks must be 1, 2 and 3 in some order: 1,1,3 repeats one, 1,2,4 goes above the range and
  // 0,2,3 below it.
  const struct {
    std::map<std::string, std::string> typed;
    std::string message;
    hw::TfrmConfig::Tab tab;
  } cases[] = {
      {{{"edtDayStart", "08:00:00 AM"}, {"edtLunchStart", "07:30:00 AM"}},
       "Your lunch start time is earlier than your day start time.", hw::TfrmConfig::tabWorkingDay},
      {{{"edtLunchEnd", "01:00:00 PM"}, {"edtDayEnd", "12:30:00 PM"}},
       "Your day end time is earlier than your lunch end time.", hw::TfrmConfig::tabWorkingDay},
      {{{"edtDayHours", "7.5"}}, "The day hours you entered is not valid.", hw::TfrmConfig::tabWorkingDay},
      {{{"edtDayHours", ""}}, "The day hours you entered is not valid.", hw::TfrmConfig::tabWorkingDay},
      {{{"edtDayHours", "25"}}, "The day hours you entered is not valid.", hw::TfrmConfig::tabWorkingDay},
      {{{"edtLateInterestRate", "0.5"}}, "You cannot have an interest percentage of less than one percent.",
       hw::TfrmConfig::tabReporting},
      {{{"edtLateInterestRate", "ten"}}, "'ten' is not a valid floating point value", hw::TfrmConfig::tabReporting},
      {{{"edtInterestDays", "-1"}}, "The interest days period you entered is not valid.",
       hw::TfrmConfig::tabReporting},
      {{{"edtReportInterval", "-3"}}, "The report interval you entered is not valid.", hw::TfrmConfig::tabReporting},
      {{{"edtClientRank", "1"}, {"edtProjRank", "1"}, {"edtTaskRank", "3"}},
       "Each term rank must have a different value.", hw::TfrmConfig::tabTerms},
      {{{"edtClientRank", "1"}, {"edtProjRank", "2"}, {"edtTaskRank", "4"}}, "No term rank can be higher than three.",
       hw::TfrmConfig::tabTerms},
      {{{"edtClientRank", "0"}, {"edtProjRank", "2"}, {"edtTaskRank", "3"}}, "No term rank can be lower than one.",
       hw::TfrmConfig::tabTerms},
      {{{"edtMinimumBillingIncrement", "25"}},
       "You cannot have a minimum bill time of less than 0 hours or more than 24 hours", hw::TfrmConfig::tabBilling},
      // Checked before anything is copied, so the other boxes' changes are not half applied.
      {{{"edtMinimumBillingIncrement", "half"}, {"chkForceTask", "1"}}, "'half' is not a valid floating point value",
       hw::TfrmConfig::tabBilling},
      {{{"edtProjectTotalUpdateInterval", "-5"}}, "The project total update interval you entered is not valid.",
       hw::TfrmConfig::tabBilling},
      {{{"edtPunchOutAfterXHours", "-1"}},
       "You cannot have a punch out time of less than 0 hours or more than 24 hours", hw::TfrmConfig::tabBilling},
  };
  for (const auto& c : cases) {
    web::TestSession t;
    auto* page = t.start<hw::TfrmConfig>();
    // A valid change goes along with every bad one. If the page copied values before it had
    // checked them all, ClientTerm would read "Customer" afterwards.
    t.set("edtClientTerm", "Customer");
    auto r = Ok(t, c.typed);
    EXPECT_EQ(r.messages, Strings{c.message}) << c.message;
    // The page has to switch to the tab of the offending box, or the user would get a message
    // about a box out of sight.
    EXPECT_EQ(page->pcOptions->activeIndex(), c.tab) << c.message;
    EXPECT_FALSE(r.navigated);
    EXPECT_EQ(cfg().ClientTerm, "Client") << c.message;
    EXPECT_FALSE(cfg().ForceTask) << c.message;
  }
  // No OK was accepted in any case, so none of the three files may have come into being.
  EXPECT_FALSE(std::filesystem::exists(DataIni()));
  EXPECT_FALSE(std::filesystem::exists(MachineIni()));
  EXPECT_FALSE(std::filesystem::exists(SheetFile()));
}

TEST_F(OptionsPageTest, ALanguageWithoutItsFileIsRefusedAndEnglishIsSelected) {
  const std::string languages = DataPath() + "Languages/";
  std::filesystem::create_directories(languages);
  // The file name without its extension becomes the language's name in the list, and this entry
  // translates the tail of the message checked in the second block.
  hw::test::WriteFile(languages + "Deutsch.lng", "[Messages]\nis not a valid language.=ist keine gültige Sprache.\n");
  // An empty section will do here: the file's presence puts Français in the list.
  hw::test::WriteFile(languages + "Français.lng", "[Messages]\n");

  // The setting names a language without a file: nothing is selected, OK is refused once, and
  // the next OK saves English.
  {
    cfg().Language = "Italiano";
    web::TestSession t;
    auto* page = t.start<hw::TfrmConfig>();
    EXPECT_EQ(page->cboLanguage->itemIndex(), -1);
    // Nothing is typed, so the refusal comes from the stored setting alone. The refused OK selects
    // English, which is why the same click passes the second time.
    auto r = Ok(t, {});
    EXPECT_EQ(r.messages, Strings{"Italiano is not a valid language."});
    EXPECT_FALSE(std::filesystem::exists(MachineIni()));
    r = Ok(t, {});
    ASSERT_TRUE(r.messages.empty()) << r.messages[0];
    EXPECT_EQ(NextSession()->cfg->Language, "English");
  }
  // The chosen file goes while the page is open; the message is in the session's language.
  {
    cfg().Language = "Deutsch";
    web::TestSession t;
    auto* page = t.start<hw::TfrmConfig>();
    ASSERT_EQ(page->cboLanguage->items(), (Strings{"English", "Deutsch", "Français"}));
    // The list was filled while the file existed, so entry 2 still reads Français. OK has to look
    // at the disk again to notice that the file is gone.
    std::filesystem::remove(languages + "Français.lng");
    auto r = Ok(t, {{"cboLanguage", "2"}, {"edtClientTerm", "Customer"}});
    EXPECT_EQ(r.messages, Strings{"Français ist keine gültige Sprache."});
    EXPECT_EQ(page->pcOptions->activeIndex(), hw::TfrmConfig::tabGeneral);
    EXPECT_EQ(page->cboLanguage->selectedText(), "English");
    EXPECT_FALSE(r.navigated);
    EXPECT_EQ(cfg().ClientTerm, "Client");
    // English is what the first block saved. Deutsch was set in memory only, and the refused OK
    // wrote nothing over the file.
    EXPECT_EQ(NextSession()->cfg->Language, "English");
  }
}

TEST_F(OptionsPageTest, SavedOptionsAreReadByTheNextSession) {
  web::TestSession t;
  auto* page = t.start<hw::TfrmConfig>();
  EXPECT_EQ(page->edtLateInterestRate->text(), "10.0000");
  // The working day runs from 8 PM through lunch at 1 to 2 AM until 5 AM, so the order check has
  // to allow for midnight. The ranks 3, 1 and 2 are a valid arrangement, and the emptied client
  // term falls back to "Client".
  auto r = Ok(t, {{"chkIDInPullDowns", "1"},
                  {"chkForceClient", "1"},
                  {"chkDataReadOnly", "1"},
                  {"edtDayStart", "8:00:00 PM"},  // a day that runs past midnight passes
                  {"edtLunchStart", "1:00:00 AM"},
                  {"edtLunchEnd", "2:00:00 AM"},
                  {"edtDayEnd", "5:00:00 AM"},
                  {"edtDayHours", "24"},
                  {"edtSalesTax", "7.5"},
                  {"edtInterestDays", "30"},
                  {"edtClientTerm", ""},
                  {"edtProjectTerm", "Job"},
                  {"edtClientRank", "3"},
                  {"edtProjRank", "1"},
                  {"edtTaskRank", "2"},
                  {"edtMinimumBillingIncrement", "0.25"},
                  {"edtPunchOutAfterXHours", "10"}});
  ASSERT_TRUE(r.messages.empty()) << r.messages[0];
  EXPECT_TRUE(r.navigated);
  EXPECT_EQ(r.pageTitle, "Hourwick");

  // Read back through a new session, because cfg() would show the new values even if nothing had
  // been written.
  auto next = NextSession();
  const hw::TConfig& saved = *next->cfg;
  EXPECT_TRUE(saved.IDsInFirstColumn);
  EXPECT_TRUE(saved.ForceClient);
  EXPECT_TRUE(saved.DataReadOnly);
  EXPECT_EQ(saved.DayStart, "8:00:00 PM");
  EXPECT_EQ(saved.DayHours, "24");
  // The box takes a percentage and the setting holds a fraction: 7.5 / 100 = 0.075. Shown again
  // below, it must read 7.5.
  EXPECT_DOUBLE_EQ(saved.SalesTax, 0.075);
  EXPECT_EQ(saved.ClientTerm, "Client");
  EXPECT_EQ(saved.ProjectTerm, "Job");
  EXPECT_EQ(std::vector<int>({saved.ClientRank, saved.ProjRank, saved.TaskRank}), std::vector<int>({3, 1, 2}));
  EXPECT_DOUBLE_EQ(saved.MinBill, 0.25);
  EXPECT_DOUBLE_EQ(saved.PunchOutAfterXHours, 10);

  // Shown again as entered.
  hw::SetCurrentSessionContext(next.get());
  web::TestSession again;
  auto* shown = again.start<hw::TfrmConfig>();
  EXPECT_EQ(shown->edtSalesTax->text(), "7.5");
  EXPECT_EQ(shown->edtClientTerm->text(), "Client");
  // Row 0 is the grid's header, and its second column carries the project term, so the saved "Job"
  // appears there too.
  EXPECT_EQ(shown->sgDefaultTimeSheet->cellText(0, 1), "Job");
  // The fixture's own session becomes current again before next is destroyed at the end of this
  // test, so nothing later runs against a session that is gone.
  hw::SetCurrentSessionContext(&Session());
}

TEST_F(OptionsPageTest, RoundingNoneDisablesTheFactorAndSavesRoundingOff) {
  web::TestSession t;
  auto* page = t.start<hw::TfrmConfig>();
  EXPECT_TRUE(page->edtRoundingFactor->isEnabled());
  t.set("rgRounding", "2");  // None
  // Setting the value does not run the page's handler; this change event does, and it disables the
  // factor box.
  t.change("rgRounding");
  EXPECT_FALSE(page->edtRoundingFactor->isEnabled());
  t.set("edtRoundingFactor", "0.5");  // not taken from a disabled box
  t.click("BitBtn1");
  EXPECT_FALSE(cfg().Rounding);
  EXPECT_FALSE(cfg().RoundUp);
  // With rounding off the factor is stored as 0.001, and the 0.5 put in the disabled box is
  // ignored.
  EXPECT_DOUBLE_EQ(cfg().Round, 0.001);
}

TEST_F(OptionsPageTest, SecurityOptionsAreTheAdministratorsOnly) {
  cfg().SecurityLevel = 'U';
  web::TestSession t;
  auto* page = t.start<hw::TfrmConfig>();
  EXPECT_FALSE(page->chkDataReadOnly->isEnabled());
  // The first three boxes are security options and must keep their old values for a user of level
  // 'U'. The last, chkTask, is open to him, and its change shows that the OK itself went through.
  auto r = Ok(t, {{"chkDataReadOnly", "1"}, {"chkLimitToWkgrp", "1"}, {"chkUsersViewReports", "0"}, {"chkTask", "0"}});
  ASSERT_TRUE(r.messages.empty());
  auto next = NextSession();
  EXPECT_FALSE(next->cfg->DataReadOnly);
  EXPECT_FALSE(next->cfg->LimitToWkgrp);
  EXPECT_TRUE(next->cfg->UsersViewReports);
  EXPECT_FALSE(next->cfg->TaskVis);
}

TEST_F(OptionsPageTest, TimeBoxesTakeTheHalfOfDayOfTheBoxBeforeThem) {
  web::TestSession t;
  auto* page = t.start<hw::TfrmConfig>();
  // The steps share one page and build on each other. "0830" becomes 08:30 AM; "12" becomes noon;
  // "1" follows a PM box and so becomes 01:00 PM, as does "5:30" after it. "93:5" is completed to
  // 93:05:00 PM, which is no time, so the box is emptied and the message quotes the completed
  // text.
  const struct {
    const char* box;
    const char* typed;
    const char* shown;
    Strings messages;
  } steps[] = {{"edtDayStart", "0830", "08:30:00 AM", {}},
               {"edtLunchStart", "12", "12:00:00 PM", {}},
               {"edtLunchEnd", "1", "01:00:00 PM", {}},
               {"edtDayEnd", "5:30", "05:30:00 PM", {}},
               {"edtDayEnd", "93:5", "", {"93:05:00 PM is not a valid time."}}};
  for (const auto& s : steps) {
    t.set(s.box, s.typed);
    // The text is completed when the box is left, so an exit event has to follow the typing.
    auto r = t.exit(s.box);
    EXPECT_EQ(page->get<web::Edit>(s.box)->text(), s.shown) << s.typed;
    EXPECT_EQ(r.messages, s.messages) << s.typed;
  }
}

TEST_F(OptionsPageTest, DefaultTimesheetRowsGoToTheFileAndComeBack) {
  // The first row needs quoting for its semicolons and quotation marks, the second names a client
  // that is not in the database, and the third has text in its last column alone.
  hw::WriteDefaultTimesheet(SheetFile(), {{"Acme", "Build", "Walls; east", "Daily; \"stand-up\""},
                                          {"Gone Ltd", "", "", "0"},
                                          {"", "", "", "Reading"}});
  web::TestSession t;
  auto* page = t.start<hw::TfrmConfig>();
  web::Grid& g = *page->sgDefaultTimeSheet;
  ASSERT_EQ(g.rowCount(), 4);  // the header and one row per line
  // The file holds the task's description, and the pick list turns it back into the ID T1.
  EXPECT_EQ(g.cell<hw::PickList>(1, 2)->selectedID(), "T1");
  EXPECT_EQ(g.cell<web::Edit>(1, 3)->text(), "Daily; \"stand-up\"");
  EXPECT_EQ(g.cell<hw::PickList>(2, 0)->itemIndex(), -1);  // a client no longer listed loses its choice

  t.click("btnAddRow");
  // Grid cells are addressed as name, row and column. Row 0 is the header and three rows were
  // loaded, so the added row is number 4.
  t.select("sgDefaultTimeSheet_4_0", "Acme");
  t.set("sgDefaultTimeSheet_4_3", "new \"one\"");
  t.set("sgDefaultTimeSheet_3_3", "");  // the third row becomes blank and is left out
  ASSERT_TRUE(t.click("BitBtn1").messages.empty());
  // Filled fields are quoted with inner quotation marks doubled, empty fields are left bare, and
  // lines end in CRLF. Row 2 keeps its "0" but has lost the unknown client, row 3 is missing
  // because it was blanked, and row 4 follows directly.
  EXPECT_EQ(hw::test::ReadFile(SheetFile()),
            "\"Acme\";\"Build\";\"Walls; east\";\"Daily; \"\"stand-up\"\"\"\r\n"
            ";;;\"0\"\r\n"
            "\"Acme\";;;\"new \"\"one\"\"\"\r\n");

  // An empty file gives one empty row; Cancel leaves file and settings alone.
  hw::WriteDefaultTimesheet(SheetFile(), {});
  web::TestSession empty;
  auto* fresh = empty.start<hw::TfrmConfig>();
  ASSERT_EQ(fresh->sgDefaultTimeSheet->rowCount(), 2);
  EXPECT_EQ(fresh->sgDefaultTimeSheet->cell<web::Edit>(1, 3)->text(), "");
  empty.set("sgDefaultTimeSheet_1_3", "changed");
  empty.set("edtClientTerm", "Customer");
  // BitBtn2 is Cancel: it leaves the page although two boxes were changed.
  EXPECT_TRUE(empty.click("BitBtn2").navigated);
  EXPECT_EQ(hw::test::ReadFile(SheetFile()), "");
  EXPECT_EQ(cfg().ClientTerm, "Client");
}

}  // namespace
