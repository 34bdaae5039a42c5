// CPU of the engine per statement: the clock page's statements, as the query library writes them,
// run through engine::Query on a database file of 1,000 logins and their charges, each session
// with its own values (login, project, day), so that their texts differ only in those values.
//
//   engine_statement_bench [rounds=5] [logins=1000]
//
// Each round runs every statement kind once per login (kind after kind): the day's totals and
// charges of a new day (texts never run before), the project's deposit hours and the open-charge
// look-up, and a punch in (INSERT) and punch out (UPDATE) with timestamps of their own; then the
// same SELECTs again (texts run before). Every statement is timed alone: set the text, open, read
// the fields the system reads, close. Prints the median and the 90th percentile per kind, and a
// digest of every value read, which must not change with the engine's inner workings.
//
// Under valgrind's callgrind (`valgrind --tool=callgrind --collect-atstart=no`) the program
// collects only while statements run and dumps one profile per kind ("Trigger: Client Request:
// <kind>"), so instruction counts per statement are exact and repeatable; see
// engine_statement_compare.sh, which also runs two builds side by side.
//
// The database is built once into bench/data/engine-statements/ and copied for every run.

#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/Schema.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 400;
constexpr int kDays = 60;            // charges on the days from 2026-08-01 on
constexpr int kChargesPerDay = 4;
constexpr const char* kPassword = "bench";

std::string digits(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

std::string login(int i) { return "load" + digits(i, 4); }
std::string project(int i) { return "P" + digits(i % kProjects, 4); }

// "yyyy-mm-dd" of day d counted from 2026-08-01 (d < 61 + 30 rounds).
std::string dayText(int d) {
    static const int monthDays[] = {31, 30, 31, 30, 31, 31, 28, 31};   // Aug … Mar
    int month = 8, year = 2026, day = d + 1;
    for (int m = 0; day > monthDays[m]; ++m) {
        day -= monthDays[m];
        if (++month > 12) { month = 1; ++year; }
    }
    return std::to_string(year) + "-" + digits(month, 2) + "-" + digits(day, 2);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void createDatabase(engine::Database& db, int logins) {
    hw::CreateDatabaseHW(db);
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99) "
               "INSERT INTO Clients (ClientID, Name, Active) SELECT printf('C%03d', i), printf('Client %d', i), 1 FROM n");
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kProjects - 1) +
               ") INSERT INTO Projects (ProjectID, Description, ClientID, DepositHours, Active) "
               "SELECT printf('P%04d', i), printf('Project %d', i), printf('C%03d', i % 100), 100 + i % 50, 1 FROM n");
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(kProjects * 4 - 1) +
               ") INSERT INTO Tasks (TaskID, Description, ProjectID, Active) "
               "SELECT printf('T%05d', i), printf('Task %d', i), printf('P%04d', i / 4), 1 FROM n");
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(logins - 1) +
               ") INSERT INTO Security (LoginID, Password, Level) SELECT printf('load%04d', i), 'x', 'U' FROM n");
    // Charge k of login l on day d: 4 a day of 1 h 30 min each, the project the login's own.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(logins * kDays * kChargesPerDay - 1) +
               "), c(l, d, k) AS (SELECT i % " + std::to_string(logins) + ", i / " + std::to_string(logins) + " / " +
               std::to_string(kChargesPerDay) + ", i / " + std::to_string(logins) + " % " +
               std::to_string(kChargesPerDay) +
               " FROM n) INSERT INTO TimeHist (LoginID, ClientID, ProjectID, TaskID, StartTime, EndTime, Comments, "
               "Billable, BillingType) SELECT printf('load%04d', l), printf('C%03d', (l * 7 % 400) % 100), "
               "printf('P%04d', l * 7 % 400), printf('T%05d', (l * 7 % 400) * 4 + k), "
               "strftime('%Y-%m-%d %H:%M:%f', '2026-08-01 08:00', printf('+%d days', d), printf('+%d minutes', k * 120)), "
               "strftime('%Y-%m-%d %H:%M:%f', '2026-08-01 09:30', printf('+%d days', d), printf('+%d minutes', k * 120)), "
               "printf('Charge %d', k), 1, 0 FROM c");
}

// The database, built once; every run works on a fresh copy of it.
fs::path prepareDatabase(int logins) {
    const fs::path base = fs::path(HOURWICK_BENCH_DATA_DIR) / "engine-statements";
    const fs::path built = base / ("built-" + std::to_string(logins));
    const fs::path ready = built / "ready";
    if (!fs::exists(ready)) {
        std::cerr << "building the database of " << logins << " logins in " << built << " …\n";
        fs::remove_all(built);
        fs::create_directories(built);
        engine::Engine e;
        e.setConfigPath(built.string());
        e.setSessionPassword(kPassword);
        e.setDatabaseCreator("HW", [logins](engine::Database& db) { createDatabase(db, logins); });
        e.start();
        e.stop();
        std::ofstream(ready) << "ready\n";
    }
    const fs::path work = base / ("run-" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& f : fs::directory_iterator(built)) {
        if (f.path().filename() != "ready") fs::copy(f.path(), work / f.path().filename());
    }
    return work;
}

