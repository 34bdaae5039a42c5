/*
 * Exercises the billing page from the clock page's menu down to the printed PDF, over a small set
 * of charges and expenses. Saving or previewing an invoice writes its number into the rows that
 * match the client, the date range and the all-outstanding box; the tests read those numbers back
 * through Bound and the invoice table through Invoices. The page is either in view mode with
 * locked fields or in an editing mode, which New and Edit enter and a successful Save leaves. A
 * fixed clock and a fixed insertion order keep dates and row positions predictable.
 */
#include "pages/billing/fBilling.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// Nine characters long; the preview test cuts this prefix off a PDF's URL to get the file name
// inside the cache folder.
constexpr const char* kCacheURL = "/$/cache/";

// Runs pdftotext and returns its output with runs of blanks cut to one, so a label and an amount
// set far apart can be found as "Subtotal $495.50". Line breaks stay. If the tool cannot run, the
// text is empty and the searches fail.
std::string PdfText(const fs::path& pdf) {
  std::string text;
  // The layout option keeps a label and its amount on the same line, and the lone dash sends the
  // text to standard output, where the pipe reads it.
  if (FILE* pipe = ::popen(("pdftotext -layout '" + pdf.string() + "' - 2>/dev/null").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    ::pclose(pipe);
  }
  std::string squeezed;
  for (char c : text) {
    if (c == ' ' && !squeezed.empty() && squeezed.back() == ' ') continue;
    squeezed += c;
  }
  return squeezed;
}

// A manager on 20 January 2026; clients Acme (C1, rate 100) and Bolt (C2). January charges of Acme
// (3 h and 1.5 h, closed), one still open, one of Bolt, one of Acme in February; Acme's expenses
// in and after January, one of Bolt. The lists show names.
class BillingPageTest : public hwtest::PageFixture {
 protected:
  BillingPageTest() : PageFixture(hw::FormatSettings::EnUS()) {}

  void SetUp() override {
    PageFixture::SetUp();
    // A fatal failure in the base SetUp merely returns from it, so without this the inserts would
    // go on with an incomplete setup.
    if (HasFatalFailure()) return;
    Session().CacheFolder = (root_ / "cache").string();
    Session().CacheURL = kCacheURL;
    cfg().ReportsPath = DataPath() + "Reports/";
    fs::create_directories(cfg().ReportsPath);
    // The test's data folder gets its own copy, so the preview test can delete the report without
    // touching the source tree.
    fs::copy_file(fs::path(HOURWICK_SOURCE_DIR) / "Data/Reports/Invoice Report.fr3",
                  cfg().ReportsPath + "Invoice Report.fr3");
    cfg().LoginID = "mia";
    cfg().SecurityLevel = 'M';
    Exec("INSERT INTO Clients (ClientID,Name,Rate,Active) VALUES('C1','Acme',100,True),('C2','Bolt',80,True)");
    Exec("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Harbour','C1',True),"
         "('P2','Depot','C2',True)");
    Exec("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Survey','P1',True),"
         "('T2','Shelving','P2',True)");
    // Bound lists charges by ID, so this order fixes the five positions in its result: Acme 5
    // January, Acme 14 January, Acme's open one, Bolt, Acme in February.
    Charge("C1", "P1", "T1", "2026-01-05 09:00", "2026-01-05 12:00");
    Charge("C1", "P1", "T1", "2026-01-14 13:00", "2026-01-14 14:30");
    Charge("C1", "P1", "T1", "2026-01-16 08:00", "");
    Charge("C2", "P2", "T2", "2026-01-06 09:00", "2026-01-06 10:00");
    Charge("C1", "P1", "T1", "2026-02-02 09:00", "2026-02-02 10:00");
    Exec("INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount) VALUES"
         "('bob','C1','P1','T1',DATE '2026-01-07','Train',45.5),('bob','C1','P1','T1',DATE '2026-02-03','Hotel',99),"
         "('bob','C2','P2','T2',DATE '2026-01-08','Courier',20)");
  }

  // Times come as date, hour and minute; the seconds are added here. An empty end is stored as
  // NULL, which is what makes a charge open and keeps it off an invoice.
  void Charge(const char* client, const char* project, const char* task, const std::string& start,
              const std::string& end) {
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime) VALUES ('bob'," +
         hw::QuotedStr(client) + "," + hw::QuotedStr(project) + "," + hw::QuotedStr(task) + ",TIMESTAMP " +
         hw::QuotedStr(start + ":00.000") + "," + (end.empty() ? "NULL" : "TIMESTAMP " + hw::QuotedStr(end + ":00.000")) +
         ")");
  }

  // The invoice numbers of the charges in insertion order ("-" for none), then of the expenses.
  std::string Bound() {
    std::string out;
    for (const char* sql : {"SELECT Invoice FROM TimeHist ORDER BY ID", "SELECT Invoice FROM Expenses ORDER BY ExpenseID"}) {
      engine::Query q(Db());
      q.SetSQL(sql);
      q.Open();
      // Text from the first table is already there on the second pass, so the bar lands between
      // charges and expenses.
      if (!out.empty()) out += " |";
      for (; !q.Eof(); q.Next()) out += " " + (q.Fields(0).IsNull() ? std::string("-") : q.Fields(0).AsString());
    }
    return out;
  }

  // One entry per invoice in number order, as number, client, invoice date, paid date and paid
  // flag, with "null" for a missing date and a semicolon between entries. An empty table gives an
  // empty string.
  std::string Invoices() {
    engine::Query q(Db());
    q.SetSQL("SELECT Invoice, Client, InvoiceDate, PaidDate, Paid FROM Invoices ORDER BY Invoice");
    q.Open();
    std::string out;
    for (; !q.Eof(); q.Next()) {
      if (!out.empty()) out += "; ";
      out += q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " " +
             (q.Fields(2).IsNull() ? "null" : hw::SQLDateText(q.Fields(2).AsDateTime())) + " " +
             (q.Fields(3).IsNull() ? "null" : hw::SQLDateText(q.Fields(3).AsDateTime())) + " " + q.Fields(4).AsString();
    }
    return out;
  }

  // Opens the page the way a manager does: from the clock page's Billing menu.
  hw::TfrmBilling* Open(web::TestSession& t) {
    t.start<hw::TfrmMain>();
    web::EventResult r = t.click("Billing1");
    EXPECT_TRUE(r.messages.empty()) << r.messages[0];
    // The cast gives null when the click did not lead to the billing page, which is why callers
    // assert on the result.
    return dynamic_cast<hw::TfrmBilling*>(t.page());
  }

  // New, then the client, the range and the options the test gives, then Save.
  web::EventResult NewInvoice(web::TestSession& t, const char* client, const char* from, const char* to,
                              bool allOutstanding = false) {
    t.click("btnNew");
    if (client) t.select("cboClient", client);
    t.set("dedtFrom", from);
    t.set("dedtTo", to);
    if (allOutstanding) {
      t.set("chkAllOutstanding", "1");
      t.change("chkAllOutstanding");
    }
    return t.click("btnSave");
  }

  // Whether the invoice fields take input, in the order number, date, paid date, paid, all outstanding.
  static std::array<bool, 5> Fields(hw::TfrmBilling* p) {
    return {p->edtInvoice->isEnabled(), p->dtpInvoiceDate->isEnabled(), p->dtpPaidDate->isEnabled(),
            p->chkPaid->isEnabled(), p->chkAllOutstanding->isEnabled()};
  }

  // A member, so the clock is fixed before SetUp runs and before a page opens. The default invoice
  // date and the age of the old invoice in the preview test are counted from it.
  hw::TClockOverride clock_{hw::EncodeDateTime(2026, 1, 20, 10, 0, 0, 0)};
};

