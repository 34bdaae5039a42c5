// Report preparation on a fixture database through the real engines: the shipped templates are
// rendered to PDF and read back with pdftotext.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "Fixture.h"
#include "report/Report.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// FailingStatementsAreReportedWhileTheReportIsStillMade cuts this prefix off with a literal 9, its
// length, so the two must change together.
constexpr const char* kCacheURL = "/$/cache/";
// Monday to the last millisecond of Sunday; the expected figures of the report tests are the sums
// of the seeded rows inside this range.
constexpr const char* kWeek =
    "StartTime Between  TIMESTAMP '2026-01-05' And TIMESTAMP '2026-01-11 23:59:59.999'";

// pdftotext -layout of the file; empty when it cannot be read.
std::string PdfText(const std::string& path) {
  // When pdftotext is not installed, the shell still starts and its message is discarded. The text
  // is then empty, and it is the checks on the text that fail.
  const std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    ::pclose(pipe);
  }
  return text;
}

// The first line holding `label` after the first occurrence of `after`, with runs of blanks
// squeezed to one; empty when none.
std::string LineWith(const std::string& text, const std::string& label, const std::string& after = {}) {
  // An empty `after` is found at position 0, so the search then starts at the top of the text.
  const std::size_t from = text.find(after);
  if (from == std::string::npos) return {};
  std::istringstream in(text.substr(from));
  for (std::string line; std::getline(in, line);) {
    if (line.find(label) == std::string::npos) continue;
    std::string squeezed;
    for (char c : line) {
      // The layout mode pads columns with blanks whose number depends on the page. A blank is
      // dropped at the start of the line or after another blank, and the last one is removed
      // below, so "  Build    4.00  $120.00 " becomes "Build 4.00 $120.00".
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += c;
    }
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    return squeezed;
  }
  return {};
}

// The temporary stream is closed at the end of the statement, so the file is complete before a
// report is made from it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A minimal template: variables and one master band printing the first column named `field`.
std::string Template(const std::vector<std::pair<std::string, std::string>>& variables,
                     const std::string& field = "name") {
  // Names and values go into the XML unescaped, so they must not hold double quotes or markup
  // characters. The quotes around the field name stand inside an attribute and are therefore
  // written as &#34;.
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport>\n<Datasets>"
                    "<item DataSet=\"frxDBDataset1\" DataSetName=\"frxDBDataset1\"/>"
                    "<item DataSet=\"frxDBDataset2\" DataSetName=\"frxDBDataset2\"/></Datasets>\n<Variables>";
  for (const auto& [name, value] : variables) {
    xml += "<item Name=\"" + name + "\" Value=\"" + value + "\"/>";
  }
  xml += "</Variables>\n<TfrxReportPage Name=\"Page1\">"
         "<TfrxMasterData Name=\"MasterData1\" Top=\"20\" Height=\"20\" DataSetName=\"frxDBDataset1\">"
         "<TfrxMemoView Name=\"Row\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"18\" "
         "Text=\"Row [frxDBDataset1.&#34;" + field + "&#34;]\"/></TfrxMasterData>"
         "</TfrxReportPage>\n</TfrxReport>\n";
  return xml;
}

