#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/Value.h"

namespace report {

// A forward-only row source. The report engine calls open() before reading and close() after
// preparing; it never learns where rows come from. An implementation reports failures by
// throwing (any std::exception); the engine records the message in Report::errors().
class Dataset {
 public:
  virtual ~Dataset() = default;

  virtual void open() {}
  virtual void close() {}
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool eof() const = 0;
  virtual std::vector<std::string> fieldNames() const = 0;
  // The current row's value of a field (names compared without regard to case); an unknown
  // field throws.
  virtual Value value(std::string_view field) const = 0;
  // Called before first() when this source feeds a detail band, with the master's source on
  // the row being printed; a source may re-read its rows for that master row.
  virtual void masterChanged(const Dataset& master) { (void)master; }
  // Number of rows, or -1 when the source cannot tell without reading.
  virtual long recordCount() const { return -1; }
};

// Rows held in memory; for tests, benchmarks and small lists built by the caller.
class MemoryDataset : public Dataset {
 public:
  explicit MemoryDataset(std::vector<std::string> fields) : fields_(std::move(fields)) {}

  void addRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }

  void first() override { pos_ = 0; }
  void next() override {
    if (pos_ < rows_.size()) ++pos_;
  }
  bool eof() const override { return pos_ >= rows_.size(); }
  std::vector<std::string> fieldNames() const override { return fields_; }
  Value value(std::string_view field) const override;
  long recordCount() const override { return static_cast<long>(rows_.size()); }

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<Value>> rows_;
  std::size_t pos_ = 0;
};

}  // namespace report
