#include "report/Report.h"

#include <gtest/gtest.h>

#include <regex>

#include "unit/report/PdfText.h"

namespace report {
namespace {

using test::memo;
using test::page;
using test::reportXml;

// Squeezes runs of blanks so assertions do not depend on the exact column layout.
std::string squeeze(const std::string& s) { return std::regex_replace(s, std::regex("[ \\t]+"), " "); }

MemoryDataset timeRows() {
  MemoryDataset ds({"Client", "Project", "Hours"});
  ds.addRow({Value("Acme"), Value("Website"), Value(1.5)});
  ds.addRow({Value("Acme"), Value("Support"), Value(2.25)});
  ds.addRow({Value("Birch"), Value("Audit"), Value(4.0)});
  ds.addRow({Value("Cobalt"), Value("Audit"), Value(1000.0)});
  return ds;
}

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
