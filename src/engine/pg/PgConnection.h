#pragma once

// Internal to the engine layer: a connection to a PostgreSQL server through libpq, serving one
// database of the engine (several servers may share it).
//
// Names are folded to lower case on the server; the engine keeps the spellings of tables and
// columns in its own tables (hw_catalog: tables with their versions, hw_names: columns), so that
// results, table datasets and the catalog show names as the system wrote them. Rows of table
// datasets are addressed by their ctid.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Connection.h"

struct pg_conn;
struct pg_result;

namespace engine::detail {

class PgConnection final : public Connection {
public:
    // `conninfo`: a libpq connection string or URI. Throws Error(kDatabaseFile) when the server
    // cannot be reached; the message never holds the password.
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // The server, database and user that `conninfo` names, without its password.
    static std::string describe(const std::string& conninfo);

    SqlTarget target() const override { return SqlTarget::PostgreSql; }
    std::int64_t run(const Translation& tr, const std::string& original, const std::map<std::string, Param>* params,
                     ResultSet* out) override;

    bool inTransaction() const override;
    // BEGIN, then LOCK TABLE … IN SHARE ROW EXCLUSIVE MODE: other writers of the tables wait,
    // readers do not; sessions of every server sharing the database are ordered alike.
    void begin(const std::vector<std::string>& tables) override;
    void commit() override;
    void rollback() override;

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

    // Runs `create` in one transaction unless the database holds the engine's catalog already;
    // servers that start at the same moment wait for each other. Returns whether it ran.
    bool createOnce(const std::function<void()>& create);

    // Runs server SQL with values bound to $1, $2 …; rows go to `out` when given.
    std::int64_t exec(const std::string& sql, const std::vector<Value>& binds = {}, ResultSet* out = nullptr);

private:
    struct Clear {
        void operator()(pg_result* r) const;
    };
    using Result = std::unique_ptr<pg_result, Clear>;

    Result query(const std::string& sql, const std::vector<Value>& binds, const std::string& original);
    [[noreturn]] void fail(const pg_result* r, const std::string& sql);
    void read(const pg_result* r, ResultSet& out, const Translation* tr);
    std::string spellingOf(unsigned tableOid, int column, const std::string& name, const Translation* tr);
    std::int64_t runSeveral(const std::string& sql, const std::string& original, ResultSet* out);

    void alterTable(const Translation& tr, const std::string& original);
    void rebuildTable(const std::string& table, const std::vector<Translation::AlterClause>& added,
                      const std::string& original);
    void repairTable(const std::string& table);
    void setVersion(const std::string& table, double version);
    void noteNames(const std::string& table, const std::vector<std::string>& columns);
    void forgetSpellings() { spellings_.clear(); spellingsLoaded_ = false; }

    pg_conn* conn_ = nullptr;
    std::map<std::pair<unsigned, int>, std::string> spellings_;   // (table oid, column number) → spelling
    bool spellingsLoaded_ = false;
};

}  // namespace engine::detail
