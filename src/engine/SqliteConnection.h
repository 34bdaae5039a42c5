#pragma once

// Internal to the engine layer: one SQLite connection with the engine's functions, a cache of
// prepared statements and the commands that SQLite lacks (table changes with versions, repair).

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Connection.h"
#include "engine/KeptSums.h"
#include "engine/Tokens.h"   // parameterize

struct sqlite3;
struct sqlite3_stmt;

namespace engine::detail {

// Library-wide settings, applied once before the first connection opens (later calls do nothing).
void configureSqlite();

class SqliteConnection final : public Connection {
public:
    // Opens an existing file (or creates it when `create`); throws Error(kDatabaseFile) when the
    // file is missing, unreadable or not a database.
    SqliteConnection(const std::string& file, bool create, bool configuration);
    ~SqliteConnection() override;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() { return db_; }
    const std::string& file() const { return file_; }
    bool isConfiguration() const { return configuration_; }

    SqlTarget target() const override { return SqlTarget::Sqlite; }
    std::int64_t run(const Translation& tr, const std::string& original, const std::map<std::string, Param>* params,
                     ResultSet* out) override;

    // Runs plain SQLite text with values bound to ?1, ?2, … ; rows go to `out` when given.
    std::int64_t exec(const std::string& sql, const std::vector<Value>& binds = {}, ResultSet* out = nullptr);

    void holdReadSnapshots(bool on) override;
    bool inTransaction() const override;   // an explicit transaction; a held read snapshot is none
    void begin(const std::vector<std::string>& tables) override;   // BEGIN IMMEDIATE: SQLite locks the whole file
    void commit() override;
    void rollback() override;

    std::int64_t lastInsertRowid() const;
    // How many prepared statements the connection keeps (one per text, or per shared form).
    std::size_t keptStatements() const { return cache_.size(); }

    std::vector<std::pair<std::string, FieldType>> tableColumns(const std::string& table) override;
    std::vector<std::string> keyColumns(const std::string& table, const std::string& index) override;
    std::vector<std::string> orderColumns(const std::string& table, const std::string& index) override;
    Value rowIdValue(std::int64_t id) const override;
    std::vector<std::vector<Value>> selectRows(const std::string& table, const std::string& where,
                                               const std::vector<Value>& binds, const std::vector<std::string>& order,
                                               bool descending, std::int64_t limit, std::int64_t offset) override;
    std::int64_t countRows(const std::string& table, const std::string& where, const std::vector<Value>& binds,
                           std::int64_t limit) override;
    std::int64_t tableRowCount(const std::string& table) override;
    std::int64_t updateRow(const std::string& table, std::int64_t id, const std::vector<std::string>& columns,
                           const std::vector<Value>& values) override;
    std::int64_t insertRow(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<Value>& values) override;
    void deleteRow(const std::string& table, std::int64_t id) override;

    void alterTable(const Translation& tr, const std::string& original);
    void repairTable(const std::string& table);

    // Follows the row changes behind `sums` and publishes those this connection commits.
    void keepSums(std::shared_ptr<KeptSums> sums);
    std::optional<std::int64_t> keptIntervalSum(const std::string& table, const std::string& key,
                                                const std::string& start, const std::string& end,
                                                const std::string& keyValue) override;
    // Reads every kept figure of the file afresh, each definition in one statement and snapshot.
    void readAllKeptSums();
    // Called by SQLite before a row of any table changes.
    void rowChanging(int op, const char* database, const char* table) noexcept;

private:
    // A prepared statement with what binding and reading it need, read once per statement.
    struct Prepared {
        struct Slot {
            bool named = false;     // has a name ("@hw1", ":p1", "?1")
            std::string name;
            bool hw = false;        // "@hw<n>": value n of the statement's shared values
            int hwIndex = 0;
        };
        std::string sql;
        sqlite3_stmt* st = nullptr;
        std::vector<Slot> params;   // parameter i + 1
        std::vector<std::pair<std::string, FieldType>> columns;
        int columnsRead = -1;       // SQLITE_STMTSTATUS_REPREPARE when `columns` were read; -1: never
    };

