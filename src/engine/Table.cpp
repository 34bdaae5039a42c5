#include "engine/Table.h"

#include <algorithm>
#include <iterator>

#include "engine/Connection.h"
#include "engine/Tokens.h"

namespace engine {

using detail::quoteName;

namespace {

// Returned by reference for a position without a row, so it must outlive the call; callers
// recognise it by its being empty.
const std::vector<Value> kNoRow;

// Runs a read of the table; a damaged table becomes kDamagedTable naming the table.
template <class Read>
auto guarded(const std::string& table, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const Error& e) {
        if (e.code() == Error::kDamagedTable) {
            throw Error("Table " + table + " is damaged: " + e.what(), Error::kDamagedTable, e.sql());
        }
        throw;
    }
}

}  // namespace

Table::~Table() = default;

Database& Table::database() {
    if (!db_) throw Error("The table dataset has no database", Error::kState);
    return *db_;
}

// Closing first drops the count, block and order of the old table. The index name is kept and
// applied at the next Open.
void Table::SetTableName(const std::string& name) {
    Close();
    tableName_ = name;
}

void Table::SetIndexName(const std::string& indexName) {
    const std::string previous = indexName_;
    indexName_ = indexName;
    if (!Active()) return;
    // The row id must be taken before readOrder: finding it may read a block, which has to use the
    // order the current positions were made with.
    const auto current = rowidAt(cursor_);
    try {
        Database::Lease c(database());
        readOrder(c);
    } catch (...) {
        // readOrder changes nothing when it throws, so restoring the name leaves the dataset
        // consistent in its old order.
        indexName_ = previous;
        throw;
    }
    load(current, false);
}

// Needs the fields to be set already. Both lists are built in locals and moved in together at the
// end, so a missing column leaves order_ and orderFields_ unchanged and matching index for index.
void Table::readOrder(Database::Lease& c) {
    std::vector<std::string> cols = c->orderColumns(tableName_, indexName_);
    std::vector<int> fields;
    for (const auto& col : cols) {
        const Field* f = FindField(col);
        if (!f) throw Error("Index column " + col + " is not a column of " + tableName_, Error::kGeneral);
        fields.push_back(f->Index());
    }
    order_ = std::move(cols);
    orderFields_ = std::move(fields);
}

std::vector<std::vector<Value>> Table::select(Database::Lease& c, const std::string& where,
                                              const std::vector<Value>& binds, bool descending, std::int64_t limit,
                                              std::int64_t offset) const {
    return guarded(tableName_, [&] { return c->selectRows(tableName_, where, binds, order_, descending, limit, offset); });
}

std::int64_t Table::count(Database::Lease& c, const std::string& where, const std::vector<Value>& binds,
                          std::int64_t limit) const {
    return guarded(tableName_, [&] { return c->countRows(tableName_, where, binds, limit); });
}

// Expects a row without the leading rowid, since orderFields_ holds field indexes.
Table::Key Table::keyOf(const Row& row, std::int64_t rowid) const {
    Key key;
    key.rowid = rowid;
    for (int f : orderFields_) key.values.push_back(row[static_cast<size_t>(f)]);
    return key;
}

// Nulls come first in the order. The leading column gets a plain range term as well, so that the
// database starts the scan at the key instead of at the table's start.
std::string Table::beyond(Database::Lease& c, const Key& key, bool after, bool inclusive,
                          std::vector<Value>& binds) const {
    auto bind = [&binds](const Value& v) {
        binds.push_back(v);
        return "?" + std::to_string(binds.size());
    };
    // The row id is the last tie-breaker and forms the innermost condition; the loop wraps it from
    // the last order column outwards. For order (a, b), key (5, 7) and row id 12, going after it:
    // b > 7 OR (b = 7 AND rowid > 12) is built first, then a > 5 OR (a = 5 AND that).
    std::string expr = std::string("rowid ") + (after ? ">" : "<") + (inclusive ? "= " : " ") +
                       bind(c->rowIdValue(key.rowid));
    for (size_t i = order_.size(); i-- > 0;) {
        const std::string col = quoteName(order_[i]);
        const Value& v = key.values[i];
        const std::string equal = v.isNull() ? col + " IS NULL" : col + " = " + bind(v);
        std::string strict;
        if (after) strict = v.isNull() ? col + " IS NOT NULL" : col + " > " + bind(v);
        else if (!v.isNull()) strict = "(" + col + " IS NULL OR " + col + " < " + bind(v) + ")";
        expr = strict.empty() ? "(" + equal + " AND " + expr + ")"
                              : "(" + strict + " OR (" + equal + " AND " + expr + "))";
    }
    if (!order_.empty()) {
        const std::string col = quoteName(order_[0]);
        const Value& v = key.values[0];
        if (after && !v.isNull()) expr = col + " >= " + bind(v) + " AND " + expr;
        else if (!after && v.isNull()) expr = col + " IS NULL AND " + expr;
    }
    return expr;
}

