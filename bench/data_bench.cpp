// Timings of the query library, the invoice operations and the engine paths they rest on, on the
// benchmark database of one million time charges (built once by data_bench_db.cpp).
//
// Usage: data_bench [runs] [--pg]   (default 31 runs per figure; the median is reported)
//   --pg: the same figures on PostgreSQL too, in the same run, side by side with SQLite. The data
//   is the same database copied into PostgreSQL (data_bench_pg.cpp): a throw-away cluster started
//   here, or the server that HOURWICK_BENCH_PG (a libpq connection string) names.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "data_bench_db.h"
#include "data_bench_pg.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace {

using hwbench::Figure;
using hwbench::MeasureRuns;

int Count(engine::Database& db, const std::string& sql) {
  engine::Query q(db);
  q.SetSQL(sql);
  q.Open();
  return q.IsEmpty() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
}

// The billing page's filter for one client and one month.
std::string MonthFilter(const std::string& client, hw::TDateTime from, hw::TDateTime to) {
  // `to` is a date at midnight, so nearly a full day is added to take in the last day: for 30
  // September the bound becomes 23:59:59.999 on the 30th. The final condition leaves out charges
  // that are still running and have no end time.
  return "ClientID = " + hw::QuotedStr(client) + " AND StartTime Between  TIMESTAMP " +
         hw::SQLTimestampLiteral(from) + " And  TIMESTAMP " +
         hw::SQLTimestampLiteral(to + hw::EncodeTime(23, 59, 59, 999)) + " AND EndTime IS NOT Null";
}

