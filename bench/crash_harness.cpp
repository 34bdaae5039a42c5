// Crash safety under kill -9: a worker process writes through the real code paths (the main clock
// page's punches, invoice numbering and binding, archiving, settings saves) and the statements of
// a timesheet save, and records every write it saw complete in an acknowledgement file. The
// harness kills it with SIGKILL at a random moment, opens the data folder afresh and checks:
//   - PRAGMA integrity_check is "ok";
//   - every acknowledged write is there (punch-ins, punch-outs, weeks, bindings, archives, settings);
//   - no half-written week, no half-bound invoice, no charge both archived and in TimeHist;
//   - the settings file reads back.
//
//   crash_harness [kills=1000] [folder]      exit status 0 when every round passed
//
// The folder (a fresh temporary one by default) keeps the program folder, the acknowledgements and
// crash_harness.log of the failed rounds.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/DataFns.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "pages/time/fmain.h"
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/SessionContext.h"
#include "util/DateTime.h"
#include "util/TimeFns.h"
#include "util/FormatSettings.h"
#include "web/TestSession.h"

namespace fs = std::filesystem;

namespace {

// The engine takes it in StartEngine and the checker's own session in its constructor, so both
// read the one constant.
constexpr const char* kSessionPassword = "KorvanStep";

// Shared by Prepare, the worker and the checker, so all three open the same Data folder with the
// same settings; path, password and database creator are set before start().
std::unique_ptr<engine::Engine> StartEngine(const fs::path& app) {
  auto e = std::make_unique<engine::Engine>();
  e->setConfigPath((app / "Data").string() + "/");
  e->setSessionPassword(kSessionPassword);
  e->setDatabaseCreator("HW", hw::CreateDatabaseHW);
  e->start();
  return e;
}

// Charges of a timesheet save: a few per week and save, told apart by their comment.
int WeekRows(long seq) { return 2 + static_cast<int>(seq % 4); }
// Closed charges of one billing batch.
int BatchRows(long batch) { return 2 + static_cast<int>(batch % 5); }

std::string Text(double v) { return hw::SQLTimestampText(v); }

// ---- The worker -------------------------------------------------------------------------------

class Worker {
 public:
  // The file is opened for appending because all rounds share it, and a new worker must not wipe
  // what earlier ones acknowledged. If the open fails, ack_ is -1, the first write in Ack fails
  // and the worker exits with 3 before it is ever ready.
  Worker(const fs::path& app, const fs::path& acks, unsigned seed)
      : app_(app), rng_(seed), ack_(::open(acks.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {}

  // Has no normal return: the loop goes on until SIGKILL, until Ack gives up with _Exit(3), or
  // until an exception reaches main, which turns it into exit status 2.
  int Run() {
    auto engine = StartEngine(app_);
    hw::TIWUserSession module(*engine, app_.string());
    hw::SetCurrentSessionContext(&module);
    module_ = &module;
    hw::TConfig& cfg = *module.cfg;
    // The punches run as 'jane', while timesheets are written for 'tim' and batches for 'bill'.
    // The checks tell the kinds of charges apart by these logins, so they must stay distinct.
    cfg.LoginID = "jane";
    cfg.SecurityLevel = 'A';
    cfg.b24Hour = true;
    web::TestSession t;
    auto* page = t.start<hw::TfrmMain>();
    // The texts are the names that Prepare stored for C1, P1 and T1.
    t.select("cboClient", "Acme");
    t.change("cboClient");
    t.select("cboProject", "Build");
    t.change("cboProject");
    t.select("cboTask", "Walls");
    t.change("cboTask");
    // Written only once the page stands and its boxes are filled, so that the random delay before
    // the kill falls into the writing and not into the start.
    Ack("ready");
    for (;;) {
      // Two of the six values go to Punch because a whole charge takes two calls, one in and one
      // out; the other kinds get one value each.
      switch (rng_() % 6) {
        case 0:
        case 1: Punch(t, *page); break;
        case 2: Timesheet(); break;
        case 3: Bind(); break;
        case 4: Archive(); break;
        case 5: Settings(cfg); break;
      }
    }
  }

 private:
  // To be called only after the write it reports has returned; an earlier call would let a kill in
  // between look like a lost write. The opposite gap, a write done but not yet acknowledged, is
  // one the checks allow for. No sync is needed, as data handed to the kernel by write() outlives
  // a killed process.
  void Ack(const std::string& line) {
    const std::string text = line + "\n";
    // One write per line: a kill leaves whole lines only.
    if (::write(ack_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
  }

  // First column of the first row as text. MAX over no rows still yields one row holding NULL, so
  // both the empty result and the NULL become an empty string.
  std::string Scalar(const std::string& sql) {
    engine::Query q(*module_->Db);
    q.SetSQL(sql);
    q.Open();
    return q.IsEmpty() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
  }

  // Switches between in and out by asking the page for its state each time, not by keeping a flag
  // here.
  void Punch(web::TestSession& t, hw::TfrmMain& page) {
    if (!page.PunchedIn()) {
      t.click("bitbtnIn");
      const std::string id = Scalar("SELECT MAX(ID) FROM TimeHist WHERE LoginID='jane' AND EndTime IS NULL");
      if (!id.empty()) Ack("in " + id);
    } else {
      // The ID is read before the click: once the punch-out has set EndTime, the condition EndTime
      // IS NULL no longer finds the charge.
      const std::string id = Scalar("SELECT MAX(ID) FROM TimeHist WHERE LoginID='jane' AND EndTime IS NULL");
      t.click("bitbtnOut");
      if (!id.empty() && !page.PunchedIn()) Ack("out " + id);
    }
  }

  // The statements of a timesheet save: the week's charges go and the grid's come, in one
  // transaction.
  void Timesheet() {
    // One of eight weeks from Monday 5 January 2026; week 3 starts on 26 January. So few weeks
    // make saves overwrite each other often, which is the case under test.
    const long week = static_cast<long>(rng_() % 8);
    const long seq = ++timesheetSeq_;
    const double monday = hw::EncodeDateTime(2026, 1, 5, 0, 0, 0, 0) + 7.0 * static_cast<double>(week);
    engine::Database& db = *module_->Db;
    db.StartTransaction({"TimeHist"});
    try {
      // The range includes its Monday and excludes the next, so a save leaves the neighbouring
      // weeks alone.
      db.Execute("DELETE FROM TimeHist WHERE LoginID='tim' AND StartTime>=TIMESTAMP '" + Text(monday) +
                 "' AND StartTime<TIMESTAMP '" + Text(monday + 7) + "'");
      // Two to five rows, one a day from Monday at 08:00, each six hours long (0.25 day). A seq of
      // 7 gives 2 + 3 = 5 rows, Monday to Friday, so no row leaves the week just cleared.
      for (int i = 0; i < WeekRows(seq); ++i) {
        const double start = monday + i + 8.0 / 24;
        db.Execute("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Billable) "
                   "VALUES('tim','C1','P1','T1',TIMESTAMP '" + Text(start) + "',TIMESTAMP '" + Text(start + 0.25) +
                   "','ts" + std::to_string(seq) + "',True)");
      }
      db.Commit();
    } catch (...) {
      // Undone and thrown on: the worker then ends by itself, which main counts as a failed round.
      db.Rollback();
      throw;
    }
    Ack("ts " + std::to_string(week) + " " + std::to_string(seq));
  }

  // A batch of closed charges, then a new invoice number bound to exactly that batch.
  void Bind() {
    const long batch = ++batchSeq_;
    engine::Database& db = *module_->Db;
    db.StartTransaction({"TimeHist"});
    try {
      // Batches start 0.01 day apart and their charges 0.001 day apart. The largest batch has six,
      // the last ending at 0.005 + 0.0005 = 0.0055 day, so consecutive batches do not overlap and
      // each charge of a batch has its own StartTime.
      for (int i = 0; i < BatchRows(batch); ++i) {
        // Batch numbers start high (unique across rounds); the charges stay within a year.
        const double start = hw::EncodeDateTime(2026, 2, 2, 9, 0, 0, 0) + static_cast<double>(batch % 30000) * 0.01 + i * 0.001;
        db.Execute("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Billable) "
                   "VALUES('bill','C1','P1','b" + std::to_string(batch) + "',TIMESTAMP '" + Text(start) + "',TIMESTAMP '" +
                   Text(start + 0.0005) + "','b" + std::to_string(batch) + "',True)");
      }
      // Committed before the binding starts, so a kill between the two leaves a whole batch
      // without an invoice. The check accepts that; it objects only to a batch bound in part.
      db.Commit();
    } catch (...) {
      db.Rollback();
      throw;
    }
    // The batch is its task: a condition that the expenses' binding can take as well.
    module_->cfg->strWhere = "LoginID='bill' AND TaskID='b" + std::to_string(batch) + "'";
    const std::string invoice = hw::NextInvoiceNumber();
    // The call names no charges: which ones are bound is decided by the strWhere set above, so
    // that must come first.
    hw::BindChargesToInvoice(invoice, 0, 0);
    bound_.push_back(invoice);
    Ack("bind " + invoice + " " + std::to_string(batch));
  }

  // Takes the oldest invoice this worker has bound, and does nothing while there is none. Its
  // "bind" line is already in the file by then, so the checks can look for its charges under that
  // entry.
  void Archive() {
    if (bound_.empty()) return;
    const std::string invoice = bound_.front();
    bound_.erase(bound_.begin());
    hw::ArchiveInvoiceCharges(invoice);
    Ack("arch " + invoice);
  }

  void Settings(hw::TConfig& cfg) {
    // The remainder keeps the value within 1 to 60000, which fits 16 bits. The first save of a
    // worker writes 2, and after 60000 comes 1.
    cfg.ProjUpdateInterval = static_cast<std::uint16_t>(1 + (++settingsSeq_ % 60000));
    cfg.SaveSettings();
    Ack("cfg " + std::to_string(cfg.ProjUpdateInterval));
  }

  fs::path app_;
  std::mt19937 rng_;
  int ack_;
  // Points at a local of Run, so the private methods may use it only while Run is active.
  hw::TIWUserSession* module_ = nullptr;
  // Numbers of weeks and batches never repeat across rounds: each worker starts at the wall clock's
  // microseconds, and a round lasts far less than a million batches.
  long timesheetSeq_ = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
  // Members are initialised in the order they are declared, so this one must stay below
  // timesheetSeq_.
  long batchSeq_ = timesheetSeq_;
  long settingsSeq_ = 0;
  // Invoices bound but not yet archived, oldest first. The list dies with the worker, so what it
  // still holds at the kill stays in TimeHist.
  std::vector<std::string> bound_;
};

// ---- The checks -------------------------------------------------------------------------------

struct Acks {
  std::set<std::string> in, out;
  std::map<long, long> weeks;                  // week -> last acknowledged save
  std::map<std::string, long> binds;           // invoice -> batch
  std::set<std::string> archived;
  std::string settings;                        // last acknowledged ProjUpdateInterval
};

// Reads the file from its start each round, so writes of earlier rounds are checked again after
// every later kill. Lines of other kinds, such as "ready", match no branch and are skipped.
Acks ReadAcks(const fs::path& file) {
  Acks a;
  std::ifstream in(file);
  std::string kind;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    words >> kind;
    if (kind == "in") {
      std::string id;
      words >> id;
      a.in.insert(id);
    } else if (kind == "out") {
      std::string id;
      words >> id;
      a.out.insert(id);
    } else if (kind == "ts") {
      long week, seq;
      words >> week >> seq;
      // Later lines replace earlier ones: "ts 3 100" followed by "ts 3 104" leaves 104 for week 3.
      a.weeks[week] = seq;
    } else if (kind == "bind") {
      std::string invoice;
      long batch;
      words >> invoice >> batch;
      a.binds[invoice] = batch;
    } else if (kind == "arch") {
      std::string invoice;
      words >> invoice;
      a.archived.insert(invoice);
    } else if (kind == "cfg") {
      words >> a.settings;
    }
  }
  return a;
}

// Good for one call of Check, since weekTags_ is filled there and never cleared; main builds a new
// one each round.
class Checker {
 public:
  explicit Checker(const fs::path& app) : engine_(StartEngine(app)), session_(*engine_), app_(app) {
    session_.SetPassword(kSessionPassword);
  }

  // Problems found; empty when the round passed.
  std::vector<std::string> Check(const Acks& acks) {
    std::vector<std::string> problems;
    auto rows = [&](const std::string& sql) { return Rows(sql); };
    const auto integrity = rows("PRAGMA integrity_check");
    if (integrity.size() != 1 || integrity[0][0] != "ok") problems.push_back("integrity_check: " + integrity[0][0]);

    // Only the row's existence is asked, because a later punch-out closes the same row under the
    // same ID.
    for (const auto& id : acks.in) {
      if (rows("SELECT ID FROM TimeHist WHERE ID=" + id).empty()) problems.push_back("punch-in lost: " + id);
    }
    for (const auto& id : acks.out) {
      if (rows("SELECT ID FROM TimeHist WHERE ID=" + id + " AND EndTime IS NOT NULL").empty()) {
        problems.push_back("punch-out lost: " + id);
      }
    }
    // Weeks: one save's rows, whole, and not older than the last acknowledged one.
    {
      engine::Query q(session_.database("HW"));
      q.SetSQL("SELECT StartTime, Comments FROM TimeHist WHERE LoginID='tim'");
      q.Open();
      const double monday = hw::EncodeDateTime(2026, 1, 5, 0, 0, 0, 0);
      for (q.First(); !q.Eof(); q.Next()) {
        // Whole weeks since the first Monday: Wednesday 08:00 of week 2 is 16.33 days on, and
        // 16.33 / 7 = 2.33 gives 2.
        const long week = static_cast<long>((q.FieldByName("StartTime").AsDateTime() - monday) / 7);
        weekTags_[week].push_back(q.FieldByName("Comments").AsString());
      }
    }
    for (auto& [week, tags] : weekTags_) {
      std::set<std::string> distinct(tags.begin(), tags.end());
      // Every row of a save carries the same comment, so two comments in one week mean that a
      // deletion and its inserts did not take effect together.
      if (distinct.size() != 1) {
        problems.push_back("week " + std::to_string(week) + " holds rows of " + std::to_string(distinct.size()) +
                           " saves");
        continue;
      }
      // The comment "ts1042" gives 1042, and WeekRows(1042) = 2 + 2 = 4 rows are expected.
      const long seq = std::stol(distinct.begin()->substr(2));
      if (static_cast<int>(tags.size()) != WeekRows(seq)) {
        problems.push_back("week " + std::to_string(week) + " is half written");
      }
      auto acked = acks.weeks.find(week);
      // A higher number than the acknowledged one is fine: that save was committed and the kill
      // came before its line was written. Only a lower one means a loss.
      if (acked != acks.weeks.end() && seq < acked->second) {
        problems.push_back("week " + std::to_string(week) + " lost its acknowledged save");
      }
    }
    // The loop above sees only weeks that have rows. A save writes at least two, so an
    // acknowledged week with none has lost its data.
    for (const auto& [week, seq] : acks.weeks) {
      if (!weekTags_.count(week)) problems.push_back("week " + std::to_string(week) + " vanished");
    }
    // Invoices: all charges of one batch, wherever they are, and nowhere twice.
    const auto both = rows("SELECT t.ID FROM TimeHist t JOIN Archive a ON a.Invoice=t.Invoice AND a.StartTime=t.StartTime "
                           "AND a.Comments=t.Comments WHERE t.Invoice<>''");
    if (!both.empty()) problems.push_back(std::to_string(both.size()) + " charges both archived and in TimeHist");
    // COUNT(DISTINCT) passes over NULL, so COALESCE turns a missing invoice into a value of its
    // own: an unbound batch counts 1, a fully bound one 1, a partly bound one 2. For batch 17 the
    // row should read "b17", 4, 1, as 17 % 5 + 2 = 4.
    for (const auto& r : rows("SELECT Comments, COUNT(*), COUNT(DISTINCT COALESCE(Invoice,'')) FROM "
                              "(SELECT Comments, Invoice FROM TimeHist WHERE LoginID='bill' UNION ALL "
                              "SELECT Comments, Invoice FROM Archive WHERE LoginID='bill') GROUP BY Comments")) {
      if (r[2] != "1") problems.push_back("batch " + r[0] + " is half bound");
      const long batch = std::stol(r[0].substr(1));
      if (std::stol(r[1]) != BatchRows(batch)) problems.push_back("batch " + r[0] + " is incomplete");
    }
    // Both tables are counted together because the invoice may have been archived since,
    // acknowledged or not.
    for (const auto& [invoice, batch] : acks.binds) {
      const std::string where = " WHERE Invoice='" + invoice + "' AND Comments='b" + std::to_string(batch) + "'";
      const auto n = std::stol(rows("SELECT (SELECT COUNT(*) FROM TimeHist" + where + ") + (SELECT COUNT(*) FROM Archive" +
                                    where + ")")[0][0]);
      if (n != BatchRows(batch)) problems.push_back("binding of invoice " + invoice + " lost");
      if (rows("SELECT Invoice FROM Invoices WHERE Invoice='" + invoice + "'").empty()) {
        problems.push_back("invoice " + invoice + " lost");
      }
    }
    // Only the absence from TimeHist is tested here; that the charges arrived in Archive follows
    // from the count made for their binding above.
    for (const auto& invoice : acks.archived) {
      if (!rows("SELECT ID FROM TimeHist WHERE Invoice='" + invoice + "'").empty()) {
        problems.push_back("archiving of invoice " + invoice + " lost");
      }
    }
    // The acknowledged value serves only as a sign that a save took place; the test is that the
    // file loads and has keys.
    if (!acks.settings.empty()) {
      hw::TIniFile ini;
      try {
        ini = hw::TIniFile::Load((app_ / "Data" / "Hourwick.ini").string());
      } catch (const std::exception& e) {
        problems.push_back(std::string("settings file unreadable: ") + e.what());
      }
      if (ini.Keys().empty()) problems.push_back("settings file lost its keys");
    }
    return problems;
  }

 private:
  // Every field comes back as text and NULL as an empty string, so a query that must tell the two
  // apart has to do it in its SQL.
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    engine::Query q(session_.database("HW"));
    q.SetSQL(sql);
    q.Open();
    std::vector<std::vector<std::string>> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.Fields(i).IsNull() ? "" : q.Fields(i).AsString());
      out.push_back(std::move(row));
    }
    return out;
  }