// A range on the leading column lets the database seek to the key; its nulls, first in the order,
// are counted apart.
std::int64_t Table::countBefore(Database::Lease& c, const Key& key, std::int64_t limit) const {
    std::vector<Value> binds;
    const std::string where = beyond(c, key, false, false, binds);
    if (order_.empty() || key.values[0].isNull()) return count(c, where, binds, limit);
    const std::string col = quoteName(order_[0]);
    const std::int64_t nulls = count(c, col + " IS NULL", {}, limit);
    if (nulls >= limit) return nulls;
    binds.push_back(key.values[0]);
    // A comparison with null is not true in SQL, so the range leaves out the nulls counted above
    // and no row counts twice. With a limit of 64 and 10 nulls, this count stops at 54.
    return nulls + count(c, col + " <= ?" + std::to_string(binds.size()) + " AND " + where, binds, limit - nulls);
}

// Reads the row afresh, so the key holds the values stored now, under the current order.
std::optional<Table::Key> Table::keyOfRow(Database::Lease& c, std::int64_t rowid) const {
    auto rows = select(c, "rowid = ?1", {c->rowIdValue(rowid)}, false, 1, 0);
    if (rows.empty()) return std::nullopt;
    return keyOf(Row(rows[0].begin() + 1, rows[0].end()), rowid);
}

// Counting visits every row on one side of the key, so both sides are counted in growing steps
// and the nearer end of the table decides: a row near either end (the first row, a new charge)
// costs next to nothing, a row in the middle about the whole table.
int Table::positionOf(Database::Lease& c, const Key& key, int rows) {
    std::vector<Value> afterBinds;
    const std::string after = beyond(c, key, true, false, afterBinds);
    int pos = 0;
    for (std::int64_t step = kBlockRows;; step *= 8) {
        const std::int64_t rowsBefore = countBefore(c, key, step);
        if (rowsBefore < step) {
            pos = static_cast<int>(rowsBefore);
            break;
        }
        const std::int64_t rowsAfter = count(c, after, afterBinds, step);
        if (rowsAfter < step) {
            pos = std::max(0, count_ - 1 - static_cast<int>(rowsAfter));
            break;
        }
    }
    placeAt(pos, c, key, rows);
    return pos;
}

void Table::Open() {
    if (Active()) return;
    if (tableName_.empty()) throw Error("The table dataset has no table name", Error::kState);
    {
        Database::Lease c(database());
        // The fields come first because readOrder looks up the order columns among them.
        setFields(c->tableColumns(tableName_));
        try {
            readOrder(c);
        } catch (...) {
            DataSet::Close();
            throw;
        }
    }
    cursor_ = 0;
    try {
        load(std::nullopt, true);
    } catch (...) {
        // A failure here, such as a damaged table, goes through the full Close, since the order
        // and perhaps the count are set by now.
        Close();
        throw;
    }
    state_ = DataSetState::Browse;
    First();
}

