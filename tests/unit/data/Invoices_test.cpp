/*
 * Tests how invoices are numbered, how a charge filter is turned into an expense filter, how
 * charges and expenses are bound to an invoice and how invoiced charges move to the archive. Apart
 * from the filter test, each runs on the fixture's own database: rows go in through small insert
 * helpers, and results are read back with plain SQL. The invoice functions are given no session.
 * They work on the one current for the calling thread, so a test must write its filter and number
 * prefix into that session's config before it calls them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "engine/Error.h"
#include "settings/Config.h"
#include "unit/data/Fixture.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace {

// Functions, not globals: the date encoder must not run before its own statics exist.
hw::TDateTime From() { return hw::EncodeDate(2026, 1, 1); }
// Midnight at the start of the last day, so a time range built from it has to add the rest of that
// day.
hw::TDateTime To() { return hw::EncodeDate(2026, 1, 31); }

// The filter the billing page builds: client, date range, closed charges.
std::string BillingFilter(const std::string& client) {
  // Adding 23:59:59.999 to the midnight of To() takes in the whole last day: a charge that starts
  // at 22:00 on 31 January still matches.
  return "ClientID = " + hw::QuotedStr(client) + " AND StartTime Between  TIMESTAMP " +
         hw::SQLTimestampLiteral(From()) + " And  TIMESTAMP " +
         hw::SQLTimestampLiteral(To() + hw::EncodeTime(23, 59, 59, 999)) + " AND EndTime IS NOT Null";
}

// A charge filter names StartTime and EndTime; the expected expense filter has a range of plain
// dates on ExpenseDate in place of the first and no condition for the second.
TEST(ExpenseConditionTest, MovesTheDateRangeToExpenseDate) {
  const std::string range = "ExpenseDate Between  DATE '2026-01-01' And  DATE '2026-01-31'";
  struct Case {
    std::string filter;
    std::string expected;
  };
  // Texts are compared exactly, so the two blanks before AND and the blank left at the end of
  // "ClientID = 'C1' " count. A filter without a StartTime range gains no date condition, although
  // both dates are passed in.
  const Case cases[] = {
      {BillingFilter("C1"), "ClientID = 'C1'  AND " + range},
      // The reports page: the range after other conditions, its lower bound a date only.
      {"LoginID = 'ann' AND ClientID = 'C1' AND StartTime Between  TIMESTAMP '2026-01-01' And "
       "TIMESTAMP '2026-01-31 23:59:59.999' AND EndTime IS NOT Null",
       "LoginID = 'ann' AND ClientID = 'C1'  AND " + range},
      {"StartTime Between  TIMESTAMP '2026-01-01 00:00:00.000' And  TIMESTAMP "
       "'2026-01-31 23:59:59.999' AND EndTime IS NOT Null",
       range},
      {"EndTime IS NOT Null", ""},
      {"ClientID = 'C1' AND EndTime IS NOT Null", "ClientID = 'C1' "},
      {"ClientID = 'C1'", "ClientID = 'C1'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hw::ExpenseCondition(c.filter, From(), To()), c.expected) << c.filter;
  }
}

class InvoicesTest : public hwtest::SessionFixture {
 protected:
  // The base must run first: it creates the session whose config is filled here.
  void SetUp() override {
    hwtest::SessionFixture::SetUp();
    Cfg().LoginID = "ann";
    Cfg().SecurityLevel = 'A';
  }

  hw::TConfig& Cfg() { return *Session().cfg; }

  // Writes the row directly, without NextInvoiceNumber, so a test decides which numbers the
  // numbering will find.
  void Invoice(const std::string& number) {
    Exec("INSERT INTO Invoices (Invoice,InvoiceDate) VALUES(" + hw::QuotedStr(number) +
         ", DATE '2025-12-31')");
  }
  // A closed charge lasts one hour, 1.0 / 24 of a day, as dates count in days. An empty invoice is
  // stored as Null, but empty comments as empty text. The archiving test reads back the fixed
  // values 'P1', 'T1', 'I1', 2.5 and 1, so they must change together with it.
  void Charge(const std::string& client, hw::TDateTime start, bool closed = true,
              const std::string& comments = "", const std::string& invoice = "") {
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,"
         "Invoice,Item,NumItems,BillingType) VALUES('ann'," +
         hw::QuotedStr(client) + ",'P1','T1', TIMESTAMP " + hw::SQLTimestampLiteral(start) + "," +
         (closed ? "TIMESTAMP " + hw::SQLTimestampLiteral(start + 1.0 / 24) : std::string("Null")) +
         "," + hw::QuotedStr(comments) + "," +
         (invoice.empty() ? std::string("Null") : hw::QuotedStr(invoice)) + ",'I1',2.5,1)");
  }
  void Expense(const std::string& client, hw::TDateTime date) {
    Exec("INSERT INTO Expenses (LoginID,ClientID,ExpenseDate,Amount) VALUES('ann'," +
         hw::QuotedStr(client) + ", DATE " + hw::SQLDateLiteral(date) + ",10)");
  }

  static std::string ThisYear() { return hw::FormatDateTime("yyyy", hw::Date()); }
};

// Sets no prefix, so the config as the fixture creates it has to put the current year before the
// counter.
TEST_F(InvoicesTest, FirstNumberOfTheYearIsInsertedDatedToday) {
  const std::string number = hw::NextInvoiceNumber();
  EXPECT_EQ(number, ThisYear() + "000001");
  EXPECT_EQ(Scalar("SELECT InvoiceDate FROM Invoices WHERE Invoice=" + hw::QuotedStr(number)),
            hw::SQLDateText(hw::Date()));
  EXPECT_EQ(hw::GetInvoiceDate(number), hw::Date());
  // Zero stands for "no date", both for a number that has no row and for a row whose date is null.
  EXPECT_EQ(hw::GetInvoiceDate("missing"), 0);
  Exec("INSERT INTO Invoices (Invoice,InvoiceDate) VALUES('UNDATED',null)");
  EXPECT_EQ(hw::GetInvoiceDate("UNDATED"), 0);
}

TEST_F(InvoicesTest, NextNumberContinuesTheHighestCounter) {
  struct Case {
    std::vector<std::string> existing;
    std::string prefix;
    std::string expected;
  };
  const std::string year = ThisYear();
  const std::string lastYear = std::to_string(std::stoi(year) - 1);
  // The counter comes from the end of the highest text whatever its prefix, so "42" leads to
  // INV-000043. Six digits are a minimum: 999999 goes on to 1000000. Only the first yyyy of a
  // prefix is replaced. In the last case the highest text is B-000005, which gives 6; A-000006 and
  // A-000007 are taken, so the result is A-000008.
  const Case cases[] = {
      {{"INV-000040", "INV-000041"}, "INV-", "INV-000042"},
      {{"42"}, "INV-", "INV-000043"},
      {{"INV-999999"}, "INV-", "INV-1000000"},
      // The counter does not restart with a new year.
      {{lastYear + "000122", lastYear + "000123"}, "yyyy", year + "000124"},
      {{"9"}, "No.yyyy/yyyy-", "No." + year + "/yyyy-000010"},
      // The highest text need not hold the highest counter: a taken number is skipped.
      {{"B-000005", "A-000006", "A-000007"}, "A-", "A-000008"},
  };
  for (const Case& c : cases) {
    // Numbers left from the case before would otherwise decide the highest counter of this one.
    Exec("DELETE FROM Invoices");
    for (const std::string& number : c.existing) Invoice(number);
    Cfg().InvoicePrefix = c.prefix;
    EXPECT_EQ(hw::NextInvoiceNumber(), c.expected) << c.existing.back();
    // The call stores the number it returns, hence one row more than the case put in.
    EXPECT_EQ(Count("SELECT * FROM Invoices"), static_cast<int>(c.existing.size()) + 1);
  }
}

// The tail 00004X holds a letter and gives no counter to add one to. The count of one row shows
// that the failed call stored nothing.
TEST_F(InvoicesTest, HighestNumberThatIsNoCounterRaisesBeforeInserting) {
  Invoice("INV-00004X");
  Cfg().InvoicePrefix = "INV-";
  EXPECT_THROW(hw::NextInvoiceNumber(), hw::EConvertError);
  EXPECT_EQ(Count("SELECT * FROM Invoices"), 1);
}

// Four sessions, each on a thread of its own, draw 15 numbers each from the same table.
TEST_F(InvoicesTest, SessionsNumberingAtOnceGetDistinctNumbers) {
  constexpr int kThreads = 4;
  constexpr int kEach = 15;
  std::vector<std::unique_ptr<hw::TIWUserSession>> sessions;
  for (int i = 0; i < kThreads; ++i) sessions.push_back(NewSession());
  // Both vectors get their full size before the threads start, and each thread writes only to its
  // own element, so no lock is needed.
  std::vector<std::vector<std::string>> numbers(kThreads);
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The current session belongs to a thread, and the fixture set it only for the test's own,
      // so each worker has to make its session current first.
      hw::TSessionContextScope scope(sessions[i].get());
      // An exception that left the thread function would end the whole process, so its text is
      // kept and checked after the join.
      try {
        for (int n = 0; n < kEach; ++n) numbers[i].push_back(hw::NextInvoiceNumber());
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (std::thread& t : threads) t.join();

  std::set<std::string> distinct;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "");
    distinct.insert(numbers[i].begin(), numbers[i].end());
  }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  // All numbers have the same width, so the last in text order is also the highest counter. 60
  // distinct numbers ending at 000060 leave no gap. The four zeros fit only while the product has
  // two digits.
  EXPECT_EQ(*distinct.rbegin(), ThisYear() + "0000" + std::to_string(kThreads * kEach));
  EXPECT_EQ(Count("SELECT * FROM Invoices"), kThreads * kEach);
}

TEST_F(InvoicesTest, BindingFollowsTheSessionFilter) {
  Charge("C1", hw::EncodeDateTime(2026, 1, 5, 9, 0, 0, 0), true, "", "OLD-1");  // bound again
  Charge("C1", hw::EncodeDateTime(2026, 1, 31, 22, 0, 0, 0));
  Charge("C1", hw::EncodeDateTime(2026, 1, 6, 9, 0, 0, 0), false);  // open
  Charge("C1", hw::EncodeDateTime(2026, 2, 1, 9, 0, 0, 0));          // after the range
  Charge("C2", hw::EncodeDateTime(2026, 1, 7, 9, 0, 0, 0));          // other client
  Expense("C1", hw::EncodeDate(2026, 1, 31));
  Expense("C1", hw::EncodeDate(2026, 2, 1));
  Expense("C2", hw::EncodeDate(2026, 1, 10));

  Cfg().strWhere = BillingFilter("C1");
  hw::BindChargesToInvoice("INV-7", From(), To());
  // The charge that carried OLD-1 and the one at 22:00 on the last day; an earlier number does not
  // keep a charge from being bound again.
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-7'"), 2);
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-7' AND EndTime IS Null"), 0);
  EXPECT_EQ(Count("SELECT * FROM Expenses WHERE Invoice='INV-7'"), 1);
  EXPECT_EQ(Scalar("SELECT ExpenseDate FROM Expenses WHERE Invoice='INV-7'"), "2026-01-31");

  // A filter of closed charges only binds every closed charge and every expense.
  Cfg().strWhere = "EndTime IS NOT Null";
  // Without a StartTime range in the filter, the two dates limit nothing. The four closed charges
  // include the two just bound to INV-7, and only the open one stays out.
  hw::BindChargesToInvoice("INV-8", From(), To());
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-8'"), 4);
  EXPECT_EQ(Count("SELECT * FROM Expenses WHERE Invoice='INV-8'"), 3);
}

TEST_F(InvoicesTest, FailingExpenseUpdateLeavesTheChargesUnbound) {
  Charge("C1", hw::EncodeDateTime(2026, 1, 5, 9, 0, 0, 0));
  Expense("C1", hw::EncodeDate(2026, 1, 5));
  // Billable is a column of TimeHist only: the second update fails.
  Cfg().strWhere = "Billable = True";
  EXPECT_THROW(hw::BindChargesToInvoice("INV-9", From(), To()), engine::Error);
  // The update of TimeHist had already matched the charge, so a count of zero shows that it was
  // rolled back with the failed one.
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-9'"), 0);
  EXPECT_FALSE(Db().InTransaction());

  Cfg().strWhere = "";
  hw::BindChargesToInvoice("INV-9", From(), To());  // the session goes on working
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-9'"), 1);
}

TEST_F(InvoicesTest, PrepareInvoiceReportNumbersBindsAndSetsTheReportConditions) {
  Charge("C1", hw::EncodeDateTime(2026, 1, 5, 9, 0, 0, 0));
  Cfg().InvoicePrefix = "INV-";
  Cfg().strWhere = BillingFilter("C1");
  std::string invoice;
  // An empty number asks for a new one, which comes back in the same variable.
  EXPECT_TRUE(hw::PrepareInvoiceReport(invoice, Cfg().strWhere, From(), To()));
  EXPECT_EQ(invoice, "INV-000001");
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-000001'"), 1);
  EXPECT_EQ(Session().qryReport->SQL(), "Invoice = 'INV-000001'");
  // The sub-report's condition is a whole WHERE clause with its ordering, while the main report
  // gets the bare condition. The client and date conditions come from the filter, so the second
  // call below, whose filter has neither, leaves only the number.
  EXPECT_EQ(Session().qrySubReport->SQL(),
            " WHERE Invoice = 'INV-000001' AND ClientID = 'C1'  AND ExpenseDate Between  DATE "
            "'2026-01-01' And  DATE '2026-01-31' ORDER BY ProjectID, TaskID");

  Cfg().strWhere = "EndTime IS NOT Null";
  invoice = "INV-5";
  EXPECT_TRUE(hw::PrepareInvoiceReport(invoice, Cfg().strWhere, From(), To()));
  EXPECT_EQ(invoice, "INV-5");
  EXPECT_EQ(Count("SELECT * FROM Invoices"), 1);  // a given number is not made again
  EXPECT_EQ(Session().qrySubReport->SQL(), " WHERE Invoice = 'INV-5' ORDER BY ProjectID, TaskID");
}

TEST_F(InvoicesTest, ArchivingMovesEveryChargeOfTheInvoice) {
  // The odd seconds and milliseconds, and the apostrophe in the first comment, show whether the
  // copy keeps times and texts exactly.
  const hw::TDateTime start = hw::EncodeDateTime(2026, 1, 5, 9, 30, 15, 250);
  Charge("C1", start, true, "it's done", "INV-1");
  Charge("C1", start + 1, true, "", "INV-1");
  Charge("C2", start + 2, true, "", "INV-1");
  Charge("C1", start + 3, true, "", "INV-2");
  // Null values must arrive as Null and not as zero or an empty text.
  Exec("UPDATE TimeHist SET NumItems=Null, BillingType=Null, EndTime=Null WHERE ClientID='C2'");

  hw::ArchiveInvoiceCharges("INV-1");
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-1'"), 0);
  EXPECT_EQ(Count("SELECT * FROM TimeHist"), 1);
  EXPECT_EQ(Count("SELECT * FROM Archive WHERE Invoice='INV-1'"), 3);
  EXPECT_EQ(Count("SELECT * FROM Archive WHERE Comments='it''s done' AND LoginID='ann' AND "
                  "ProjectID='P1' AND TaskID='T1' AND Item='I1' AND NumItems=2.5 AND "
                  "BillingType=1 AND StartTime='2026-01-05 09:30:15.250' AND "
                  "EndTime='2026-01-05 10:30:15.250'"),
            1);
  EXPECT_EQ(Count("SELECT * FROM Archive WHERE ClientID='C2' AND NumItems IS Null AND "
                  "BillingType IS Null AND EndTime IS Null"),
            1);
}

TEST_F(InvoicesTest, ArchivingThatFailsLeavesNoCopiesAndLosesNoCharge) {
  const hw::TDateTime start = hw::EncodeDateTime(2026, 1, 5, 9, 0, 0, 0);
  Charge("C1", start, true, "fine", "INV-1");
  Charge("C1", start + 1, true, "fine", "INV-1");
  // The refused charge goes in last, so the other two may already be copied when it fails; the
  // empty Archive shows that such copies are undone too.
  Charge("C1", start + 2, true, "refused", "INV-1");
  Exec("CREATE TRIGGER \"ArchiveRefuses\" BEFORE INSERT ON \"Archive\" WHEN NEW.Comments = "
       "'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END");

  EXPECT_THROW(hw::ArchiveInvoiceCharges("INV-1"), engine::Error);
  EXPECT_EQ(Count("SELECT * FROM Archive"), 0);
  EXPECT_EQ(Count("SELECT * FROM TimeHist WHERE Invoice='INV-1'"), 3);
  EXPECT_FALSE(Db().InTransaction());
}

}  // namespace
