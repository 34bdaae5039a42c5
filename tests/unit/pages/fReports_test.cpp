/*
 * Tests the reports page from its template tree to the finished PDF. The fixture writes small
 * templates and a few charges; Open() reaches the page through the clock page, Choose() clicks a
 * template, and Run() presses Preview and reads the rows back from the PDF. In between, the page
 * turns its boxes into a filter that narrows the template's SQL statement. The tests cover the
 * tree, that filter, the rights of the different levels and the default dates. Boxes are set
 * before Choose() or Run(), whose events carry their values to the page.
 */
#include "pages/billing/fReports.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "pages/time/fmain.h"
#include "unit/pages/PageFixture.h"
#include "util/Clock.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"
#include "web/TestSession.h"

namespace {

namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

// Run() cuts this prefix off a preview's address to find the file in the cache folder. It is 9
// characters long, the number the preview test uses directly.
constexpr const char* kCacheURL = "/$/cache/";

// A template that prints one line per row of its statement: "Row <loginid> <clientid>".
std::string Template(const std::string& sql) {
  // The statement goes into an XML attribute as it stands, so it may hold single quotes but no
  // double quote, ampersand or less-than sign. For a run that prints rows it has to return the
  // columns loginid and clientid, if need be through an alias.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport><Datasets>"
         "<item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/></Datasets><Variables>"
         "<item Name=\"SQL\" Value=\"" + sql + "\"/></Variables><TfrxReportPage Name=\"Page1\">"
         "<TfrxMasterData Name=\"MasterData1\" Top=\"20\" Height=\"20\" DataSetName=\"frxDBDataset1\">"
         "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"600\" Height=\"18\" "
         "Text=\"Row [frxDBDataset1.&#34;loginid&#34;] [frxDBDataset1.&#34;clientid&#34;]\"/></TfrxMasterData>"
         "</TfrxReportPage></TfrxReport>";
}

std::string PdfText(const fs::path& pdf) {
  std::string text;
  // This needs the pdftotext program. Its error output is dropped, so if it is missing or fails,
  // the text is empty and the comparison of rows fails instead.
  if (FILE* pipe = ::popen(("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return text;
}

// The report lines of a PDF ("Row …"), in order.
std::vector<std::string> Rows(const std::string& text) {
  std::vector<std::string> rows;
  // Takes each "Row " up to the end of its line. On a last line without a line break, end is npos
  // and substr() takes the rest of the text. The layout option can pad lines with blanks, so these
  // are cut from the end: "Row bob acme  " becomes "Row bob acme".
  for (std::size_t at = text.find("Row "); at != std::string::npos; at = text.find("Row ", at + 1)) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  return rows;
}

// An administrator on a database with two clients and a week of charges of bob and ann, and a
// reports folder holding templates at the top, in sub-folders, and files the tree skips.
class ReportsPageTest : public hwtest::PageFixture {
 protected:
  ReportsPageTest() : PageFixture(hw::FormatSettings::EnUS()) {}

  void SetUp() override {
    PageFixture::SetUp();
    // A fatal failure in the base SetUp() returns from that function alone, so it has to be
    // checked here before the session is used.
    if (HasFatalFailure()) return;
    cacheDir_ = root_ / "cache";
    // Folder and address are set as a pair, so that a preview's address can be traced back to its
    // file on disk.
    Session().CacheFolder = cacheDir_.string();
    Session().CacheURL = kCacheURL;
    reports_ = fs::path(DataPath()) / "Reports";
    cfg().ReportsPath = reports_.string() + "/";
    Write("Weekly.fr3", Template("SELECT LoginID, ClientID, StartTime FROM TimeHist ORDER BY StartTime"));
    // The condition with OR shows whether the page's filter applies to the whole condition or to
    // one side of it.
    Write("Either.fr3", Template("SELECT LoginID, ClientID, StartTime FROM TimeHist WHERE ClientID='acme' "
                                 "OR ClientID='beta' ORDER BY StartTime"));
    // This statement has its own condition on EndTime, so the page must not add that EndTime be
    // filled: the two together would match no row.
    Write("Open.fr3", Template("SELECT LoginID, ClientID FROM TimeHist WHERE EndTime IS NULL"));
    Write("Broken.fr3", Template("SELECT LoginID, ClientID FROM NoSuchTable"));
    // The tree must leave out this template, the hidden one and the text file below.
    Write("fr_sub.fr3", Template("SELECT LoginID FROM TimeHist"));
    Write(".hidden.fr3", Template("SELECT LoginID FROM TimeHist"));
    Write("notes.txt", "not a template");
    // There is no StartTime and no LoginID column in the table here, so the date and user boxes do
    // not apply to this template. The alias gives the printed line its loginid field.
    Write("Lists/Clients.fr3", Template("SELECT ClientID, Name AS LoginID FROM Clients ORDER BY Name"));
    fs::create_directories(reports_ / "Billing");
    // The invoice test needs the program's own template, so it is copied from the source folder.
    fs::copy_file(fs::path(HOURWICK_SOURCE_DIR) / "Data/Reports/Invoice Report.fr3",
                  reports_ / "Billing" / "Invoice Report.fr3");
    fs::create_directories(reports_ / "Empty");

    Exec("INSERT INTO Clients (ClientID,Name,Active) VALUES('acme','Acme Corp',True),('beta','Beta LLC',True),"
         "('gamma','Gamma Inc',True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('web','Website','acme',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('design','Design','web',True)");
    Charge("bob", "acme", "2026-01-05 09:00", "2026-01-05 12:00");
    Charge("bob", "beta", "2026-01-06 09:00", "2026-01-06 10:00");
    Charge("bob", "gamma", "2026-01-06 11:00", "2026-01-06 12:00");
    Charge("ann", "acme", "2026-01-07 09:00", "2026-01-07 17:00");
    // Late on the last day of the week: this row is found only if the range runs to the end of 11
    // January and not to its midnight start.
    Charge("ann", "beta", "2026-01-11 23:00", "2026-01-11 23:30");
    Charge("bob", "acme", "2026-01-12 09:00", "2026-01-12 10:00");  // the next week
    // A charge still running, inside the week and for acme. It must stay out of the Weekly report,
    // which takes finished charges.
    Exec("INSERT INTO TimeHist (LoginID,ClientID,StartTime) VALUES('bob','acme',TIMESTAMP '2026-01-08 08:00:00.000')");
    cfg().LoginID = "Administrator";
    cfg().SecurityLevel = 'A';
  }

  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((reports_ / relative).parent_path());
    std::ofstream(reports_ / relative, std::ios::binary) << text;
  }

  void Charge(const char* login, const char* client, const char* start, const char* end) {
    // Callers give times to the minute; "2026-01-05 09:00" is completed to '2026-01-05
    // 09:00:00.000'.
    Exec(std::string("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime) VALUES (") +
         hw::QuotedStr(login) + "," + hw::QuotedStr(client) + ",'web','design',TIMESTAMP " +
         hw::QuotedStr(std::string(start) + ":00.000") + ",TIMESTAMP " + hw::QuotedStr(std::string(end) + ":00.000") +
         ")");
  }

  // Opens the page the way a user does: from the clock page's picture.
  hw::TfrmReports* Open(web::TestSession& t, web::EventResult* opened = nullptr) {
    // Returns null when the click did not lead to the reports page, so callers assert on the
    // result. Messages raised while the page opens belong to this click, and opened hands them
    // out.
    t.start<hw::TfrmMain>();
    web::EventResult r = t.click("imgReports");
    if (opened) *opened = r;
    return dynamic_cast<hw::TfrmReports*>(t.page());
  }

  // Searches depth first, testing an item before its children, and returns the first match, so
  // captions have to be unique within the tree.
  static web::TreeItem* Find(const std::vector<std::unique_ptr<web::TreeItem>>& items, const std::string& caption) {
    for (const auto& i : items) {
      if (i->caption() == caption) return i.get();
      if (web::TreeItem* inner = Find(i->children(), caption)) return inner;
    }
    return nullptr;
  }

  // Chooses a template of the tree by its caption, posting the values set before.
  void Choose(web::TestSession& t, hw::TfrmReports* page, const std::string& caption) {
    web::TreeItem* item = Find(page->TreeView1->items(), caption);
    // A fatal assertion needs a function without a return value, and it ends this helper alone,
    // not the calling test.
    ASSERT_NE(item, nullptr) << caption;
    t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(item->id()));
  }

  struct Preview {
    Messages messages;
    std::vector<std::string> rows;
    std::string url;
  };
  Preview Run(web::TestSession& t) {
    web::EventResult r = t.click("btnPreview");
    Preview p{r.messages, {}, {}};
    // An alert is kept apart from ordinary messages by its prefix, so a test that expects no alert
    // fails if one appears.
    if (r.alert) p.messages.push_back("alert: " + *r.alert);
    // A preview is opened by a script call. Without one, url and rows stay empty, which is how a
    // refused preview looks to the tests.
    if (!r.scripts.empty()) {
      EXPECT_EQ(r.scripts[0].function, "NewWindow");
      p.url = r.scripts[0].args.at(0);
      p.rows = Rows(PdfText(cacheDir_ / p.url.substr(std::string(kCacheURL).size())));
    }
    return p;
  }

  fs::path cacheDir_, reports_;
};

// The tree as text: captions, folders in braces, "+" for an open folder.
std::string Shape(const std::vector<std::unique_ptr<web::TreeItem>>& items) {
  // For example, a closed folder Lists holding Clients gives "Lists{Clients}", and an open one
  // gives "Lists+{Clients}".
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += " ";
    out += i->caption();
    if (i->isFolder()) out += std::string(i->isExpanded() ? "+" : "") + "{" + Shape(i->children()) + "}";
  }
  return out;
}

TEST_F(ReportsPageTest, TreeShowsFoldersCollapsedAndTemplatesByNameAndSkipsOtherFiles) {
  web::TestSession t;
  hw::TfrmReports* page = Open(t);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Reporting");
  // Folders and templates share one alphabetical order, the extension is dropped, an empty folder
  // is still shown, and only the root starts open.
  EXPECT_EQ(Shape(page->TreeView1->items()),
            "Time Reports+{Billing{Invoice Report} Broken Either Empty{} Lists{Clients} Open Weekly}");

  // The folder the user opened stays open when a template inside it is chosen.
  web::TreeItem* lists = Find(page->TreeView1->items(), "Lists");
  // The tree's value is the list of open folders' ids, separated by commas. It names the root as
  // well, which is to stay open too, and it reaches the page with the click that follows.
  t.set("TreeView1", std::to_string(page->RootNode->id()) + "," + std::to_string(lists->id()));
  Choose(t, page, "Clients");
  EXPECT_TRUE(lists->isExpanded());
  EXPECT_EQ(Find(page->TreeView1->items(), "Clients")->cssClass(), "sel_node");
  Choose(t, page, "Weekly");
  EXPECT_EQ(Find(page->TreeView1->items(), "Clients")->cssClass(), "");
  EXPECT_EQ(page->LastSelected, Find(page->TreeView1->items(), "Weekly"));

  // A folder is no report.
  Choose(t, page, "Empty");
  EXPECT_EQ(Run(t).messages, Messages{"You must select a report first."});
}

TEST_F(ReportsPageTest, TranslatedPageStillOpensTemplatesBelowTheReportsFolder) {
  fs::create_directories(fs::path(DataPath()) / "Languages");
  fs::copy_file(fs::path(HOURWICK_SOURCE_DIR) / "Data/Languages/Deutsch.lng",
                fs::path(DataPath()) / "Languages/Deutsch.lng");
  cfg().Language = "Deutsch";
  // The language file is looked up below this path, so both settings have to be in place before
  // the page opens.
  cfg().DataPath = DataPath();
  web::TestSession t;
  hw::TfrmReports* page = Open(t);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Berichte");
  EXPECT_EQ(page->RootNode->caption(), "Zeitberichte");
  EXPECT_EQ(page->btnPreview->caption(), "Bericht anzeigen");
  Choose(t, page, "Clients");
  // The path is built from the reports folder and the items below the root. The root's translated
  // caption, "Zeitberichte", must not become part of it.
  EXPECT_EQ(page->ReportItemPath(page->fSelected), cfg().ReportsPath + "Lists/Clients");
  EXPECT_TRUE(page->cboClient->isEnabled());
  EXPECT_FALSE(page->dedtFrom->isEnabled());
}

TEST_F(ReportsPageTest, MissingReportsFolderIsSaidWithoutTheMachinesPath) {
  // The folder goes before the page is opened, so the message comes with the opening click and
  // Preview then finds an empty tree.
  fs::remove_all(reports_);
  web::TestSession t;
  web::EventResult opened;
  hw::TfrmReports* page = Open(t, &opened);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(opened.messages, Messages{"The report folder: Reports/ does not exist."});
  EXPECT_EQ(Run(t).messages, Messages{"There are no reports to print."});
}

TEST_F(ReportsPageTest, FiltersFollowTheTemplateAndMakeTheSessionFilter) {
  struct Case {
    const char* report;
    char level;
    const char* user;
    // enabled afterwards: user, client, project, task, dates
    std::array<bool, 5> enabled;
    const char* filter;
  };
  // The typed dates 1/5/2026 and 1/11/2026 become a range that includes the whole last day.
  const char* week = "StartTime Between  TIMESTAMP '2026-01-05' And TIMESTAMP '2026-01-11 23:59:59.999'";
  // The last two cases differ in where the user comes from. An administrator's choice of bob is
  // dropped because the user box does not apply to Clients, but a plain user's own login is always
  // put in the filter, even for that template. Texts ending in AND are continued with the date
  // range below.
  const Case cases[] = {
      {"Weekly", 'A', "bob", {true, true, true, true, true}, "LoginID = 'bob' AND ClientID = 'acme' AND "},
      {"Weekly", 'A', "", {true, true, true, true, true}, "ClientID = 'acme' AND "},
      {"Open", 'A', "", {true, true, true, true, true}, "ClientID = 'acme' AND "},
      {"Clients", 'A', "bob", {false, true, false, false, false}, "ClientID = 'acme'"},
      {"Clients", 'U', "", {false, true, false, false, false}, "LoginID = 'bob' AND ClientID = 'acme'"},
  };
  for (const Case& c : cases) {
    cfg().SecurityLevel = c.level;
    cfg().LoginID = c.level == 'A' ? "Administrator" : "bob";
    web::TestSession t;
    hw::TfrmReports* page = Open(t);
    ASSERT_NE(page, nullptr);
    t.set("dedtFrom", "1/5/2026");
    t.set("dedtTo", "1/11/2026");
    // The box shows the client's name, while the filter has to use its ID: "Acme Corp" becomes
    // 'acme'.
    t.select("cboClient", "Acme Corp");
    if (c.level == 'A') t.select("cboUser", c.user);
    Choose(t, page, c.report);
    const std::array<bool, 5> enabled = {page->cboUser->isEnabled(), page->cboClient->isEnabled(),
                                         page->cboProject->isEnabled(), page->cboTask->isEnabled(),
                                         page->dedtFrom->isEnabled()};
    EXPECT_EQ(enabled, c.enabled) << c.report << " " << c.level;
    std::string expected = c.filter;
    if (c.enabled[4]) {
      expected += week;
      // Open tests EndTime itself, so this condition is added for Weekly alone.
      if (std::string(c.report) != "Open") expected += " AND EndTime IS NOT Null";
    }
    const std::string file = page->ReportItemPath(page->fSelected) + ".fr3";
    EXPECT_EQ(page->GetFilter(Session().GetReportSQL(file)), expected) << c.report << " " << c.level;
    // GetFilter() also leaves its result in the session settings, so this check has to come after
    // the call.
    EXPECT_EQ(cfg().strWhere, expected);
    EXPECT_EQ(page->GetFilterUserId(), c.level == 'A' ? c.user : "bob");
  }
}

TEST_F(ReportsPageTest, PreviewOpensThePdfOfExactlyTheFilteredRowsAndShowsStatementErrorsAfterwards) {
  web::TestSession t;
  hw::TfrmReports* page = Open(t);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Run(t).messages, Messages{"You must select a report first."});

