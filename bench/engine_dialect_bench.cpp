// Cost of the dialect: each statement of the system runs through engine::Query and, in the same
// loop, as the equivalent hand-written SQLite statement on a plain connection to the same file.
// Prints the time per statement of both and their ratio, then the memory of one engine session.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "engine/Table.h"

namespace {

namespace fs = std::filesystem;

// One statement in two spellings: dialect goes through engine::Query, plain through the SQLite C
// API. Both must ask for the same result, or the ratio compares different work; name becomes the
// label of the benchmark line.
struct StatementPair {
    const char* name;
    std::string dialect;
    std::string plain;
};

// The position of a pair is its benchmark argument, so a pair added here also needs a wider
// DenseRange below. BM_SessionMemory runs the whole list in every session, so a new pair changes
// its figure too.
const std::vector<StatementPair>& statements() {
    // The plain day_total rounds the julianday difference to milliseconds before cutting to whole
    // seconds, so floating-point noise cannot lose one: 1.5 hours are 0.0625 days, 5400000 ms,
    // 5400 s, then 1.5. On 2024-03-04 user3 has eight such charges, 12 hours in all.
    static const std::vector<StatementPair> pairs = {
        {"lookup", "SELECT Description FROM Projects WHERE ProjectID='P0042'",
         "SELECT Description FROM Projects WHERE ProjectID='P0042'"},
        {"day_total",
         "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist where StartTime "
         "Between  TIMESTAMP '2024-03-04 00:00:00.000' And  TIMESTAMP '2024-03-04 23:59:59.999' And EndTime IS NOT "
         "Null\n And LoginID = 'user3'",
         "SELECT SUM(CAST(round((julianday(EndTime)-julianday(StartTime))*86400000) AS INTEGER)/1000/3600.0) AS "
         "ElapsedTime FROM TimeHist WHERE StartTime BETWEEN '2024-03-04 00:00:00.000' AND '2024-03-04 23:59:59.999' "
         "AND EndTime IS NOT NULL AND LoginID = 'user3'"},
        {"pick_list",
         "SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN UserProjects U "
         "ON(P.ProjectID=U.ProjectID) WHERE Active=TRUE AND LoginID='user3' ORDER BY Description",
         "SELECT DISTINCT P.ClientID,P.ProjectID,P.Description,P.Active FROM Projects P JOIN UserProjects U "
         "ON(P.ProjectID=U.ProjectID) WHERE P.Active=1 AND U.LoginID='user3' ORDER BY P.Description"},
        {"open_charge", "SELECT ID FROM TimeHist WHERE EndTime IS Null AND LoginID='user7'",
         "SELECT ID FROM TimeHist WHERE EndTime IS NULL AND LoginID='user7'"},
    };
    return pairs;
}

// Fills the new database with rows computed from counters alone, so runs are comparable. The
// literals in statements() depend on these formulas.
void createBenchSchema(engine::Database& db) {
    db.Execute("CREATE TABLE \"TimeHist\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(60), "
               "ClientID VARCHAR(60), ProjectID VARCHAR(60), StartTime TIMESTAMP, EndTime TIMESTAMP, Comments CLOB)");
    db.Execute("CREATE INDEX \"TimeHistLoginIDStartTime\" ON \"TimeHist\" (LoginID, StartTime)");
    db.Execute("CREATE TABLE \"Projects\" (ProjectID VARCHAR(60) NOT NULL PRIMARY KEY, Description VARCHAR(100), "
               "ClientID VARCHAR(60), Active BOOLEAN DEFAULT TRUE)");
    db.Execute("CREATE TABLE \"UserProjects\" (LoginID VARCHAR(60), ProjectID VARCHAR(60), Rate FLOAT DEFAULT 0)");
    db.Execute("CREATE INDEX \"UserProjectsLoginID\" ON \"UserProjects\" (LoginID, ProjectID)");
    // No column list here: the SELECT must keep the column order of the table. Every seventh
    // project is inactive, P0042 among them, which the lookup finds because it does not filter on
    // Active.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
               "INSERT INTO Projects SELECT printf('P%04d', i), printf('Project %d', i), printf('C%02d', i % 20), "
               "i % 7 <> 0 FROM n");
    // Rows i and i + 200 give the same login and project, so each assignment is stored twice and
    // DISTINCT in the pick list has work to do. user3 gets 20 rows for 10 projects; P0084 is
    // inactive, which leaves 9.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
               "INSERT INTO UserProjects (LoginID, ProjectID) SELECT printf('user%d', i % 20), printf('P%04d', i % 200 + 1) "
               "FROM n");
    // 20 000 charges: 20 logins, a charge of 1.5 hours every 3 hours.
    db.Execute("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999) "
               "INSERT INTO TimeHist (LoginID, ClientID, ProjectID, StartTime, EndTime) "
               "SELECT printf('user%d', i % 20), printf('C%02d', i % 20), printf('P%04d', i % 200 + 1), "
               "strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', printf('+%d minutes', (i / 20) * 180)), "
               "strftime('%Y-%m-%d %H:%M:%f', '2024-01-01', printf('+%d minutes', (i / 20) * 180 + 90)) FROM n");
    // Leaves 20 charges open, one per login, since 997 and 20 share no factor. The open_charge
    // statement finds ID 3988 for user7.
    db.Execute("UPDATE TimeHist SET EndTime = Null WHERE ID % 997 = 0");
}