// Gives each test its own copy of the shipped templates, its own PDF cache folder and the same
// seeded week. Most tests call Render and then check the returned error, the text of the PDF or
// the rows that the run changed.
class ReportsTest : public hwtest::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // A failed ASSERT in the base leaves only the base's SetUp. Without this check the lines below
    // would use a session that may not exist.
    if (HasFatalFailure()) return;
    // The default format settings are shared by the whole process, so they are saved here and put
    // back in TearDown. US settings make expected texts such as $1,234.50 and 1/5/2026 independent
    // of the machine.
    savedFormat_ = hw::DefaultFormatSettings();
    hw::SetDefaultFormatSettings(hw::FormatSettings::EnUS());
    cacheDir_ = root_ / "cache";
    Session().CacheFolder = cacheDir_.string();
    Session().CacheURL = kCacheURL;
    reports_ = DataPath() + "Reports/";
    fs::create_directories(reports_);
    // Tests add templates of their own to this folder, so they work on a copy and leave the source
    // tree as it is.
    fs::copy(fs::path(HOURWICK_SOURCE_DIR) / "Data" / "Reports", reports_,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Cfg().ReportsPath = reports_;
    Cfg().wrdDOW = 1;
    Cfg().Rounding = true;
    Cfg().RoundUp = false;
    Cfg().Round = 0.25;
    // The tax is a fraction but the interest rate is a percentage: 0.08 prints as 8% and 10 as
    // 10%. Interest is due only once an invoice is more than InterestDays old.
    Cfg().SalesTax = 0.08;
    Cfg().LateInterestRate = 10;
    Cfg().InterestDays = 30;
    Cfg().ArchiveAfterInvoice = false;
    Seed();
  }

  void TearDown() override {
    hw::SetDefaultFormatSettings(savedFormat_);
    SessionFixture::TearDown();
  }

  hw::TConfig& Cfg() { return *Session().cfg; }

  // Week of Monday 5 January 2026. Bob: 3 h Mon, 1.5 h Tue, 2.25 h Wed, an 8 h holiday on Fri,
  // and 0.5 h on Sat already archived under invoice OLD1; Ann: 4 h Thu (APP), 2 h Sun (BETA).
  // Outside the week or still open: a 1 h charge on the next Monday and Ann's open charge.
  void Seed() {
    Exec("INSERT INTO Clients (ClientID,Name,Contact,Address1,City,State,Postal,Rate,Active) VALUES"
         "('ACME','Acme Corp','Jane Roe','1 Main St','Springfield','IL','62701',100,True),"
         "('BETA','Beta LLC','','9 Side Rd','Shelbyville','IL','62565',80,True)");
    // A project rate of 0 falls back to the client's rate: WEB is billed at ACME's 100, while APP
    // has its own 120. The invoice test relies on this difference.
    Exec("INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) VALUES"
         "('WEB','Website',0,'ACME',0,True),('APP','Mobile app',120,'ACME',0,True),"
         "('BOOKS','Bookkeeping',0,'BETA',0,True)");
    Exec("INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Active) VALUES"
         "('DESIGN','Design',0,'WEB',True),('BUILD','Build',0,'WEB',True),('AUDIT','Audit',0,'BOOKS',True)");
    Charge("bob", "ACME", "WEB", "DESIGN", "2026-01-05 09:00:00.000", "2026-01-05 12:00:00.000");
    Charge("bob", "ACME", "WEB", "DESIGN", "2026-01-06 13:00:00.000", "2026-01-06 14:30:00.000");
    Charge("bob", "ACME", "WEB", "BUILD", "2026-01-07 08:00:00.000", "2026-01-07 10:15:00.000");
    // BUILD is seeded as a task of WEB, yet this charge files it under APP, so the invoice has a
    // Build line in both projects.
    Charge("ann", "ACME", "APP", "BUILD", "2026-01-08 10:00:00.000", "2026-01-08 14:00:00.000");
    // Billing type 1 marks the holiday. It has no client, so the summary by client lists its 8
    // hours under "No client".
    Charge("bob", "", "", "", "2026-01-09 09:00:00.000", "2026-01-09 17:00:00.000", 1);
    Charge("ann", "BETA", "BOOKS", "AUDIT", "2026-01-11 09:00:00.000", "2026-01-11 11:00:00.000");
    Charge("bob", "ACME", "WEB", "DESIGN", "2026-01-12 09:00:00.000", "2026-01-12 10:00:00.000");
    // No EndTime is given, so the charge is open and must not appear in any total.
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,BillingType) VALUES"
         "('ann','ACME','WEB','DESIGN',TIMESTAMP '2026-01-09 15:00:00.000',0)");
    Exec("INSERT INTO Archive (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Synch,Invoice,"
         "Printed,Billable,Item,NumItems,BillingType) VALUES ('bob','ACME','WEB','DESIGN',"
         "TIMESTAMP '2026-01-10 10:00:00.000',TIMESTAMP '2026-01-10 10:30:00.000','',False,'OLD1',False,"
         "True,'',0,0)");
    // The hotel is dated after the week and the courier belongs to BETA; tests look for their
    // absence to see that the date and client conditions reach the expenses.
    Exec("INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount) VALUES"
         "('bob','ACME','WEB','DESIGN',DATE '2026-01-07','Train ticket',45.5),"
         "('ann','BETA','BOOKS','AUDIT',DATE '2026-01-08','Courier',20),"
         "('bob','ACME','WEB','DESIGN',DATE '2026-01-20','Hotel',99)");
    // The only estimate: 10 hours for Design, which the estimates report sets against the hours
    // used.
    Exec("INSERT INTO Estimate (LoginID,ClientID,ProjectID,TaskID,EstHrs,Notified) VALUES"
         "('bob','ACME','WEB','DESIGN',10,False)");
  }

  void Charge(const char* login, const char* client, const char* project, const char* task,
              const char* start, const char* end, int billingType = 0) {
    Exec(std::string("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,BillingType) "
                     "VALUES (") + hw::QuotedStr(login) + "," + hw::QuotedStr(client) + "," +
         hw::QuotedStr(project) + "," + hw::QuotedStr(task) + ",TIMESTAMP " + hw::QuotedStr(start) +
         ",TIMESTAMP " + hw::QuotedStr(end) + "," + std::to_string(billingType) + ")");
  }

  // The filter the reports page builds for an administrator without a user choice.
  std::string PageFilter(const std::string& file) {
    // The statement comes back in lower case, so the searches below are for lower-case words.
    const std::string sql = Session().GetReportSQL(file);
    std::string filter;
    // Only templates that read charges get the time range. Others, such as a plain list of
    // clients, run with an empty filter.
    if (sql.find("timehist") != std::string::npos || sql.find("archive") != std::string::npos) {
      filter = kWeek;
      // A statement that mentions null is taken to deal with open charges itself and gets no
      // EndTime condition.
      if (sql.find("null") == std::string::npos) filter += " AND EndTime IS NOT Null";
    }
    return filter;
  }

  // A url and an error can both be set, since a report is still made when one of its statements
  // fails. After the run, `invoice` holds the number that was passed in or the one newly made.
  struct Run {
    std::string url, error, invoice, text;
  };

  // Prepares `relative` below the reports folder for the week and reads the PDF back.
  Run Render(const std::string& relative, std::string filter = "use-page-filter",
             std::string invoice = {}) {
    const std::string file = reports_ + relative;
    // The default is a marker text because an empty filter has a meaning of its own: a run without
    // any condition.
    if (filter == "use-page-filter") filter = PageFilter(file);
    // The binding of charges to an invoice reads the filter from the session's config and not from
    // the argument, so both must hold the same text.
    Cfg().strWhere = filter;
    Run run;
    run.invoice = invoice;
    run.url = Session().InitializeReport(file, filter, "", hw::EncodeDate(2026, 1, 5),
                                         hw::EncodeDate(2026, 1, 11), run.invoice, run.error);
    // Without a report the url lacks the cache prefix and `text` stays empty. Otherwise the rest
    // of the url is the file's path below the cache folder.
    if (run.url.rfind(kCacheURL, 0) == 0) {
      run.text = PdfText((cacheDir_ / run.url.substr(std::string(kCacheURL).size())).string());
    }
    return run;
  }

  fs::path cacheDir_;
  // Ends with a slash, so file names are appended to it directly.
  std::string reports_;
  hw::FormatSettings savedFormat_;
};

