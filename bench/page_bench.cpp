// Server time of the billing and reports pages on the benchmark database of one million charges
// (built once by data_bench_db.cpp), and the clock-page events of other sessions while one session
// renders a large report. Pages run in-process through web::TestSession, each session on its own
// session module and connection, as the server runs them; server time is the time of one event.
//
// Usage: page_bench [runs=15] [sessions=50] [think-ms=100]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "data/BrindleSQL.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "data_bench_db.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "pages/billing/fBilling.h"
#include "pages/billing/fReports.h"
#include "pages/time/fmain.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"
#include "web/TestSession.h"
#include "web/TreeView.h"

namespace fs = std::filesystem;

namespace {

using hwbench::Clock;
using hwbench::Fail;
using hwbench::MsSince;
using hwbench::Quantile;

// A signed-in session: its own session module and connection, and a browser stand-in.
struct BenchSession {
  BenchSession(engine::Engine& engine, const std::string& appDir, const std::string& login, char level,
               const fs::path& cache)
      : module(engine, appDir) {
    Enter();
    hw::TConfig& cfg = *module.cfg;
    cfg.LoginID = login;
    cfg.SecurityLevel = level;
    cfg.ReportsPath = std::string(HOURWICK_SOURCE_DIR) + "/Data/Reports/";
    module.CacheFolder = cache.string();
    module.CacheURL = "/$/cache/";
    fs::create_directories(cache);
  }
  // The pages of this thread read this session's module.
  void Enter() { hw::SetCurrentSessionContext(&module); }
  // The pages close while their module is current; nothing points at it afterwards.
  ~BenchSession() { Enter(); }

  hw::TIWUserSession module;
  struct Leave {
    ~Leave() { hw::SetCurrentSessionContext(nullptr); }
  } leave;
  web::TestSession t;
};

void Check(const web::EventResult& r, const std::string& what) {
  if (r.alert || !r.messages.empty()) Fail(what + ": " + (r.alert ? *r.alert : r.messages.front()));
}

web::TreeItem* Find(const std::vector<std::unique_ptr<web::TreeItem>>& items, const std::string& caption) {
  for (const auto& i : items) {
    if (i->caption() == caption) return i.get();
    if (web::TreeItem* inner = Find(i->children(), caption)) return inner;
  }
  return nullptr;
}

int Count(engine::Database& db, const std::string& sql) {
  engine::Query q(db);
  q.SetSQL(sql);
  q.Open();
  return static_cast<int>(q.Fields(0).AsInteger());
}

// The reports page of an administrator with "Detailed Time by Date" chosen and the range set.
hw::TfrmReports* DetailedReport(BenchSession& s, hw::TDateTime from, hw::TDateTime to, const std::string& client) {
  s.t.start<hw::TfrmMain>();
  Check(s.t.click("imgReports"), "reports page");
  auto* page = dynamic_cast<hw::TfrmReports*>(s.t.page());
  web::TreeItem* item = Find(page->TreeView1->items(), "Detailed Time by Date");
  s.t.fire("TreeView1", web::EventKind::ItemClick, std::to_string(item->id()));
  s.t.set("dedtFrom", hw::DateToStr(from));
  s.t.set("dedtTo", hw::DateToStr(to));
  // The lists start at the login's last client, project and task (kept in its settings from
  // earlier runs): the benchmark's report covers exactly the client it names, or everyone.
  for (hw::PickList* list : {page->cboClient, page->cboProject, page->cboTask}) list->selectEmpty();
  // The client is chosen on the server: the list's entry texts depend on the options.
  if (!client.empty() && !page->cboClient->selectID(client)) Fail("no client " + client + " in the report's list");
  return page;
}

double PreviewMs(BenchSession& s) {
  const auto t0 = Clock::now();
  const web::EventResult r = s.t.click("btnPreview");
  const double ms = MsSince(t0);
  Check(r, "preview");
  if (r.scripts.empty()) Fail("preview opened no window");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  const int sessions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const int thinkMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 100;
  // Saving binds charges: every run works on a fresh copy.
  const std::string appDir = hwbench::FreshBenchCopy(HOURWICK_SOURCE_DIR, "hw-1m-pages", "common");
  const fs::path cache = fs::path(HOURWICK_SOURCE_DIR) / "bench" / "data" / "page-cache";
  fs::remove_all(cache);

  engine::Engine engine;
  hwbench::StartBenchEngine(engine, appDir);

  const std::string admin = hwbench::BenchLogin(0);
  const std::string manager = hwbench::BenchLogin(1);

  // The clients by how close their September 2026 is to 2,000 charges; the first that the pages
  // list (active, and assigned where assignments apply) is billed and reported.
  std::string busyClient;
  std::vector<std::pair<int, std::string>> candidates;
  {
    BenchSession probe(engine, appDir, admin, 'A', cache / "probe");
    engine::Query q(*probe.module.Db);
    q.SetSQL("SELECT ClientID, COUNT(*) AS N FROM TimeHist WHERE StartTime BETWEEN TIMESTAMP "
             "'2026-09-01 00:00:00.000' AND TIMESTAMP '2026-09-30 23:59:59.999' GROUP BY ClientID");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      const int n = static_cast<int>(q.FieldByName("N").AsInteger());
      candidates.emplace_back(std::abs(n - 2000), q.FieldByName("ClientID").AsString());
    }
    std::sort(candidates.begin(), candidates.end());
  }