void Table::load(std::optional<std::int64_t> keepRowid, bool checkPages) {
    Database::Lease c(database());
    // Counting over the table itself checks every page of it; a re-read counts over the smallest index.
    count_ = static_cast<int>(checkPages ? count(c, {}, {}, -1)
                                         : guarded(tableName_, [&] { return c->tableRowCount(tableName_); }));
    invalidate();
    const auto key = keepRowid ? keyOfRow(c, *keepRowid) : std::nullopt;
    // Of the rows around it, only the current one is read: a refresh often asks no more (is the
    // table empty, which row is current), and moving on reads the next rows through the index.
    const int found = key ? positionOf(c, *key, 1) : -1;
    if (found >= 0) cursor_ = found;
    else cursor_ = std::min(cursor_, std::max(0, count_ - 1));
    // The current row is read now, so it is the row of this moment that a later Refresh keeps.
    if (found < 0 && count_ > 0) readBlock(cursor_);
    bof_ = cursor_ == 0;
    eof_ = count_ == 0;
}

// Keeps the rows read as the block starting at position `start` (rows in descending order when
// `reversed`: the block then ends at `start`).
void Table::fill(std::vector<std::vector<Value>>&& rows, int start, bool reversed) const {
    if (reversed) {
        std::reverse(rows.begin(), rows.end());
        // Descending rows arrive nearest first. For 64 rows ending at position 99 the block starts
        // at 99 - 64 + 1 = 36.
        start = start - static_cast<int>(rows.size()) + 1;
    }
    block_.clear();
    blockIds_.clear();
    for (auto& r : rows) {
        blockIds_.push_back(r[0].integer());
        block_.emplace_back(std::make_move_iterator(r.begin() + 1), std::make_move_iterator(r.end()));
    }
    // A negative start would read as "no block".
    blockStart_ = std::max(0, start);
}

// Reads the block from the key's row on, the key's row being at `pos`.
void Table::placeAt(int pos, Database::Lease& c, const Key& key, int rows) {
    std::vector<Value> binds;
    const std::string where = beyond(c, key, true, true, binds);
    fill(select(c, where, binds, false, rows, 0), pos, false);
}

void Table::readBlock(int pos) const {
    Database::Lease c(*db_);
    // invalidate() resets only blockStart_ and leaves the old rows in block_, so both conditions
    // are needed.
    const bool haveBlock = blockStart_ >= 0 && !block_.empty();
    const int blockEnd = blockStart_ + static_cast<int>(block_.size());
    std::vector<Value> binds;
    if (haveBlock && pos == blockEnd) {
        // The next rows after the block's last one, found through the index.
        const std::string where = beyond(c, keyOf(block_.back(), blockIds_.back()), true, false, binds);
        return fill(select(c, where, binds, false, kBlockRows, 0), pos, false);
    }
    if (haveBlock && pos == blockStart_ - 1) {
        const Key first = keyOf(block_.front(), blockIds_.front());
        if (order_.empty() || first.values[0].isNull()) {
            const std::string where = beyond(c, first, false, false, binds);
            return fill(select(c, where, binds, true, kBlockRows, 0), pos, true);
        }
        // A range on the leading column lets the database seek; its nulls, first in the order, come
        // last when reading backwards and are read apart.
        const std::string col = quoteName(order_[0]);
        const std::string where = beyond(c, first, false, false, binds);
        binds.push_back(first.values[0]);
        auto rows = select(c, col + " <= ?" + std::to_string(binds.size()) + " AND " + where, binds, true, kBlockRows, 0);
        // A short result means the non-null rows ran out, so nulls fill the rest: after 50 rows,
        // up to 14 more. They are appended because descending order puts them last.
        if (static_cast<int>(rows.size()) < kBlockRows) {
            auto nulls = select(c, col + " IS NULL", {}, true, kBlockRows - static_cast<int>(rows.size()), 0);
            std::move(nulls.begin(), nulls.end(), std::back_inserter(rows));
        }
        return fill(std::move(rows), pos, true);
    }
    // A jump: counted from the nearer end of the table.
    if (pos <= count_ / 2) {
        fill(select(c, {}, {}, false, kBlockRows, pos), pos, false);
    } else {
        // With 1000 rows, position 990 is read backwards at offset 9 and the block ends there,
        // instead of skipping 990 rows from the front.
        fill(select(c, {}, {}, true, kBlockRows, count_ - 1 - pos), pos, true);
    }
}

