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

std::vector<std::string> Table::keyColumns() { return database().connection().keyColumns(tableName_, indexName_); }

void Table::Open() {
    if (Active()) return;
    if (tableName_.empty()) throw Error("The table dataset has no table name", Error::kState);
    setFields(database().connection().tableColumns(tableName_));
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
    std::vector<std::int64_t> ids;
    try {
        detail::Connection& c = database().connection();
        ids = c.rowIds(tableName_, c.keyColumns(tableName_, indexName_), {}, {});
    } catch (const Error& e) {
        if (e.code() == Error::kDamagedTable) {
            throw Error("Table " + tableName_ + " is damaged: " + e.what(), Error::kDamagedTable, e.sql());
        }
        throw;
    }
    invalidate();
    rowids_ = std::move(ids);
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
        const std::vector<std::int64_t> ids(rowids_.begin() + start, rowids_.begin() + end);
        std::vector<Row> rows;
        try {
            rows = db_->connection().readRows(tableName_, ids);
        } catch (const Error& e) {
            if (e.code() == Error::kDamagedTable) {
                throw Error("Table " + tableName_ + " is damaged: " + e.what(), Error::kDamagedTable, e.sql());
            }
            throw;
        }
        // Rows deleted by other sessions since the last read show as empty rows.
        block_.assign(static_cast<size_t>(end - start), Row(fields_.size()));
        for (auto& row : rows) {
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
    std::vector<std::string> columns;
    std::vector<Value> values;
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!modified_[i]) continue;
        columns.push_back(fields_[i]->FieldName());
        values.push_back(buffer_[i]);
    }
    if (state_ == DataSetState::Edit) {
        if (!columns.empty()) {
            auto& id = rowids_[static_cast<size_t>(cursor_)];
            const std::int64_t now = c.updateRow(tableName_, id, columns, values);
            if (now != -1) id = now;
        }
    } else {
        const std::int64_t rowid = c.insertRow(tableName_, columns, values);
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
    database().connection().deleteRow(tableName_, rowids_[at]);
    rowids_.erase(rowids_.begin() + static_cast<std::ptrdiff_t>(at));
    invalidate();
    if (cursor_ >= rowCount()) cursor_ = std::max(0, rowCount() - 1);
    eof_ = rowids_.empty();
    bof_ = rowids_.empty();
}

// Moves to the first row of the dataset that the condition selects, in the dataset's order.
bool Table::seek(const std::string& where, const std::vector<Value>& binds) {
    detail::Connection& c = database().connection();
    for (const std::int64_t id : c.rowIds(tableName_, c.keyColumns(tableName_, indexName_), where, binds)) {
        const int pos = positionOf(id);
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
    const auto cols = keyColumns();
    if (cols.empty()) throw Error("Table " + tableName_ + " has no key to search", Error::kGeneral);
    if (keyValues.empty() || keyValues.size() > cols.size()) {
        throw Error("FindKey on " + tableName_ + " takes 1 to " + std::to_string(cols.size()) + " values", Error::kGeneral);
    }
    std::string where;
    for (size_t k = 0; k < keyValues.size(); ++k) {
        if (k > 0) where += " AND ";
        where += quoteName(cols[k]) + (keyValues[k].isNull() ? " IS NULL" : " = ?" + std::to_string(k + 1));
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
