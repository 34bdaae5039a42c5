#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/DataSet.h"
#include "engine/Session.h"

namespace engine {

// A table dataset: every row of one table, ordered by the current index (IndexName, or the primary
// key when empty), with edit, insert and delete written straight to the database.
//
// Open() reads the row ids of the whole table in order (which visits every page of the table, so a
// damaged table throws Error(kDamagedTable) and the dataset stays closed); row values are read in
// blocks as the cursor reaches them, so a big table costs eight bytes a row plus one block.
// Rows changed by other sessions show after Refresh(). The database must outlive the table.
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
    void Refresh();                          // re-reads the rows and keeps the current row if it exists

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
    Database& database();
    void load(std::int64_t keepRowid);
    std::vector<std::string> keyColumns();

    Database* db_ = nullptr;
    std::string tableName_;
    std::string indexName_;
    std::function<void(Table&)> beforeEdit_;
    std::vector<std::int64_t> rowids_;       // parallel to rows_
    Row buffer_;                              // the row being edited or inserted
    std::vector<bool> modified_;
    bool appending_ = false;

    int rowCount() const override { return static_cast<int>(rowids_.size()); }
    const Row& rowAt(int pos) const;
    void invalidate() const { blockStart_ = -1; }
    int positionOf(std::int64_t rowid) const;
    bool seek(const std::string& where, const std::vector<Value>& binds);

    static constexpr int kBlockRows = 256;
    mutable int blockStart_ = -1;            // position of block_[0], -1 = no block read
    mutable std::vector<Row> block_;
};

}  // namespace engine
