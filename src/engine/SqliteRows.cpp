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

std::vector<std::string> SqliteConnection::keyColumns(const std::string& table, const std::string& index) {
    ResultSet rs;
    if (!index.empty()) {
        exec("SELECT name FROM pragma_index_info(?1)", {index}, &rs);
        if (rs.rows.empty()) throw Error("No index named \"" + index + "\" on table " + table, Error::kGeneral);
    } else {
        exec("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {table}, &rs);
    }
    std::vector<std::string> cols;
    for (const auto& r : rs.rows) cols.push_back(r[0].text());
    return cols;
}

std::vector<std::int64_t> SqliteConnection::rowIds(const std::string& table, const std::vector<std::string>& order,
                                                   const std::string& where, const std::vector<Value>& binds) {
    std::string orderBy;
    for (const auto& c : order) orderBy += quoteName(c) + ", ";
    // Without a condition, NOT INDEXED makes the scan visit every page of the table itself.
    const std::string sql = "SELECT rowid FROM " + quoteName(table) +
                            (where.empty() ? " NOT INDEXED" : " WHERE " + where) + " ORDER BY " + orderBy + "rowid";
    ResultSet rs;
    exec(sql, binds, &rs);
    std::vector<std::int64_t> ids;
    ids.reserve(rs.rows.size());
    for (const auto& row : rs.rows) ids.push_back(row[0].integer());
    return ids;
}

std::vector<std::vector<Value>> SqliteConnection::readRows(const std::string& table, const std::vector<std::int64_t>& ids) {
    std::string list;
    for (const auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    ResultSet rs;
    exec("SELECT rowid, * FROM " + quoteName(table) + " WHERE rowid IN (" + list + ")", {}, &rs);
    return std::move(rs.rows);
}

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
    return -1;
}

std::int64_t SqliteConnection::insertRow(const std::string& table, const std::vector<std::string>& columns,
                                         const std::vector<Value>& values) {
    std::string cols, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        cols += (i ? ", " : "") + quoteName(columns[i]);
        marks += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    exec(columns.empty() ? "INSERT INTO " + quoteName(table) + " DEFAULT VALUES"
                         : "INSERT INTO " + quoteName(table) + " (" + cols + ") VALUES (" + marks + ")",
         values);
    return lastInsertRowid();
}

void SqliteConnection::deleteRow(const std::string& table, std::int64_t id) {
    exec("DELETE FROM " + quoteName(table) + " WHERE rowid = ?1", {static_cast<long long>(id)});
}

}  // namespace engine::detail