struct Fixture {
    Fixture() {
        dir = fs::path(HOURWICK_BENCH_DATA_DIR) / "engine";
        // Rows left by an earlier run would add to the counts, so the folder is emptied first.
        fs::remove_all(dir);
        engine.setConfigPath(dir.string());
        engine.setSessionPassword("bench");
        engine.setDatabaseCreator("HW", createBenchSchema);
        engine.start();
        session = std::make_unique<engine::Session>(engine);
        session->SetPassword("bench");
        db = &session->database("HW");
        db->Open();
        // Without SQLITE_OPEN_CREATE the file must already exist, so this follows db->Open().
        // NOMUTEX requires that one thread at a time uses the connection.
        sqlite3_open_v2((dir / "HW.hwdb").c_str(), &plain, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    }
    // Both users of the database file are closed before the folder is removed.
    ~Fixture() {
        sqlite3_close(plain);
        session.reset();
        fs::remove_all(dir);
    }
    fs::path dir;
    engine::Engine engine;
    std::unique_ptr<engine::Session> session;
    // Borrowed from session and not to be used after session.reset().
    engine::Database* db = nullptr;
    sqlite3* plain = nullptr;
};

// Built on first use and shared by both benchmarks, which call it ahead of their timing loops so
// that the setup is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// One use as the system makes it: set the text, open, read the first field, close.
std::string runDialect(engine::Query& q, const std::string& sql) {
    q.SetSQL(sql);
    q.Open();
    std::string v = q.Eof() ? std::string() : q.Fields(0).AsString();
    q.Close();
    return v;
}

// The same with the C API: prepare, step through the rows, read the first column, finalize.
std::string runPlain(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::string v;
    bool first = true;
    // Steps to the end though only the first row is kept, so the cost of producing all rows is
    // included.
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (first) {
            const auto* t = sqlite3_column_text(st, 0);
            // A NULL column, such as a SUM over no rows, gives a null pointer and becomes an empty
            // string.
            v = t ? reinterpret_cast<const char*>(t) : "";
            first = false;
        }
    }
    sqlite3_finalize(st);
    return v;
}

// Both variants run in turn within each iteration, so a change in machine speed affects them
// alike. The framework's own time covers the two together; the counters hold the separate
// averages.
void BM_DialectOverhead(benchmark::State& state) {
    const StatementPair& pair = statements()[static_cast<size_t>(state.range(0))];
    Fixture& f = fixture();
    engine::Query q(*f.db);
    using Clock = std::chrono::steady_clock;
    Clock::duration dialect{}, plain{};
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(runDialect(q, pair.dialect));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(runPlain(f.plain, pair.plain));
        const auto t2 = Clock::now();
        dialect += t1 - t0;
        plain += t2 - t1;
        ++runs;
    }
    const double d = std::chrono::duration<double, std::micro>(dialect).count() / static_cast<double>(runs);
    const double p = std::chrono::duration<double, std::micro>(plain).count() / static_cast<double>(runs);
    state.counters["dialect_us"] = d;
    state.counters["plain_us"] = p;
    // Above 1 the dialect is slower: 30 us against 20 us gives 1.5.
    state.counters["ratio"] = d / p;
    state.SetLabel(pair.name);
}
// DenseRange includes both ends, so 0 to 3 covers the four pairs.
BENCHMARK(BM_DialectOverhead)->DenseRange(0, 3)->MinTime(1.0);

// Heap of one more engine session: signed in, database "HW" open, a lookup, the day total and a
// pick list run, and the Projects table dataset open.
void BM_SessionMemory(benchmark::State& state) {
    Fixture& f = fixture();
    constexpr int kSessions = 20;
    double perSession = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<engine::Session>> sessions;
        std::vector<std::unique_ptr<engine::Table>> tables;
        // Taken after the fixture exists, so the shared engine and its first session are not
        // counted.
        const auto before = mallinfo2().uordblks;
        for (int i = 0; i < kSessions; ++i) {
            auto s = std::make_unique<engine::Session>(f.engine);
            s->SetPassword("bench");
            engine::Database& db = s->database("HW");
            // Destroyed at the end of each turn, so only what the session itself retains from the
            // queries is measured.
            engine::Query q(db);
            for (const auto& pair : statements()) runDialect(q, pair.dialect);
            auto t = std::make_unique<engine::Table>(db, "Projects");
            t->Open();
            tables.push_back(std::move(t));
            // Moving the pointer leaves the session where it is, so the table's reference to its
            // database stays valid.
            sessions.push_back(std::move(s));
        }
        const auto after = mallinfo2().uordblks;
        perSession = static_cast<double>(after - before) / kSessions;
        // Tables go before the sessions whose databases they were opened on.
        tables.clear();
        sessions.clear();
    }
    // Each iteration overwrites perSession, so this is the figure of the last one.
    state.counters["bytes_per_session"] = perSession;
}
BENCHMARK(BM_SessionMemory)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