  std::unique_ptr<engine::Engine> engine_;
  // Built on *engine_, so it is declared after it: it is then constructed later and destroyed
  // earlier.
  engine::Session session_;
  fs::path app_;
  std::map<long, std::vector<std::string>> weekTags_;
};

void Prepare(const fs::path& app) {
  fs::create_directories(app / "Data");
  auto engine = StartEngine(app);
  hw::TIWUserSession module(*engine, app.string());
  hw::SetCurrentSessionContext(&module);
  for (const char* sql :
       {"INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)",
        "INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)",
        "INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Walls','P1',True)"}) {
    module.Db->Execute(sql);
  }
  // The module is a local about to be destroyed, so the context must not go on pointing at it.
  hw::SetCurrentSessionContext(nullptr);
}

// Waits for the worker's "ready" line past `offset`; false when the worker ended first.
bool WaitReady(const fs::path& acks, std::uintmax_t offset, pid_t child) {
  // 6000 polls 10 ms apart, about a minute; running out of them gives false as well.
  for (int i = 0; i < 6000; ++i) {
    std::ifstream in(acks);
    // Skips what earlier rounds wrote, or an old "ready" would be taken for this worker's.
    in.seekg(static_cast<std::streamoff>(offset));
    for (std::string line; std::getline(in, line);) {
      if (line == "ready") return true;
    }
    int status;
    if (::waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  hw::SetDefaultFormatSettings(hw::FormatSettings::EnGB());
  // The harness starts this same program again as its worker, with the program folder, the
  // acknowledgement file and the seed as arguments.
  if (argc >= 5 && std::string(argv[1]) == "worker") {
    try {
      return Worker(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4]))).Run();
    } catch (const std::exception& e) {
      std::cerr << "worker: " << e.what() << "\n";
      return 2;
    }
  }
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  fs::path root = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / ("hw-crash-" + std::to_string(::getpid()));
  fs::create_directories(root);
  ::setenv("HOURWICK_COMMON_DIR", (root / "common").c_str(), 1);
  // The variable set above passes through fork and exec, so the worker uses the same common folder
  // as Prepare and the checks.
  fs::create_directories(root / "common");
  const fs::path app = root / "app";
  const fs::path acks = root / "acks.txt";
  Prepare(app);

