#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/DataSet.h"
#include "engine/Session.h"

namespace engine {

// A named parameter (":p1" in the SQL text). Kept by its query across Close/Open.
class Param {
public:
    explicit Param(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    void SetAsString(const std::string& v) { value_ = Value(v); }
    void SetAsInteger(std::int64_t v) { value_ = Value(static_cast<long long>(v)); }
    void SetAsFloat(double v) { value_ = Value(v); }
    void SetAsBoolean(bool v) { value_ = Value(v); }
    void SetAsDateTime(double v);        // bound as "yyyy-MM-dd hh:nn:ss.zzz"
    void SetAsDate(double v);            // bound as "yyyy-MM-dd"
    void SetValue(const Value& v) { value_ = v; }
    void Clear() { value_ = Value(); }
    const Value& AsValue() const { return value_; }

private:
    std::string name_;
    Value value_;
};

// A statement in the engine's dialect with its result rows. Open() reads the whole result into
// memory, so a query holds no lock between calls. The database must outlive the query.
class Query : public DataSet {
public:
    Query() = default;
    explicit Query(Database& db) : db_(&db) {}
    ~Query() override;

    void SetDatabase(Database& db) { db_ = &db; }
    Database* GetDatabase() const { return db_; }

    // The SQL text; changing it closes the query.
    void SetSQL(const std::string& sql);
    void AddSQL(const std::string& line);     // appends one line (joined with a line break)
    void ClearSQL() { SetSQL(std::string()); }
    const std::string& SQL() const { return sql_; }

    // Runs the statement and reads its rows; throws Error (601 for a damaged table).
    void Open() override;
    // The same, reading no more than the first `maxRows` rows (a look-up, a check for any row).
    void OpenAtMost(std::size_t maxRows);
    // Runs a statement that returns no rows; throws Error.
    void ExecSQL();
    std::int64_t RowsAffected() const { return rowsAffected_; }

    Param& ParamByName(const std::string& name);   // created on first use
    void ClearParams() { params_.clear(); }

private:
    Database& database();
    Database* db_ = nullptr;
    std::string sql_;
    std::map<std::string, Param> params_;
    std::int64_t rowsAffected_ = 0;
};

}  // namespace engine
