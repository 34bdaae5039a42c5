#include "engine/Table.h"

#include <charconv>

#include "engine/Connection.h"
#include "engine/Tokens.h"

namespace engine {

using detail::quoteName;

namespace {

// Equality as SQLite's "=" sees it for the key types the tables use.
bool sameValue(const Value& stored, const Value& key) {
    if (stored.isNull() || key.isNull()) return stored.isNull() && key.isNull();
    const bool storedNum = stored.isInteger() || stored.isFloat();
    const bool keyNum = key.isInteger() || key.isFloat();
    auto num = [](const Value& v) { return v.isInteger() ? static_cast<double>(v.integer()) : v.real(); };
    if (storedNum && keyNum) {
        if (stored.isInteger() && key.isInteger()) return stored.integer() == key.integer();
        return num(stored) == num(key);
    }
    if (!storedNum && !keyNum) return stored.text() == key.text();
    const std::string& text = storedNum ? key.text() : stored.text();
    const double n = storedNum ? num(stored) : num(key);
    double parsed;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && parsed == n;
}

}  // namespace

Table::~Table() = default;

Database& Table::database() {
    if (!db_) throw Error("The table dataset has no database", Error::kState);
    return *db_;
}

void Table::SetTableName(const std::string& name) {
    Close();
    tableName_ = name;
}

void Table::SetIndexName(const std::string& indexName) {
    const std::string previous = indexName_;
    indexName_ = indexName;
    if (!Active()) return;
    try {
        load(rows_.empty() ? -1 : rowids_[static_cast<size_t>(cursor_)]);
    } catch (...) {
        indexName_ = previous;
        throw;
    }
}

std::vector<std::string> Table::keyColumns() {
    detail::Connection& c = database().connection();
    detail::ResultSet rs;
    if (!indexName_.empty()) {
        c.exec("SELECT name FROM pragma_index_info(?1)", {indexName_}, &rs);
        if (rs.rows.empty()) throw Error("No index named \"" + indexName_ + "\" on table " + tableName_, Error::kGeneral);
    } else {
        c.exec("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk", {tableName_}, &rs);
    }
    std::vector<std::string> cols;
    for (const auto& r : rs.rows) cols.push_back(r[0].text());
    return cols;
}

std::string Table::orderClause() {
    std::string order;
    for (const auto& c : keyColumns()) order += quoteName(c) + ", ";
    return " ORDER BY " + order + "rowid";
}

void Table::Open() {
    if (Active()) return;
    if (tableName_.empty()) throw Error("The table dataset has no table name", Error::kState);
    detail::Connection& c = database().connection();
    detail::ResultSet info;
    c.exec("SELECT name, type FROM pragma_table_info(?1)", {tableName_}, &info);
    if (info.rows.empty()) throw Error("No such table: " + tableName_, Error::kGeneral);
    std::vector<std::pair<std::string, FieldType>> columns;
    for (const auto& r : info.rows) {
        columns.push_back({r[0].text(), detail::fieldTypeOfDeclared(r[1].isText() ? r[1].text().c_str() : nullptr)});
    }
    setFields(columns);
    try {
        load(-1);
    } catch (...) {
        DataSet::Close();
        rowids_.clear();
        throw;
    }
    state_ = DataSetState::Browse;
    First();
}

void Table::load(std::int64_t keepRowid) {
    const std::string sql = "SELECT rowid, * FROM " + quoteName(tableName_) + orderClause();
    detail::ResultSet rs;
    try {
        database().connection().exec(sql, {}, &rs);
    } catch (const Error& e) {
        if (e.code() == Error::kDamagedTable) {
            throw Error("Table " + tableName_ + " is damaged: " + e.what(), Error::kDamagedTable, sql);
        }
        throw;
    }
    rows_.clear();
    rowids_.clear();
    for (auto& row : rs.rows) {
        rowids_.push_back(row[0].integer());
        rows_.emplace_back(std::make_move_iterator(row.begin() + 1), std::make_move_iterator(row.end()));
    }
    int found = -1;
    for (size_t i = 0; i < rowids_.size() && keepRowid != -1; ++i) {
        if (rowids_[i] == keepRowid) found = static_cast<int>(i);
    }
    if (found >= 0) cursor_ = found;
    else cursor_ = std::min(cursor_, std::max(0, static_cast<int>(rows_.size()) - 1));
    bof_ = cursor_ == 0;
    eof_ = rows_.empty();
}

std::vector<Value> Table::readRow(std::int64_t rowid) {
    detail::ResultSet rs;
    database().connection().exec("SELECT * FROM " + quoteName(tableName_) + " WHERE rowid = ?1",
                                 {static_cast<long long>(rowid)}, &rs);
    return rs.rows.empty() ? std::vector<Value>{} : std::move(rs.rows[0]);
}

void Table::Close() {
    buffer_.clear();
    rowids_.clear();
    DataSet::Close();
}

void Table::Refresh() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ != DataSetState::Browse) Cancel();
    load(rows_.empty() ? -1 : rowids_[static_cast<size_t>(cursor_)]);
}

