// Server time of the administration pages (master-data editors, employee accounts, data manager,
// options) on the benchmark database of one million time charges, 50 logins and 1,000 projects
// (built once by data_bench_db.cpp): every figure is one browser event dispatched to the page as
// the server dispatches it, the changed controls rendered included.
//
// Usage: admin_pages_bench [runs]   (default 21 runs per figure; the median is reported)

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "data_bench_db.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Table.h"
#include "pages/admin/fManageEditor.h"
#include "pages/admin/fManageEmployeeAccounts.h"
#include "pages/admin/fOptions.h"
#include "pages/admin/fTables.h"
#include "pages/time/fmain.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "web/TestSession.h"

namespace {

using hwbench::Expect;
using hwbench::Measure;

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  const std::string appDir = hwbench::FreshBenchCopy(HOURWICK_SOURCE_DIR, "hw-1m-admin", "common-admin");

  engine::Engine engine;
  hwbench::StartBenchEngine(engine, appDir);

  hw::TIWUserSession module(engine, appDir);
  hw::TSessionContextScope scope(&module);
  hw::TConfig& cfg = *module.cfg;
  cfg.LoginID = "Administrator";
  cfg.SecurityLevel = 'A';

  // ---- Master-data editors: opened from the clock page's Tools menu, a record of the middle of
  // the pick list looked up, and saved unchanged after Edit.
  const struct {
    const char* name;
    const char* menuItem;
    const hw::TEditorMember& (*member)();
  } editors[] = {{"clients", "ManageClients1", hw::ManageClientsMember},
                 {"projects", "ManageProjects1", hw::ManageProjectsMember},
                 {"tasks", "ManageTasks1", hw::ManageTasksMember},
                 {"items", "ManageItems1", hw::ManageItemsMember},
                 {"security", "ManageSecurity1", hw::ManageSecurityMember},
                 {"work groups", "ManageWorkGroups1", hw::ManageWorkgroupsMember}};
  for (const auto& e : editors) {
    std::unique_ptr<web::TestSession> t;
    const std::string name = e.name;
    Measure(name + " editor: opened from the Tools menu", 5, runs,
            [&] {
              t = std::make_unique<web::TestSession>();
              t->start<hw::TfrmMain>();
            },
            [&] { Expect(t->click(e.menuItem).navigated, name + " editor opened"); });
    auto* page = static_cast<hw::TfrmManageEditor*>(t->page());
    const std::string pick = page->PickListControl()->name();
    const std::vector<std::string> entries = page->PickListControl()->items();
    Expect(entries.size() > 2, name + " pick list filled");
    const std::string entry = entries[entries.size() / 2];
    auto lookUp = [&] {
      t->select(pick, entry);
      return t->change(pick);
    };
    Measure(name + ": a record looked up", 5, runs, [] {}, [&] { Expect(lookUp().messages.empty(), "looked up"); });
    Measure(name + ": Save after Edit", 5, runs,
            [&] {
              lookUp();
              t->click("btnEdit");
              Expect(!page->KeyBox()->text().empty(), name + " record in Edit");
            },
            [&] { Expect(t->click("btnSave").messages.empty(), name + " saved"); });
  }

  // ---- Employee accounts: the tree of the 50 logins with their assignments and the list of the
  // accounts, opened from the clock page's Tools menu for each kind of account.
  for (const auto& [name, menuItem] : {std::pair<std::string, const char*>{"clients (200)", "ManageUserClients1"},
                                       {"projects (1,000)", "ManageUserProjects1"},
                                       {"tasks (5,000)", "ManageUserTasks1"}}) {
    std::unique_ptr<web::TestSession> t;
    Measure("employee accounts, 50 logins x " + name + ": opened", name.rfind("projects", 0) == 0 ? 30 : 0, runs,
            [&] {
              t = std::make_unique<web::TestSession>();
              t->start<hw::TfrmMain>();
            },
            [&] { Expect(t->click(menuItem).navigated, "accounts page opened"); });
  }
  // The largest tree of that database: every login assigned every project, 50,000 nodes.
  for (const char* sql : {"DELETE FROM UserProjects",
                          "INSERT INTO UserProjects (LoginID,ProjectID) SELECT s.LoginID,p.ProjectID FROM Security s, Projects p"}) {
    module.Qry1->Close();
    module.Qry1->SetSQL(sql);
    module.Qry1->ExecSQL();
  }
  {
    std::unique_ptr<web::TestSession> t;
    Measure("employee accounts, 50 logins x 1,000 projects, all assigned: opened", 0, runs,
            [&] {
              t = std::make_unique<web::TestSession>();
              t->start<hw::TfrmMain>();
            },
            [&] { Expect(t->click("ManageUserProjects1").navigated, "accounts page opened"); });
    auto* page = static_cast<hw::TfrmManageEmployeeAccounts*>(t->page());
    Expect(page->TreeView1->allItems().size() >= 50000, "every assignment in the tree");
  }

