#pragma once

// Internal to the engine layer: one SQLite connection with the engine's functions, a cache of
// prepared statements and the commands that SQLite lacks (table changes with versions, repair).

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Dialect.h"
#include "engine/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class Param;

namespace detail {

struct ResultSet {
    std::vector<std::pair<std::string, FieldType>> columns;
    std::vector<std::vector<Value>> rows;
    bool hasColumns = false;
};

FieldType fieldTypeOfDeclared(const char* declared);

class Connection {
public:
    // Opens an existing file (or creates it when `create`); throws Error(kDatabaseFile) when the
    // file is missing, unreadable or not a database.
    Connection(const std::string& file, bool create, bool configuration);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() { return db_; }
    const std::string& file() const { return file_; }
    bool isConfiguration() const { return configuration_; }

    // Runs a translated statement; rows of the first statement that returns any go to `out`.
    // Returns the number of rows changed.
    std::int64_t run(const Translation& tr, const std::string& original, const std::map<std::string, Param>* params,
                     ResultSet* out);

    // Runs plain SQLite text with values bound to ?1, ?2, … ; rows go to `out` when given.
    std::int64_t exec(const std::string& sql, const std::vector<Value>& binds = {}, ResultSet* out = nullptr);

    bool inTransaction() const;
    void begin();    // BEGIN IMMEDIATE, waiting for other writers
    void commit();
    // Throws Error when the transaction cannot be ended.
    void rollback();

    std::int64_t lastInsertRowid() const;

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

}  // namespace detail
}  // namespace engine
