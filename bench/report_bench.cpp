// Times the report engine on in-memory data: a 10,000-row time report with group totals, a
// 200-line invoice and a one-page list, each prepared and written to PDF.
// Usage: report_bench [output folder]   (default: a temporary folder, removed afterwards)

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "report/Report.h"

namespace {

using report::MemoryDataset;
using report::Report;
using report::Value;

// Escapes text for a double-quoted XML attribute. It walks the input once, so the ampersands it
// writes are not escaped again: a<b becomes a&lt;b. A newline turns into character references
// because an XML parser would otherwise normalise a raw line break in an attribute to a space.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '\n') out += "&#13;&#10;";
    else out += c;
  }
  return out;
}

// Builds one text object for a band. Top is fixed at 0, so left and width alone place it within
// the band. The text is escaped here, so callers write field names with plain quotes, whereas the
// Condition attributes written straight into the band strings carry &quot; by hand. The extra
// argument goes in unescaped and must already be well-formed attributes.
std::string memo(const std::string& name, int left, int width, const std::string& text, const std::string& extra = {},
                 int height = 17) {
  return "<TfrxMemoView Name=\"" + name + "\" Left=\"" + std::to_string(left) + "\" Top=\"0\" Width=\"" +
         std::to_string(width) + "\" Height=\"" + std::to_string(height) + "\" Text=\"" + esc(text) + "\" " + extra + "/>";
}

// Attributes for number columns, passed as the extra argument of memo. Whoever appends more
// attributes must start them with a space, as in kNum + " Frame.Typ=...", or the two run together.
const std::string kNum = "HAlign=\"haRight\" DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"#,##0.00\"";

// Two nested groups: Client outside, Project inside, with the footers in the reverse order, so
// that each project closes before its client does. The columns end at 620 + 98 = 718, the width of
// the line in the page header. The sums in the summary name MasterData1, while those in the group
// footers leave the band out. The field names used here must match the column list in timeRows.
std::string timeReportXml() {
  return "<TfrxReport><Variables><item Name=\"varTitle\" Value=\"'Detailed time report'\"/></Variables>"
         "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" LeftMargin=\"10\" RightMargin=\"10\" "
         "TopMargin=\"10\" BottomMargin=\"10\">"
         "<TfrxPageHeader Name=\"PH\" Top=\"0\" Height=\"40\">" +
         memo("T", 0, 400, "[varTitle]", "Font.Height=\"-19\" Font.Style=\"1\"", 30) +
         memo("D", 500, 200, "[Date]", "HAlign=\"haRight\"") +
         "<TfrxLineView Name=\"L1\" Left=\"0\" Top=\"36\" Width=\"718\" Height=\"0\"/></TfrxPageHeader>"
         "<TfrxGroupHeader Name=\"GH1\" Top=\"60\" Height=\"22\" Condition=\"frxDBDataset1.&quot;Client&quot;\">" +
         memo("GH1T", 0, 500, "Client: [frxDBDataset1.\"Client\"]", "Font.Style=\"1\"") + "</TfrxGroupHeader>"
         "<TfrxGroupHeader Name=\"GH2\" Top=\"90\" Height=\"20\" Condition=\"frxDBDataset1.&quot;Project&quot;\">" +
         memo("GH2T", 10, 500, "Project: [frxDBDataset1.\"Project\"]") + "</TfrxGroupHeader>"
         "<TfrxMasterData Name=\"MasterData1\" Top=\"120\" Height=\"17\" DataSetName=\"frxDBDataset1\">" +
         memo("M1", 20, 80, "[FormatDateTime('m/d/yyyy', <frxDBDataset1.\"StartTime\">)]") +
         memo("M2", 100, 60, "[FormatDateTime('h:nn', <frxDBDataset1.\"StartTime\">)]") +
         memo("M3", 160, 120, "[frxDBDataset1.\"Task\"]") +
         memo("M4", 280, 220, "[frxDBDataset1.\"Notes\"]") +
         memo("M5", 500, 60, "[<frxDBDataset1.\"Hours\">]", kNum) +
         memo("M6", 560, 60, "[<frxDBDataset1.\"Rate\">]", kNum) +
         memo("M7", 620, 98, "[<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">]", kNum) +
         "</TfrxMasterData>"
         "<TfrxGroupFooter Name=\"GF2\" Top=\"150\" Height=\"20\">" +
         memo("GF2T", 280, 220, "Total [frxDBDataset1.\"Project\"]") +
         memo("GF2H", 500, 60, "[SUM(<frxDBDataset1.\"Hours\">)]", kNum + " Frame.Typ=\"4\"") +
         memo("GF2A", 620, 98, "[SUM(<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">)]", kNum + " Frame.Typ=\"4\"") +
         "</TfrxGroupFooter>"
         "<TfrxGroupFooter Name=\"GF1\" Top=\"180\" Height=\"24\">" +
         memo("GF1T", 200, 300, "Total [frxDBDataset1.\"Client\"]", "Font.Style=\"1\"") +
         memo("GF1H", 500, 60, "[SUM(<frxDBDataset1.\"Hours\">)]", kNum + " Font.Style=\"1\"") +
         memo("GF1A", 620, 98, "[SUM(<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">)]", kNum + " Font.Style=\"1\"") +
         "</TfrxGroupFooter>"
         "<TfrxReportSummary Name=\"RS\" Top=\"220\" Height=\"24\">" +
         memo("RST", 200, 300, "Grand total", "Font.Style=\"1\"") +
         memo("RSH", 500, 60, "[SUM(<frxDBDataset1.\"Hours\">, MasterData1)]", kNum) +
         memo("RSA", 620, 98, "[SUM(<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">, MasterData1)]", kNum) +
         "</TfrxReportSummary>"
         "<TfrxPageFooter Name=\"PF\" Top=\"300\" Height=\"22\">" +
         memo("PFT", 500, 218, "Page [Page#] of [TotalPages#]", "HAlign=\"haRight\"") +
         "</TfrxPageFooter></TfrxReportPage></TfrxReport>";
}

