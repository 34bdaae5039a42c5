/*
 * Adapts one engine dataset to the record, field and navigation calls that bound controls make.
 * Reads go straight to the dataset, while typed texts wait in a map until post() writes them into
 * the record; insert(), edit(), remove(), cancel() and refresh() empty that map. Inserting,
 * editing, deleting and posting need a table and throw for a query. version() combines the changes
 * counted here with the dataset's own position and state, so controls know when to redraw.
 */
#include "pages/DataSetSource.h"

#include "engine/DataSet.h"
#include "engine/Error.h"
#include "engine/Table.h"

namespace hw {

// The cast settles once whether the data can be changed: a dataset that is not a Table leaves
// table_ null.
TDataSetSource::TDataSetSource(engine::DataSet& dataset)
    : dataset_(dataset), table_(dynamic_cast<engine::Table*>(&dataset)) {}

engine::Table& TDataSetSource::table() const {
  if (!table_) throw engine::Error("This data cannot be changed here", engine::Error::kState);
  return *table_;
}

web::DataSource::State TDataSetSource::state() const {
  switch (dataset_.State()) {
    case engine::DataSetState::Inactive: return State::Inactive;
    case engine::DataSetState::Browse: return State::Browse;
    case engine::DataSetState::Edit: return State::Edit;
    case engine::DataSetState::Insert: return State::Insert;
  }
  return State::Inactive;
}

int TDataSetSource::fieldCount() const { return dataset_.Active() ? dataset_.FieldCount() : 0; }

std::string TDataSetSource::fieldName(int field) const { return dataset_.Fields(field).FieldName(); }

bool TDataSetSource::isNumeric(int field) const {
  const engine::FieldType type = dataset_.Fields(field).DataType();
  return type == engine::FieldType::Integer || type == engine::FieldType::Float;
}

bool TDataSetSource::isBoolean(int field) const {
  return dataset_.Fields(field).DataType() == engine::FieldType::Boolean;
}

int TDataSetSource::recordCount() const { return dataset_.Active() ? dataset_.RecordCount() : 0; }

// The dataset counts records from 1 and the controls from 0, so RecNo 5 becomes 4; -1 stands for
// an inactive dataset.
int TDataSetSource::recNo() const { return dataset_.Active() ? dataset_.RecNo() - 1 : -1; }

void TDataSetSource::moveTo(int record) {
  // Outside Browse the move is dropped without an error, so texts typed for one record cannot end
  // up on another.
  if (dataset_.State() != engine::DataSetState::Browse) return;
  dataset_.SetRecNo(record + 1);
  ++version_;
}

std::string TDataSetSource::text(int record, int field) const { return dataset_.RecordText(record, field); }

std::string TDataSetSource::fieldText(int field) const {
  auto typed = typed_.find(field);
  return typed != typed_.end() ? typed->second : dataset_.Fields(field).AsString();
}

void TDataSetSource::setFieldText(int field, const std::string& text) {
  const engine::DataSetState st = dataset_.State();
  if (st != engine::DataSetState::Edit && st != engine::DataSetState::Insert) {
    throw engine::Error("The record is not being edited", engine::Error::kState);
  }
  typed_[field] = text;
  ++version_;
}

void TDataSetSource::first() {
  dataset_.First();
  ++version_;
}

void TDataSetSource::prior() {
  dataset_.Prior();
  ++version_;
}

void TDataSetSource::next() {
  dataset_.Next();
  ++version_;
}

void TDataSetSource::last() {
  dataset_.Last();
  ++version_;
}

void TDataSetSource::insert() {
  table().Insert();
  // Reached only when Insert() succeeded; if it throws, the typed texts remain.
  typed_.clear();
  ++version_;
}

void TDataSetSource::remove() {
  table().Delete();
  typed_.clear();
  ++version_;
}

void TDataSetSource::edit() {
  table().Edit();
  typed_.clear();
  ++version_;
}

void TDataSetSource::post() {
  engine::Table& t = table();
  if (t.State() != engine::DataSetState::Edit && t.State() != engine::DataSetState::Insert) return;
  // Counted before anything can throw, so a refused post also makes the controls redraw.
  ++version_;
  // Must run before the loop: the hook may call setFieldText, which changes the map the loop
  // walks.
  if (onBeforePost) onBeforePost();
  // A text that does not convert stops the post here; the record and the typed texts stay.
  for (const auto& [field, text] : typed_) {
    engine::Field& f = t.Fields(field);
    // A text equal to the record's is skipped, so a box left as shown does not rewrite its field.
    if (f.AsString() != text) f.SetAsString(text);
  }
  t.Post();
  typed_.clear();
}

void TDataSetSource::cancel() {
  // A query has nothing to cancel, which is no error here.
  if (table_) table_->Cancel();
  typed_.clear();
  ++version_;
}

void TDataSetSource::refresh() {
  if (table_) table_->Refresh();
  typed_.clear();
  ++version_;
}

// Returns a number that changes only when something differs from the previous call. If other code
// moves the dataset from record 3 to 4, rec no longer matches seenRecNo_ and the result rises by
// one; several changes between two calls also add just one.
unsigned long TDataSetSource::version() const {
  const int st = static_cast<int>(dataset_.State());
  const int rec = dataset_.Active() ? dataset_.RecNo() : -1;
  const int count = dataset_.Active() ? dataset_.RecordCount() : -1;
  if (st != seenState_ || rec != seenRecNo_ || count != seenCount_ || version_ != seenVersion_) {
    seenState_ = st;
    seenRecNo_ = rec;
    seenCount_ = count;
    seenVersion_ = version_;
    ++reported_;
  }
  return reported_;
}

}  // namespace hw