// Every figure on one backend: the program folder's SQLite database, or the PostgreSQL database
// that `pgConnection` names when it is not empty.
void RunFigures(int runs, const std::string& appDir, const std::string& pgConnection) {
  engine::Engine engine;
  hwbench::StartBenchEngine(engine, appDir, pgConnection);

  MeasureRuns("session creation (registration check, upgrades)", 5, runs, [&](int) {
    hw::TIWUserSession module(engine, appDir);
  });

  hw::TIWUserSession module(engine, appDir);
  // The hw:: functions timed below get no session argument. This scope makes `module` the current
  // session for them, and `cfg` is where the user they work for is set.
  hw::TSessionContextScope scope(&module);
  hw::TConfig& cfg = *module.cfg;
  engine::Database& db = *module.Db;
  // Login 7 was built with level U. Further down, login 1 goes with M and login 0 with A, again as
  // the build wrote them, so login and level must be changed together.
  const std::string login = hwbench::BenchLogin(7);
  cfg.LoginID = login;
  cfg.SecurityLevel = 'U';

  std::string client;
  std::string project;
  {
    engine::Query q(db);
    q.SetSQL("SELECT ClientID FROM UserClients WHERE LoginID=" + hw::QuotedStr(login));
    q.Open();
    client = q.Fields(0).AsString();
    q.SetSQL("SELECT ProjectID FROM UserProjects WHERE LoginID=" + hw::QuotedStr(login));
    q.Open();
    project = q.Fields(0).AsString();
  }

  std::vector<std::string> list;
  MeasureRuns("FillClientList (user, assignments)", 2, runs, [&](int) { hw::FillClientList(list); });
  MeasureRuns("FillProjectList (user, one client)", 2, runs, [&](int) { hw::FillProjectList(list, client); });
  MeasureRuns("FillProjectList (user, no client)", 2, runs, [&](int) { hw::FillProjectList(list, ""); });
  MeasureRuns("FillTaskList (user, one project)", 2, runs, [&](int) { hw::FillTaskList(list, project); });
  MeasureRuns("FillItemList", 2, runs, [&](int) { hw::FillItemList(list); });
  MeasureRuns("FillLoginList", 2, runs, [&](int) { hw::FillLoginList(list); });
  MeasureRuns("FillWorkGroupList", 2, runs, [&](int) { hw::FillWorkGroupList(list); });
  cfg.LoginID = hwbench::BenchLogin(1);
  cfg.SecurityLevel = 'M';
  MeasureRuns("FillReportUserList (manager)", 2, runs, [&](int) { hw::FillReportUserList(list); });
  cfg.LoginID = hwbench::BenchLogin(0);
  cfg.SecurityLevel = 'A';
  MeasureRuns("FillReportUserList (administrator)", 20, runs, [&](int) { hw::FillReportUserList(list); });
  cfg.LoginID = login;
  cfg.SecurityLevel = 'U';

  const hw::TDateTime day = hw::EncodeDate(2026, 9, 15);
  cfg.CurrentProject = project;
  // A negative index falls back to `day`; the others rotate over five dates, so i = 7 asks for 17
  // September and i = 10 for 15 September again.
  MeasureRuns("GetDayElapsedTime (one login, one day)", 1, runs,
          [&](int i) { hw::GetDayElapsedTime(false, day + (i < 0 ? 0 : i % 5)); });
  MeasureRuns("GetDayElapsedTime (one login, project)", 1, runs,
          [&](int i) { hw::GetDayElapsedTime(true, day + (i < 0 ? 0 : i % 5)); });

  const hw::TDateTime week = hw::EncodeDate(2026, 9, 14);  // a Monday
  // The range runs from Monday 00:00 to `week` plus 6 days and 23:59:59.999, that is Sunday 20
  // September. The time difference is taken in milliseconds, and 3600000 of them make an hour.
  const std::string weekSql =
      "SELECT ClientID,ProjectID,TaskID,StartTime,CAST(StartTime AS DATE) AS TSDate, "
      "SUM(CAST((EndTime-StartTime) MSECOND AS BIGINT)/3600000) As ElapsedTime,Comments FROM "
      "TimeHist WHERE LoginID=" +
      hw::QuotedStr(login) + " AND StartTime BETWEEN " + " TIMESTAMP " +
      hw::SQLTimestampLiteral(week) + " AND " + " TIMESTAMP " +
      hw::SQLTimestampLiteral(week + 6 + hw::EncodeTime(23, 59, 59, 999)) +
      " GROUP BY ClientID,ProjectID,TaskID,StartTime,TSDate" + " ORDER BY ClientID,ProjectID,TaskID";
  int weekRows = 0;
  // This times the query alone; the next figure times the whole function for the same login and
  // week, so the two can be compared. RecordCount is inside the timing, and its last value is
  // printed at the end.
  MeasureRuns("LoadTimesheetWeek: the week query", 5, runs, [&](int) {
    module.Qry2->Close();
    module.Qry2->SetSQL(weekSql);
    module.Qry2->Open();
    weekRows = module.Qry2->RecordCount();
    module.Qry2->Close();
  });
  std::vector<std::string> lines;
  MeasureRuns("LoadTimesheetWeek: whole function (names shown)", 5, runs,
          [&](int) { hw::LoadTimesheetWeek(lines, week); });

  const hw::TDateTime punchDay = hw::EncodeDate(2027, 3, 1);
  // Each run starts its punch one minute later: i = 0 gives 00:02 and i = -1 gives 00:01, so no
  // two rows share a start time. The built charges end with 2026, well before this day.
  MeasureRuns("punch insert (one TimeHist row)", 1, runs, [&](int i) {
    module.qryHist->Close();
    module.qryHist->SetSQL(
        "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) "
        "VALUES(" +
        hw::QuotedStr(login) + "," + hw::QuotedStr(client) + "," + hw::QuotedStr(project) + "," +
        hw::QuotedStr("T") + ", TIMESTAMP " +
        hw::SQLTimestampLiteral(punchDay + (i + 2) / 1440.0) + ",null" + "," + hw::QuotedStr("") +
        "," + "0" + ")");
    module.qryHist->ExecSQL();
  });
  // Rows from 2027 on can only come from the punch figure. Removing them brings the table back to
  // its built charges before the invoice figures.
  db.Execute("DELETE FROM TimeHist WHERE StartTime >= TIMESTAMP '2027-01-01 00:00:00.000'");

  // Binding and archiving: a month of the client whose month is closest to 2,000 charges.
  std::string busyClient;
  {
    // The start value is farther from 2,000 than a real count can be, so the first client is taken
    // at once. With counts of 2,600, 1,900 and 2,100 the second wins: 100 beats 600, and a tie
    // does not replace it.
    int best = 1 << 30;
    engine::Query q(db);
    q.SetSQL("SELECT ClientID, COUNT(*) AS N FROM TimeHist WHERE StartTime BETWEEN TIMESTAMP "
             "'2026-09-01 00:00:00.000' AND TIMESTAMP '2026-09-30 23:59:59.999' GROUP BY ClientID");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const int n = static_cast<int>(q.FieldByName("N").AsInteger());
      if (std::abs(n - 2000) < std::abs(best - 2000)) {
        best = n;
        busyClient = q.FieldByName("ClientID").AsString();
      }
    }
  }
  // Each run takes a month of its own, July for i = 0 and December for i = 5. With 31 runs asked
  // for, six are made; with 3, July to September.
  const int months = std::min(runs, 6);  // July to December 2026 are not invoiced yet
  std::vector<std::string> invoices;
  std::vector<int> rows;
  // The index must start at 0 here, since -1 would mean June, which the build has already
  // invoiced. The call names no client, so the filter has to be in `cfg.strWhere` first.
  MeasureRuns("BindChargesToInvoice (one client, one month)", 50, months, [&](int i) {
    const hw::TDateTime from = hw::EncodeDate(2026, 7 + i, 1);
    const hw::TDateTime to = hw::EncodeDate(2026, 7 + i, hw::DaysInAMonth(2026, 7 + i));
    cfg.strWhere = MonthFilter(busyClient, from, to);
    invoices.push_back("BENCH-" + std::to_string(i));
    hw::BindChargesToInvoice(invoices.back(), from, to);
  }, false);
  for (const std::string& inv : invoices) {
    // Counted between binding and archiving, so the numbers show what binding wrote, whatever
    // archiving then does with the rows.
    rows.push_back(Count(db, "SELECT COUNT(*) FROM TimeHist WHERE Invoice=" + hw::QuotedStr(inv)));
  }
  // Run i archives the invoice that binding run i pushed, so both figures need the same number of
  // runs and this order.
  MeasureRuns("ArchiveInvoiceCharges (the same months)", 100, months,
          [&](int i) { hw::ArchiveInvoiceCharges(invoices[i]); }, false);

  hwbench::Report();
  std::cout << "\nbench database: " << Count(db, "SELECT COUNT(*) FROM TimeHist")
            << " charges after archiving; week query rows: " << weekRows << "; bound months of "
            << busyClient << ":";
  for (int n : rows) std::cout << " " << n;
  std::cout << " charges\n";
}