  t.set("dedtFrom", "1/5/2026");
  t.set("dedtTo", "1/11/2026");
  t.select("cboClient", "Acme Corp");
  Choose(t, page, "Weekly");
  Preview p = Run(t);
  EXPECT_TRUE(p.messages.empty()) << p.messages[0];
  // Of the four acme charges, two remain: the one of 8 January has no end time and the one of 12
  // January lies after the To date.
  EXPECT_EQ(p.rows, (std::vector<std::string>{"Row bob acme", "Row ann acme"}));
  EXPECT_TRUE(fs::exists(cacheDir_ / p.url.substr(9)));

  // The To date is still 11 January, so the range now runs backwards and is refused before a
  // report is made.
  t.set("dedtFrom", "1/12/2026");
  EXPECT_EQ(Run(t).messages, Messages{"The From date should be earlier than the To date."});

  t.set("dedtFrom", "1/5/2026");
  Choose(t, page, "Broken");
  p = Run(t);
  ASSERT_EQ(p.messages.size(), 1u);
  // Searching backwards from position 0 can match at the very start only, so this tests for a
  // prefix.
  EXPECT_EQ(p.messages[0].rfind("The report was prepared with errors:\n", 0), 0u) << p.messages[0];
  EXPECT_NE(p.messages[0].find("nosuchtable"), std::string::npos) << p.messages[0];
  EXPECT_NE(p.url, "");  // the PDF opens first, then the message

