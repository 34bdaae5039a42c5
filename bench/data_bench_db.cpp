/*
 * Builds the benchmark database once and hands out working copies of it. FreshBenchCopy sets the
 * common folder, has EnsureBenchDatabase build the pristine database when its ready marker is
 * missing, and copies the result to a work folder. The build opens the database through the engine
 * and lets Build write the rows: master data first, then assignments, charges, invoices and
 * expenses, with the charges drawn from the assignments. All random choices come from one
 * generator with a fixed seed, so adding, removing or reordering a draw changes the data that
 * follows. The name functions give the build and the timings the same keys.
 */
#include "data_bench_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include "data/Schema.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "util/DateTime.h"

namespace hwbench {
namespace fs = std::filesystem;

namespace {

// Written as the last step of a build, so a folder without it holds no finished database. It
// records nothing about the shape: after a change to Build or BenchShape the folder must be
// removed by hand, or the old data stays in use.
constexpr const char* kReadyMarker = "bench-db-ready";

// Pads with zeros but does not cut: 7 at width 3 gives 007, while 1234 at width 3 stays 1234.
std::string Digits(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

// Client index with a long tail: client k is picked with weight 1 / (k + 1).
class ClientPicker {
 public:
  explicit ClientPicker(int clients) {
    std::vector<double> weights;
    // Client 0 has weight 1, client 1 has 0.5 and client 9 has 0.1, so client 0 is drawn ten times
    // as often as client 9. The distribution scales the weights itself, so they need not add up to
    // 1.
    for (int k = 0; k < clients; ++k) weights.push_back(1.0 / (k + 1));
    dist_ = std::discrete_distribution<int>(weights.begin(), weights.end());
  }
  int operator()(std::mt19937& rng) { return dist_(rng); }

 private:
  std::discrete_distribution<int> dist_;
};

struct Key {
  int client, project, task;
};

// The charge loop draws its index with a literal 12, so the number of entries here and that
// literal must change together.
const char* const kComments[] = {"Design review",   "Site visit",     "Meeting with client",
                                 "Coding",          "Testing",        "Documentation",
                                 "Support call",    "Planning",       "Travel",
                                 "Report writing",  "Estimate",       ""};

// Runs one insert statement per row with the parameter values set by the caller. All inserts
// share the database's transaction, which is committed every 20,000 rows.
class BulkInsert {
 public:
  BulkInsert(engine::Database& db, const std::string& sql) : db_(db), query_(db) {
    query_.SetSQL(sql);
  }
  engine::Query& query() { return query_; }
  void Row() {
    query_.ExecSQL();
    // The counter is static, so all BulkInsert objects share it, as they share one transaction;
    // with several inserts interleaved, the commit falls on each 20,000th row overall. The caller
    // must have a transaction open before the first row, and one is open again after each commit.
    static long rows = 0;
    if (++rows % 20000 == 0) {
      db_.Commit();
      db_.StartTransaction();
    }
  }

 private:
  engine::Database& db_;
  engine::Query query_;
};

void Build(engine::Database& db, const BenchShape& shape) {
  std::mt19937 rng(20260105);
  ClientPicker pickClient(shape.clients);
  auto uniform = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };

  {
    BulkInsert ins(db, "INSERT INTO Security (LoginID,Password,Level) VALUES(:l,:p,:v)");
    for (int i = 0; i < shape.logins; ++i) {
      ins.query().ParamByName("l").SetAsString(BenchLogin(i));
      ins.query().ParamByName("p").SetAsString("plain-" + std::to_string(i));
      // One administrator, four managers, the rest plain users. The timings rely on this when they
      // take logins 0, 1 and 7 for the three levels.
      ins.query().ParamByName("v").SetAsString(i == 0 ? "A" : i < 5 ? "M" : "U");
      ins.Row();
    }
  }
  {
    BulkInsert ins(db, "INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES(:g,:l)");
    for (int i = 0; i < shape.logins; ++i) {
      ins.query().ParamByName("g").SetAsString("Group " + std::to_string(i % shape.workGroups));
      ins.query().ParamByName("l").SetAsString(BenchLogin(i));
      ins.Row();
    }
  }
  {
    BulkInsert clients(db, "INSERT INTO Clients (ClientID,Name,City,Rate,Active) VALUES(:c,:n,:t,:r,:a)");
    BulkInsert projects(db,
                        "INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) "
                        "VALUES(:p,:d,:r,:c,:h,:a)");
    BulkInsert tasks(db,
                     "INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Active) VALUES(:t,:d,:r,:p,:a)");
    BulkInsert estimates(db,
                         "INSERT INTO Estimate (LoginID,ClientID,ProjectID,TaskID,EstHrs,EMail,Notified) "
                         "VALUES(:l,:c,:p,:t,:h,:m,False)");
    for (int c = 0; c < shape.clients; ++c) {
      auto& q = clients.query();
      q.ParamByName("c").SetAsString(BenchClient(c));
      // 37 and 200 have no common factor, so each client gets a different name, and the names sort
      // in another order than the ids: client 6 becomes Client 022.
      q.ParamByName("n").SetAsString("Client " + Digits((c * 37) % shape.clients, 3) + " Ltd");
      q.ParamByName("t").SetAsString("Town " + std::to_string(c % 17));
      q.ParamByName("r").SetAsFloat(60 + c % 40);
      q.ParamByName("a").SetAsBoolean(c % 20 != 19);
      clients.Row();
      for (int p = 0; p < shape.projectsPerClient; ++p) {
        auto& qp = projects.query();
        qp.ParamByName("p").SetAsString(BenchProject(c, p));
        qp.ParamByName("d").SetAsString("Project " + Digits(c, 3) + "-" + std::to_string(p));
        qp.ParamByName("r").SetAsFloat(70);
        qp.ParamByName("c").SetAsString(BenchClient(c));
        qp.ParamByName("h").SetAsInteger(p == 0 ? 500 : 0);
        qp.ParamByName("a").SetAsBoolean(p != 4);
        projects.Row();
        for (int t = 0; t < shape.tasksPerProject; ++t) {
          auto& qt = tasks.query();
          qt.ParamByName("t").SetAsString(BenchTask(c, p, t));
          qt.ParamByName("d").SetAsString("Task " + Digits(c, 3) + "-" + std::to_string(p) + "-" +
                                          std::to_string(t));
          qt.ParamByName("r").SetAsFloat(70);
          qt.ParamByName("p").SetAsString(BenchProject(c, p));
          qt.ParamByName("a").SetAsBoolean(t != 4);
          tasks.Row();
          auto& qe = estimates.query();
          qe.ParamByName("l").SetAsString(BenchLogin(uniform(shape.logins)));
          qe.ParamByName("c").SetAsString(BenchClient(c));
          qe.ParamByName("p").SetAsString(BenchProject(c, p));
          qe.ParamByName("t").SetAsString(BenchTask(c, p, t));
          qe.ParamByName("h").SetAsFloat(1000 + uniform(4000));
          qe.ParamByName("m").SetAsString("lead" + std::to_string(c) + "@example.com");
          estimates.Row();
        }
      }
    }
  }
  {
    BulkInsert ins(db, "INSERT INTO Items (ItemID,Description,Cost) VALUES(:i,:d,:c)");
    for (int i = 0; i < shape.items; ++i) {
      ins.query().ParamByName("i").SetAsString("I" + Digits(i, 3));
      ins.query().ParamByName("d").SetAsString("Item " + Digits((i * 31) % shape.items, 3));
      ins.query().ParamByName("c").SetAsFloat(1 + i % 50);
      ins.Row();
    }
  }

  // Each login works for ten clients (the busy ones more often), two projects of each and three
  // tasks of each project; the assignments say so.
  std::vector<std::vector<Key>> portfolio(shape.logins);
  {
    BulkInsert uc(db, "INSERT INTO UserClients (LoginID,ClientID) VALUES(:l,:c)");
    BulkInsert up(db, "INSERT INTO UserProjects (LoginID,ProjectID) VALUES(:l,:p)");
    BulkInsert ut(db, "INSERT INTO UserTasks (LoginID,TaskID) VALUES(:l,:t)");
    for (int l = 0; l < shape.logins; ++l) {
      std::vector<int> chosen;
      // Repeated draws are thrown away until ten different clients are found, so a shape with
      // fewer than ten clients would never leave this loop.
      while (chosen.size() < 10) {
        const int c = pickClient(rng);
        if (std::find(chosen.begin(), chosen.end(), c) == chosen.end()) chosen.push_back(c);
      }
      for (int c : chosen) {
        uc.query().ParamByName("l").SetAsString(BenchLogin(l));
        uc.query().ParamByName("c").SetAsString(BenchClient(c));
        uc.Row();
        // Project 0 plus one drawn from 1 to 4, so the two always differ. This takes at least two
        // projects per client, because uniform(0) has no valid range.
        for (int p : {0, 1 + uniform(shape.projectsPerClient - 1)}) {
          up.query().ParamByName("l").SetAsString(BenchLogin(l));
          up.query().ParamByName("p").SetAsString(BenchProject(c, p));
          up.Row();
          for (int t = 0; t < 3; ++t) {
            ut.query().ParamByName("l").SetAsString(BenchLogin(l));
            ut.query().ParamByName("t").SetAsString(BenchTask(c, p, t));
            ut.Row();
            // The keys kept here are the ones just written as assignments, so a charge drawn from
            // them always fits its login. Ten clients, two projects and three tasks make 60 keys
            // per login.
            portfolio[l].push_back({c, p, t});
          }
        }
      }
    }
  }

  // Charges: every weekday of the two years, each login a run of short charges from 07:00 on;
  // a login's charges of a month go to eight of its keys, picked with the clients' weights.
  const hw::TDateTime first = hw::EncodeDate(shape.firstYear, 1, 1);
  const hw::TDateTime last = hw::EncodeDate(shape.firstYear + 1, 12, 31);
  std::vector<hw::TDateTime> days;
  for (hw::TDateTime d = first; d <= last; d += 1) {
    const int dow = hw::DayOfWeek(d);
    if (dow != 1 && dow != 7) days.push_back(d);
  }
  const long loginDays = static_cast<long>(days.size()) * shape.logins;
  // 2025 and 2026 together have 522 weekdays, which makes 26,100 login days for 50 logins. One
  // million charges give 38 to each with 8,200 left over; the first 8,200 login days take one
  // more, so the total is exact.
  const long perDay = shape.charges / loginDays;
  long extra = shape.charges % loginDays;
  // Charges older than the last six months are invoiced per client and month.
  const hw::TDateTime invoicedBefore = hw::EncodeDate(shape.firstYear + 1, 7, 1);
  auto invoiceOf = [&](int client, hw::TDateTime day) {
    // Month and client share six digits: client 7 in March 2025 gets 2025003007. The client index
    // must stay below 1000 to keep the numbers unique. Charges, invoices and expenses all use this
    // function, so their numbers match.
    return std::to_string(hw::YearOf(day)) + Digits(hw::MonthOf(day) * 1000 + client, 6);
  };

  std::vector<std::vector<Key>> monthKeys(shape.logins);
  int month = -1;
  BulkInsert ins(db,
                 "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,"
                 "Invoice,Item,NumItems,BillingType,Billable) VALUES(:l,:c,:p,:t,:s,:e,:m,:i,:it,:n,:b,:bl)");
  engine::Query& q = ins.query();
  long written = 0;
  const auto started = std::chrono::steady_clock::now();
  for (size_t di = 0; di < days.size(); ++di) {
    const hw::TDateTime day = days[di];
    if (hw::MonthOf(day) != month) {
      month = hw::MonthOf(day);
      for (int l = 0; l < shape.logins; ++l) {
        monthKeys[l].clear();
        // Busy clients first: a weighted pick among the login's keys.
        while (monthKeys[l].size() < 8) {
          const Key& k = portfolio[l][uniform(static_cast<int>(portfolio[l].size()))];
          // A key is kept with a chance of 1 in client + 1: client 0 passes every time, client 9
          // once in ten. The same key may be taken more than once and then gets a larger share of
          // the month's charges.
          if (uniform(k.client + 1) == 0) monthKeys[l].push_back(k);
        }
      }
    }
    for (int l = 0; l < shape.logins; ++l) {
      long n = perDay + (extra > 0 ? 1 : 0);
      if (extra > 0) --extra;
      // Starts are 15 minutes apart and a charge lasts 5 to 14 minutes, so the charges of one
      // login do not overlap. With 39 charges in a day the last one starts at 16:30.
      hw::TDateTime start = day + 7.0 / 24;
      for (long i = 0; i < n; ++i) {
        const Key& k = monthKeys[l][uniform(8)];
        const int minutes = 5 + uniform(10);
        const hw::TDateTime end = start + minutes / 1440.0;
        // On the last weekday the final charge of every tenth login stays open, which makes five
        // rows without an end time for 50 logins.
        const bool open = di + 1 == days.size() && i + 1 == n && l % 10 == 0;
        q.ParamByName("l").SetAsString(BenchLogin(l));
        q.ParamByName("c").SetAsString(BenchClient(k.client));
        q.ParamByName("p").SetAsString(BenchProject(k.client, k.project));
        q.ParamByName("t").SetAsString(BenchTask(k.client, k.project, k.task));
        q.ParamByName("s").SetAsDateTime(start);
        if (open) {
          q.ParamByName("e").Clear();
        } else {
          q.ParamByName("e").SetAsDateTime(end);
        }
        q.ParamByName("m").SetAsString(kComments[uniform(12)]);
        if (day < invoicedBefore) {
          q.ParamByName("i").SetAsString(invoiceOf(k.client, day));
        } else {
          q.ParamByName("i").Clear();
        }
        if (uniform(10) < 3) {
          q.ParamByName("it").SetAsString("I" + Digits(uniform(shape.items), 3));
          q.ParamByName("n").SetAsFloat(1 + uniform(5));
        } else {
          q.ParamByName("it").Clear();
          q.ParamByName("n").Clear();
        }
        q.ParamByName("b").SetAsInteger(uniform(100) == 0 ? 1 + uniform(2) : 0);
        q.ParamByName("bl").SetAsBoolean(true);
        ins.Row();
        start += 15.0 / 1440;
        if (++written % 100000 == 0) {
          const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
          std::cerr << "  " << written << " charges (" << static_cast<int>(secs) << " s)\n";
        }
      }
    }
  }

  {
    BulkInsert inv(db, "INSERT INTO Invoices (Invoice,Client,InvoiceDate,Paid) VALUES(:i,:c,:d,:p)");
    // January 2025 to June 2026 are 18 months, so 200 clients get 3,600 invoices, whether or not
    // they have charges in a month. Adding the month's length leads from one first to the next: 1
    // January plus 31 days is 1 February.
    for (hw::TDateTime m = first; m < invoicedBefore; m = hw::IncDay(m, hw::DaysInAMonth(hw::YearOf(m), hw::MonthOf(m)))) {
      for (int c = 0; c < shape.clients; ++c) {
        inv.query().ParamByName("i").SetAsString(invoiceOf(c, m));
        inv.query().ParamByName("c").SetAsString(BenchClient(c));
        // 31 days after the first of a month always falls in the next one: 1 February 2025 gives 4
        // March.
        inv.query().ParamByName("d").SetAsDate(m + 31);
        inv.query().ParamByName("p").SetAsBoolean(true);
        inv.Row();
      }
    }
  }
  {
    BulkInsert ex(db,
                  "INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount,"
                  "Invoice) VALUES(:l,:c,:p,:t,:d,:s,:a,:i)");
    for (int i = 0; i < shape.expenses; ++i) {
      const int c = pickClient(rng);
      const hw::TDateTime day = days[uniform(static_cast<int>(days.size()))];
      auto& qe = ex.query();
      qe.ParamByName("l").SetAsString(BenchLogin(uniform(shape.logins)));
      qe.ParamByName("c").SetAsString(BenchClient(c));
      qe.ParamByName("p").SetAsString(BenchProject(c, 0));
      qe.ParamByName("t").SetAsString(BenchTask(c, 0, 0));
      qe.ParamByName("d").SetAsDate(day);
      qe.ParamByName("s").SetAsString("Expense " + std::to_string(i));
      qe.ParamByName("a").SetAsFloat(5 + uniform(500));
      if (day < invoicedBefore) {
        // The cut-off date is the same as for the charges, so this number always has its row in
        // Invoices.
        qe.ParamByName("i").SetAsString(invoiceOf(c, day));
      } else {
        qe.ParamByName("i").Clear();
      }
      ex.Row();
    }
  }
}

}  // namespace

std::string BenchLogin(int index) { return index == 0 ? "Administrator" : "user" + Digits(index, 2); }
std::string BenchClient(int index) { return "C" + Digits(index, 3); }
std::string BenchProject(int client, int index) { return "P" + Digits(client, 3) + "-" + std::to_string(index); }
std::string BenchTask(int client, int project, int index) {
  return "T" + Digits(client, 3) + "-" + std::to_string(project) + "-" + std::to_string(index);
}

void StartBenchEngine(engine::Engine& engine, const std::string& appDir, const std::string& pgConnection) {
  engine.setConfigPath(appDir + "Data/");
  engine.setSessionPassword("KorvanStep");
  engine.setDatabaseCreator("HW", hw::CreateDatabaseHW);
  // With an empty `pgConnection` no server is set for HW, and the figures run on the SQLite
  // database in the program folder.
  if (!pgConnection.empty()) engine.setDatabaseServer("HW", pgConnection);
  engine.start();
}

void EnsureBenchDatabase(const std::string& appDir, const BenchShape& shape) {
  const fs::path dataDir = fs::path(appDir) / "Data";
  if (fs::exists(dataDir / kReadyMarker)) return;
  std::cerr << "Building the benchmark database in " << dataDir << " (once)\n";
  // Removes what an interrupted build left behind, because Build only inserts and would add to it.
  fs::remove_all(dataDir);
  fs::create_directories(dataDir);
  {
    engine::Engine engine;
    StartBenchEngine(engine, appDir + "/");
    engine::Session session(engine);
    session.SetPassword("KorvanStep");
    session.Open();
    engine::Database& db = session.database("HW");
    db.Open();
    // Opens the transaction that BulkInsert expects. The Commit after Build writes the rows added
    // since the last 20,000 boundary.
    db.StartTransaction();
    Build(db, shape);
    db.Commit();
    session.Close();
    engine.stop();
  }
  // Comes after the session is closed and the engine stopped, so the marker stands for finished
  // files.
  std::ofstream(dataDir / kReadyMarker) << "complete\n";
}

std::string FreshBenchCopy(const std::string& sourceDir, const std::string& work, const std::string& common,
                           bool reuse) {
  const fs::path benchData = fs::path(sourceDir) / "bench" / "data";
  fs::create_directories(benchData / common);
  ::setenv("HOURWICK_COMMON_DIR", (benchData / common).c_str(), 1);
  const fs::path pristine = benchData / "hw-1m";
  EnsureBenchDatabase(pristine.string());
  // A reused copy keeps the changes earlier runs made to it; only its existence is checked.
  if (reuse && fs::exists(benchData / work)) return (benchData / work).string() + "/";
  fs::remove_all(benchData / work);
  fs::create_directories(benchData / work);
  // The target folder exists already, so the contents of the pristine folder are copied into it
  // and not the folder itself.
  fs::copy(pristine, benchData / work, fs::copy_options::recursive);
  return (benchData / work).string() + "/";
}

}  // namespace hwbench