constexpr std::array<bool, 5> kLocked = {false, false, false, false, false};
constexpr std::array<bool, 5> kOpen = {true, true, true, true, true};

TEST_F(BillingPageTest, NewInvoiceBindsTheClientsClosedChargesOfTheRangeAndItsExpenses) {
  web::TestSession t;
  hw::TfrmBilling* page = Open(t);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title(), "Manage Billing");
  EXPECT_EQ(page->lblClient->caption(), "Client ID:");
  EXPECT_EQ(page->dbgrdTime->dataSource()->recordCount(), 5);  // no invoice yet: every charge
  EXPECT_EQ(Fields(page), kLocked);

  t.click("btnNew");
  EXPECT_EQ(Fields(page), kOpen);
  EXPECT_EQ(page->dtpInvoiceDate->text(), "1/20/2026");
  EXPECT_FALSE(page->btnEdit->isEnabled());
  EXPECT_TRUE(page->btnSave->isEnabled());
  const web::EventResult r = NewInvoice(t, "Acme", "1/1/2026", "1/31/2026");
  ASSERT_TRUE(r.messages.empty() && !r.alert) << (r.alert ? *r.alert : r.messages[0]);

  // The end date is stretched to the last millisecond of 31 January so that charges late that day
  // still count, and the final condition leaves out open charges.
  EXPECT_EQ(cfg().strWhere, "ClientID = 'C1' AND StartTime Between  TIMESTAMP '2026-01-01 00:00:00.000' And  "
                            "TIMESTAMP '2026-01-31 23:59:59.999' AND EndTime IS NOT Null");
  EXPECT_EQ(Invoices(), "2026000001 C1 2026-01-20 null False");
  // Bound are Acme's two closed January charges and its expense of 7 January; the open charge,
  // Bolt's rows and February's stay free.
  EXPECT_EQ(Bound(), " 2026000001 2026000001 - - - | 2026000001 - -");
  // Saved: view mode, the invoice shown with what it binds.
  EXPECT_EQ(page->InvoiceID, "2026000001");
  EXPECT_EQ(page->edtInvoice->text(), "2026000001");
  EXPECT_EQ(Fields(page), kLocked);
  EXPECT_TRUE(page->btnEdit->isEnabled());
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_EQ(page->dbgrdTime->dataSource()->recordCount(), 2);
  EXPECT_EQ(page->dbgrdExpenses->dataSource()->recordCount(), 1);
  EXPECT_EQ(page->dbgrdInvoices->dataSource()->recordCount(), 1);
}