// ---- template SQL, variables and functions ------------------------------------------------------

TEST_F(ReportsTest, GetReportSQLLowerCasesTheWholeStatementAndIsEmptyWithoutOne) {
  WriteFile(reports_ + "Holiday.fr3",
            Template({{"SQL", "SELECT LoginID AS Name FROM TimeHist WHERE BillingType='Holiday'"}}));
  WriteFile(reports_ + "NoSql.fr3", Template({{"Other", "'x'"}}));
  WriteFile(reports_ + "Garbage.fr3", "not a template");

  // Lower-casing does not spare quoted texts: 'Holiday' becomes 'holiday'. A filter with values
  // that depend on case must therefore be put in afterwards.
  EXPECT_EQ(Session().GetReportSQL(reports_ + "Holiday.fr3"),
            "select loginid as name from timehist where billingtype='holiday'");
  // A template without an SQL variable, a file that is no template and a missing file all give an
  // empty text and no exception.
  EXPECT_EQ(Session().GetReportSQL(reports_ + "NoSql.fr3"), "");
  EXPECT_EQ(Session().GetReportSQL(reports_ + "Garbage.fr3"), "");
  EXPECT_EQ(Session().GetReportSQL(reports_ + "Missing.fr3"), "");
}

TEST_F(ReportsTest, AssignReportVariablesStoresQuotedTextsAndRegistersTheUserFunctions) {
  Cfg().TaskTerm = "Job's task";
  // Called for its side effect: it loads the template into frxReport1, whose variables are set and
  // read below.
  Session().GetReportSQL(reports_ + "Time/Hours by Client.fr3");
  Session().AssignReportVariables("1/5/2026", "1/11/2026", "bob");
  report::Report& r = *Session().frxReport1;

  // Variable values are expressions, so a text is stored in single quotes with inner apostrophes
  // doubled, while a number such as the sales tax stands bare.
  EXPECT_EQ(r.variableValue("varDateFrom"), "'1/5/2026'");
  EXPECT_EQ(r.variableValue("varDateTo"), "'1/11/2026'");
  EXPECT_EQ(r.variableValue("varLogin"), "'User: bob'");
  // The names do not match the terms they carry: the config's TaskTerm arrives in varTermProject,
  // and varTermCharge holds 'Project'.
  EXPECT_EQ(r.variableValue("varTermCharge"), "'Project'");
  EXPECT_EQ(r.variableValue("varTermProject"), "'Job''s task'");
  EXPECT_EQ(r.variableValue("varTermClient"), "'Client'");
  EXPECT_EQ(r.variableValue("varCurrencyStr"), "'$'");
  EXPECT_EQ(r.variableValue("varSalesTax"), "0.08");
  EXPECT_EQ(r.variableValue("varSystemDate"), "'" + hw::DateToStr(hw::Date()) + "'");

  // An empty login must give an empty quoted text and not a bare "User: " label.
  Session().AssignReportVariables("", "", "");
  EXPECT_EQ(r.variableValue("varLogin"), "''");

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"function WeekDayName(adate: TDateTime): string", "returns name of passed day"},
      {"function HoursToTime(dbl: double): string", "returns string version of passed hours converted to time"},
      {"function FormatTime(atime: TDateTime): string", "returns string version of passed time"},
      {"function FormatDate(adate: TDateTime): string", "returns string version of passed date"},
      {"function FormatCurr(dbl: double): string", "returns string version of passed currency amount"},
      {"function FormatDec(dbl: double): string", "returns string version of passed decimal number"},
      {"function FracRound(dbl: double): double", "returns decimal number fractionally rounded"}};
  // Each function is searched for by its whole declaration, so their order and further registered
  // functions do not matter, but a changed parameter name does.
  for (const auto& [declaration, description] : expected) {
    bool found = false;
    for (const report::FunctionInfo& fn : r.functions()) {
      if (fn.declaration != declaration) continue;
      found = true;
      EXPECT_EQ(fn.category, "Userfunctions");
      EXPECT_EQ(fn.description, description);
    }
    EXPECT_TRUE(found) << declaration;
  }
}