  // The tree was built while the file existed, so the template can still be chosen. Preview has to
  // notice the loss and name the file relative to the data folder.
  fs::remove(reports_ / "Weekly.fr3");
  Choose(t, page, "Weekly");
  EXPECT_EQ(Run(t).messages, Messages{"Missing report file: Reports/Weekly.fr3."});
}

TEST_F(ReportsPageTest, UserSeesOnlyHisOwnRowsEvenWhenTheTemplateConditionHoldsAnOr) {
  cfg().LoginID = "ann";
  cfg().SecurityLevel = 'U';
  web::TestSession t;
  hw::TfrmReports* page = Open(t);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->cboUser->isEnabled());
  t.set("dedtFrom", "1/5/2026");
  t.set("dedtTo", "1/11/2026");
  Choose(t, page, "Either");
  // Choosing a template switches the boxes on or off to suit it, and that must not open the user
  // box to a plain user.
  EXPECT_FALSE(page->cboUser->isEnabled());
  const Preview p = Run(t);
  EXPECT_TRUE(p.messages.empty()) << p.messages[0];
  // AND binds more tightly than OR. If the login condition were joined to the template's without
  // brackets, it would cover one client alone, and a charge of bob's for the other would be
  // printed.
  EXPECT_EQ(p.rows, (std::vector<std::string>{"Row ann acme", "Row ann beta"}));
}