struct Kind {
    const char* name;
    std::vector<double> us;   // one figure per statement
    std::uint64_t digest = 1469598103934665603ULL;
    std::int64_t count = 0;
    // Cheap next to a statement, so that the timed figures are the engine's.
    void add(std::string_view s) {
        for (unsigned char c : s) digest = (digest ^ c) * 1099511628211ULL;
        digest = (digest ^ 0xff) * 1099511628211ULL;
    }
    void add(std::int64_t v) { add(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }
    void add(double v) { add(std::string_view(reinterpret_cast<const char*>(&v), sizeof v)); }
};

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

class Bench {
public:
    Bench(engine::Database& db, int logins) : db_(db), q_(db), logins_(logins) {}

    // One kind over every login: the text is made first, then `run` is timed; under callgrind one
    // profile of its own.
    void runKind(Kind& kind, const std::function<std::string(int)>& text,
                 const std::function<void(Kind&, int, const std::string&)>& run) {
        CALLGRIND_ZERO_STATS;
        for (int l = 0; l < logins_; ++l) {
            const std::string sql = text(l);
            const auto t0 = Clock::now();
            CALLGRIND_TOGGLE_COLLECT;
            run(kind, l, sql);
            CALLGRIND_TOGGLE_COLLECT;
            kind.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            ++kind.count;
        }
        CALLGRIND_DUMP_STATS_AT(kind.name);
    }

    // Opens, reads each named field of every row as the system reads it, closes.
    void select(Kind& kind, const std::string& sql, const std::vector<std::pair<const char*, char>>& fields) {
        q_.SetSQL(sql);
        q_.Open();
        for (; !q_.Eof(); q_.Next()) {
            for (const auto& [name, as] : fields) {
                const engine::Field& f = q_.FieldByName(name);
                if (as == 'f') kind.add(f.AsFloat());
                else if (as == 'i') kind.add(f.AsInteger());
                else if (as == 'd') f.IsNull() ? kind.add("null") : kind.add(f.AsDateTime());
                else kind.add(f.AsString());
            }
        }
        q_.Close();
    }

    void exec(Kind& kind, const std::string& sql) {
        q_.SetSQL(sql);
        q_.ExecSQL();
        kind.add(q_.RowsAffected());
    }

    std::string dayTotal(int l, int day) const {
        return "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where "
               "StartTime Between  TIMESTAMP " + quoted(dayText(day) + " 00:00:00.000") + " And  TIMESTAMP " +
               quoted(dayText(day) + " 23:59:59.999") + " And EndTime IS NOT Null\n And LoginID = " + quoted(login(l));
    }
    std::string projectTotal(int l, int day) const {
        return dayTotal(l, day) + "\n And ProjectID = " + quoted(project(l * 7));
    }
    std::string deposit(int l) const {
        return "SELECT DepositHours FROM Projects WHERE ProjectID=" + quoted(project(l * 7));
    }
    std::string dayCharges(int l, int day) const {
        return "SELECT h.StartTime,h.EndTime,h.ProjectID,h.TaskID,h.Comments,p.Description AS ProjectText,"
               "t.Description AS TaskText FROM TimeHist h LEFT JOIN Projects p ON p.ProjectID=h.ProjectID "
               "LEFT JOIN Tasks t ON t.TaskID=h.TaskID WHERE h.LoginID=" + quoted(login(l)) +
               " AND h.StartTime Between  TIMESTAMP " + quoted(dayText(day) + " 00:00:00.000") +
               " And  TIMESTAMP " + quoted(dayText(day) + " 23:59:59.999") + " ORDER BY h.StartTime";
    }
    std::string openCharge(int l) const {
        return "SELECT ID FROM TimeHist WHERE EndTime IS Null AND LoginID=" + quoted(login(l));
    }
    // A moment of its own for every punch of the run.
    std::string stamp(int round, int l, int second) const {
        const int ms = (l * 7 + round * 13) % 30000 + second * 1000;
        return quoted(dayText(kDays + round) + " 1" + std::to_string(round % 8) + ":" + digits(l % 60, 2) + ":" +
                      digits(ms / 1000, 2) + "." + digits(ms % 1000, 3));
    }
    std::string punchIn(int round, int l) const {
        const std::string p = project(l * 7);
        return "INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Item,NumItems) VALUES(" +
               quoted(login(l)) + "," + quoted("C" + digits((l * 7 % 400) % 100, 3)) + "," + quoted(p) + "," +
               quoted("T" + digits((l * 7 % 400) * 4, 5)) + ", TIMESTAMP " + stamp(round, l, 0) + ",null,'',0)";
    }
    std::string punchOut(int round, int l, std::int64_t id) const {
        const std::string p = project(l * 7);
        return "UPDATE TimeHist SET ClientID=" + quoted("C" + digits((l * 7 % 400) % 100, 3)) + ",ProjectID=" +
               quoted(p) + ",TaskID=" + quoted("T" + digits((l * 7 % 400) * 4, 5)) + ",EndTime= TIMESTAMP " +
               stamp(round, l, 30) + ", BillingType=0, Comments='Punch " + std::to_string(round) + "' WHERE ID=" +
               std::to_string(id) + " AND EndTime IS NULL";
    }