// The reference holds only until the next block is read, since fill clears block_; copy the row to
// keep it longer.
const DataSet::Row& Table::rowAt(int pos) const {
    if (blockStart_ < 0 || pos < blockStart_ || pos >= blockStart_ + static_cast<int>(block_.size())) readBlock(pos);
    // Rows deleted by other sessions since the count leave positions without a row.
    if (pos < blockStart_ || pos >= blockStart_ + static_cast<int>(block_.size())) return kNoRow;
    return block_[static_cast<size_t>(pos - blockStart_)];
}

std::optional<std::int64_t> Table::rowidAt(int pos) const {
    // Calling rowAt also brings the block over pos, which makes the index into blockIds_ below
    // valid.
    if (count_ == 0 || pos < 0 || pos >= count_ || rowAt(pos).empty()) return std::nullopt;
    return blockIds_[static_cast<size_t>(pos - blockStart_)];
}

// The database, table name, index name and hook survive, so Open can be called again.
void Table::Close() {
    buffer_.clear();
    block_.clear();
    blockIds_.clear();
    invalidate();
    count_ = 0;
    order_.clear();
    orderFields_.clear();
    DataSet::Close();
}

void Table::Refresh() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    // A pending edit or insert is dropped, not posted.
    if (state_ != DataSetState::Browse) Cancel();
    load(rowidAt(cursor_), false);
}

void Table::Edit() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return;
    const auto rowid = rowidAt(cursor_);
    if (!rowid) throw Error("Table " + tableName_ + " has no record to edit", Error::kState);
    editRowid_ = *rowid;
    // The hook runs before the buffer and state change, so if it throws the dataset stays in
    // browse mode.
    if (beforeEdit_) beforeEdit_(*this);
    buffer_ = rowAt(cursor_);
    // Lets Post tell whether the edit moved the row within the order.
    editKey_ = keyOf(buffer_, editRowid_);
    modified_.assign(fields_.size(), false);
    state_ = DataSetState::Edit;
}

void Table::Insert() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    // A pending edit is written first; if that throws, no insert begins.
    if (state_ != DataSetState::Browse) Post();
    buffer_.assign(fields_.size(), Value());
    modified_.assign(fields_.size(), false);
    state_ = DataSetState::Insert;
}

// Appending equals inserting, because the order alone decides where a posted row lands.
void Table::Append() { Insert(); }

void Table::Post() {
    if (state_ == DataSetState::Browse) return;
    if (state_ == DataSetState::Inactive) throw Error("Table " + tableName_ + " is not open", Error::kState);
    Database::Lease c(database());
    std::vector<std::string> columns;
    std::vector<Value> values;
    // Only fields that were set are written, so an insert leaves the others to their column
    // defaults.
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (!modified_[i]) continue;
        columns.push_back(fields_[i]->FieldName());
        values.push_back(buffer_[i]);
    }
    std::int64_t rowid = editRowid_;
    if (state_ == DataSetState::Edit) {
        if (!columns.empty()) rowid = c->updateRow(tableName_, rowid, columns, values);
    } else {
        rowid = c->insertRow(tableName_, columns, values);
        // Must precede positionOf, which may work back from the end using count_.
        ++count_;
    }
    const bool inserted = state_ == DataSetState::Insert;
    // Reached only after the write succeeded; an exception above leaves the buffer and mode intact
    // for another try.
    buffer_.clear();
    state_ = DataSetState::Browse;
    invalidate();
    bof_ = eof_ = false;
    const auto key = rowid == -1 ? std::nullopt : keyOfRow(c, rowid);
    // If the row cannot be read back, the cursor keeps its position and the next access reads a
    // block there.
    if (!key) return;
    if (!inserted && key->rowid == editKey_.rowid && key->values == editKey_.values) {
        placeAt(cursor_, c, *key);   // the row keeps its place
    } else {
        cursor_ = positionOf(c, *key);   // a new row or a changed key finds its place in the order
    }
}