// Generates the rows from their index alone, so that repeated runs lay out the same data. Row 1234
// gets client 2, project 12, task "Support", the start day 45292 + 154 at 11:00, 2.75 hours and a
// rate of 95. The values of a row must follow the order of the column names.
MemoryDataset timeRows(int n) {
  MemoryDataset ds({"Client", "Project", "Task", "StartTime", "Hours", "Rate", "Notes"});
  const char* tasks[] = {"Design", "Meeting", "Development", "Review", "Support"};
  for (int i = 0; i < n; ++i) {
    // Both numbers only grow with i, so the rows arrive already grouped. As 500 is a multiple of
    // 100, a project never spans two clients: 10,000 rows make 20 clients with 5 projects each.
    const int client = i / 500, project = i / 100;
    ds.addRow({Value("Client " + std::to_string(client)), Value("Project " + std::to_string(project)),
               Value(tasks[i % 5]), Value::dateTime(45292 + i / 8 + (9 + i % 8) / 24.0), Value(0.25 * (1 + i % 12)),
               Value(85.0 + (i % 3) * 10), Value("Work item " + std::to_string(i) + " for the sprint")});
  }
  return ds;
}

// Invoice layout with a title, a column header marked for reprinting on new pages, the lines and a
// subtotal. The four columns meet without gaps at 380, 460 and 550 and end at 660, the width of
// the page footer's text. The line break in the invoice number's text reaches the XML through esc.
std::string invoiceXml() {
  return "<TfrxReport><Variables><item Name=\"varSalesTax\" Value=\"0.07\"/></Variables>"
         "<TfrxReportPage Name=\"Page1\" PaperWidth=\"215.9\" PaperHeight=\"279.4\" LeftMargin=\"15\" "
         "RightMargin=\"15\" TopMargin=\"15\" BottomMargin=\"15\">"
         "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"140\">" +
         memo("I1", 0, 300, "INVOICE", "Font.Height=\"-27\" Font.Style=\"1\"", 40) +
         memo("I2", 400, 260, "Invoice no. 1042\nDate 3/6/2024", "HAlign=\"haRight\"", 40) +
         "<TfrxShapeView Name=\"S1\" Left=\"0\" Top=\"50\" Width=\"300\" Height=\"80\" Shape=\"skRoundRectangle\"/>" +
         "</TfrxReportTitle>"
         "<TfrxHeader Name=\"H\" Top=\"160\" Height=\"22\" ReprintOnNewPage=\"True\">" +
         memo("H1", 0, 380, "Description", "Font.Style=\"1\" Frame.Typ=\"8\"") +
         memo("H2", 380, 80, "Hours", "Font.Style=\"1\" HAlign=\"haRight\" Frame.Typ=\"8\"") +
         memo("H3", 460, 90, "Rate", "Font.Style=\"1\" HAlign=\"haRight\" Frame.Typ=\"8\"") +
         memo("H4", 550, 110, "Amount", "Font.Style=\"1\" HAlign=\"haRight\" Frame.Typ=\"8\"") + "</TfrxHeader>"
         "<TfrxMasterData Name=\"MasterData1\" Top=\"200\" Height=\"18\" DataSetName=\"frxDBDataset1\">" +
         memo("D1", 0, 380, "[frxDBDataset1.\"Description\"]") +
         memo("D2", 380, 80, "[<frxDBDataset1.\"Hours\">]", kNum) +
         memo("D3", 460, 90, "[<frxDBDataset1.\"Rate\">]", kNum) +
         memo("D4", 550, 110, "[<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">]", kNum) + "</TfrxMasterData>"
         "<TfrxFooter Name=\"F\" Top=\"240\" Height=\"60\">" +
         memo("F1", 380, 170, "Subtotal", "HAlign=\"haRight\"") +
         memo("F2", 550, 110, "[SUM(<frxDBDataset1.\"Hours\"> * <frxDBDataset1.\"Rate\">)]", kNum) +
         "</TfrxFooter>"
         "<TfrxPageFooter Name=\"PF\" Top=\"320\" Height=\"20\">" +
         memo("P", 0, 660, "Page [Page#] of [TotalPages#]", "HAlign=\"haCenter\"") +
         "</TfrxPageFooter></TfrxReportPage></TfrxReport>";
}