    // Prepares the statement at *tail (moved past it); throws Error carrying `sql`.
    sqlite3_stmt* prepare(const std::string& sql, const char** tail, bool persistent);
    static void readParams(Prepared& p);
    // The result columns of the statement's last step.
    static const std::vector<std::pair<std::string, FieldType>>& columnsOf(Prepared& p);
    // The kept statement of `sql`, now the most recently used; nullptr when none is kept.
    Prepared* cached(const std::string& sql);
    // Keeps `st` as the statement of `sql`, the least recently used one making room.
    Prepared& keep(const std::string& sql, sqlite3_stmt* st);
    // Runs `sql`; `shared` holds the values of its parameters @hw1, @hw2 … (see parameterize), and
    // `literal`, when given, is the text with the values written in, which runs instead when `sql`
    // does not prepare, so that a failure reports what the literal text reports.
    std::int64_t runText(const std::string& sql, const std::vector<Value>* shared, const std::string& original,
                         const std::map<std::string, Param>* params, const std::vector<Value>* binds, ResultSet* out,
                         const std::string* literal = nullptr);
    [[noreturn]] void fail(int rc, const std::string& sql);
    // Before statement `st` of a text runs: begins the shared read snapshot for a single reading
    // statement, or ends it before anything else. True when `st` begins the snapshot.
    bool aroundStatement(sqlite3_stmt* st, bool single);
    void endReadSnapshot() noexcept;
    void setVersion(const std::string& table, double version);
    std::string createSqlOf(const std::string& table);
    void clearCache();
    // Closes the handle (discarding an open transaction) and opens the file afresh.
    void reopen();

    // The watched columns of a kept sum's table on this connection (0-based; count 0: unknown).
    struct Followed {
        std::size_t definition = 0;
        std::string table;
        int key = -1, start = -1, end = -1, count = 0;
    };
    void followLayout();
    void installHook();
    // Publishes the followed changes once no transaction is open any more.
    void publishKept() noexcept;
    // Runs `sql` in a read snapshot that starts while the commit gate is held exclusively, with
    // `registerRead` called right there (KeptSums::startReading…); `finish` takes the rows, and
    // `abandon` undoes the registration when anything fails.
    void readInKeptSnapshot(const std::string& sql, const std::vector<Value>& binds,
                            const std::function<void()>& registerRead,
                            const std::function<void(const ResultSet&)>& finish,
                            const std::function<void()>& abandon);
    // Holds the commit gate shared for one statement text, once per connection.
    class GateHold {
    public:
        explicit GateHold(SqliteConnection& c) : c_(c) {}
        ~GateHold();
        void take();
    private:
        SqliteConnection& c_;
        bool mine_ = false;
    };

    sqlite3* db_ = nullptr;
    std::shared_ptr<KeptSums> kept_;
    std::vector<Followed> followed_;
    std::uint64_t followedEpoch_ = 0;
    bool following_ = false;   // looking the layout up (its own statements skip the check)
    std::vector<KeptDelta> pending_;   // followed changes of the open transaction
    bool missed_ = false;              // a change of a followed table that could not be followed
    bool gateHeld_ = false;
    bool snapshots_ = false;       // holdReadSnapshots
    bool snapshotOpen_ = false;    // a read snapshot of the holder is open
    std::chrono::steady_clock::time_point snapshotSince_;
    sqlite3_stmt* beginSt_ = nullptr;
    sqlite3_stmt* commitSt_ = nullptr;
    std::string file_;
    bool configuration_;
    std::list<Prepared> statements_;   // the kept statements, the most recently used first
    // The kept statements by text; the keys view the texts held in statements_.
    std::unordered_map<std::string_view, std::list<Prepared>::iterator> cache_;
};

}  // namespace engine::detail