TEST_F(ReportsTest, UserFunctionsAnswerTheirExamplesWhateverTheCase) {
  struct Case {
    const char* name;
    report::Value arg;
    std::string expected;
  };
  const hw::TDateTime wednesday = hw::EncodeDateTime(2026, 1, 7, 14, 5, 0, 0);
  // Minutes are not padded: 1.05 hours are 1 hour and 0.05 * 60 = 3 minutes, which gives "1:3". A
  // negative amount has its sign before the currency symbol. Names differ in case on purpose,
  // since a template may write them either way.
  const std::vector<Case> cases = {
      {"HoursToTime", report::Value(1.05), "1:3"},
      {"hourstotime", report::Value(1.5), "1:30"},
      {"WeekDayName", report::Value::dateTime(wednesday), "Wednesday"},
      {"WEEKDAYNAME", report::Value::dateTime(hw::EncodeDate(2026, 1, 11)), "Sunday"},
      {"FormatCurr", report::Value(-3.0), "-$3.00"},
      {"formatcurr", report::Value(1234.5), "$1,234.50"},
      {"FormatDec", report::Value(1234.5), "1,234.50"},
      {"FormatDate", report::Value::dateTime(wednesday), "1/7/2026"},
      {"FormatTime", report::Value::dateTime(wednesday), "2:05 PM"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Session().frxReport1UserFunction(c.name, {c.arg}).toText(), c.expected) << c.name;
  }
  // An unknown name gives a null value and does not throw.
  EXPECT_TRUE(Session().frxReport1UserFunction("NoSuchFunction", {report::Value(1.0)}).isNull());

  // The symbol stays in front and the locale's separators survive the text round trip.
  hw::SetDefaultFormatSettings(hw::FormatSettings::DeDE());
  // German settings swap the two separators, so 1234.5 becomes 1.234,50. The third decimal of
  // -1234.567 is rounded to give ,57. Hours and minutes keep their colon.
  EXPECT_EQ(Session().frxReport1UserFunction("FormatCurr", {report::Value(1234.5)}).toText(), "\u20AC1.234,50");
  EXPECT_EQ(Session().frxReport1UserFunction("FormatDec", {report::Value(-1234.567)}).toText(), "-1.234,57");
  EXPECT_EQ(Session().frxReport1UserFunction("HoursToTime", {report::Value(2.25)}).toText(), "2:15");
}

TEST_F(ReportsTest, FracRoundFollowsTheRoundingSettings) {
  struct Case {
    bool rounding, roundUp;
    double increment, value, expected;
  };
  // 1.1 / 0.25 is 4.4 steps. Rounding up takes 5 steps, 1.25; without it the result is 4 steps,
  // 1.0. With Rounding off the value stays 1.1 even though RoundUp is set.
  for (const Case& c : {Case{true, true, 0.25, 1.1, 1.25}, Case{true, false, 0.25, 1.1, 1.0},
                        Case{false, true, 0.25, 1.1, 1.1}}) {
    Cfg().Rounding = c.rounding;
    Cfg().RoundUp = c.roundUp;
    Cfg().Round = c.increment;
    EXPECT_DOUBLE_EQ(Session().frxReport1UserFunction("fracround", {report::Value(c.value)}).toDouble(),
                     c.expected);
  }
}

TEST_F(ReportsTest, TimesheetDayMemosMoveToTheColumnsOfTheWeekStart) {
  // Loads the timesheet into frxReport1, the report whose memos AdjustTimesheetDays moves.
  Session().GetReportSQL(reports_ + "Timesheets/Weekly Timesheet.fr3");
  struct Case {
    int wrdDOW;
    const char* memo;
    double cm;
  };
  // 4.03 cm is the first day column and 15.76 cm the last. Memo4 belongs to Sunday: it stands
  // first when the week starts on Sunday (0) and last when it starts on Monday (1).
  for (const Case& c : {Case{0, "Memo17", 4.03}, Case{0, "Memo4", 4.03}, Case{0, "Memo27", 15.76},
                        Case{1, "Memo11", 4.03}, Case{1, "Memo5", 4.03}, Case{1, "Memo22", 4.03},
                        Case{1, "Memo4", 15.76}, Case{1, "Memo21", 15.76}, Case{3, "Memo13", 4.03},
                        Case{3, "Memo12", 15.76}, Case{3, "Memo10", 10.04}}) {
    // The template is loaded once and adjusted again for each case, so a memo's place must follow
    // from wrdDOW alone and not from where the previous case left it.
    Cfg().wrdDOW = static_cast<std::uint16_t>(c.wrdDOW);
    Session().AdjustTimesheetDays();
    const report::View* view = Session().frxReport1->findObject(c.memo);
    // A wrong memo name has to end the test here, since the next check reads through the pointer.
    ASSERT_NE(view, nullptr) << c.memo;
    EXPECT_NEAR(view->left(), c.cm * 37.7953, 1e-6) << c.memo << " wrdDOW " << c.wrdDOW;
  }
}