TEST_F(BillingPageTest, EditRenamesTheInvoiceAndBindsTheCurrentFilterToTheNewNumber) {
  web::TestSession t;
  hw::TfrmBilling* page = Open(t);
  ASSERT_NE(page, nullptr);
  NewInvoice(t, "Acme", "1/1/2026", "1/31/2026");

  t.click("btnEdit");
  EXPECT_EQ(Fields(page), kOpen);
  t.set("edtInvoice", "2026000100");
  t.set("dtpPaidDate", "2/10/2026");
  t.set("chkPaid", "1");
  // Moving the start to 10 January keeps the charge of the 14th in range and leaves out the one of
  // the 5th, along with the expense of the 7th.
  t.set("dedtFrom", "1/10/2026");
  const web::EventResult r = t.click("btnSave");
  ASSERT_TRUE(r.messages.empty() && !r.alert) << (r.alert ? *r.alert : r.messages[0]);
  // The row is found by the number shown before; the charge outside the new range keeps the old number.
  EXPECT_EQ(Invoices(), "2026000100 C1 2026-01-20 2026-02-10 True");
  EXPECT_EQ(Bound(), " 2026000001 2026000100 - - - | 2026000001 - -");
  EXPECT_EQ(page->InvoiceID, "2026000100");

  // After New, a number typed into the box is no way to reach another invoice: a new one is made.
  t.click("btnNew");
  t.set("edtInvoice", "2026000100");
  t.select("cboClient", "Bolt");
  t.click("btnSave");
  // The new invoice gets 2026000100 + 1, and the row that already had the typed number is
  // unchanged.
  EXPECT_EQ(Invoices(), "2026000100 C1 2026-01-20 2026-02-10 True; 2026000101 C2 2026-01-20 null False");
}

