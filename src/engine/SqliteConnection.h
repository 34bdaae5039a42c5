#pragma once

// Internal to the engine layer: one SQLite connection with the engine's functions, a cache of
// prepared statements and the commands that SQLite lacks (table changes with versions, repair).

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Connection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine::detail {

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

    bool inTransaction() const override;
    void begin(const std::vector<std::string>& tables) override;   // BEGIN IMMEDIATE: SQLite locks the whole file
    void commit() override;
    void rollback() override;

    std::int64_t lastInsertRowid() const;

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

private:
    sqlite3_stmt* prepare(const std::string& sql, const char** tail, bool cache);
    std::int64_t runText(const std::string& sql, const std::string& original, const std::map<std::string, Param>* params,
                         const std::vector<Value>* binds, ResultSet* out);
    [[noreturn]] void fail(int rc, const std::string& sql);
    void setVersion(const std::string& table, double version);
    std::string createSqlOf(const std::string& table);
    void clearCache();
    // Closes the handle (discarding an open transaction) and opens the file afresh.
    void reopen();

    sqlite3* db_ = nullptr;
    std::string file_;
    bool configuration_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

}  // namespace engine::detail