// ---- InitializeReport: failures ----------------------------------------------------------------

TEST_F(ReportsTest, MissingTemplateGivesItsMessageAndNoReport) {
  const Run run = Render("Nowhere.fr3", "");
  EXPECT_EQ(run.url, "");
  EXPECT_EQ(run.error, "Missing report file: " + reports_ + "Nowhere.fr3.");
  // The cache folder may be absent or present but empty; either way no file was left behind.
  EXPECT_FALSE(fs::exists(cacheDir_) && !fs::is_empty(cacheDir_));
}

TEST_F(ReportsTest, FailingStatementsAreReportedWhileTheReportIsStillMade) {
  WriteFile(reports_ + "BadMain.fr3", Template({{"SQL", "SELECT Name FROM NoSuchTable"}}));
  WriteFile(reports_ + "BadSub.fr3", Template({{"SQL", "SELECT Name FROM Clients ORDER BY Name"},
                                               {"SubSQL", "SELECT Nothing FROM Clients"}}));
  WriteFile(reports_ + "Empty.fr3", Template({}));

  const Run badMain = Render("BadMain.fr3", "");
  // The table name appears in lower case because the statement was lower-cased before it ran.
  EXPECT_THAT(badMain.error, HasSubstr("nosuchtable"));
  // The main statement failed, yet a PDF is made and its address returned, so a caller must look
  // at the error as well as the url.
  EXPECT_THAT(badMain.url, ::testing::StartsWith(kCacheURL));
  EXPECT_THAT(badMain.url, ::testing::EndsWith(".pdf"));
  EXPECT_TRUE(fs::exists(cacheDir_ / badMain.url.substr(9)));

  const Run badSub = Render("BadSub.fr3", "");
  // Accepts the column name with either capital or small first letter. The main statement is
  // sound, so its rows still print beside the error of the sub-statement.
  EXPECT_THAT(badSub.error, ::testing::ContainsRegex("[Nn]othing"));
  EXPECT_THAT(badSub.text, HasSubstr("Row Acme Corp"));

  // A fault of the template itself reaches the error as well, beside the report.
  WriteFile(reports_ + "BadField.fr3", Template({{"SQL", "SELECT Name FROM Clients ORDER BY Name"}}, "Missing"));
  const Run badField = Render("BadField.fr3", "");
  // "Row" is the name that Template gives its memo, so the message tells which view of the
  // template failed.
  EXPECT_THAT(badField.error, HasSubstr("Row: "));
  EXPECT_NE(badField.url, "");

  // A template without any SQL is no error: it gives a report without rows. Each run must also get
  // a file of its own, so its url differs from the earlier one.
  const Run empty = Render("Empty.fr3", "");
  EXPECT_EQ(empty.error, "");
  EXPECT_NE(empty.url, "");
  EXPECT_NE(empty.url, badMain.url);
}

TEST_F(ReportsTest, FilterIsInsertedAfterLowerCasingAndKeepsItsCase) {
  WriteFile(reports_ + "Names.fr3",
            Template({{"SQL", "SELECT ClientID, Name FROM Clients WHERE Active=TRUE ORDER BY Name"}}));
  // If the filter were lower-cased with the statement, it would ask for 'beta' and no longer equal
  // the stored ClientID.
  const Run run = Render("Names.fr3", "ClientID = 'BETA'");
  EXPECT_EQ(run.error, "");
  EXPECT_THAT(Session().qryReport->SQL(), HasSubstr("select clientid, name from clients where "));
  EXPECT_THAT(Session().qryReport->SQL(), HasSubstr("ClientID = 'BETA'"));
  EXPECT_THAT(run.text, HasSubstr("Row Beta LLC"));
  EXPECT_THAT(run.text, Not(HasSubstr("Acme")));
}

// ---- invoices -----------------------------------------------------------------------------------

