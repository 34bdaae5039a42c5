// Invoice numbering, binding of charges and expenses to an invoice, and archiving.

#include <mutex>
#include <stdexcept>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/QueryUse.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {
namespace {

// A transaction on the session's connection, unless the caller already runs one (then the
// caller's commit or rollback decides).
class OwnTransaction {
 public:
  // Starts a transaction on `tables` only when none is running. owned_ records that, so a nested
  // use leaves commit and rollback to the outer holder.
  OwnTransaction(engine::Database& db, const std::vector<std::string>& tables) : db_(db) {
    if (!db_.InTransaction()) {
      db_.StartTransaction(tables);
      owned_ = true;
    }
  }
  // Rolls back when the scope ends without a successful Commit, as when a statement throws. It
  // swallows a failing rollback because an exception leaving a destructor during unwinding would
  // end the program.
  ~OwnTransaction() {
    if (owned_ && db_.InTransaction()) {
      try {
        db_.Rollback();
      } catch (...) {
        // The error that ended the work is the one the caller needs to see.
      }
    }
  }
  OwnTransaction(const OwnTransaction&) = delete;
  OwnTransaction& operator=(const OwnTransaction&) = delete;

  // owned_ is cleared only after Db.Commit returns. If that throws, the destructor still sees an
  // owned transaction and rolls it back when it is still open.
  void Commit() {
    if (owned_) db_.Commit();
    owned_ = false;
  }

 private:
  engine::Database& db_;
  bool owned_ = false;
};

// Sessions of this process take numbers one after the other; the write transaction keeps other
// processes on the same database in order as well.
std::mutex numberingMutex;

// Pads to at least six digits so that text order matches number order under one prefix: 42 gives
// "000042". A longer number such as 1234567 stays whole.
std::string CounterText(std::int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits;
}

// Yields a complete SQL value, keyword included, so that a Null time can stand in a VALUES list
// without quotes.
std::string TimestampOrNull(const engine::Field& field) {
  return field.IsNull() ? std::string("Null") : "TIMESTAMP " + SQLTimestampLiteral(field.AsDateTime());
}

}  // namespace

// Reads the highest number, derives the next free one and inserts its row in one transaction. The
// lock is declared before the transaction, so on an error the rollback has finished before another
// thread can start numbering.
std::string NextInvoiceNumber() {
  TIWUserSession& m = CurrentModule();
  const std::lock_guard<std::mutex> lock(numberingMutex);
  OwnTransaction tx(*m.Db, {"Invoices"});
  QueryUse use(*m.Qry1);

  engine::Query& highest = use.Open("SELECT Invoice from Invoices ORDER BY Invoice DESC");
  std::string last = highest.Eof() ? std::string() : highest.FieldByName("Invoice").AsString();
  // An empty table, or an empty highest number, starts the count at 1.
  if (last.empty()) last = "0000000000";
  // Only the last six characters count. With the prefix "INVyyyy", a highest number of
  // "INV2024000041" gives 42, and in 2025 the result is "INV2025000042": the counter runs on
  // across years.
  std::int64_t n = static_cast<std::int64_t>(StrToInt(RightText(last, 6))) + 1;

  std::string prefix = m.cfg->InvoicePrefix;
  // Only the first "yyyy" in the prefix is replaced; a prefix without one is used as it stands.
  const size_t year = prefix.find("yyyy");
  if (year != std::string::npos) prefix.replace(year, 4, FormatDateTime("yyyy", Date()));

  // The highest text need not hold the highest counter (another prefix, a typed number), so a
  // number that exists already moves the counter on.
  std::string number = prefix + CounterText(n);
  // Each pass reopens the same query, which is why `last` was copied out as a string before. If
  // "INV2025000042" is taken, "INV2025000043" is tried next.
  while (!use.Open("SELECT Invoice from Invoices WHERE Invoice = " + QuotedStr(number)).Eof()) {
    number = prefix + CounterText(++n);
  }

  use.Exec("INSERT INTO Invoices (Invoice,InvoiceDate) Values(" + QuotedStr(number) + "," +
           " DATE " + SQLDateLiteral(Date()) + ")");
  tx.Commit();
  return number;
}

TDateTime GetInvoiceDate(const std::string& invoice) {
  QueryUse use(*CurrentModule().Qry1);
  engine::Query& q = use.Open("SELECT InvoiceDate from Invoices WHERE Invoice = " + QuotedStr(invoice));
  return q.Eof() ? 0 : q.FieldByName("InvoiceDate").AsDateTime();
}

// Works purely on text, so the filter must carry the exact spelling searched for here, including
// the two spaces before TIMESTAMP. "ClientID = 'A' AND StartTime Between  TIMESTAMP ..." keeps the
// client condition and gains an ExpenseDate range; whatever follows the StartTime range is
// dropped.
std::string ExpenseCondition(const std::string& filter, TDateTime from, TDateTime to) {
  std::string f = filter;
  // The form with the leading AND goes first; removing the shorter one first would leave a
  // dangling AND.
  for (const char* endCondition : {"AND EndTime IS NOT Null", "EndTime IS NOT Null"}) {
    const size_t at = f.find(endCondition);
    if (at != std::string::npos) f.erase(at, std::char_traits<char>::length(endCondition));
  }
  std::string p;
  if (f.find("AND StartTime Between  TIMESTAMP ") != std::string::npos) {
    p = f.substr(0, f.find("AND StartTime Between "));
  } else if (const size_t at = f.find("StartTime Between  TIMESTAMP "); at != std::string::npos) {
    p = f.substr(0, at);
  } else {
    // Without a StartTime range no dates are added, and `from` and `to` go unused.
    return f;
  }
  return AddAndCondition(p, "ExpenseDate Between  DATE " + SQLDateLiteral(from) + " And " +
                                " DATE " + SQLDateLiteral(to));
}

