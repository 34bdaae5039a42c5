// Server time of the add-hours and timesheet pages on the benchmark database of one million
// charges: the pages are driven through web::TestSession (the page's event handling and the
// rendering of its answer, without the network), as a signed-in user with assignments.
//
// Usage: time_pages_bench [runs] [reuse]   (default 31 runs per figure; the median is reported)

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "data/BrindleSQL.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "data_bench_db.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "pages/time/fAddHours.h"
#include "pages/time/fTimesheet.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"
#include "web/TestSession.h"

namespace {

using hwbench::Expect;
using hwbench::Figure;
using hwbench::Measure;
using hwbench::Stopwatch;

std::string Cell(int row, int col) { return "sgTimesheet_" + std::to_string(row) + "_" + std::to_string(col); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
  // Saving changes the week: every run works on a fresh copy ("reuse" keeps the last one, for
  // profiling without the copy).
  const std::string appDir = hwbench::FreshBenchCopy(HOURWICK_SOURCE_DIR, "hw-1m-time", "common",
                                                     argc > 2 && std::string(argv[2]) == "reuse");

  engine::Engine engine;
  hwbench::StartBenchEngine(engine, appDir);

  hw::TIWUserSession module(engine, appDir);
  hw::TSessionContextScope scope(&module);
  hw::TConfig& cfg = *module.cfg;
  cfg.LoginID = hwbench::BenchLogin(7);
  cfg.SecurityLevel = 'U';
  cfg.AllowManualTimeEdits = true;
  cfg.wrdDOW = 1;  // weeks start on Monday

  const hw::TDateTime week = hw::EncodeDate(2026, 9, 14);  // a Monday with the login's charges
  auto weekCharges = [&] {
    engine::Query q(*module.Db);
    q.SetSQL("SELECT COUNT(*) FROM TimeHist WHERE LoginID=" + hw::QuotedStr(cfg.LoginID) +
             " AND StartTime BETWEEN TIMESTAMP " + hw::SQLTimestampLiteral(week) + " AND TIMESTAMP " +
             hw::SQLTimestampLiteral(week + 6 + hw::EncodeTime(23, 59, 59, 999)));
    q.Open();
    return static_cast<int>(q.Fields(0).AsInteger());
  };
  const int loadedCharges = weekCharges();

  // Opening the timesheet on a week with charges: page creation with its grid and the loaded week,
  // then the document rendered; each part is also reported on its own.
  int loadedRows = 0;
  std::size_t documentBytes = 0;
  auto openWeek = [&](const std::string& label, hw::TDateTime weekStart) {
    Figure whole{"timesheet: open " + label + " (page and document)", 10, {}, {}};
    Figure create{"  of it: page creation with the loaded week", 0, {}, {}};
    Figure render{"  of it: document rendered", 0, {}, {}};
    Figure scratch;
    for (int i = -1; i < runs; ++i) {
      web::TestSession t;
      module.TimeSheetDate = weekStart;
      const Stopwatch all;
      Stopwatch part;
      hw::TfrmTimesheet* page = nullptr;
      {
        web::CurrentSessionScope current(&t.session());
        page = t.session().createPage<hw::TfrmTimesheet>();
        page->show();
      }
      part.Add(i < 0 ? scratch : create);  // the first run warms up
      part = Stopwatch();
      documentBytes = t.session().renderDocument().size();
      part.Add(i < 0 ? scratch : render);
      all.Add(i < 0 ? scratch : whole);
      loadedRows = 0;
      for (int r = 1; r <= page->DataRows(); ++r) {
        if (!page->ProjectList(r)->text().empty()) ++loadedRows;
      }
    }
    hwbench::Figures().push_back(whole);
    hwbench::Figures().push_back(create);
    hwbench::Figures().push_back(render);
    std::cout << label << ": " << loadedRows << " rows loaded, document " << documentBytes / 1024 << " KB\n";
  };
  openWeek("on the database's punched week", week);
  {
    web::TestSession t;
    module.TimeSheetDate = week;
    t.start<hw::TfrmTimesheet>();
    // The same through the page's "Load timesheet" event.
    Measure("timesheet: Load timesheet event (new page from the database)", 10, runs, [] {},
            [&] { Expect(t.click("btnLoad").navigated, "load did not rebuild the page"); });
  }

  // Saving a full week of 15 rows: seven days each, distinct project and task pairs.
  int savedCharges = 0;
  int sheetRows = 0;
  {
    web::TestSession t;
    module.TimeSheetDate = week;
    auto* page = t.start<hw::TfrmTimesheet>();
    const std::vector<std::string> projects = page->ProjectList(1)->items();
    const std::vector<std::string> tasks = page->TaskList(1)->items();
    Expect(projects.size() > 4 && tasks.size() > 4, "too few projects or tasks for 15 rows");
    auto fill = [&] {
      for (int r = 1; r <= 15; ++r) {
        t.select(Cell(r, hw::TfrmTimesheet::kColClient), "");
        t.select(Cell(r, hw::TfrmTimesheet::kColProject), projects[1 + (r - 1) % 4]);
        t.select(Cell(r, hw::TfrmTimesheet::kColTask), tasks[1 + (r - 1) / 4]);
        for (int d = 0; d < hw::TfrmTimesheet::kDays; ++d) {
          t.set(Cell(r, hw::TfrmTimesheet::kColFirstDay + d), d < 5 ? "0.5" : "0.25");
        }
        t.set(Cell(r, hw::TfrmTimesheet::kColComment), "row " + std::to_string(r));
      }
      // The loaded week's further rows are emptied: the week saved is exactly the 15 rows.
      for (int r = 16; r <= page->DataRows(); ++r) {
        for (int c = hw::TfrmTimesheet::kColClient; c <= hw::TfrmTimesheet::kColTask; ++c) t.select(Cell(r, c), "");
        for (int c = hw::TfrmTimesheet::kColFirstDay; c <= hw::TfrmTimesheet::kColComment; ++c) t.set(Cell(r, c), "");
      }
    };
    while (page->DataRows() < 15) t.click("btnAddRow");
    Measure("timesheet: save a full week of 15 rows (105 charges)", 20, runs, fill, [&] {
      const web::EventResult r = t.click("btnSave");
      Expect(r.messages.empty() && !r.alert, "the save was refused: " +
                                                  (r.messages.empty() ? r.alert.value_or("") : r.messages[0]));
    });
    savedCharges = weekCharges();
    sheetRows = page->DataRows();
  }
  openWeek("on the week of 15 saved rows", week);

  // An add-hours save: one charge from midnight.
  {
    web::TestSession t;
    auto* page = t.start<hw::TfrmAddHours>();
    cfg.ForceProject = cfg.ForceTask = cfg.ForceClient = cfg.ForceComments = false;
    const std::vector<std::string> projects = page->cboProject->items();
    Measure("add hours: save one charge", 3, runs,
            [&] {
              t.set("DateEdit1", hw::DateToStr(hw::EncodeDate(2027, 3, 1)));
              t.select("cboProject", projects.size() > 1 ? projects[1] : "");
              t.set("edtHours", "2.5");
            },
            [&] {
              const web::EventResult r = t.click("btnSave");
              Expect(r.messages.empty() && !r.alert, "the add-hours save was refused");
            });
  }

  hwbench::Report(66);
  std::cout << "\nweek of " << hw::DateToStr(week) << " for " << cfg.LoginID << ": " << loadedCharges
            << " punched charges (" << sheetRows << " grid rows); after the saves " << savedCharges << " charges\n";
  return 0;
}