TEST_F(ReportsTest, OnlyTheTextTrueMakesAnInvoice) {
  struct Case {
    const char* value;
    bool invoice;
  };
  // The value is compared as exact text: other capitals or added quotes do not count. The case
  // that makes an invoice must stay last, because Invoices is not emptied between cases and the
  // others expect it to hold no rows.
  for (const Case& c : {Case{"True", false}, Case{"'true'", false}, Case{"TRUE", false}, Case{"true", true}}) {
    WriteFile(reports_ + "Flag.fr3",
              Template({{"SQL", "SELECT Invoice AS Name FROM TimeHist"}, {"Invoice", c.value}}));
    const Run run = Render("Flag.fr3", std::string(kWeek) + " AND EndTime IS NOT Null");
    EXPECT_EQ(!run.invoice.empty(), c.invoice) << c.value;
    EXPECT_EQ(Count("SELECT Invoice FROM Invoices") > 0, c.invoice) << c.value;
    if (c.invoice) {
      // The template prints the Invoice column of the charges, so the new number in the PDF shows
      // that they were bound before the report read them.
      EXPECT_THAT(run.text, HasSubstr("Row " + run.invoice));
    }
  }
}

TEST_F(ReportsTest, LateInterestStartsTheDayAfterTheInterestDays) {
  struct Case {
    int daysAgo;
    std::string interest;
  };
  // Thirty days are still free of interest and the 31st is the first that bears it. Dates are
  // counted back from today, so the result does not depend on the day of the run.
  for (const Case& c : {Case{31, "10"}, Case{30, "0"}, Case{0, "0"}}) {
    const std::string number = "INV-" + std::to_string(c.daysAgo);
    Exec("INSERT INTO Invoices (Invoice,InvoiceDate) VALUES (" + hw::QuotedStr(number) + ", DATE " +
         hw::SQLDateLiteral(hw::Date() - c.daysAgo) + ")");
    Render("Invoice Report.fr3", "ClientID = 'BETA'", number);
    EXPECT_EQ(Session().frxReport1->variableValue("varInterest"), c.interest) << c.daysAgo;
  }
  // An invoice without a date must not be taken for a very old one and charged interest.
  Exec("INSERT INTO Invoices (Invoice) VALUES ('UNDATED')");
  Render("Invoice Report.fr3", "ClientID = 'BETA'", "UNDATED");
  EXPECT_EQ(Session().frxReport1->variableValue("varInterest"), "0");
}

// ---- the shipped templates ----------------------------------------------------------------------

// A login that is no administrator gets its login condition on every report, whatever it reads.
TEST_F(ReportsTest, EveryShippedTemplateRunsWithTheLoginConditionAndNumbersItsPages) {
  int templates = 0;
  for (const auto& entry : fs::recursive_directory_iterator(reports_)) {
    if (entry.path().extension() != ".fr3") continue;
    ++templates;
    const std::string relative = fs::relative(entry.path(), reports_).string();
    std::string filter = PageFilter(entry.path().string());
    // The login condition stands in front of the page's own filter, so even templates that read no
    // charges run with a condition here.
    filter = "LoginID = 'bob'" + (filter.empty() ? std::string() : " AND " + filter);
    const Run run = Render(relative, filter);
    EXPECT_EQ(run.error, "") << relative;
    EXPECT_THAT(run.text, HasSubstr("Page 1 of 1")) << relative;
    // All of Ann's rows must be gone from each report, which shows that the condition reached
    // every statement that would print her login.
    EXPECT_THAT(run.text, Not(HasSubstr("ann"))) << relative;
  }
  // Keeps the test from passing without a check when the copied folder is empty or holds too few
  // templates.
  EXPECT_GE(templates, 9);
}

TEST_F(ReportsTest, InvoiceShowsLinesExpensesTaxInterestAndTotal) {
  // 45 days is beyond the 30 interest days, so this invoice bears late interest.
  Exec("INSERT INTO Invoices (Invoice,InvoiceDate) VALUES ('2026000007', DATE " +
       hw::SQLDateLiteral(hw::Date() - 45) + ")");
  const std::string filter = std::string("ClientID = 'ACME' AND ") + kWeek + " AND EndTime IS NOT Null";
  const Run run = Render("Invoice Report.fr3", filter, "2026000007");
  ASSERT_EQ(run.error, "");
  const std::string& t = run.text;
  EXPECT_THAT(t, HasSubstr("Acme Corp"));
  EXPECT_THAT(t, HasSubstr("1 Main St"));
  EXPECT_THAT(LineWith(t, "Invoice no."), HasSubstr("2026000007"));
  // Website/Design 4.5 h and Build 2.25 h at the client's rate, Mobile app at the project's rate.
  EXPECT_EQ(LineWith(t, "Build", "Mobile app"), "Build 4.00 $120.00 $480.00");
  // Build appears under two projects, so the search starts after the project's name to reach the
  // right line.
  EXPECT_EQ(LineWith(t, "Build", "Website"), "Build 2.25 $100.00 $225.00");
  EXPECT_EQ(LineWith(t, "Design", "Website"), "Design 4.50 $100.00 $450.00");
  // Hours are 4 + 2.25 + 4.5 = 10.75 and amounts 480 + 225 + 450 = 1,155.
  EXPECT_THAT(LineWith(t, "Time charges"), HasSubstr("10.75 $1,155.00"));
  EXPECT_THAT(LineWith(t, "Train ticket"), HasSubstr("$45.50"));
  EXPECT_THAT(t, Not(HasSubstr("Hotel")));
  EXPECT_THAT(t, Not(HasSubstr("Courier")));
  // 1,155.00 of charges and 45.50 for the train ticket. Tax is 8% of this subtotal, 96.04.
  EXPECT_THAT(LineWith(t, "Subtotal"), HasSubstr("$1,200.50"));
  EXPECT_THAT(LineWith(t, "Sales tax (8%)"), HasSubstr("$96.04"));
  // Interest is 10% of the subtotal before tax, 120.05. The total is 1,200.50 + 96.04 + 120.05 =
  // 1,416.59.
  EXPECT_THAT(LineWith(t, "Late interest (10%)"), HasSubstr("$120.05"));
  EXPECT_THAT(LineWith(t, "Total due"), HasSubstr("$1,416.59"));
  EXPECT_THAT(t, HasSubstr("Page 1 of 1"));
  // The charges and the expense now carry the number; the archived charge of OLD1 is not billed.
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE Invoice='2026000007'"), 4);
  // Just the train ticket: the hotel lies after the week and the courier is BETA's.
  EXPECT_EQ(Count("SELECT ExpenseID FROM Expenses WHERE Invoice='2026000007'"), 1);
}