void Table::Edit() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    if (rows_.empty()) throw Error("Table " + tableName_ + " has no record to edit", Error::kState);
    if (beforeEdit_) beforeEdit_(*this);
    buffer_ = rows_[static_cast<size_t>(cursor_)];
    modified_.assign(fields_.size(), false);
    state_ = DataSetState::Edit;
}

void Table::Insert() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ != DataSetState::Browse) Post();
    buffer_.assign(fields_.size(), Value());
    modified_.assign(fields_.size(), false);
    appending_ = false;
    state_ = DataSetState::Insert;
}

void Table::Append() {
    Insert();
    appending_ = true;
}

void Table::Post() {
    if (state_ == DataSetState::Browse) return;
    if (state_ == DataSetState::Inactive) throw Error("Table " + tableName_ + " is not open", Error::kState);
    detail::Connection& c = database().connection();
    std::vector<Value> binds;
    std::string cols, values;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!modified_[i]) continue;
        binds.push_back(buffer_[i]);
        const std::string n = std::to_string(binds.size());
        if (state_ == DataSetState::Edit) {
            cols += (cols.empty() ? "" : ", ") + quoteName(fields_[i]->FieldName()) + " = ?" + n;
        } else {
            cols += (cols.empty() ? "" : ", ") + quoteName(fields_[i]->FieldName());
            values += (values.empty() ? "?" : ", ?") + n;
        }
    }
    if (state_ == DataSetState::Edit) {
        const std::int64_t rowid = rowids_[static_cast<size_t>(cursor_)];
        if (!cols.empty()) {
            binds.emplace_back(static_cast<long long>(rowid));
            c.exec("UPDATE " + quoteName(tableName_) + " SET " + cols + " WHERE rowid = ?" + std::to_string(binds.size()), binds);
            auto row = readRow(rowid);
            if (row.empty()) {
                // The row's key was its rowid and changed: read the table again.
                state_ = DataSetState::Browse;
                load(-1);
                buffer_.clear();
                return;
            }
            rows_[static_cast<size_t>(cursor_)] = std::move(row);
        }
    } else {
        c.exec(cols.empty() ? "INSERT INTO " + quoteName(tableName_) + " DEFAULT VALUES"
                            : "INSERT INTO " + quoteName(tableName_) + " (" + cols + ") VALUES (" + values + ")",
               binds);
        const std::int64_t rowid = c.lastInsertRowid();
        size_t at = appending_ || rows_.empty() ? rows_.size() : static_cast<size_t>(cursor_);
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), readRow(rowid));
        rowids_.insert(rowids_.begin() + static_cast<std::ptrdiff_t>(at), rowid);
        cursor_ = static_cast<int>(at);
    }
    buffer_.clear();
    state_ = DataSetState::Browse;
    bof_ = eof_ = false;
}

void Table::Cancel() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) state_ = DataSetState::Browse;
    buffer_.clear();
}

void Table::Delete() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ == DataSetState::Insert) return Cancel();
    Cancel();
    if (rows_.empty()) throw Error("Table " + tableName_ + " has no record to delete", Error::kState);
    const size_t at = static_cast<size_t>(cursor_);
    database().connection().exec("DELETE FROM " + quoteName(tableName_) + " WHERE rowid = ?1",
                                 {static_cast<long long>(rowids_[at])});
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
    rowids_.erase(rowids_.begin() + static_cast<std::ptrdiff_t>(at));
    if (cursor_ >= static_cast<int>(rows_.size())) cursor_ = std::max(0, static_cast<int>(rows_.size()) - 1);
    eof_ = rows_.empty();
    bof_ = rows_.empty();
}

bool Table::FindKey(const std::vector<Value>& keyValues) {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    const auto cols = keyColumns();
    std::vector<int> idx;
    for (const auto& c : cols) idx.push_back(FieldByName(c).Index());
    if (keyValues.size() > (cols.empty() ? 1 : cols.size()) || keyValues.empty()) {
        throw Error("FindKey on " + tableName_ + " takes 1 to " + std::to_string(std::max<size_t>(cols.size(), 1)) + " values",
                    Error::kGeneral);
    }
    for (size_t r = 0; r < rows_.size(); ++r) {
        bool match = true;
        for (size_t k = 0; k < keyValues.size() && match; ++k) {
            const Value stored = cols.empty() ? Value(static_cast<long long>(rowids_[r])) : rows_[r][static_cast<size_t>(idx[k])];
            match = sameValue(stored, keyValues[k]);
        }
        if (match) {
            Cancel();
            cursor_ = static_cast<int>(r);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

bool Table::Locate(const std::string& fieldName, const Value& value) {
    const int i = FieldByName(fieldName).Index();
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (sameValue(rows_[r][static_cast<size_t>(i)], value)) {
            Cancel();
            cursor_ = static_cast<int>(r);
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

const Value& Table::valueAt(int fieldIndex) const {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_[static_cast<size_t>(fieldIndex)];
    return DataSet::valueAt(fieldIndex);
}

void Table::setValueAt(int fieldIndex, Value v) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        throw Error("Table " + tableName_ + " is not in edit or insert mode", Error::kState);
    }
    buffer_[static_cast<size_t>(fieldIndex)] = std::move(v);
    modified_[static_cast<size_t>(fieldIndex)] = true;
}

}  // namespace engine
