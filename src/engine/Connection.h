#pragma once

// Internal to the engine layer: one connection of a database backend. Queries, tables and
// transactions reach SQLite (SqliteConnection.h) or PostgreSQL (pg/PgConnection.h) through it;
// nothing above the engine sees which one serves a database.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Dialect.h"
#include "engine/Value.h"

namespace engine {

class Param;

namespace detail {

struct ResultSet {
    std::vector<std::pair<std::string, FieldType>> columns;
    std::vector<std::vector<Value>> rows;
    bool hasColumns = false;
    std::size_t maxRows = SIZE_MAX;   // rows to read at most; a backend may stop reading there
};

FieldType fieldTypeOfDeclared(const char* declared);

// Used by one thread at a time, like the session that owns it.
class Connection {
public:
    virtual ~Connection() = default;

    // The translation of the dialect that this connection runs.
    virtual SqlTarget target() const = 0;

    // Runs a translated statement; rows of the first statement that returns any go to `out`.
    // Returns the number of rows changed.
    virtual std::int64_t run(const Translation& tr, const std::string& original,
                             const std::map<std::string, Param>* params, ResultSet* out) = 0;

    // While on, the reading statements of this holder share one read snapshot, begun by the first
    // of them and ended by the next statement that writes, a transaction, rollback(), the holder
    // giving the connection back, or age: the lock and wait-free bookkeeping of a read are paid
    // once per request instead of once per statement. Off by default; a backend may ignore it.
    virtual void holdReadSnapshots(bool on) { (void)on; }

    // Transactions. begin() waits for the writers of `tables` (of the whole database when empty)
    // without a time limit; commit() makes the changes durable.
    virtual bool inTransaction() const = 0;
    virtual void begin(const std::vector<std::string>& tables) = 0;
    virtual void commit() = 0;
    // Does nothing outside a transaction; throws Error when the transaction cannot be ended.
    virtual void rollback() = 0;

    // Table datasets. A row id names one row of a table for as long as the row lives; a change
    // of the row may give it a new id, which updateRow returns.

    // Column names and types in table order; throws Error when there is no such table.
    virtual std::vector<std::pair<std::string, FieldType>> tableColumns(const std::string& table) = 0;
    // Columns of a named index, or of the primary key when `index` is empty (none: empty list).
    virtual std::vector<std::string> keyColumns(const std::string& table, const std::string& index) = 0;
    // The columns that order the rows before the row id: the key columns, less a key that is the
    // row id itself.
    virtual std::vector<std::string> orderColumns(const std::string& table, const std::string& index) = 0;
    // Row selections name columns quoted ("Name"), the row id as rowid and values as ?1, ?2 … from
    // `binds`; a row id among the binds is rowIdValue(id).
    virtual Value rowIdValue(std::int64_t id) const = 0;
    // The rows that `where` selects (every row when empty), each as its id followed by every
    // column in table order; in the order of `order`, then of the id, nulls first, or all of it
    // reversed when `descending`; at most `limit` rows (all when negative) after `offset`.
    virtual std::vector<std::vector<Value>> selectRows(const std::string& table, const std::string& where,
                                                       const std::vector<Value>& binds,
                                                       const std::vector<std::string>& order, bool descending,
                                                       std::int64_t limit, std::int64_t offset) = 0;
    // How many rows `where` selects, counting at most `limit` (all when negative). Without a
    // condition the count reads every row of the table, so damage gives Error(kDamagedTable).
    virtual std::int64_t countRows(const std::string& table, const std::string& where, const std::vector<Value>& binds,
                                   std::int64_t limit) = 0;
    // How many rows the table holds, counted the quickest way the database knows (SQLite: over its
    // smallest index); unlike countRows it need not read the table's own pages.
    virtual std::int64_t tableRowCount(const std::string& table) = 0;
    // Writes the columns of one row; returns the row's id afterwards, -1 when the row is gone.
    virtual std::int64_t updateRow(const std::string& table, std::int64_t id, const std::vector<std::string>& columns,
                                   const std::vector<Value>& values) = 0;
    // Inserts a row (the columns' defaults for the others); returns its id.
    virtual std::int64_t insertRow(const std::string& table, const std::vector<std::string>& columns,
                                   const std::vector<Value>& values) = 0;
    virtual void deleteRow(const std::string& table, std::int64_t id) = 0;

    // The whole seconds from `start` to `end` summed over the rows of `table` whose `key` is
    // `keyValue`, when the engine keeps that sum for this database (Engine::keepIntervalSum);
    // nullopt when it does not, or inside a transaction, where the caller reads it itself.
    virtual std::optional<std::int64_t> keptIntervalSum(const std::string& /*table*/, const std::string& /*key*/,
                                                        const std::string& /*start*/, const std::string& /*end*/,
                                                        const std::string& /*keyValue*/) {
        return std::nullopt;
    }
};

}  // namespace detail
}  // namespace engine