TEST_F(ReportsTest, ArchivedInvoiceChargesStillPrintOnTheInvoice) {
  Cfg().ArchiveAfterInvoice = true;
  const std::string filter = std::string("ClientID = 'ACME' AND ") + kWeek + " AND EndTime IS NOT Null";
  // No number is passed, so the run makes one, binds the charges to it and then moves them out of
  // TimeHist.
  const Run first = Render("Invoice Report.fr3", filter);
  ASSERT_FALSE(first.invoice.empty());
  EXPECT_EQ(Count("SELECT ID FROM TimeHist WHERE Invoice=" + hw::QuotedStr(first.invoice)), 0);
  EXPECT_EQ(Count("SELECT Invoice FROM Archive WHERE Invoice=" + hw::QuotedStr(first.invoice)), 4);

  // The charges now stand only in Archive. The same 1,155.00 shows that the report reads both
  // tables and that an invoice can be printed again.
  const Run again = Render("Invoice Report.fr3", filter, first.invoice);
  EXPECT_EQ(again.error, "");
  EXPECT_THAT(LineWith(again.text, "Time charges"), HasSubstr("$1,155.00"));
  // A new invoice: no interest, tax on 1,200.50.
  EXPECT_THAT(LineWith(again.text, "Total due"), HasSubstr("$1,296.54"));
}

TEST_F(ReportsTest, WeeklyTimesheetColumnsFollowTheWeekStart) {
  struct Case {
    int wrdDOW;
    const char* headings;
    const char* bobTotals;
  };
  for (const Case& c :
       {Case{1, "Monday Tuesday Wednesday Thursday Friday Saturday Sunday Total",
             "Week total 3.00 1.50 2.25 0.00 8.00 0.50 0.00 15.25"},
        Case{0, "Sunday Monday Tuesday Wednesday Thursday Friday Saturday Total",
             "Week total 0.00 3.00 1.50 2.25 0.00 8.00 0.50 15.25"}}) {
    // Bob's days are 3, 1.5, 2.25, 0, the 8 holiday hours, 0.5 archived and 0, together 15.25.
    // With Sunday first the same figures move one column to the right and Sunday's 0 goes to the
    // front.
    Cfg().wrdDOW = static_cast<std::uint16_t>(c.wrdDOW);
    const Run run = Render("Timesheets/Weekly Timesheet.fr3");
    ASSERT_EQ(run.error, "");
    EXPECT_THAT(LineWith(run.text, "Sunday"), HasSubstr(c.headings));
    EXPECT_EQ(LineWith(run.text, "Week total", "Employee: bob"), c.bobTotals) << "wrdDOW " << c.wrdDOW;
    // Days without holiday hours print nothing, so once the blanks are squeezed Friday's 8.00
    // stands right beside the row's total.
    EXPECT_THAT(LineWith(run.text, "Holiday", "Employee: bob"), HasSubstr("8.00 8.00"));
    EXPECT_THAT(run.text, HasSubstr("Employee: ann"));
    EXPECT_THAT(run.text, HasSubstr("Employee: bob"));
  }
}

TEST_F(ReportsTest, DetailedTimeByDateHasDayTotalsAndTheGrandTotal) {
  const Run run = Render("Time/Detailed Time by Date.fr3");
  ASSERT_EQ(run.error, "");
  EXPECT_THAT(run.text, HasSubstr("Monday, 1/5/2026"));
  EXPECT_THAT(run.text, HasSubstr("Period: 1/5/2026 – 1/11/2026"));
  // The first such line belongs to Monday, whose single charge lasted three hours.
  EXPECT_EQ(LineWith(run.text, "Day total"), "Day total 3.00");
  // Six closed charges of TimeHist and the archived one: 3 + 1.5 + 2.25 + 4 + 8 + 2 + 0.5 = 21.25.
  // The open charge and the one of the next Monday are left out.
  EXPECT_THAT(LineWith(run.text, "Total hours"), HasSubstr("7 charges 21.25"));
  EXPECT_THAT(run.text, Not(HasSubstr("1/12/2026")));
}