TEST_F(BillingPageTest, SaveRefusesAnInvoiceDatedAfterItsPaymentAndStoresEmptyDatesAsNull) {
  web::TestSession t;
  ASSERT_NE(Open(t), nullptr);
  t.click("btnNew");
  t.select("cboClient", "Acme");
  t.set("dtpInvoiceDate", "3/2/2026");
  t.set("dtpPaidDate", "3/1/2026");
  web::EventResult r = t.click("btnSave");
  EXPECT_EQ(r.messages, Messages{"Your invoice date cannot be sooner that the pay date."});
  EXPECT_EQ(r.focus, std::optional<std::string>("dtpInvoiceDate"));
  EXPECT_EQ(Invoices(), "");

  // The refused invoice is still being edited, so Save can be tried again without another New.
  t.set("dtpInvoiceDate", "");
  t.set("dtpPaidDate", "");
  r = t.click("btnSave");
  ASSERT_TRUE(r.messages.empty());
  EXPECT_EQ(Invoices(), "2026000001 C1 null null False");
  // Shown again, empty dates stay empty.
  t.fire("dbgrdInvoices", web::EventKind::Click, "link:0");
  EXPECT_EQ(t.control<web::Edit>("dtpInvoiceDate")->text(), "");
  EXPECT_EQ(t.control<web::Edit>("dtpPaidDate")->text(), "");
}

TEST_F(BillingPageTest, AllOutstandingWithoutAClientBindsEveryFinishedChargeAndEveryExpense) {
  web::TestSession t;
  hw::TfrmBilling* page = Open(t);
  ASSERT_NE(page, nullptr);
  const web::EventResult r = NewInvoice(t, nullptr, "1/1/2026", "1/31/2026", true);
  ASSERT_TRUE(r.messages.empty() && !r.alert);
  EXPECT_FALSE(page->dedtFrom->isEnabled());
  EXPECT_FALSE(page->lblDateTo->isEnabled());
  EXPECT_EQ(cfg().strWhere, "EndTime IS NOT Null");
  // Neither client nor range limits the filter now, so Bolt's and February's rows are bound too;
  // the open third charge alone stays free.
  EXPECT_EQ(Bound(), " 2026000001 2026000001 - 2026000001 2026000001 | 2026000001 2026000001 2026000001");
  // New clears the box, so the range is back.
  t.click("btnNew");
  EXPECT_TRUE(page->dedtFrom->isEnabled());
}

TEST_F(BillingPageTest, InvoiceLinksShowTheirInvoiceAndTheClientFiltersTheLists) {
  Exec("INSERT INTO Invoices (Invoice,Client,InvoiceDate,Paid) VALUES('A-1','C1',DATE '2026-01-31',False),"
       "('B-1','C2',DATE '2026-01-31',True)");
  // Matches three charges, the two of January and the one of February; Acme's open charge stays
  // without a number.
  Exec("UPDATE TimeHist SET Invoice='A-1' WHERE ClientID='C1' AND EndTime IS NOT NULL");
  Exec("UPDATE TimeHist SET Invoice='B-1' WHERE ClientID='C2'");
  web::TestSession t;
  hw::TfrmBilling* page = Open(t);
  ASSERT_NE(page, nullptr);
  // The first invoice is shown at once, in view mode.
  EXPECT_EQ(page->edtInvoice->text(), "A-1");
  EXPECT_EQ(page->cboClient->text(), "Acme");
  EXPECT_EQ(page->dtpInvoiceDate->text(), "1/31/2026");
  EXPECT_EQ(page->dbgrdTime->dataSource()->recordCount(), 3);
  EXPECT_NE(t.html().find("data-hw-link=\"1\">B-1</button>"), std::string::npos);

  t.fire("dbgrdInvoices", web::EventKind::Click, "link:1");
  EXPECT_EQ(page->InvoiceID, "B-1");
  EXPECT_EQ(page->cboClient->text(), "Bolt");
  EXPECT_TRUE(page->chkPaid->isChecked());
  EXPECT_EQ(page->dbgrdTime->dataSource()->recordCount(), 1);

  t.select("cboClient", "Acme");
  t.change("cboClient");
  // The filter changes what the lists hold, not the current invoice: B-1 is still the one that
  // Delete removes below. The four charges include the open one.
  EXPECT_EQ(page->dbgrdInvoices->dataSource()->recordCount(), 1);
  EXPECT_EQ(page->dbgrdTime->dataSource()->recordCount(), 4);
  EXPECT_EQ(page->dbgrdExpenses->dataSource()->recordCount(), 2);
  // While editing, the client is the invoice's, not a filter.
  t.click("btnEdit");
  t.select("cboClient", "Bolt");
  t.change("cboClient");
  EXPECT_EQ(page->dbgrdInvoices->dataSource()->recordCount(), 1);

  // Delete removes the invoice only; its charges keep the number.
  t.click("btnDelete");
  EXPECT_EQ(Count("SELECT * FROM Invoices WHERE Invoice='B-1'"), 0);
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='B-1'"), 1);
}

