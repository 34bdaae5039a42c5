#pragma once
// The data source that binds the framework's data-bound controls (DBGrid, DBNavigator, DBEdit…)
// to one of the session's datasets: a table dataset, which can also be edited, or a query, which
// is only shown. A grid reads the page it shows through DataSet::RecordText, so the current
// record stays where it is.
//
// Typed texts are kept as typed until Post converts them into the record, so a text that does not
// convert (a date that is no date) is refused by Post with the dataset's error, inside the event
// that posts, and stays in the box to be corrected.
//
// The dataset must outlive the source; used by the session's thread only.

#include <functional>
#include <map>
#include <string>

#include "web/DataSource.h"

namespace engine {
class DataSet;
class Table;
}  // namespace engine

namespace hw {

class TDataSetSource : public web::DataSource {
 public:
  explicit TDataSetSource(engine::DataSet& dataset);

  engine::DataSet& DataSet() const { return dataset_; }
  // The table being shown, or null for a query.
  engine::Table* Table() const { return table_; }

  // Runs before the typed texts are put into the record on Post; may change them
  // (setFieldText) or throw to refuse.
  std::function<void()> onBeforePost;

  // Tells bound controls to draw again after the dataset was moved or re-read by other code.
  void Changed() { ++version_; }

  State state() const override;
  int fieldCount() const override;
  std::string fieldName(int field) const override;
  bool isNumeric(int field) const override;
  bool isBoolean(int field) const override;
  int recordCount() const override;
  int recNo() const override;
  void moveTo(int record) override;
  std::string text(int record, int field) const override;
  std::string fieldText(int field) const override;
  void setFieldText(int field, const std::string& text) override;
  void first() override;
  void prior() override;
  void next() override;
  void last() override;
  void insert() override;
  void remove() override;
  void edit() override;
  void post() override;
  void cancel() override;
  void refresh() override;
  unsigned long version() const override;

 private:
  engine::Table& table() const;  // throws for a query

  engine::DataSet& dataset_;
  engine::Table* table_;
  std::map<int, std::string> typed_;  // field -> typed text, while editing
  unsigned long version_ = 1;
  // What the version last reflected, so moves made by other code show too.
  mutable int seenState_ = -1, seenRecNo_ = -1, seenCount_ = -1;
  mutable unsigned long seenVersion_ = 0, reported_ = 1;
};

}  // namespace hw