TEST_F(ReportsTest, HoursSummariesGiveGroupTotalsAndGrandTotals) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> lines;  // label, expected figures
  };
  // Each summary splits the same 21.25 hours. By client that is 11.25 + 2 + 8. Design has three
  // charges, 3 + 1.5 + 0.5 = 5, the last of them archived on 1/10. By employee, Bob's 7.25 worked
  // hours stand apart from his 8 holiday hours.
  const std::vector<Case> cases = {
      {"Time/Hours by Client.fr3",
       {{"Total for Acme Corp", "5 11.25"}, {"Total for Beta LLC", "1 2.00"}, {"Total for No client", "1 8.00"},
        {"Grand total", "7 21.25"}}},
      {"Time/Hours by Project and Task.fr3",
       {{"Total for Website", "4 7.25"}, {"Total for Mobile app", "1 4.00"}, {"Design (DESIGN)", "1/5/2026 1/10/2026 3 5.00"},
        {"Grand total", "7 21.25"}}},
      {"Time/Hours by Employee.fr3",
       {{"Total for bob", "7.25 8.00 0.00 15.25"}, {"Total for ann", "6.00 0.00 0.00 6.00"},
        {"Grand total", "13.25 8.00 0.00 21.25"}}},
  };
  for (const Case& c : cases) {
    const Run run = Render(c.file);
    ASSERT_EQ(run.error, "") << c.file;
    for (const auto& [label, figures] : c.lines) {
      EXPECT_THAT(LineWith(run.text, label), HasSubstr(figures)) << c.file << ": " << label;
    }
    EXPECT_THAT(run.text, HasSubstr("Page 1 of 1")) << c.file;
  }
}

TEST_F(ReportsTest, ExpensesAreFilteredByTheirDateAndTotalled) {
  const Run run = Render("Billing/Expenses.fr3");
  ASSERT_EQ(run.error, "");
  EXPECT_THAT(LineWith(run.text, "Total for Acme Corp"), HasSubstr("$45.50"));
  // 45.50 + 20 = 65.50 from the two expenses dated inside the week.
  EXPECT_THAT(LineWith(run.text, "Total expenses"), HasSubstr("2 items $65.50"));
  EXPECT_THAT(run.text, Not(HasSubstr("Hotel")));
}

TEST_F(ReportsTest, EstimatesCompareEstimatedWithPeriodAndUsedHours) {
  // Of the last two figures, 4.00 is what remains of the estimate, 10 - 6, and 60% is the used
  // share, 6 / 10.
  const Run run = Render("Projects/Estimates against Hours Used.fr3");
  ASSERT_EQ(run.error, "");
  // 10 estimated; 5 in the week (3 + 1.5 + 0.5 archived); 6 to date with the next Monday's hour.
  EXPECT_THAT(LineWith(run.text, "Design"), HasSubstr("10.00 5.00 6.00 4.00 60%"));
}

TEST_F(ReportsTest, ClientListShowsEveryClientWithAddressAndCount) {
  // An inactive client stays on the list and is marked there, so the count comes to three.
  Exec("INSERT INTO Clients (ClientID,Name,Rate,Active) VALUES ('OLD','Old Client',0,False)");
  // The report may list the two logins in either order, and the check below accepts both.
  Exec("INSERT INTO UserClients (LoginID,ClientID) VALUES ('bob','ACME'),('ann','ACME')");
  const Run run = Render("Lists/Client List.fr3");
  ASSERT_EQ(run.error, "");
  EXPECT_THAT(run.text, HasSubstr("Acme Corp"));
  EXPECT_THAT(run.text, HasSubstr("Springfield IL 62701"));
  EXPECT_THAT(LineWith(run.text, "Beta LLC"), HasSubstr("$80.00"));
  // The escapes are the UTF-8 bytes of a middle dot.
  EXPECT_THAT(run.text, HasSubstr("OLD \xC2\xB7 inactive"));
  EXPECT_THAT(run.text, Not(HasSubstr("ACME \xC2\xB7 inactive")));
  EXPECT_THAT(run.text, ::testing::ContainsRegex("Assigned: (bob, ann|ann, bob)"));
  EXPECT_THAT(run.text, HasSubstr("3 clients"));

  const Run one = Render("Lists/Client List.fr3", "ClientID = 'BETA'");
  EXPECT_THAT(one.text, HasSubstr("Client: BETA"));
  // The line end after "client" makes sure that a single client is counted in the singular.
  EXPECT_THAT(one.text, HasSubstr("1 client\n"));
}

}  // namespace