  std::mt19937 rng(12345);
  int passed = 0, failed = 0, early = 0;
  long acknowledged = 0;
  const auto began = std::chrono::steady_clock::now();
  for (int round = 1; round <= kills; ++round) {
    // Measured before the fork, so that no line of the new worker can lie before the offset.
    const std::uintmax_t offset = fs::exists(acks) ? fs::file_size(acks) : 0;
    const pid_t child = ::fork();
    if (child == 0) {
      // Drawn from the child's copy of rng, which leaves the parent's sequence where it was.
      // Adding the round number gives a new seed even after a round that drew no delay.
      const std::string seed = std::to_string(rng() + static_cast<unsigned>(round));
      ::execl("/proc/self/exe", argv[0], "worker", app.c_str(), acks.c_str(), seed.c_str(), nullptr);
      // Reached only when exec fails; _Exit leaves without flushing the output buffers copied from
      // the parent.
      std::_Exit(127);
    }
    if (!WaitReady(acks, offset, child)) {
      ++early;
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      std::cerr << "round " << round << ": the worker ended before it was ready\n";
      // Such rounds count as neither passed nor failed, and the eleventh ends the run.
      if (early > 10) return 2;
      continue;
    }
    // Up to 0.4 seconds after "ready", so the kill can fall into any of the worker's steps.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400000));
    ::kill(child, SIGKILL);
    // The wait ends only when the worker is gone, so its files are closed before the checker opens
    // them.
    int status = 0;
    ::waitpid(child, &status, 0);
    // A worker that stopped before the kill tested no crash: the round fails.
    const bool endedByItself = !WIFSIGNALED(status);

    const Acks a = ReadAcks(acks);
    // Set, not added to, because ReadAcks already covers all rounds so far.
    acknowledged = static_cast<long>(a.in.size() + a.out.size() + a.weeks.size() + a.binds.size() + a.archived.size());
    std::vector<std::string> problems;
    try {
      // The temporary Checker is destroyed at the end of this statement, which shuts its engine
      // before the next worker starts on the same folder.
      problems = Checker(app).Check(a);
    } catch (const std::exception& e) {
      problems.push_back(std::string("check failed: ") + e.what());
    }
    if (endedByItself) problems.push_back("the worker ended by itself (status " + std::to_string(status) + ")");
    if (problems.empty()) {
      ++passed;
    } else {
      ++failed;
      std::ofstream log(root / "crash_harness.log", std::ios::app);
      for (const auto& p : problems) {
        log << "round " << round << ": " << p << "\n";
        std::cerr << "round " << round << ": " << p << "\n";
      }
    }
    if (round % 50 == 0) {
      std::cout << round << " kills: " << passed << " passed, " << failed << " failed, " << acknowledged
                << " acknowledged writes so far" << std::endl;
    }
  }
  const auto minutes = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / 60;
  std::cout << "kills: " << passed + failed << ", passed: " << passed << ", failed: " << failed
            << ", distinct acknowledged writes checked: " << acknowledged << ", minutes: " << minutes << "\n";
  return failed == 0 ? 0 : 1;
}
