// Server time of the data manager and the options page on the benchmark database of one million
// time charges (built once by data_bench_db.cpp): every figure is one browser event dispatched to
// the page as the server dispatches it, the changed controls rendered included.
//
// Usage: admin_pages_bench [runs]   (default 21 runs per figure; the median is reported)

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "data_bench_db.h"
#include "engine/Engine.h"
#include "engine/Table.h"
#include "pages/admin/fOptions.h"
#include "pages/admin/fTables.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "web/TestSession.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Figure {
  std::string name;
  double goalMs;
  std::vector<double> ms;
};

std::vector<Figure> figures;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times `measured` `runs` times, each after `prepare` (not timed), after one warm-up round.
void Measure(const std::string& name, double goalMs, int runs, const std::function<void()>& prepare,
             const std::function<void()>& measured) {
  prepare();
  measured();
  Figure fig{name, goalMs, {}};
  for (int i = 0; i < runs; ++i) {
    prepare();
    const auto t0 = Clock::now();
    measured();
    fig.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  figures.push_back(std::move(fig));
}

void Report() {
  std::cout << std::left << std::setw(64) << "figure" << std::right << std::setw(10) << "median" << std::setw(10)
            << "min" << std::setw(10) << "max" << std::setw(8) << "goal" << "  ok\n";
  for (const Figure& f : figures) {
    const double median = Median(f.ms);
    std::cout << std::left << std::setw(64) << f.name << std::right << std::fixed << std::setprecision(3)
              << std::setw(10) << median << std::setw(10) << *std::min_element(f.ms.begin(), f.ms.end())
              << std::setw(10) << *std::max_element(f.ms.begin(), f.ms.end()) << std::setprecision(0)
              << std::setw(8) << f.goalMs << "  " << (f.goalMs <= 0 ? "-" : median <= f.goalMs ? "yes" : "NO")
              << "\n";
  }
}

void Expect(bool ok, const std::string& what) {
  if (ok) return;
  std::cerr << "unexpected: " << what << "\n";
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  const fs::path benchData = fs::path(HOURWICK_SOURCE_DIR) / "bench" / "data";
  const fs::path pristine = benchData / "hw-1m";
  const fs::path work = benchData / "hw-1m-admin";
  fs::create_directories(benchData / "common-admin");
  ::setenv("HOURWICK_COMMON_DIR", (benchData / "common-admin").c_str(), 1);

  hwbench::EnsureBenchDatabase(pristine.string());
  fs::remove_all(work);
  fs::create_directories(work);
  fs::copy(pristine, work, fs::copy_options::recursive);
  const std::string appDir = work.string() + "/";

  engine::Engine engine;
  engine.setConfigPath(appDir + "Data/");
  engine.setSessionPassword("KorvanStep");
  engine.setDatabaseCreator("HW", hw::CreateDatabaseHW);
  engine.start();

  hw::TIWUserSession module(engine, appDir);
  hw::TSessionContextScope scope(&module);
  hw::TConfig& cfg = *module.cfg;
  cfg.LoginID = "Administrator";
  cfg.SecurityLevel = 'A';

  // ---- Data manager: TimeHist chosen, then its last page.
  {
    web::TestSession t;
    const auto opening = Clock::now();
    module.OpenAllTables();
    auto* page = t.start<hw::TfrmTables>();
    const double openMs = std::chrono::duration<double, std::milli>(Clock::now() - opening).count();
    figures.push_back({"data manager page opened (all tables opened, first time)", 0, {openMs}});

    auto choose = [&](const char* index) {
      t.set("RadioGroup1", index);
      t.change("RadioGroup1");
    };
    Measure("choosing Time History (1,000,000 rows: refresh, first page)", 50, runs, [&] { choose("0"); },
            [&] { choose("8"); });
    Expect(page->DBGrid1->dataSource()->recordCount() >= 1000000, "a million charges");

    const std::string last = "page:" + std::to_string(page->DBGrid1->pageCount() - 1);
    Measure("Time History: to the last page", 50, runs, [&] { t.fire("DBGrid1", web::EventKind::Click, "page:0"); },
            [&] { t.fire("DBGrid1", web::EventKind::Click, last); });
    Expect(page->DBGrid1->dataSource()->recNo() == (page->DBGrid1->pageCount() - 1) * page->DBGrid1->pageSize(),
           "the last page's first row");
    Measure("Time History: navigator Last", 50, runs, [&] { t.fire("DBNavigator1", web::EventKind::Click, "first"); },
            [&] { t.fire("DBNavigator1", web::EventKind::Click, "last"); });
    Measure("Time History: previous page from the last", 50, runs,
            [&] { t.fire("DBGrid1", web::EventKind::Click, last); },
            [&] {
              t.fire("DBGrid1", web::EventKind::Click, "page:" + std::to_string(page->DBGrid1->pageCount() - 2));
            });
  }

  // ---- Options: OK with every check, both settings files, the default timesheet file and the
  // main page it returns to.
  {
    web::TestSession t;
    Measure("options OK (checks, copy, both settings files, timesheet file, main page)", 20, runs,
            [&] { t.start<hw::TfrmConfig>()->show(); },
            [&] {
              auto r = t.click("BitBtn1");
              Expect(r.messages.empty() && r.navigated, "options saved");
            });
    Measure("  of which the two settings files", 0, runs, [] {},
            [&] { Expect(cfg.SaveMachineSettings() && cfg.SaveSettings(), "settings saved"); });
  }

  Report();
  return 0;
}