TEST_F(ReportsPageTest, RolesAreCheckedOnTheServer) {
  cfg().LoginID = "bob";
  cfg().SecurityLevel = 'U';
  cfg().UsersViewReports = false;
  {
    // The picture is disabled; an event sent for it anyway is refused when it arrives.
    web::TestSession t;
    t.start<hw::TfrmMain>();
    auto* picture = t.control<web::ImageButton>("imgReports");
    EXPECT_FALSE(picture->isEnabled());
    // Enabling the picture here stands in for a browser that sends the click although the page
    // shows the picture as disabled.
    picture->setEnabled(true);
    EXPECT_EQ(t.click("imgReports").messages, Messages{"Viewing reports is turned off."});
    EXPECT_NE(dynamic_cast<hw::TfrmMain*>(t.page()), nullptr);
  }
  cfg().UsersViewReports = true;
  web::TestSession t;
  hw::TfrmReports* page = Open(t);
  ASSERT_NE(page, nullptr);
  // An invoice numbers and binds charges: not for a user, whatever page he runs it from.
  Choose(t, page, "Invoice Report");
  EXPECT_EQ(Run(t).messages, Messages{"Only administrators and managers may print invoices."});
  // The refusal has to come before the invoice is made, so no row may be left behind.
  EXPECT_EQ(Count("SELECT * FROM Invoices"), 0);
  // Switched off while the page is open: Preview is refused when it arrives.
  cfg().UsersViewReports = false;
  Choose(t, page, "Weekly");
  EXPECT_EQ(Run(t).messages, Messages{"Viewing reports is turned off."});
}