void Table::Cancel() {
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) state_ = DataSetState::Browse;
    buffer_.clear();
}

void Table::Delete() {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    // An unposted row exists only in the buffer, so deleting it just cancels the insert.
    if (state_ == DataSetState::Insert) return Cancel();
    Cancel();
    const auto rowid = rowidAt(cursor_);
    if (!rowid) throw Error("Table " + tableName_ + " has no record to delete", Error::kState);
    {
        Database::Lease c(database());
        c->deleteRow(tableName_, *rowid);
    }
    --count_;
    invalidate();
    // The cursor now falls on the row that followed the deleted one, or on the new last row:
    // deleting position 9 of 10 leaves it at 8.
    if (cursor_ >= count_) cursor_ = std::max(0, count_ - 1);
    eof_ = count_ == 0;
    bof_ = count_ == 0;
}

// Moves to the first row of the dataset that the condition selects, in the dataset's order.
bool Table::seek(const std::string& where, const std::vector<Value>& binds) {
    Database::Lease c(database());
    auto rows = select(c, where, binds, false, 1, 0);
    if (rows.empty()) return false;
    const Key key = keyOf(Row(rows[0].begin() + 1, rows[0].end()), rows[0][0].integer());
    // Cancelled only once a match is found, so a failed search keeps both the position and any
    // pending edit.
    Cancel();
    cursor_ = positionOf(c, key);
    bof_ = eof_ = false;
    return true;
}

bool Table::FindKey(const std::vector<Value>& keyValues) {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    Database::Lease c(database());
    std::vector<std::string> cols = c->keyColumns(tableName_, indexName_);
    if (cols.empty()) cols.push_back("rowid");
    if (keyValues.empty() || keyValues.size() > cols.size()) {
        throw Error("FindKey on " + tableName_ + " takes 1 to " + std::to_string(cols.size()) + " values", Error::kGeneral);
    }
    std::string where;
    std::vector<Value> binds;
    for (size_t k = 0; k < keyValues.size(); ++k) {
        if (k > 0) where += " AND ";
        // The row id is a name SQLite supplies itself, so it is left unquoted.
        const bool rowid = cols[k] == "rowid";
        where += rowid ? cols[k] : quoteName(cols[k]);
        // In SQL "= NULL" matches nothing, hence IS NULL. It binds no value, so placeholders are
        // numbered by binds.size() and not by k: (5, null, 7) gives ?1, IS NULL, ?2.
        if (keyValues[k].isNull()) {
            where += " IS NULL";
            continue;
        }
        binds.push_back(rowid && keyValues[k].isInteger() ? c->rowIdValue(keyValues[k].integer()) : keyValues[k]);
        where += " = ?" + std::to_string(binds.size());
    }
    return seek(where, binds);
}

bool Table::Locate(const std::string& fieldName, const Value& value) {
    if (!Active()) throw Error("Table " + tableName_ + " is not open", Error::kState);
    const std::string column = quoteName(FieldByName(fieldName).FieldName());
    return value.isNull() ? seek(column + " IS NULL", {}) : seek(column + " = ?1", {value});
}

const Value& Table::valueAt(int fieldIndex) const {
    // While editing or inserting, reads see the unposted buffer instead of the stored row.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) return buffer_[static_cast<size_t>(fieldIndex)];
    static const Value kNull;
    if (count_ == 0 || cursor_ >= count_) return kNull;
    const Row& row = rowAt(cursor_);
    // A position whose row has vanished yields an empty row, and each field then reads as null.
    return fieldIndex < static_cast<int>(row.size()) ? row[static_cast<size_t>(fieldIndex)] : kNull;
}

void Table::setValueAt(int fieldIndex, Value v) {
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert) {
        throw Error("Table " + tableName_ + " is not in edit or insert mode", Error::kState);
    }
    buffer_[static_cast<size_t>(fieldIndex)] = std::move(v);
    // Marked even when the value equals the old one, so Post writes it anyway.
    modified_[static_cast<size_t>(fieldIndex)] = true;
}

}  // namespace engine