// Serves both the invoice and the one-page list, which reads only Description and Hours. The hours
// cycle through seven values from 0.5 to 2.0 and the rate stays at 120.
MemoryDataset invoiceRows(int n) {
  MemoryDataset ds({"Description", "Hours", "Rate"});
  for (int i = 0; i < n; ++i)
    ds.addRow({Value("Consulting, line " + std::to_string(i + 1)), Value(0.5 + (i % 7) * 0.25), Value(120.0)});
  return ds;
}

// Gives no paper size or margins, so the engine's own defaults apply. With the 20 rows main
// passes, the content is 30 + 20 * 18 = 390 units high.
std::string listXml() {
  return "<TfrxReport><TfrxReportPage Name=\"Page1\">"
         "<TfrxReportTitle Name=\"RT\" Top=\"0\" Height=\"30\">" + memo("T", 0, 400, "Clients", "Font.Style=\"1\"") +
         "</TfrxReportTitle><TfrxMasterData Name=\"MasterData1\" Top=\"40\" Height=\"18\" DataSetName=\"frxDBDataset1\">" +
         memo("C1", 0, 300, "[frxDBDataset1.\"Description\"]") + memo("C2", 300, 100, "[<frxDBDataset1.\"Hours\">]", kNum) +
         "</TfrxMasterData></TfrxReportPage></TfrxReport>";
}

