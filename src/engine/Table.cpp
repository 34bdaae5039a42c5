#include "engine/Table.h"

#include "engine/Connection.h"
#include "engine/Tokens.h"

namespace engine {

using detail::quoteName;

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
        load(rowids_.empty() ? -1 : rowids_[static_cast<size_t>(cursor_)]);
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
    // NOT INDEXED makes the scan visit every page of the table itself.
    const std::string sql = "SELECT rowid FROM " + quoteName(tableName_) + " NOT INDEXED" + orderClause();
    detail::ResultSet rs;
    try {
        database().connection().exec(sql, {}, &rs);
    } catch (const Error& e) {
        if (e.code() == Error::kDamagedTable) {
            throw Error("Table " + tableName_ + " is damaged: " + e.what(), Error::kDamagedTable, sql);
        }
        throw;
    }
    invalidate();
    rowids_.clear();
    rowids_.reserve(rs.rows.size());
    for (const auto& row : rs.rows) rowids_.push_back(row[0].integer());
    const int found = keepRowid == -1 ? -1 : positionOf(keepRowid);
    if (found >= 0) cursor_ = found;
    else cursor_ = std::min(cursor_, std::max(0, rowCount() - 1));
    bof_ = cursor_ == 0;
    eof_ = rowids_.empty();
}

int Table::positionOf(std::int64_t rowid) const {
    for (size_t i = 0; i < rowids_.size(); ++i) {
        if (rowids_[i] == rowid) return static_cast<int>(i);
    }
    return -1;
}

const DataSet::Row& Table::rowAt(int pos) const {
    if (blockStart_ < 0 || pos < blockStart_ || pos >= blockStart_ + static_cast<int>(block_.size())) {
        const int start = pos / kBlockRows * kBlockRows;
        const int end = std::min(rowCount(), start + kBlockRows);
        std::string ids;
        for (int i = start; i < end; ++i) {
            if (i > start) ids += ',';
            ids += std::to_string(rowids_[static_cast<size_t>(i)]);
        }
        const std::string sql = "SELECT rowid, * FROM " + quoteName(tableName_) + " WHERE rowid IN (" + ids + ")";
        detail::ResultSet rs;
        try {
            db_->connection().exec(sql, {}, &rs);
        } catch (const Error& e) {
            if (e.code() == Error::kDamagedTable) {
                throw Error("Table " + tableName_ + " is damaged: " + e.what(), Error::kDamagedTable, sql);
            }
            throw;
        }
        // Rows deleted by other sessions since the last read show as empty rows.
        block_.assign(static_cast<size_t>(end - start), Row(fields_.size()));
        for (auto& row : rs.rows) {
            const std::int64_t id = row[0].integer();
            for (int i = start; i < end; ++i) {
                if (rowids_[static_cast<size_t>(i)] == id) {
                    block_[static_cast<size_t>(i - start)].assign(std::make_move_iterator(row.begin() + 1),
                                                                  std::make_move_iterator(row.end()));
                    break;
                }
            }
        }
        blockStart_ = start;
    }
    return block_[static_cast<size_t>(pos - blockStart_)];
}

void Table::Close() {
    buffer_.clear();
    rowids_.clear();
    block_.clear();
    invalidate();
    DataSet::Close();
}

void Table::Refresh() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ != DataSetState::Browse) Cancel();
    load(rowids_.empty() ? -1 : rowids_[static_cast<size_t>(cursor_)]);
}

