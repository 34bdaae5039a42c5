/*
 * Runs whole reports from template to PDF and reads the result back as text, word boxes or an
 * image list. A test loads template XML into a Report, attaches datasets, variables or functions,
 * and then prepares and exports, mostly through renderText; changes to objects have to come before
 * the preparation that should show them. Datasets are passed by address, so each is a local that
 * outlives the rendering. Faults are expected in the report's error list and often on the page
 * too, while the remaining objects still print.
 */
#include "report/Report.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <regex>
#include <thread>

#include "report/Format.h"
#include "unit/report/PdfText.h"

namespace report {
namespace {

using test::memo;
using test::page;
using test::reportXml;

// Squeezes runs of blanks so assertions do not depend on the exact column layout.
std::string squeeze(const std::string& s) { return std::regex_replace(s, std::regex("[ \\t]+"), " "); }

// Rows of one client stand together, because the group report starts a new group when the client
// changes. The hours give 3.75 for Acme and 1,007.75 overall.
MemoryDataset timeRows() {
  MemoryDataset ds({"Client", "Project", "Hours"});
  ds.addRow({Value("Acme"), Value("Website"), Value(1.5)});
  ds.addRow({Value("Acme"), Value("Support"), Value(2.25)});
  ds.addRow({Value("Birch"), Value("Audit"), Value(4.0)});
  ds.addRow({Value("Cobalt"), Value("Audit"), Value(1000.0)});
  return ds;
}

// The same SUM is placed at two levels: in the group footer it covers one client, in the summary
// the whole report. The grand total names its band and formats itself with FormatFloat, whereas
// the other sums rely on the memo's DisplayFormat. The text is constant, so the parallel test can
// load it from several threads at once.
const std::string kGroupReport = reportXml(page(
    "<TfrxPageHeader Name=\"PageHeader1\" Top=\"0\" Height=\"24\">" + memo("Title", 0, 0, 300, "Hours by client") +
    "</TfrxPageHeader>"
    "<TfrxGroupHeader Name=\"GH\" Top=\"60\" Height=\"20\" Condition=\"frxDBDataset1.&quot;Client&quot;\">" +
    memo("GHText", 0, 0, 300, "Client: [frxDBDataset1.\"Client\"]") + "</TfrxGroupHeader>"
    "<TfrxMasterData Name=\"MasterData1\" Top=\"100\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
    memo("Proj", 20, 0, 200, "[frxDBDataset1.\"Project\"]") +
    memo("Hrs", 300, 0, 150, "[<frxDBDataset1.\"Hours\">]", "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"") +
    "</TfrxMasterData>"
    "<TfrxGroupFooter Name=\"GF\" Top=\"140\" Height=\"20\">" +
    memo("GFText", 20, 0, 280, "Total [frxDBDataset1.\"Client\"]") +
    memo("GFSum", 300, 0, 150, "[SUM(<frxDBDataset1.\"Hours\">)]", "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"") +
    "</TfrxGroupFooter>"
    "<TfrxReportSummary Name=\"Summary\" Top=\"200\" Height=\"20\">" +
    memo("Grand", 20, 0, 280, "Grand total ([COUNT(MasterData1)] lines)") +
    memo("GrandSum", 300, 0, 150, "[FormatFloat('#,##0.00', SUM(<frxDBDataset1.\"Hours\">, MasterData1))]", "HAlign=\"haRight\"") +
    "</TfrxReportSummary>"
    "<TfrxPageFooter Name=\"PageFooter1\" Top=\"260\" Height=\"20\">" +
    memo("PageNo", 0, 0, 300, "Page [Page#] of [TotalPages#]") + "</TfrxPageFooter>"));

// Covers group sums, a grand total with a row count, and the page numbers, where [TotalPages#] on
// the first page needs a count known only once the report is complete.
TEST(ReportTest, GroupReportPrintsGroupFootersAndGrandTotal) {
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(kGroupReport)) << r.errorText();
  MemoryDataset ds = timeRows();
  r.setDataset("frxDBDataset1", &ds);
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_EQ(r.errorText(), "");
  EXPECT_NE(text.find("Hours by client"), std::string::npos) << text;
  EXPECT_NE(text.find("Client: Acme"), std::string::npos) << text;
  EXPECT_NE(text.find("Website 1.50"), std::string::npos) << text;
  EXPECT_NE(text.find("Total Acme 3.75"), std::string::npos) << text;
  EXPECT_NE(text.find("Total Birch 4.00"), std::string::npos) << text;
  EXPECT_NE(text.find("Total Cobalt 1,000.00"), std::string::npos) << text;
  EXPECT_NE(text.find("Grand total (4 lines) 1,007.75"), std::string::npos) << text;
  EXPECT_NE(text.find("Page 1 of 1"), std::string::npos) << text;
  // Each group footer follows its own rows, before the next group header.
  EXPECT_LT(text.find("Total Acme"), text.find("Client: Birch"));
}

}  // namespace
}  // namespace report

namespace report {
namespace {

using test::memo;
using test::page;
using test::reportXml;

// Detail rows of one client at a time: the master's current ClientID picks them.
class OrdersOfClient : public Dataset {
 public:
  // Rebuilds the row list for the master's current client: 1 gives two rows, 2 gives none and 3
  // gives one. The position is left alone, so first() has to be called before the new rows are
  // read.
  void masterChanged(const Dataset& master) override {
    client_ = master.value("ClientID").toInteger();
    rows_.clear();
    for (const auto& [id, item] : all_)
      if (id == client_) rows_.push_back(item);
  }
  void first() override { pos_ = 0; }
  void next() override { ++pos_; }
  bool eof() const override { return pos_ >= rows_.size(); }
  std::vector<std::string> fieldNames() const override { return {"Item"}; }
  // The field name is ignored because there is only one field; at() throws when the position is
  // past the last row.
  Value value(std::string_view) const override { return Value(rows_.at(pos_)); }

