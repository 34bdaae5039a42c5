#pragma once
// The rows of a session query as a data grid reads them, one window at a time. Opening counts the
// statement's rows once and reads the first window; a grid that shows another page reads that
// window ("… LIMIT n OFFSET m") into the same query. So a grid over a million charges reads fifty
// rows, and the query holds only those. Browsing only: the grid cannot edit through it.
//
// The query is not owned and must outlive the source; both are used by the session's thread.

#include <string>

#include "web/DataSource.h"

namespace engine {
class Field;
class Query;
}

namespace hw {

class QueryGridSource : public web::DataSource {
 public:
  QueryGridSource(engine::Query& query, int windowRows);

  // Shows the rows of `sql`, a SELECT without LIMIT; the current row is the first. Throws
  // engine::Error when the statement fails.
  void Open(const std::string& sql);
  // Closes the query; the grid shows nothing.
  void Close();
  // Reads the statement again, keeping the current row's position where the rows still reach it.
  void Reread();
  const std::string& Statement() const { return sql_; }

  // The current row's field; null when there is no row or no such field.
  const engine::Field* Field(const std::string& name) const;
  // Moves to the first row whose field shows this text (reading window by window); false, and the
  // row unchanged, when none does.
  bool Locate(const std::string& field, const std::string& text);

  State state() const override;
  int fieldCount() const override;
  std::string fieldName(int field) const override;
  bool isNumeric(int field) const override;
  int recordCount() const override { return count_; }
  int recNo() const override { return count_ > 0 ? current_ : -1; }
  void moveTo(int record) override;
  std::string text(int record, int field) const override;
  std::string fieldText(int field) const override;
  void setFieldText(int field, const std::string& text) override;

  void first() override { moveTo(0); }
  void prior() override { moveTo(current_ - 1); }
  void next() override { moveTo(current_ + 1); }
  void last() override { moveTo(count_ - 1); }
  void insert() override;
  void remove() override;
  void edit() override;
  void post() override {}
  void cancel() override {}
  void refresh() override { Reread(); }
  unsigned long version() const override { return version_; }

 private:
  // Makes the window hold `record`; reads from the database only when it does not yet.
  void Load(int record) const;

  engine::Query& query_;
  int window_;
  std::string sql_;
  bool open_ = false;
  int count_ = 0;
  int current_ = 0;
  mutable int windowStart_ = -1;  // first record held by the query; -1: none
  unsigned long version_ = 1;
};

}  // namespace hw