void Table::Edit() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    if (rowids_.empty()) throw Error("Table " + tableName_ + " has no record to edit", Error::kState);
    if (beforeEdit_) beforeEdit_(*this);
    buffer_ = rowAt(cursor_);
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
        if (!cols.empty()) {
            const std::int64_t rowid = rowids_[static_cast<size_t>(cursor_)];
            binds.emplace_back(static_cast<long long>(rowid));
            c.exec("UPDATE " + quoteName(tableName_) + " SET " + cols + " WHERE rowid = ?" + std::to_string(binds.size()),
                   binds);
            detail::ResultSet still;
            c.exec("SELECT 1 FROM " + quoteName(tableName_) + " WHERE rowid = ?1", {static_cast<long long>(rowid)}, &still);
            if (still.rows.empty()) {
                // The key was the row id and changed: take the new id from the edited key column.
                for (size_t i = 0; i < fields_.size(); ++i) {
                    if (modified_[i] && buffer_[i].isInteger()) {
                        detail::ResultSet moved;
                        c.exec("SELECT rowid FROM " + quoteName(tableName_) + " WHERE rowid = ?1", {buffer_[i]}, &moved);
                        if (!moved.rows.empty()) rowids_[static_cast<size_t>(cursor_)] = moved.rows[0][0].integer();
                    }
                }
            }
        }
    } else {
        c.exec(cols.empty() ? "INSERT INTO " + quoteName(tableName_) + " DEFAULT VALUES"
                            : "INSERT INTO " + quoteName(tableName_) + " (" + cols + ") VALUES (" + values + ")",
               binds);
        const std::int64_t rowid = c.lastInsertRowid();
        const size_t at = appending_ || rowids_.empty() ? rowids_.size() : static_cast<size_t>(cursor_);
        rowids_.insert(rowids_.begin() + static_cast<std::ptrdiff_t>(at), rowid);
        cursor_ = static_cast<int>(at);
    }
    invalidate();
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
    if (rowids_.empty()) throw Error("Table " + tableName_ + " has no record to delete", Error::kState);
    const size_t at = static_cast<size_t>(cursor_);
    database().connection().exec("DELETE FROM " + quoteName(tableName_) + " WHERE rowid = ?1",
                                 {static_cast<long long>(rowids_[at])});
    rowids_.erase(rowids_.begin() + static_cast<std::ptrdiff_t>(at));
    invalidate();
    if (cursor_ >= rowCount()) cursor_ = std::max(0, rowCount() - 1);
    eof_ = rowids_.empty();
    bof_ = rowids_.empty();
}

// Moves to the first row of the dataset that the condition selects, in the dataset's order.
bool Table::seek(const std::string& where, const std::vector<Value>& binds) {
    detail::ResultSet rs;
    database().connection().exec("SELECT rowid FROM " + quoteName(tableName_) + " WHERE " + where + orderClause(), binds,
                                 &rs);
    for (const auto& row : rs.rows) {
        const int pos = positionOf(row[0].integer());
        if (pos >= 0) {
            Cancel();
            cursor_ = pos;
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

bool Table::FindKey(const std::vector<Value>& keyValues) {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    auto cols = keyColumns();
    if (cols.empty()) cols.push_back("rowid");
    if (keyValues.empty() || keyValues.size() > cols.size()) {
        throw Error("FindKey on " + tableName_ + " takes 1 to " + std::to_string(cols.size()) + " values", Error::kGeneral);
    }
    std::string where;
    for (size_t k = 0; k < keyValues.size(); ++k) {
        if (k > 0) where += " AND ";
        where += (cols[k] == "rowid" ? cols[k] : quoteName(cols[k])) +
                 (keyValues[k].isNull() ? " IS NULL" : " = ?" + std::to_string(k + 1));
    }
    return seek(where, keyValues);
}

bool Table::Locate(const std::string& fieldName, const Value& value) {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    const std::string column = quoteName(FieldByName(fieldName).FieldName());
    return seek(column + (value.isNull() ? " IS NULL" : " = ?1"), {value});
}

const Value& Table::valueAt(int fieldIndex) const {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_[static_cast<size_t>(fieldIndex)];
    static const Value kNull;
    if (rowids_.empty() || cursor_ >= rowCount()) return kNull;
    const Row& row = rowAt(cursor_);
    return fieldIndex < static_cast<int>(row.size()) ? row[static_cast<size_t>(fieldIndex)] : kNull;
}

void Table::setValueAt(int fieldIndex, Value v) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        throw Error("Table " + tableName_ + " is not in edit or insert mode", Error::kState);
    }
    buffer_[static_cast<size_t>(fieldIndex)] = std::move(v);
    modified_[static_cast<size_t>(fieldIndex)] = true;
}

}  // namespace engine