  std::cout << "server time of one event:\n";
  hwbench::ReportHeader(52);

  // Opening the billing page from the clock page's menu: every grid reads one window.
  {
    std::vector<double> ms;
    for (int i = -1; i < runs; ++i) {
      BenchSession s(engine, appDir, manager, 'M', cache / "billing");
      s.t.start<hw::TfrmMain>();
      const auto t0 = Clock::now();
      const web::EventResult r = s.t.click("Billing1");
      if (i >= 0) ms.push_back(MsSince(t0));
      Check(r, "billing page");
    }
    hwbench::ReportLine({"open the billing page", 50, ms, {}}, 52);
  }

  // Saving a new invoice of one client's month (about 2,000 charges), July to December 2026.
  {
    std::vector<double> ms;
    std::vector<int> bound;
    BenchSession s(engine, appDir, admin, 'A', cache / "billing");
    s.t.start<hw::TfrmMain>();
    Check(s.t.click("Billing1"), "billing page");
    auto* page = dynamic_cast<hw::TfrmBilling*>(s.t.page());
    for (const auto& c : candidates) {
      if (page->cboClient->selectID(c.second)) {
        busyClient = c.second;
        break;
      }
    }
    if (busyClient.empty()) Fail("the billing list holds none of the clients");
    for (int month = 7; month <= 12; ++month) {
      s.Enter();
      s.t.click("btnNew");
      if (!page->cboClient->selectID(busyClient)) Fail("no client " + busyClient + " in the billing list");
      s.t.set("dedtFrom", hw::DateToStr(hw::EncodeDate(2026, month, 1)));
      s.t.set("dedtTo", hw::DateToStr(hw::EncodeDate(2026, month, hw::DaysInAMonth(2026, month))));
      const auto t0 = Clock::now();
      const web::EventResult r = s.t.click("btnSave");
      ms.push_back(MsSince(t0));
      Check(r, "save");
      s.Enter();
      bound.push_back(Count(*s.module.Db, "SELECT COUNT(*) FROM TimeHist WHERE Invoice=" + hw::QuotedStr(page->InvoiceID)));
    }
    hwbench::ReportLine({"save an invoice of one client's month", 100, ms, {}}, 52);
    std::cout << "    charges bound per save:";
    for (int n : bound) std::cout << " " << n;
    std::cout << " (client " << busyClient << ")\n";
  }

  // One client's month as the detailed report, to PDF.
  {
    std::vector<double> ms;
    BenchSession s(engine, appDir, admin, 'A', cache / "month");
    const hw::TDateTime from = hw::EncodeDate(2026, 9, 1), to = hw::EncodeDate(2026, 9, 30);
    DetailedReport(s, from, to, busyClient);
    PreviewMs(s);
    for (int i = 0; i < std::min(runs, 9); ++i) ms.push_back(PreviewMs(s));
    hwbench::ReportLine({"detailed report of one client's month to PDF", 500, ms, {}}, 52);
  }

