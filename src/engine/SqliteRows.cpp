// Row access of table datasets on SQLite: rows are addressed by their rowid.

#include "engine/Error.h"
#include "engine/SqliteConnection.h"
#include "engine/Tokens.h"

namespace engine::detail {

std::vector<std::pair<std::string, FieldType>> SqliteConnection::tableColumns(const std::string& table) {
    ResultSet info;
    exec("SELECT name, type FROM pragma_table_info(?1)", {table}, &info);
    if (info.rows.empty()) throw Error("No such table: " + table, Error::kGeneral);
    std::vector<std::pair<std::string, FieldType>> columns;
    for (const auto& r : info.rows) {
        columns.push_back({r[0].text(), fieldTypeOfDeclared(r[1].isText() ? r[1].text().c_str() : nullptr)});
    }
    return columns;
}

// The index is looked up by its name alone. Without an index name, a table that declares no
// primary key gives an empty list rather than an error; FindKey then searches by rowid.
std::vector<std::string> SqliteConnection::keyColumns(const std::string& table, const std::string& index) {
    ResultSet rs;
    if (!index.empty()) {
        exec("SELECT name FROM pragma_index_info(?1)", {index}, &rs);
        if (rs.rows.empty()) throw Error("No index named \"" + index + "\" on table " + table, Error::kGeneral);
    } else {
        // pk is a column's 1-based place in the primary key and 0 outside it, so PRIMARY KEY (b,
        // a) gives b, then a, whatever the column order of the table.
        exec("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {table}, &rs);
    }
    std::vector<std::string> cols;
    for (const auto& r : rs.rows) cols.push_back(r[0].text());
    return cols;
}

// Gives the columns to sort by ahead of the rowid that selectRows appends. An empty list therefore
// still means a complete order, by rowid alone.
std::vector<std::string> SqliteConnection::orderColumns(const std::string& table, const std::string& index) {
    std::vector<std::string> cols = keyColumns(table, index);
    if (index.empty() && cols.size() == 1) {
        // An INTEGER PRIMARY KEY is the row id itself.
        ResultSet rs;
        exec("SELECT upper(type) FROM pragma_table_info(?1) WHERE pk > 0", {table}, &rs);
        if (!rs.rows.empty() && rs.rows[0][0].isText() && rs.rows[0][0].text() == "INTEGER") cols.clear();
    }
    return cols;
}

Value SqliteConnection::rowIdValue(std::int64_t id) const { return Value(static_cast<long long>(id)); }

std::vector<std::vector<Value>> SqliteConnection::selectRows(const std::string& table, const std::string& where,
                                                             const std::vector<Value>& binds,
                                                             const std::vector<std::string>& order, bool descending,
                                                             std::int64_t limit, std::int64_t offset) {
    // SQLite sorts nulls first, as the datasets' order wants.
    const char* dir = descending ? " DESC" : "";
    // The rowid comes first in each result row, so field i sits at index i + 1 and callers strip
    // the first value.
    std::string sql = "SELECT rowid, * FROM " + quoteName(table) + (where.empty() ? "" : " WHERE " + where) + " ORDER BY ";
    for (const auto& c : order) sql += quoteName(c) + dir + ", ";
    // The rowid breaks ties between equal keys. Giving every term the same direction makes the
    // descending order the exact reverse of the ascending one, which Table needs when it reads a
    // block backwards.
    sql += std::string("rowid") + dir;
    // SQLite accepts OFFSET only after LIMIT and takes a negative LIMIT as unlimited: limit -1
    // with offset 10 becomes LIMIT -1 OFFSET 10.
    if (limit >= 0 || offset > 0) sql += " LIMIT " + std::to_string(limit);
    if (offset > 0) sql += " OFFSET " + std::to_string(offset);
    ResultSet rs;
    exec(sql, binds, &rs);
    return std::move(rs.rows);
}

std::int64_t SqliteConnection::countRows(const std::string& table, const std::string& where,
                                         const std::vector<Value>& binds, std::int64_t limit) {
    std::string sql;
    if (where.empty() && limit < 0) {
        // NOT INDEXED makes the count visit every page of the table itself.
        sql = "SELECT count(*) FROM " + quoteName(table) + " NOT INDEXED";
    } else {
        // The inner LIMIT stops the scan early, so the result is the smaller of the true count and
        // the limit. A result below the limit is thus exact.
        sql = "SELECT count(*) FROM (SELECT 1 FROM " + quoteName(table) + (where.empty() ? "" : " WHERE " + where) +
              (limit >= 0 ? " LIMIT " + std::to_string(limit) : "") + ")";
    }
    ResultSet rs;
    exec(sql, binds, &rs);
    return rs.rows.at(0).at(0).integer();
}

std::int64_t SqliteConnection::tableRowCount(const std::string& table) {
    // A bare count(*) reads the index with the narrowest rows.
    ResultSet rs;
    exec("SELECT count(*) FROM " + quoteName(table), {}, &rs);
    return rs.rows.at(0).at(0).integer();
}

// Needs at least one column, as an empty SET list is not valid SQL. For two columns the values
// bind to ?1 and ?2 and the row id to ?3.
std::int64_t SqliteConnection::updateRow(const std::string& table, std::int64_t id, const std::vector<std::string>& columns,
                                         const std::vector<Value>& values) {
    std::string set;
    for (size_t i = 0; i < columns.size(); ++i) {
        set += (i ? ", " : "") + quoteName(columns[i]) + " = ?" + std::to_string(i + 1);
    }
    std::vector<Value> binds = values;
    binds.emplace_back(static_cast<long long>(id));
    exec("UPDATE " + quoteName(table) + " SET " + set + " WHERE rowid = ?" + std::to_string(binds.size()), binds);
    ResultSet still;
    exec("SELECT 1 FROM " + quoteName(table) + " WHERE rowid = ?1", {static_cast<long long>(id)}, &still);
    if (!still.rows.empty()) return id;
    // The key was the row id and changed: the new id is the edited key column's value.
    for (const auto& v : values) {
        if (!v.isInteger()) continue;
        ResultSet moved;
        exec("SELECT rowid FROM " + quoteName(table) + " WHERE rowid = ?1", {v}, &moved);
        if (!moved.rows.empty()) return moved.rows[0][0].integer();
    }
    // Post takes -1 as "no row to move to".
    return -1;
}

std::int64_t SqliteConnection::insertRow(const std::string& table, const std::vector<std::string>& columns,
                                         const std::vector<Value>& values) {
    std::string cols, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        cols += (i ? ", " : "") + quoteName(columns[i]);
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    // Columns left out take their defaults; with none given, DEFAULT VALUES is the form SQLite
    // accepts.
    exec(columns.empty() ? "INSERT INTO " + quoteName(table) + " DEFAULT VALUES"
                         : "INSERT INTO " + quoteName(table) + " (" + cols + ") VALUES (" + marks + ")",
         values);
    return lastInsertRowid();
}

// An id that no longer exists deletes nothing and raises no error.
void SqliteConnection::deleteRow(const std::string& table, std::int64_t id) {
    exec("DELETE FROM " + quoteName(table) + " WHERE rowid = ?1", {static_cast<long long>(id)});
}

}  // namespace engine::detail