// Each median is taken separately, so the three times may stem from different runs. The page count
// is that of the last run.
struct Result {
  double medianMs;     // wall clock
  double medianCpuMs;  // process CPU time: the fairer figure on a machine shared with other work
  double medianPrepareCpuMs;
  int pages;
};

// The process clock adds up the CPU time of all threads, so work the engine did on other threads
// would count too.
double cpuMs() { return hwbench::CpuMs(CLOCK_PROCESS_CPUTIME_ID); }

using hwbench::Median;

// Runs load, layout and PDF export the given number of times, overwriting the same file. The data
// set is built by the caller, so generating rows is not part of the figures. Callers pass odd run
// counts, which have a single middle value.
Result timeIt(const std::string& xml, MemoryDataset& ds, const std::string& pdf, int runs) {
  std::vector<double> ms, cpu, prep;
  int pages = 0;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = hwbench::Clock::now();
    const double c0 = cpuMs();
    // A new report for each run makes parsing the XML part of every measurement and carries no
    // prepared pages over.
    Report r;
    r.loadFromText(xml);
    // The name must equal DataSetName and the field prefixes in the XML. The report receives a
    // pointer, and ds belongs to the caller, so it outlives r.
    r.setDataset("frxDBDataset1", &ds);
    r.prepareReport();
    // Splits the CPU time: up to here it is loading and layout, reported as "layout", and the rest
    // is the export.
    const double c1 = cpuMs();
    // Failures go to stderr only and the run's times are still recorded, so figures count only
    // when stderr stayed empty.
    if (!r.exportPdf(pdf)) std::fprintf(stderr, "export failed: %s\n", r.errorText().c_str());
    ms.push_back(hwbench::MsSince(t0));
    cpu.push_back(cpuMs() - c0);
    prep.push_back(c1 - c0);
    pages = r.preparedPageCount();
    if (!r.errorText().empty()) std::fprintf(stderr, "report errors: %s\n", r.errorText().c_str());
  }
  return {Median(ms), Median(cpu), Median(prep), pages};
}

// Linux gives ru_maxrss in kilobytes, and the division rounds down to whole megabytes. The value
// is the peak since the process started and never falls.
long peakRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  // Decides about deletion as well: only the folder this program named itself is removed at the
  // end, never one given on the command line.
  const bool temp = argc < 2;
  const fs::path out = temp ? fs::temp_directory_path() / ("hw-report-bench-" + std::to_string(getpid())) : fs::path(argv[1]);
  fs::create_directories(out);

  MemoryDataset rows = timeRows(10000);
  const Result big = timeIt(timeReportXml(), rows, (out / "time10k.pdf").string(), 5);
  // Read before the other reports run, so that the peak belongs to the large report.
  const long rss = peakRssMb();
  MemoryDataset lines = invoiceRows(200);
  const Result invoice = timeIt(invoiceXml(), lines, (out / "invoice.pdf").string(), 21);
  MemoryDataset few = invoiceRows(20);
  const Result one = timeIt(listXml(), few, (out / "list.pdf").string(), 51);

  // Pages per second come from CPU time: 200 pages in 500 ms would print 400. The goals are only
  // printed; no figure changes the exit status.
  std::printf("time report, 10,000 rows, group totals: median %.0f ms wall, %.0f ms CPU (%.0f ms layout), %d pages, "
              "%.0f pages/s (CPU), peak RSS %ld MB (goal <= 1500 ms, <= 200 MB)\n",
              big.medianMs, big.medianCpuMs, big.medianPrepareCpuMs, big.pages, big.pages / (big.medianCpuMs / 1000.0), rss);
  std::printf("invoice, 200 lines: median %.1f ms wall, %.1f ms CPU, %d pages (goal <= 150 ms)\n", invoice.medianMs,
              invoice.medianCpuMs, invoice.pages);
  std::printf("one-page list: median %.1f ms wall, %.1f ms CPU, %d page (goal <= 50 ms)\n", one.medianMs,
              one.medianCpuMs, one.pages);
  if (temp) fs::remove_all(out);
  return 0;
}