  // A range of about 10,000 charges of all logins, from a Monday on.
  const hw::TDateTime bigFrom = hw::EncodeDate(2026, 9, 14);
  hw::TDateTime bigTo = bigFrom;
  int bigRows = 0;
  {
    BenchSession probe(engine, appDir, admin, 'A', cache / "probe");
    while (bigRows < 10000) {
      bigTo += 1;
      bigRows = Count(*probe.module.Db, "SELECT COUNT(*) FROM TimeHist WHERE EndTime IS NOT NULL AND StartTime "
                                        "BETWEEN TIMESTAMP " + hw::SQLTimestampLiteral(bigFrom) + " AND TIMESTAMP " +
                                        hw::SQLTimestampLiteral(bigTo + hw::EncodeTime(23, 59, 59, 999)));
    }
  }

  // Clock-page events of other sessions (the page's timer tick and a client chosen, by turns),
  // first alone, then while one session renders the large report again and again.
  std::vector<std::unique_ptr<BenchSession>> clocks;
  for (int i = 0; i < sessions; ++i) {
    clocks.push_back(std::make_unique<BenchSession>(engine, appDir, hwbench::BenchLogin(2 + i % 48), 'U',
                                                    cache / "clock"));
    clocks.back()->t.start<hw::TfrmMain>();
  }
  auto measureClocks = [&](const std::function<void()>& meanwhile) {
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<double> all;
    std::vector<std::thread> threads;
    for (int i = 0; i < sessions; ++i) {
      threads.emplace_back([&, i] {
        BenchSession& s = *clocks[i];
        s.Enter();
        std::vector<double> mine;
        for (int n = 0; !stop.load(); ++n) {
          const auto t0 = Clock::now();
          if (n % 2 == 0) {
            s.t.timer("Timer1");
          } else {
            s.t.set("cboClient", std::to_string(n % 4 == 1 ? 1 : 0));
            s.t.change("cboClient");
          }
          mine.push_back(MsSince(t0));
          std::this_thread::sleep_for(std::chrono::milliseconds(thinkMs));
        }
        std::lock_guard<std::mutex> g(lock);
        all.insert(all.end(), mine.begin(), mine.end());
      });
    }
    meanwhile();
    stop = true;
    for (std::thread& t : threads) t.join();
    return all;
  };

  BenchSession reporter(engine, appDir, admin, 'A', cache / "big");
  DetailedReport(reporter, bigFrom, bigTo, "");
  const int reportRuns = 3;
  std::vector<double> reportMs;
  auto renderReports = [&] {
    reporter.Enter();
    for (int i = 0; i < reportRuns; ++i) reportMs.push_back(PreviewMs(reporter));
  };
  // The quiet phase lasts about as long as the loaded one will.
  const auto quietStart = Clock::now();
  reporter.Enter();
  reportMs.push_back(PreviewMs(reporter));
  const double oneReport = MsSince(quietStart);
  reportMs.clear();
  const std::vector<double> quiet = measureClocks(
      [&] { std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(oneReport * reportRuns))); });
  const std::vector<double> loaded = measureClocks(renderReports);

  std::cout << "report of " << bigRows << " charges to PDF, beside the clocks: median " << std::setprecision(0)
            << Quantile(reportMs, 0.5) << " ms of " << reportMs.size() << " runs\n";
  std::cout << "\n" << sessions << " clock-page sessions, " << thinkMs << " ms between a session's events:\n";
  std::cout << std::left << std::setw(30) << "phase" << std::right << std::setw(10) << "events" << std::setw(10)
            << "median" << std::setw(10) << "p99" << std::setw(10) << "max\n";
  for (const auto& [name, v] : {std::pair<const char*, const std::vector<double>&>{"alone", quiet},
                                {"beside the large report", loaded}}) {
    std::cout << std::left << std::setw(30) << name << std::right << std::setw(10) << v.size() << std::fixed
              << std::setprecision(2) << std::setw(10) << Quantile(v, 0.5) << std::setw(10) << Quantile(v, 0.99)
              << std::setw(10) << Quantile(v, 1.0) << "\n";
  }
  std::cout << "p99 ratio, beside the report / alone: " << std::setprecision(2)
            << Quantile(loaded, 0.99) / std::max(1e-9, Quantile(quiet, 0.99)) << " (goal: p99 beside ≤ 20 ms)\n";

  clocks.clear();
  if (!std::getenv("HOURWICK_BENCH_KEEP")) fs::remove_all(cache);
  return 0;
}
