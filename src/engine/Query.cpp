/*
 * Translates the SQL text for the target of a leased connection, runs it with the query's
 * parameters and, when opening, moves the rows into the dataset. Running closes the previous
 * result first, and the lease ends with the call.
 */
#include "engine/Query.h"

#include "engine/Connection.h"
#include "engine/Dialect.h"
#include "engine/Tokens.h"

namespace engine {

void Param::SetAsDateTime(double v) { value_ = Value(dateTimeText(v)); }
void Param::SetAsDate(double v) { value_ = Value(dateText(v)); }

Query::~Query() = default;

Database& Query::database() {
    if (!db_) throw Error("The query has no database", Error::kState, sql_);
    return *db_;
}

void Query::SetSQL(const std::string& sql) {
    Close();
    sql_ = sql;
}

void Query::AddSQL(const std::string& line) {
    Close();
    if (!sql_.empty()) sql_ += '\n';
    sql_ += line;
}

void Query::Open() { OpenAtMost(SIZE_MAX); }

void Query::OpenAtMost(std::size_t maxRows) {
    Close();
    Database& db = database();
    Database::Lease c(db);
    const auto tr = db.OwnerSession().OwnerEngine().dialect().translate(sql_, c->target());
    detail::ResultSet rs;
    rs.maxRows = maxRows;
    rowsAffected_ = c->run(*tr, sql_, &params_, &rs);
    // Enforces the limit here, however many rows run() delivered.
    if (rs.rows.size() > maxRows) rs.rows.resize(maxRows);
    setFields(rs.columns);
    rows_ = std::move(rs.rows);
    state_ = DataSetState::Browse;
    First();
}

void Query::ExecSQL() {
    Close();
    Database& db = database();
    Database::Lease c(db);
    const auto tr = db.OwnerSession().OwnerEngine().dialect().translate(sql_, c->target());
    rowsAffected_ = c->run(*tr, sql_, &params_, nullptr);
    db.setRowsAffected(rowsAffected_);
}

Param& Query::ParamByName(const std::string& name) {
    // The map orders names exactly, so the looser iequals match needs a walk over all entries. The
    // returned reference survives later additions, but not ClearParams().
    for (auto& [key, p] : params_) {
        if (detail::iequals(key, name)) return p;
    }
    return params_.emplace(name, Param(name)).first->second;
}

}  // namespace engine