TEST_F(ReportsPageTest, DateRangeIsTheCurrentOrThePreviousWeek) {
  struct Case {
    bool prevWeek;
    int interval;
    int wrdDOW;
    const char* from;
    const char* to;
  };
  // Holds the clock at a fixed moment while this object lives, so the expected dates do not depend
  // on the day the test runs.
  hw::TClockOverride clock(hw::EncodeDateTime(2026, 1, 15, 10, 0, 0, 0));  // a Thursday
  // The third value is the first day of the week, 1 for Monday and 0 for Sunday, so the current
  // week starts on 12 or 11 January. The previous period ends the day before that and is as long
  // as the interval: 7 days give 5 to 11 January, and 14 days reach back to 29 December. An
  // interval of 0 leaves no previous period, so the current week is shown.
  for (const Case& c : {Case{false, 7, 1, "1/12/2026", "1/18/2026"}, Case{false, 7, 0, "1/11/2026", "1/17/2026"},
                        Case{true, 7, 1, "1/5/2026", "1/11/2026"}, Case{true, 14, 1, "12/29/2025", "1/11/2026"},
                        Case{true, 0, 1, "1/12/2026", "1/18/2026"}}) {
    // The page works out its dates as it opens, so each case sets these values first and uses a
    // new session.
    cfg().DefaultPrevWeek = c.prevWeek;
    cfg().ReportInterval = static_cast<std::uint16_t>(c.interval);
    cfg().wrdDOW = static_cast<std::uint16_t>(c.wrdDOW);
    web::TestSession t;
    hw::TfrmReports* page = Open(t);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->dedtFrom->text(), c.from) << c.prevWeek << c.interval << c.wrdDOW;
    EXPECT_EQ(page->dedtTo->text(), c.to) << c.prevWeek << c.interval << c.wrdDOW;
  }
}

}  // namespace