  // ---- Data manager: TimeHist chosen, then its last page.
  {
    web::TestSession t;
    const auto opening = hwbench::Clock::now();
    module.OpenAllTables();
    auto* page = t.start<hw::TfrmTables>();
    hwbench::Figures().push_back(
        {"data manager page opened (all tables opened, first time)", 0, {hwbench::MsSince(opening)}, {}});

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
    // For comparison in the same run: opening the table counts over every page of it (the check
    // for damage), which a refresh leaves out.
    Measure("Time History: table closed and opened (counts over every page)", 0, runs,
            [&] { module.tblHist->Close(); }, [&] { module.tblHist->Open(); });
    // Refresh keeps the current row, so it finds the row's position again.
    for (const auto& [where, target] : {std::pair<std::string, std::string>{"on the last page", last},
                                        {"in the middle", "page:" + std::to_string(page->DBGrid1->pageCount() / 2)}}) {
      Measure("Time History: navigator Refresh " + where, 0, runs,
              [&] { t.fire("DBGrid1", web::EventKind::Click, target); },
              [&] { t.fire("DBNavigator1", web::EventKind::Click, "refresh"); });
    }
  }

  // ---- Options: OK's work (every check, the copy, both settings files, the timesheet file), and
  // the whole OK event, which then opens the main page.
  {
    web::TestSession t;
    hw::TfrmConfig* page = nullptr;
    // Saved as opened: the three files already hold what the save would write.
    Measure("options saved, nothing changed (checks, copy, three files compared)", 20, runs,
            [&] { page = t.start<hw::TfrmConfig>(); }, [&] { Expect(page->SaveOptions(), "options saved"); });
    // A save that changes one setting of each settings file and a comment of the default
    // timesheet: all three files are written and synced.
    int round = 0;
    auto changeComment = [&] {
      auto* comment = page->sgDefaultTimeSheet->cell<web::Edit>(1, 3);
      Expect(comment != nullptr, "a comment box in the default timesheet");
      comment->setText("round " + std::to_string(++round));
    };
    Measure("options saved, a value changed in each of the three files", 20, runs,
            [&] {
              page = t.start<hw::TfrmConfig>();
              page->chkDefaultToPreviousWeek->setChecked(!page->chkDefaultToPreviousWeek->isChecked());
              page->chkArchiveAfterInvoice->setChecked(!page->chkArchiveAfterInvoice->isChecked());
              changeComment();
            },
            [&] { Expect(page->SaveOptions(), "options saved"); });
    Measure("  of which the two settings files, each changed", 0, runs,
            [&] {
              cfg.DefaultPrevWeek = !cfg.DefaultPrevWeek;
              cfg.ArchiveAfterInvoice = !cfg.ArchiveAfterInvoice;
            },
            [&] { Expect(cfg.SaveMachineSettings() && cfg.SaveSettings(), "settings saved"); });
    Measure("  of which the timesheet file, changed", 0, runs, changeComment,
            [&] { page->ExportGridToFile(cfg.UserDataPath + "DefaultTSheet.csv", ';', false); });
    Measure("options OK event, main page opened after the save", 0, runs,
            [&] { t.start<hw::TfrmConfig>()->show(); },
            [&] {
              auto r = t.click("BitBtn1");
              Expect(r.messages.empty() && r.navigated, "options saved");
            });
  }

  hwbench::Report(72);
  return 0;
}
