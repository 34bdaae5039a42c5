#pragma once
// What the data-bound controls need of a dataset. The system adapts its table datasets to this;
// web/ knows nothing of the database. Used by one thread at a time (the session's).

#include <string>

namespace web {

class DataSource {
 public:
  enum class State { Inactive, Browse, Edit, Insert };

  virtual ~DataSource() = default;

  virtual State state() const = 0;
  virtual int fieldCount() const = 0;
  virtual std::string fieldName(int field) const = 0;
  virtual int fieldIndex(const std::string& name) const;  // -1 when absent
  // Numbers are right-aligned in grids.
  virtual bool isNumeric(int field) const { (void)field; return false; }
  // Booleans are edited with a check box.
  virtual bool isBoolean(int field) const { (void)field; return false; }

  virtual int recordCount() const = 0;
  virtual int recNo() const = 0;  // 0-based current record, -1 when empty
  virtual void moveTo(int record) = 0;
  // The shown text of any record's field (the grid reads every row through this).
  virtual std::string text(int record, int field) const = 0;
  // The current record's field: in Edit or Insert state the edited value.
  virtual std::string fieldText(int field) const = 0;
  // Only in Edit or Insert state; throws otherwise.
  virtual void setFieldText(int field, const std::string& text) = 0;

  virtual void first() = 0;
  virtual void prior() = 0;
  virtual void next() = 0;
  virtual void last() = 0;
  virtual void insert() = 0;
  virtual void remove() = 0;
  virtual void edit() = 0;
  virtual void post() = 0;
  virtual void cancel() = 0;
  virtual void refresh() = 0;

  // Bumped by the adapter whenever rows or the current record change, so that bound controls
  // know when to draw themselves again.
  virtual unsigned long version() const = 0;
};

}  // namespace web