    engine::Database& db_;
    engine::Query q_;
    int logins_;
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int logins = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (rounds < 1 || rounds > 30 || logins < 1 || logins > 1000) {
        std::cerr << "usage: engine_statement_bench [rounds=5 (1-30)] [logins=1000 (1-1000)]\n";
        return 2;
    }
    const fs::path work = prepareDatabase(1000);
    int rc = 0;
    {
        engine::Engine e;
        e.setConfigPath(work.string());
        e.setSessionPassword(kPassword);
        hw::KeepSumsOfHW(e);
        e.start();
        engine::Session session(e);
        session.SetPassword(kPassword);
        session.Open();
        // The copied registry still names the built file.
        session.database("Configuration").Execute("CREATE DATABASE \"HW\" PATH '" + work.string() + "/'");
        engine::Database& db = session.database("HW");
        db.Open();
        session.BeginRequest();   // the server holds one connection per request

        std::vector<Kind> kinds = {{"day_total_new", {}},    {"project_total_new", {}}, {"day_charges_new", {}},
                                   {"deposit", {}},          {"punch_in", {}},          {"open_charge", {}},
                                   {"punch_out", {}},        {"day_total_again", {}},   {"project_total_again", {}},
                                   {"day_charges_again", {}}};
        auto kind = [&](const char* name) -> Kind& {
            for (auto& k : kinds) {
                if (std::string(k.name) == name) return k;
            }
            std::abort();
        };
        Bench b(db, logins);
        const std::vector<std::pair<const char*, char>> total = {{"ElapsedTime", 'f'}};
        const std::vector<std::pair<const char*, char>> charges = {
            {"StartTime", 'd'}, {"EndTime", 'd'},     {"ProjectID", 's'}, {"TaskID", 's'},
            {"Comments", 's'},  {"ProjectText", 's'}, {"TaskText", 's'}};
        auto selecting = [&](const std::vector<std::pair<const char*, char>>& fields) {
            return [&b, fields](Kind& k, int, const std::string& sql) { b.select(k, sql, fields); };
        };
        auto executing = [&b](Kind& k, int, const std::string& sql) { b.exec(k, sql); };
        std::vector<std::int64_t> open(static_cast<size_t>(logins));
        for (int r = 0; r < rounds; ++r) {
            const int day = r * 2;   // a day of charges not asked for before in this run
            auto dayTotal = [&](int l) { return b.dayTotal(l, day); };
            auto projectTotal = [&](int l) { return b.projectTotal(l, day); };
            auto dayCharges = [&](int l) { return b.dayCharges(l, day); };
            b.runKind(kind("day_total_new"), dayTotal, selecting(total));
            b.runKind(kind("project_total_new"), projectTotal, selecting(total));
            b.runKind(kind("day_charges_new"), dayCharges, selecting(charges));
            b.runKind(kind("deposit"), [&](int l) { return b.deposit(l); }, selecting({{"DepositHours", 'i'}}));
            b.runKind(kind("punch_in"), [&](int l) { return b.punchIn(r, l); }, executing);
            b.runKind(kind("open_charge"), [&](int l) { return b.openCharge(l); },
                      [&](Kind& k, int l, const std::string& sql) {
                          b.q_.SetSQL(sql);
                          b.q_.Open();
                          open[static_cast<size_t>(l)] = b.q_.Eof() ? -1 : b.q_.FieldByName("ID").AsInteger();
                          k.add(open[static_cast<size_t>(l)]);
                          b.q_.Close();
                      });
            b.runKind(kind("punch_out"), [&](int l) { return b.punchOut(r, l, open[static_cast<size_t>(l)]); },
                      executing);
            b.runKind(kind("day_total_again"), dayTotal, selecting(total));
            b.runKind(kind("project_total_again"), projectTotal, selecting(total));
            b.runKind(kind("day_charges_again"), dayCharges, selecting(charges));
        }
        session.EndRequest();

        std::printf("%-22s %10s %10s %10s  %s\n", "statement", "median_us", "p90_us", "count", "digest");
        for (const auto& k : kinds) {
            std::printf("%-22s %10.2f %10.2f %10lld  %016llx\n", k.name, quantile(k.us, 0.5), quantile(k.us, 0.9),
                        static_cast<long long>(k.count), static_cast<unsigned long long>(k.digest));
        }
        for (const auto& k : kinds) {
            if (k.count != static_cast<std::int64_t>(rounds) * logins) rc = 1;
        }
    }
    fs::remove_all(work);
    return rc;
}