// Selects by the session's strWhere: as it stands for TimeHist, translated by ExpenseCondition for
// Expenses.
void BindChargesToInvoice(const std::string& invoice, TDateTime from, TDateTime to) {
  TIWUserSession& m = CurrentModule();
  const std::string& filter = m.cfg->strWhere;
  OwnTransaction tx(*m.Db, {"TimeHist", "Expenses"});
  QueryUse use(*m.Qry1);

  std::string sql = "UPDATE TimeHist SET Invoice = " + QuotedStr(invoice);
  if (!filter.empty()) sql += "\n WHERE " + filter;
  use.Exec(sql);

  const std::string expenses = ExpenseCondition(filter, from, to);
  sql = "UPDATE Expenses SET Invoice = " + QuotedStr(invoice);
  if (!expenses.empty()) sql += " WHERE " + expenses;
  use.Exec(sql);

  tx.Commit();
}

bool PrepareInvoiceReport(std::string& invoice, const std::string& filter, TDateTime from,
                          TDateTime to) {
  TIWUserSession& m = CurrentModule();
  if (invoice.empty()) {
    invoice = NextInvoiceNumber();
    m.Qry1->Close();
  }
  // Both report queries below select by invoice number, so the rows must carry it first. Binding
  // uses the session's strWhere, while `filter` shapes only the expense detail; the two have to
  // describe the same selection.
  BindChargesToInvoice(invoice, from, to);

  m.qryReport->Close();
  m.qryReport->SetSQL("Invoice = " + QuotedStr(invoice));

  const std::string expenses = ExpenseCondition(filter, from, to);
  std::string detail = " WHERE Invoice = " + QuotedStr(invoice);
  if (!expenses.empty()) detail += " AND " + expenses;
  detail += " ORDER BY ProjectID, TaskID";
  m.qrySubReport->Close();
  m.qrySubReport->SetSQL(detail);
  return true;
}

// Reads the charges on Qry1 while inserting each through Qry2, since reusing the open query would
// end the read. The delete comes last, under the same invoice condition as the read.
void ArchiveInvoiceCharges(const std::string& invoice) {
  TIWUserSession& m = CurrentModule();
  // Copy and delete commit together: a failure leaves no copies in Archive and every charge in
  // TimeHist.
  OwnTransaction tx(*m.Db, {"TimeHist", "Archive"});
  QueryUse charges(*m.Qry1);
  QueryUse insert(*m.Qry2);

  engine::Query& q = charges.Open("SELECT * FROM TimeHist WHERE Invoice=" + QuotedStr(invoice));
  // The fields are looked up once, before the loop; each reference then gives the value of the
  // record the query stands on.
  engine::Field& login = q.FieldByName("LoginID");
  engine::Field& client = q.FieldByName("ClientID");
  engine::Field& project = q.FieldByName("ProjectID");
  engine::Field& task = q.FieldByName("TaskID");
  engine::Field& start = q.FieldByName("StartTime");
  engine::Field& end = q.FieldByName("EndTime");
  engine::Field& comments = q.FieldByName("Comments");
  engine::Field& synch = q.FieldByName("Synch");
  engine::Field& invoiceField = q.FieldByName("Invoice");
  engine::Field& printed = q.FieldByName("Printed");
  engine::Field& billable = q.FieldByName("Billable");
  engine::Field& item = q.FieldByName("Item");
  engine::Field& numItems = q.FieldByName("NumItems");
  engine::Field& billingType = q.FieldByName("BillingType");

  for (q.First(); !q.Eof(); q.Next()) {
    // A Null quantity, billing type or time stays Null in the copy.
    const std::string values =
        QuotedStr(login.AsString()) + "," + QuotedStr(client.AsString()) + "," +
        QuotedStr(project.AsString()) + "," + QuotedStr(task.AsString()) + "," +
        TimestampOrNull(start) + "," + TimestampOrNull(end) + "," + QuotedStr(comments.AsString()) +
        "," + BoolText(synch.AsBoolean()) + "," + QuotedStr(invoiceField.AsString()) + "," +
        BoolText(printed.AsBoolean()) + "," + BoolText(billable.AsBoolean()) + "," +
        QuotedStr(item.AsString()) + "," +
        (numItems.IsNull() ? std::string("Null") : SQLNumber(numItems.AsFloat())) + "," +
        (billingType.IsNull() ? std::string("Null") : SQLInteger(billingType.AsInteger()));
    insert.Exec(
        "INSERT INTO Archive (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Synch,"
        "Invoice,Printed,Billable,Item,NumItems,BillingType) VALUES (" +
        values + ")");
  }

  // Running this on `charges` replaces its SELECT, so the field references above must not be used
  // from here on.
  charges.Exec("DELETE FROM TimeHist WHERE Invoice=" + QuotedStr(invoice));
  tx.Commit();
}

}  // namespace hw
