#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/Dataset.h"
#include "report/Value.h"

namespace engine {
class Query;
class Field;
}  // namespace engine

namespace hw {

// Rows of a session query as the report engine reads them ("frxDBDataset1" over qryReport,
// "frxDBDataset2" over qrySubReport). The query is not owned and must outlive this object.
//
// open() runs the query when it is closed; a query without SQL text gives no rows, so a template
// may name a data source that the preparation left empty. Errors of the query pass on as
// engine::Error, which the report engine records. Field names compare without regard to case.
class ReportDataset : public report::Dataset {
 public:
  explicit ReportDataset(engine::Query* query = nullptr) : query_(query) {}

  void setQuery(engine::Query* query) { query_ = query; }
  engine::Query* query() const { return query_; }

  void open() override;
  void close() override;
  void first() override;
  void next() override;
  bool eof() const override;
  std::vector<std::string> fieldNames() const override;
  report::Value value(std::string_view field) const override;
  long recordCount() const override;

 private:
  bool hasRows() const;

  engine::Query* query_;
};

// A field's current value with the kind the report engine formats by: Booleans, numbers, texts,
// and date-times for date columns. A computed column has no declared type; its texts of the
// stored date forms ("yyyy-MM-dd", "yyyy-MM-dd hh:nn:ss.zzz") are read as date-times.
report::Value ToReportValue(const engine::Field& field);

}  // namespace hw
