#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/DataSet.h"
#include "engine/Session.h"

namespace engine {

// A table dataset: every row of one table, ordered by the current index (IndexName, or the primary
// key when empty) and then the row id, with edit, insert and delete written straight to the
// database.
//
// Open() counts the rows with a scan that visits every page of the table, so a damaged table
// throws Error(kDamagedTable) and the dataset stays closed. The dataset then keeps only the count
// and one block of rows around the cursor: moving past the block reads the next one from the last
// row's key through the index, and a jump reads the block at its position. A table of a million
// rows costs one block of memory. The count and the rows already read change with other sessions'
// writes after Refresh(); a block read later shows their rows as they are then. The database must
// outlive the table.
class Table : public DataSet {
public:
    Table() = default;
    Table(Database& db, std::string tableName) : db_(&db), tableName_(std::move(tableName)) {}
    ~Table() override;

    void SetDatabase(Database& db) { db_ = &db; }
    Database* GetDatabase() const { return db_; }
    void SetTableName(const std::string& name);          // closes the table
    const std::string& TableName() const { return tableName_; }

    // Orders the rows by a named index; FindKey searches its columns. Reorders an open table.
    void SetIndexName(const std::string& indexName);
    const std::string& IndexName() const { return indexName_; }

    void Open() override;
    void Close() override;
    // Re-reads the rows and keeps the current row if it exists. It counts the rows over the table's
    // smallest index and reads one block, so it costs little on a large table; unlike Open it does
    // not check the table's pages.
    void Refresh();

    // Edit runs the before-edit hook first; the hook may throw to refuse the edit.
    void Edit();
    void Insert();                           // a new row, written on Post
    void Append();
    void Post();                             // writes the edit buffer; throws Error and stays in its mode
    void Cancel();
    void Delete();                           // deletes the current row
    void FlushBuffers() {}                   // posted rows are committed already

    // Moves to the first row whose index columns equal the values (leading columns of the current
    // index, or of the primary key); returns false and keeps the position when none matches.
    bool FindKey(const std::vector<Value>& keyValues);
    // Moves to the first row whose field equals the value.
    bool Locate(const std::string& fieldName, const Value& value);

    // Called with the table before a row goes into edit mode.
    void SetBeforeEdit(std::function<void(Table&)> hook) { beforeEdit_ = std::move(hook); }

    const Value& valueAt(int fieldIndex) const override;
    void setValueAt(int fieldIndex, Value v) override;

private:
    // The order key of a row: the values of the order columns, then the row id.
    struct Key {
        std::vector<Value> values;
        std::int64_t rowid = 0;
    };

    Database& database();
    void readOrder(Database::Lease& c);
    // The connection's row selection and count in the dataset's order, damage named by the table.
    std::vector<std::vector<Value>> select(Database::Lease& c, const std::string& where, const std::vector<Value>& binds,
                                           bool descending, std::int64_t limit, std::int64_t offset) const;
    std::int64_t count(Database::Lease& c, const std::string& where, const std::vector<Value>& binds,
                       std::int64_t limit) const;
    Key keyOf(const Row& row, std::int64_t rowid) const;
    // A condition selecting the rows ordered after (or before) `key`, and the key's row itself
    // when `inclusive`; appends its values to `binds`.
    std::string beyond(Database::Lease& c, const Key& key, bool after, bool inclusive, std::vector<Value>& binds) const;
    std::int64_t countBefore(Database::Lease& c, const Key& key, std::int64_t limit) const;   // up to `limit`
    std::optional<Key> keyOfRow(Database::Lease& c, std::int64_t rowid) const;   // none when the row is gone
    // Also reads the block from the key on, of `rows` rows.
    int positionOf(Database::Lease& c, const Key& key, int rows = kBlockRows);
    // Counts the rows (checking every page when `checkPages`) and places the cursor on the kept row.
    void load(std::optional<std::int64_t> keepRowid, bool checkPages);
    void readBlock(int pos) const;
    void fill(std::vector<std::vector<Value>>&& rows, int start, bool reversed) const;
    void placeAt(int pos, Database::Lease& c, const Key& key, int rows = kBlockRows);
    const Row& rowAt(int pos) const;
    std::optional<std::int64_t> rowidAt(int pos) const;   // none when the position holds no row
    void invalidate() const { blockStart_ = -1; }
    bool seek(const std::string& where, const std::vector<Value>& binds);

    int rowCount() const override { return count_; }

    Database* db_ = nullptr;
    std::string tableName_;
    std::string indexName_;
    std::function<void(Table&)> beforeEdit_;
    std::vector<std::string> order_;        // order columns before the row id
    std::vector<int> orderFields_;          // their field indexes
    int count_ = 0;
    Row buffer_;                            // the row being edited or inserted
    std::vector<bool> modified_;
    std::int64_t editRowid_ = 0;
    Key editKey_;                           // the edited row's key before the edit

    static constexpr int kBlockRows = 64;
    mutable int blockStart_ = -1;           // position of block_[0], -1 = no block read
    mutable std::vector<Row> block_;
    mutable std::vector<std::int64_t> blockIds_;
};

}  // namespace engine