TEST_F(BillingPageTest, PreviewPrintsTheInvoiceWithTaxAndLateInterest) {
  // The tax is given as a fraction and the interest as a percentage: 0.08 prints as 8% and 10 as
  // 10%.
  cfg().SalesTax = 0.08;
  cfg().LateInterestRate = 10;
  cfg().InterestDays = 30;
  cfg().Rounding = false;
  // From 1 December to 20 January is 30 + 20 = 50 days, past the 30 set above, so interest is
  // added.
  Exec("INSERT INTO Invoices (Invoice,Client,InvoiceDate,Paid) VALUES('OLD-7','C1',DATE '2025-12-01',False)");
  web::TestSession t;
  hw::TfrmBilling* page = Open(t);
  ASSERT_NE(page, nullptr);
  t.set("dedtFrom", "1/1/2026");
  t.set("dedtTo", "1/31/2026");
  web::EventResult r = t.click("btnPreview");
  ASSERT_FALSE(r.alert) << *r.alert;
  ASSERT_EQ(r.scripts.size(), 1u);
  EXPECT_TRUE(r.messages.empty()) << r.messages[0];
  const std::string text = PdfText(root_ / "cache" / r.scripts[0].args[0].substr(9));
  // 4.5 h at 100 and a 45.50 expense: 495.50, tax 8 % 39.64, interest 10 % 49.55 (dated 50 days ago).
  EXPECT_NE(text.find("Subtotal $495.50"), std::string::npos) << text;
  EXPECT_NE(text.find("Sales tax (8%) $39.64"), std::string::npos) << text;
  EXPECT_NE(text.find("Late interest (10%) $49.55"), std::string::npos) << text;
  // 495.50 + 39.64 + 49.55 = 584.69; the interest is taken on the subtotal, without the tax.
  EXPECT_NE(text.find("Total due $584.69"), std::string::npos) << text;
  // Previewing writes the number into the matching rows, just as saving does.
  EXPECT_EQ(Bound(), " OLD-7 OLD-7 - - - | OLD-7 - -");

  t.set("dedtFrom", "2/1/2026");
  EXPECT_EQ(t.click("btnPreview").messages, Messages{"The From date should be earlier than the To date."});
  fs::remove(cfg().ReportsPath + "Invoice Report.fr3");
  // The range is still reversed, yet the missing report is what gets reported, so the file is
  // looked for before the dates are compared.
  EXPECT_EQ(t.click("btnPreview").messages, Messages{"Cannot find report: Invoice Report.fr3 in Reports/"});
}

TEST_F(BillingPageTest, BillingIsForAdministratorsAndManagers) {
  cfg().SecurityLevel = 'U';
  web::TestSession t;
  t.start<hw::TfrmMain>();
  auto* item = t.control<web::MenuItem>("Billing1");
  EXPECT_FALSE(item->isEnabled());
  item->setEnabled(true);  // an event sent anyway
  EXPECT_EQ(t.click("Billing1").messages, Messages{"Only administrators and managers may view this page."});
  EXPECT_NE(dynamic_cast<hw::TfrmMain*>(t.page()), nullptr);
}

}  // namespace