// The figures of both backends, one line each: medians and PostgreSQL's over SQLite's.
void ReportSideBySide(const std::vector<Figure>& sqlite, const std::vector<Figure>& pg) {
  std::cout << "\n" << std::left << std::setw(58) << "figure (median ms)" << std::right << std::setw(10) << "SQLite"
            << std::setw(12) << "PostgreSQL" << std::setw(10) << "PG/SQLite" << "\n";
  // Figures are paired by position, which holds because RunFigures measures in the same order on
  // both backends. With 2 ms on SQLite and 3 ms on PostgreSQL the ratio is 1.50; a SQLite median
  // of zero prints 0 instead of dividing by it.
  for (std::size_t i = 0; i < sqlite.size() && i < pg.size(); ++i) {
    const double a = hwbench::Median(sqlite[i].ms), b = hwbench::Median(pg[i].ms);
    std::cout << std::left << std::setw(58) << sqlite[i].name << std::right << std::fixed << std::setprecision(3)
              << std::setw(10) << a << std::setw(12) << b << std::setprecision(2) << std::setw(10)
              << (a > 0 ? b / a : 0) << "\n";
  }
}

double LoadAverage() {
  double load = 0;
  // The first number in this file is the one-minute load average. If the file cannot be read, the
  // result stays 0.
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 31;
  bool withPg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pg") withPg = true;
    else runs = std::max(3, std::atoi(argv[i]));
  }
  // Archiving changes the data: every run works on a fresh copy.
  const std::string appDir = hwbench::FreshBenchCopy(HOURWICK_SOURCE_DIR, "hw-1m-work", "common");
  if (!withPg) {
    RunFigures(runs, appDir, "");
    return 0;
  }

  // PostgreSQL gets the pristine database too, loaded before either backend is timed.
  const std::filesystem::path benchData = std::filesystem::path(HOURWICK_SOURCE_DIR) / "bench" / "data";
  // Stays null when the environment names a server. Otherwise it owns the running cluster and must
  // live until the last figure is done, because its destructor stops the server.
  std::unique_ptr<hwbench::PgBenchCluster> cluster;
  const std::string server = hwbench::BenchPgServer(cluster);
  const std::string pgConnection = hwbench::LoadIntoPostgres((benchData / "hw-1m" / "Data" / "HW.hwdb").string(),
                                                             server, "hw_bench", (benchData / "hw-pg-scratch").string());
  // The PostgreSQL run keeps its engine configuration in a program folder of its own.
  const std::filesystem::path pgApp = benchData / "hw-1m-pgwork";
  std::filesystem::remove_all(pgApp);
  std::filesystem::create_directories(pgApp / "Data");
  std::filesystem::copy_file(benchData / "hw-1m" / "Data" / "Configuration.hwcfg", pgApp / "Data" / "Configuration.hwcfg");

  std::cout << "== SQLite (load average " << LoadAverage() << ")\n";
  RunFigures(runs, appDir, "");
  // Both backends add to one shared list. The SQLite figures are moved out and the list is
  // cleared, or the PostgreSQL ones would land behind them and the pairing by position would fail.
  std::vector<Figure> sqliteFigures = std::move(hwbench::Figures());
  hwbench::Figures().clear();
  std::cout << "\n== PostgreSQL (load average " << LoadAverage() << ")\n";
  // The slash is needed because StartBenchEngine appends `Data/` to the folder name as plain text.
  RunFigures(runs, pgApp.string() + "/", pgConnection);
  ReportSideBySide(sqliteFigures, hwbench::Figures());
  std::cout << "load average at the end: " << LoadAverage() << "\n";
  return 0;
}