 private:
  std::vector<std::pair<long, std::string>> all_{{1, "Pens"}, {1, "Paper"}, {3, "Ink"}};
  std::vector<std::string> rows_;
  std::size_t pos_ = 0;
  long client_ = 0;
};

// The detail dataset follows the master, so each printed client is followed by its own orders and
// by a footer that counts them. COUNT must start again for each master row: 2 items for Acme, then
// 1 for Cobalt.
TEST(ReportTest, DetailBandPrintsTheRowsOfEachMasterRow) {
  const std::string xml = reportXml(page(
      "<TfrxMasterData Name=\"MasterData1\" Top=\"20\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
      memo("M", 0, 0, 300, "Client [frxDBDataset1.\"Name\"]") + "</TfrxMasterData>"
      "<TfrxDetailData Name=\"DetailData1\" Top=\"60\" Height=\"20\" DataSetName=\"frxDBDataset2\">" +
      memo("D", 40, 0, 300, "- [frxDBDataset2.\"Item\"]") + "</TfrxDetailData>"
      "<TfrxFooter Name=\"DetailFooter\" Top=\"90\" Height=\"20\">" +
      memo("DF", 40, 0, 300, "[COUNT(DetailData1)] items") + "</TfrxFooter>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  MemoryDataset clients({"ClientID", "Name"});
  clients.addRow({Value(1), Value("Acme")});
  clients.addRow({Value(2), Value("Birch")});  // no orders: skipped, PrintIfDetailEmpty is off
  clients.addRow({Value(3), Value("Cobalt")});
  OrdersOfClient orders;
  r.setDataset("frxDBDataset1", &clients);
  r.setDataset("frxDBDataset2", &orders);
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_EQ(r.errorText(), "");
  const std::size_t acme = text.find("Client Acme"), pens = text.find("- Pens"), paper = text.find("- Paper"),
                    two = text.find("2 items"), cobalt = text.find("Client Cobalt"), ink = text.find("- Ink"),
                    one = text.find("1 items");
  ASSERT_NE(acme, std::string::npos) << text;
  ASSERT_NE(ink, std::string::npos) << text;
  // One chain of positions proves the order of bands as well as their presence: master, its
  // details, their footer, then the next master.
  EXPECT_TRUE(acme < pens && pens < paper && paper < two && two < cobalt && cobalt < ink && ink < one) << text;
  EXPECT_EQ(text.find("Birch"), std::string::npos) << text;

  // The loaded report can be changed and prepared again without reloading. The second run must
  // rewind both datasets, and with this flag set the client without orders appears.
  r.findBand("MasterData1")->printIfDetailEmpty = true;
  EXPECT_NE(squeeze(test::renderText(r, dir, "again.pdf")).find("Client Birch"), std::string::npos);
}

// The rows need 120 * 20 = 2400 units, while a page with its margins taken off has 277 mm, about
// 1047 units at 96 per inch, so three pages is the least that can hold them. The test then checks
// what repeats on each page, what is held back on the first and last, and that sums in the page
// footer start afresh.
TEST(ReportTest, LongReportBreaksPagesAndNumbersThem) {
  const std::string xml = reportXml(page(
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"30\">" + memo("T", 0, 0, 300, "Ledger [varTitle]") +
      "</TfrxReportTitle>"
      "<TfrxPageHeader Name=\"PH\" Top=\"40\" Height=\"20\" PrintOnFirstPage=\"False\" PrintOnLastPage=\"False\">" +
      memo("PHT", 0, 0, 300, "Ledger continued") + "</TfrxPageHeader>"
      "<TfrxHeader Name=\"Cols\" Top=\"70\" Height=\"20\" ReprintOnNewPage=\"True\">" +
      memo("C", 0, 0, 300, "Row heading") + "</TfrxHeader>"
      "<TfrxMasterData Name=\"MasterData1\" Top=\"100\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
      memo("R", 0, 0, 300, "Row [Line#] = [<frxDBDataset1.\"N\">]") + "</TfrxMasterData>"
      "<TfrxPageFooter Name=\"PF\" Top=\"300\" Height=\"20\">" +
      memo("P", 0, 0, 300, "Page [Page#] of [TotalPages#], [SUM(<frxDBDataset1.\"N\">)] on this page") +
      memo("Last", 300, 0, 300, "[IIF(<Page#> = <TotalPages#>, 'last page', IntToStr(<TotalPages#> - <Page#>) + ' to go')]") +
      "</TfrxPageFooter>"),
      "<item Name=\"varTitle\" Value=\"'2024'\"/>");
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  MemoryDataset rows({"N"});
  for (int i = 1; i <= 120; ++i) rows.addRow({Value(i)});
  r.setDataset("frxDBDataset1", &rows);
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_EQ(r.errorText(), "");
  ASSERT_EQ(r.preparedPageCount(), 3);
  std::vector<std::string> pages;
  std::size_t start = 0;
  // pdftotext ends each page with a form feed, so cutting at each one yields the pages and leaves
  // nothing after the last.
  for (std::size_t ff; (ff = text.find('\f', start)) != std::string::npos; start = ff + 1) pages.push_back(text.substr(start, ff - start));
  ASSERT_EQ(pages.size(), 3u) << text;
  EXPECT_NE(pages[0].find("Ledger 2024"), std::string::npos);
  for (int p = 0; p < 3; ++p) {
    EXPECT_NE(pages[p].find("Page " + std::to_string(p + 1) + " of 3"), std::string::npos) << pages[p];
    EXPECT_NE(pages[p].find("Row heading"), std::string::npos) << pages[p];
    // The footer compares the page number with the total: index 0 shows "2 to go", index 1 shows
    // "1 to go" and index 2 takes the other branch of the IIF.
    EXPECT_NE(pages[p].find(p == 2 ? "last page" : std::to_string(2 - p) + " to go"), std::string::npos) << pages[p];
    // The page header is switched off for the first and the last page, which leaves only the
    // middle one of three.
    EXPECT_EQ(pages[p].find("Ledger continued") != std::string::npos, p == 1) << pages[p];
  }
  // No row is lost or printed twice across the breaks.
  for (int i = 1; i <= 120; ++i) {
    // The closing line break makes the match cover the whole number, so "Row 1 = 10" could not
    // pass for row 1.
    const std::string row = "Row " + std::to_string(i) + " = " + std::to_string(i) + "\n";
    const std::size_t at = text.find(row);
    EXPECT_NE(at, std::string::npos) << row;
    EXPECT_EQ(text.find(row, at + 1), std::string::npos) << row;
  }
  // The page footer sums the rows of its own page: all pages together give 1 + … + 120.
  long total = 0;
  const std::regex sum("of 3, ([0-9]+) on this page");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), sum); it != std::sregex_iterator(); ++it)
    total += std::stol((*it)[1]);
  // 120 * 121 / 2 = 7260; a sum that carried over from the previous page would give more.
  EXPECT_EQ(total, 7260);
}

// Variable values are expressions: 'Owner''s report' with its quotes evaluates to Owner's report.
// Values set from code replace those of the template or add new ones, and the format settings
// reach both FormatFloat and DisplayFormat.
TEST(ReportTest, VariablesUserFunctionsAndLocaleFormatting) {
  const std::string xml = reportXml(
      page("<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"200\">" +
           memo("V", 0, 0, 600, "[varHeading] / [<varLogin>] / tax [FormatFloat('0.0', 100 * <varSalesTax>)]%") +
           memo("F", 0, 30, 600, "Time [hourstotime(1.5)] / [WeekDayName(45357)] / [FormatCurr(1234.5)]") +
           memo("N", 0, 60, 600, "[2.5 * 2] [<varWhen>]",
                "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"") +
           memo("Unknown", 0, 90, 600, "[NotRegistered(1)]") + "</TfrxReportTitle>"),
      "<item Name=\" Report\"/><item Name=\"SQL\" Value=\"select * from Clients where Name = 'x'\"/>"
      "<item Name=\"varHeading\" Value=\"'Owner''s report'\"/><item Name=\"varSalesTax\" Value=\"0\"/>"
      "<item Name=\"varWhen\" Value=\"1000\"/><item Name=\"Invoice\" Value=\"True\"/>");
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  // Lookup ignores case and returns the stored source text unevaluated, so a value that is no
  // valid expression, like this statement, can still be read.
  EXPECT_EQ(r.variableValue("sql").value_or("?"), "select * from Clients where Name = 'x'");
  EXPECT_EQ(r.variableValue("Invoice").value_or("?"), "True");
  // An item whose name begins with a blank is not kept as a variable.
  EXPECT_FALSE(r.hasVariable(" Report"));
  EXPECT_FALSE(r.variableValue("varLogin").has_value());
  // The inner quotes are needed, since the value is evaluated as an expression when the memo
  // prints.
  r.setVariable("varLogin", "'User: Ann'");
  // Replaces the template's 0, so 100 * 0.07 prints as 7,0 with the comma set below.
  r.setVariable("varSalesTax", "0.07");
  FormatSettings fs;
  fs.decimalSeparator = ',';
  fs.thousandSeparator = '.';
  fs.currencyString = "€";
  r.setFormatSettings(fs);
  std::vector<std::string> calls;
  for (const char* decl : {"function HoursToTime(dbl: double): string", "function WeekDayName(adate: TDateTime): string",
                           "function FormatCurr(dbl: double): string"})
    r.addFunction(decl, "Userfunctions", "test");
  // The handler gets the spelling used in the template, "hourstotime" here, not the declared one,
  // hence the comparison without case. It holds calls by reference, so that vector must live until
  // rendering is over.
  r.setUserFunctionHandler([&](const std::string& name, const std::vector<Value>& args) -> Value {
    calls.push_back(name);
    if (equalsNoCase(name, "HoursToTime")) return Value(args.at(0).toDouble() == 1.5 ? "1:30" : "?");
    if (equalsNoCase(name, "WeekDayName")) return Value("Wednesday");
    return Value();  // unset result prints as nothing
  });
  ASSERT_EQ(r.functions().size(), 3u);
  EXPECT_EQ(r.functions()[0].name, "HoursToTime");
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_NE(text.find("Owner's report / User: Ann / tax 7,0%"), std::string::npos) << text;
  EXPECT_NE(text.find("Time 1:30 / Wednesday /\n"), std::string::npos) << text;
  // Each bracketed value in the memo is formatted on its own: 5 becomes 5,00 and 1000 becomes
  // 1.000,00, with the blank between them kept.
  EXPECT_NE(text.find("5,00 1.000,00"), std::string::npos) << text;
  // Comparing the full list also proves that each function ran exactly once, in template order,
  // and that the unregistered name never reached the handler.
  EXPECT_EQ(calls, (std::vector<std::string>{"hourstotime", "WeekDayName", "FormatCurr"}));
  EXPECT_NE(text.find("Unknown function \"NotRegistered\""), std::string::npos) << text;
  EXPECT_NE(r.errorText().find("Unknown: Unknown function \"NotRegistered\""), std::string::npos) << r.errorText();
}

// Three kinds of fault are mixed with good memos: a broken expression, an unknown object class and
// a missing field. Each must print its message in place of its content, and the bands after it
// must still appear.
TEST(ReportTest, FaultyObjectsShowTheirErrorAndTheRestIsMade) {
  const std::string xml = reportXml(page(
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"120\">" + memo("Good", 0, 0, 400, "Still printed") +
      memo("BadExpr", 0, 30, 600, "Sum [1 + ]") +
      "<TfrxFancyView Name=\"Fancy1\" Left=\"0\" Top=\"60\" Width=\"400\" Height=\"20\"/>"
      "</TfrxReportTitle>"
      "<TfrxMasterData Name=\"MasterData1\" Top=\"200\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
      memo("Row", 0, 0, 300, "[frxDBDataset1.\"Missing\"]") + "</TfrxMasterData>"
      "<TfrxReportSummary Name=\"Sum\" Top=\"300\" Height=\"20\">" + memo("End", 0, 0, 300, "The end") +
      "</TfrxReportSummary>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  MemoryDataset rows({"N"});
  rows.addRow({Value(1)});
  rows.addRow({Value(2)});
  r.setDataset("frxDBDataset1", &rows);
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_NE(text.find("Still printed"), std::string::npos) << text;
  EXPECT_NE(text.find("Expression error in \"1 + \""), std::string::npos) << text;
  EXPECT_NE(text.find("Unknown object TfrxFancyView \"Fancy1\""), std::string::npos) << text;
  EXPECT_NE(text.find("frxDBDataset1: Field not found: Missing"), std::string::npos) << text;
  EXPECT_NE(text.find("The end"), std::string::npos) << text;
  const std::vector<std::string> errors = r.errors();
  // Both data rows fail on the same missing field, yet it is listed once. The unknown object comes
  // first although it stands after BadExpr in the band.
  ASSERT_EQ(errors.size(), 3u) << r.errorText();  // one per object, not one per row
  EXPECT_NE(errors[0].find("Unknown object TfrxFancyView"), std::string::npos);
  // rfind with position 0 tests for a prefix: the entry has to begin with the object's name.
  EXPECT_EQ(errors[1].rfind("BadExpr: Expression error", 0), 0u) << errors[1];
  EXPECT_EQ(errors[2].rfind("Row: ", 0), 0u) << errors[2];
}

// A template that cannot be read makes loading and preparing return false, but the export still
// produces a page that carries the message. In the first case the blank after \x04 matters:
// without it the b of "binary" would be taken as another hex digit.
TEST(ReportTest, UnreadableTemplateGivesAnErrorPage) {
  struct Case {
    const char* content;
    const char* message;
  } cases[] = {
      {"PK\x03\x04 binary", "does not begin with \"<\""},
      {"<TfrxReport><TfrxReportPage>", "is not a readable report template"},
      {"<Other/>", "root element is not TfrxReport"},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    Report r;
    EXPECT_FALSE(r.loadFromText(c.content));
    EXPECT_FALSE(r.prepareReport());
    ASSERT_EQ(r.errors().size(), 1u);
    EXPECT_NE(r.errors()[0].find(c.message), std::string::npos) << r.errors()[0];
    // renderText prepares the report a second time, which must not stop the error page from being
    // written.
    EXPECT_NE(squeeze(test::renderText(r, dir)).find(c.message), std::string::npos) << c.message;
  }
  Report missing;
  EXPECT_FALSE(missing.loadFromFile(dir.file("none.fr3")));
  EXPECT_NE(missing.errorText().find("Cannot open the report template"), std::string::npos);
  // The same absent file gives false from loadFromFile and an exception from load.
  EXPECT_THROW(missing.load(dir.file("none.fr3")), TemplateError);
  // The folder does not exist, so the write fails; this is reported through the return value and
  // the error text, not by an exception.
  EXPECT_FALSE(missing.exportPdf(dir.file("no/such/folder/out.pdf")));
  EXPECT_NE(missing.errorText().find("Cannot write the PDF file"), std::string::npos) << missing.errorText();
}

// A band 2000 units high exceeds the page, so a hundred million rows would ask for at least as
// many pages. RowCount drives the band here, without a dataset.
TEST(ReportTest, RunawayTemplateStopsAtThePageLimit) {
  Report r;
  ASSERT_TRUE(r.loadFromText(reportXml(page(
      "<TfrxMasterData Name=\"MasterData1\" Top=\"0\" Height=\"2000\" RowCount=\"100000000\">" +
      memo("R", 0, 0, 100, "[Line#]") + "</TfrxMasterData>"))));
  r.prepareReport();
  EXPECT_EQ(r.preparedPageCount(), 20000);
  // The exact text shows that the stop is reported once and that nothing else went wrong.
  EXPECT_EQ(r.errorText(), "The report stopped after 20000 pages.");
}

// A source whose statement fails when opened, as a faulty query would.
class FailingDataset : public MemoryDataset {
 public:
  FailingDataset() : MemoryDataset({"N"}) {}
  // Throws a plain std::runtime_error, so the report has to cope with exceptions that are not its
  // own types.
  void open() override { throw std::runtime_error("no such table: Charges"); }
};

// The title must print although the data band has no usable source.
TEST(ReportTest, FailingDataSourceIsReportedAndTheReportIsStillMade) {
  const std::string xml = reportXml(page(
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"20\">" + memo("T", 0, 0, 300, "Charges") +
      "</TfrxReportTitle><TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
      memo("R", 0, 0, 300, "[frxDBDataset1.\"N\"]") + "</TfrxMasterData>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  FailingDataset ds;
  r.setDataset("frxDBDataset1", &ds);
  EXPECT_NE(test::renderText(r, dir).find("Charges"), std::string::npos);
  // The message of the exception is kept and prefixed with the name the dataset was registered
  // under.
  EXPECT_EQ(r.errorText(), "frxDBDataset1: no such table: Charges");
}

// Each sample gets a memo of its own, 30 units below the previous one, so that a line of one
// script cannot mix with another. Reading the text back checks that the PDF maps its glyphs to the
// right characters.
TEST(ReportTest, TextOfOtherScriptsComesBackOutOfThePdf) {
  const std::vector<std::string> samples = {"Καλημέρα κόσμε", "Привет, мир", "Zażółć gęślą jaźń", "שלום עולם",
                                            "مرحبا بالعالم", "Tiếng Việt"};
  std::string bands = "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"300\">";
  for (std::size_t i = 0; i < samples.size(); ++i)
    bands += memo("S" + std::to_string(i), 0, 30.0 * i, 400, samples[i]);
  bands += "</TfrxReportTitle>";
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(reportXml(page(bands))));
  // The reader splits Arabic words at joins and marks right-to-left runs: compare the letters.
  auto letters = [](std::string s) {
    // The byte range E2 80 AA to E2 80 AE is U+202A to U+202E in UTF-8, the marks for text
    // direction. They are removed together with blanks from both sides of the comparison.
    s = std::regex_replace(s, std::regex(" |\xE2\x80[\xAA-\xAE]"), "");
    return s;
  };
  const std::string text = letters(test::renderText(r, dir));
  for (const std::string& s : samples) EXPECT_NE(text.find(letters(s)), std::string::npos) << s << "\n" << text;
}

// Compares word boxes from the PDF with positions worked out from the template, once for a left
// edge moved by code and once for a right-aligned number.
TEST(ReportTest, AlignmentAndMovedObjectsLandWhereAsked) {
  // Memo4 is moved the way timesheet day columns are; Amount is right-aligned in its box.
  const std::string xml = reportXml(page(
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"60\">" + memo("Memo4", 0, 0, 100, "Sunday") +
      memo("Amount", 200, 30, 200, "[1234.5]",
           "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\" Frame.Typ=\"15\"") +
      "<TfrxLineView Name=\"Line1\" Left=\"0\" Top=\"55\" Width=\"400\" Height=\"0\"/>"
      "</TfrxReportTitle>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  MemoView* m = r.findMemo("memo4");
  ASSERT_NE(m, nullptr);
  // There are 37.7953 units to a centimetre, so the new left edge is 15.76 cm, about 595.7 units.
  // It is set before prepareReport, which lays out the pages.
  m->setLeft(15.76 * 37.7953);
  // findMemo returns null for an object of another kind, even though findObject knows the name.
  EXPECT_EQ(r.findMemo("Line1"), nullptr);
  EXPECT_NE(r.findObject("Line1"), nullptr);
  r.prepareReport();
  ASSERT_TRUE(r.exportPdf(dir.file("a.pdf")));
  const auto words = test::pdfWords(dir.file("a.pdf"));
  // Units are 1/96 inch and the PDF counts 1/72 inch, which makes 0.75 points per unit; the 10 mm
  // margin is about 37.8 units.
  const double pt = 0.75, margin = 10 * 96 / 25.4;
  const test::Word* sunday = test::findWord(words, "Sunday");
  const test::Word* amount = test::findWord(words, "1,234.50");
  ASSERT_TRUE(sunday && amount);
  // The 2 is the gap between box and text: (37.8 + 595.7 + 2) * 0.75 is about 476.6 points.
  EXPECT_NEAR(sunday->xMin, (margin + 15.76 * 37.7953 + 2) * pt, 1.0);
  // The right edge counts here: the box ends at 200 + 200, less the same gap, which gives about
  // 326.8 points.
  EXPECT_NEAR(amount->xMax, (margin + 200 + 200 - 2) * pt, 1.0);
}

// FileLink holds a bare file name, so the picture has to be found beside the template; the
// temporary folder is not the working directory. That is why the template goes through a real file
// here.
TEST(ReportTest, TemplateFileRoundTripWithPicture) {
  test::TempDir dir;
  {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_surface_write_to_png(s, dir.file("logo.png").c_str());
    cairo_surface_destroy(s);
  }
  const std::string xml = reportXml(page(
      "<TfrxReportTitle Name=\"Title\" Top=\"0\" Height=\"80\">"
      "<TfrxPictureView Name=\"Logo\" Left=\"0\" Top=\"0\" Width=\"64\" Height=\"64\" FileLink=\"logo.png\"/>"
      "<TfrxShapeView Name=\"Box\" Left=\"100\" Top=\"0\" Width=\"64\" Height=\"64\" Shape=\"skEllipse\" Color=\"255\"/>" +
      memo("T", 200, 0, 300, "With a picture") + "</TfrxReportTitle>"));
  {
    FILE* f = std::fopen(dir.file("logo.fr3").c_str(), "w");
    std::fputs(xml.c_str(), f);
    // Closing flushes the text to disk, which must happen before the report reads the file.
    std::fclose(f);
  }
  Report r;
  ASSERT_TRUE(r.loadFromFile(dir.file("logo.fr3"))) << r.errorText();
  EXPECT_NE(test::renderText(r, dir).find("With a picture"), std::string::npos);
  EXPECT_EQ(r.errorText(), "");
  std::string list;
  if (FILE* p = popen(("pdfimages -list '" + dir.file("out.pdf") + "' 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) list += buf;
    pclose(p);
  }
  // pdfimages lists width and height in padded columns, so this matches an image of 8 by 8 pixels,
  // the size drawn above.
  EXPECT_NE(list.find("   8     8  "), std::string::npos) << list;
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Each thread has its own Report and dataset; what they share is the constant template and the
// folder, from which each takes a different file name. It checks that separate reports can be
// prepared at the same time.
TEST(ReportTest, SessionsPrepareReportsInParallel) {
  test::TempDir dir;
  std::vector<std::string> texts(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      Report r;
      r.loadFromText(kGroupReport);
      MemoryDataset ds = timeRows();
      r.setDataset("frxDBDataset1", &ds);
      r.prepareReport();
      const std::string path = dir.file("t" + std::to_string(t) + ".pdf");
      // The vector already has its four elements, and each thread writes only its own, so no lock
      // is needed. If the export fails, the error text is stored and shows up in the failed check.
      texts[static_cast<std::size_t>(t)] = r.exportPdf(path) ? test::pdfText(path) : r.errorText();
    });
  // The texts may be read only after the joins, which make the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (const std::string& text : texts) EXPECT_NE(squeeze(text).find("Total Cobalt 1,000.00"), std::string::npos) << text;
}

// The note is far too long for a box 120 units wide, so smActualHeight has to grow the memo and
// its band beyond 18 units, and the summary must start below the grown band.
TEST(ReportTest, StretchedMemoPushesTheNextBandDown) {
  const std::string longText = "This note is long enough that it wraps over several lines inside its narrow box";
  const std::string xml = reportXml(page(
      "<TfrxMasterData Name=\"MasterData1\" Top=\"0\" Height=\"18\" RowCount=\"1\">" +
      memo("Note", 0, 0, 120, longText, "StretchMode=\"smActualHeight\"") + "</TfrxMasterData>"
      "<TfrxReportSummary Name=\"S\" Top=\"40\" Height=\"18\">" + memo("After", 0, 0, 300, "Below") +
      "</TfrxReportSummary>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  r.prepareReport();
  ASSERT_TRUE(r.exportPdf(dir.file("s.pdf")));
  const auto words = test::pdfWords(dir.file("s.pdf"));
  // "box" is the last word of the note and occurs once in it, so it marks the last wrapped line.
  const test::Word* last = test::findWord(words, "box");
  const test::Word* below = test::findWord(words, "Below");
  ASSERT_TRUE(last && below);
  // The page's top margin ends near 28 points, so a word beyond 60 cannot be on the first line.
  EXPECT_GT(last->yMin, 60.0);  // several lines down
  // Without the push, the summary would begin about 42 points down, in the middle of the note.
  EXPECT_GT(below->yMin, last->yMax);
}

}  // namespace
}  // namespace report

namespace report {
namespace {

// Flag 2 on SUM asks for a running total that survives the group breaks, while the plain SUM
// beside it starts again with each group. Aggregates in the summary cover the rows of both groups.
TEST(ReportTest, AggregatesSkipNullsAndRunningTotalsNeverReset) {
  const std::string xml = reportXml(page(
      "<TfrxGroupHeader Name=\"GH\" Top=\"0\" Height=\"20\" Condition=\"&lt;frxDBDataset1.&quot;G&quot;&gt;\">" +
      memo("H", 0, 0, 300, "Group [frxDBDataset1.\"G\"]") + "</TfrxGroupHeader>"
      "<TfrxMasterData Name=\"MasterData1\" Top=\"30\" Height=\"20\" DataSetName=\"frxDBDataset1\">" +
      memo("V", 20, 0, 300, "v=[frxDBDataset1.\"V\"]") + "</TfrxMasterData>"
      "<TfrxGroupFooter Name=\"GF\" Top=\"60\" Height=\"20\">" +
      memo("S", 20, 0, 600, "sum [SUM(<frxDBDataset1.\"V\">)] running [SUM(<frxDBDataset1.\"V\">, MasterData1, 2)] "
                            "count [COUNT(MasterData1)]") +
      "</TfrxGroupFooter>"
      "<TfrxReportSummary Name=\"RS\" Top=\"100\" Height=\"20\">" +
      memo("A", 0, 0, 700, "avg [AVG(<frxDBDataset1.\"V\">)] min [MIN(<frxDBDataset1.\"V\">)] "
                           "max [MAX(<frxDBDataset1.\"V\">)] count [COUNT(MasterData1)] [<frxDBDataset1.\"G\">]") +
      "</TfrxReportSummary>"));
  test::TempDir dir;
  Report r;
  ASSERT_TRUE(r.loadFromText(xml));
  MemoryDataset rows({"G", "V"});
  rows.addRow({Value("a"), Value(2)});
  rows.addRow({Value("a"), Value()});  // null: counted as a row, skipped by the others
  rows.addRow({Value("b"), Value(4)});
  rows.addRow({Value("b"), Value(9)});
  r.setDataset("frxDBDataset1", &rows);
  const std::string text = squeeze(test::renderText(r, dir));
  EXPECT_EQ(r.errorText(), "");
  EXPECT_NE(text.find("v=\n"), std::string::npos) << text;  // null prints as nothing
  EXPECT_NE(text.find("sum 2 running 2 count 2"), std::string::npos) << text;
  // The second group adds 4 + 9 = 13, and the running total continues from 2 to 15.
  EXPECT_NE(text.find("sum 13 running 15 count 2"), std::string::npos) << text;
  // The average is 15 / 3 = 5, since the null row is left out of the divisor; counting it would
  // give 3.75. The final b shows that a field in the summary still reads the last row.
  EXPECT_NE(text.find("avg 5 min 2 max 9 count 4 b"), std::string::npos) << text;
}

}  // namespace
}  // namespace report
