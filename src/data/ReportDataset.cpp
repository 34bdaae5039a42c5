/*
 * Lets the report engine walk a session query and turns its fields into values of the kind it
 * formats by. The position is the query's own cursor, so moving it elsewhere moves the report too.
 * An unset or closed query reads as having no rows, and only value() treats it as an error.
 */
#include "data/ReportDataset.h"

#include <cctype>

#include "engine/Dialect.h"
#include "engine/Error.h"
#include "engine/Query.h"

namespace hw {
namespace {

// The stored date forms are exactly 10 or 23 characters ("yyyy-MM-dd[ hh:nn:ss.zzz]"); anything
// else, such as an invoice number or a comment, stays text.
bool LooksLikeStoredDate(const std::string& text) {
  // Both lengths lie beyond index 9, the highest one read below.
  if (text.size() != 10 && text.size() != 23) return false;
  if (text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

report::Value ToReportValue(const engine::Field& field) {
  if (field.IsNull()) return {};
  const engine::Value& raw = field.AsValue();
  switch (field.DataType()) {
    case engine::FieldType::Boolean:
      return report::Value(field.AsBoolean());
    case engine::FieldType::Date:
    case engine::FieldType::DateTime:
      return report::Value::dateTime(field.AsDateTime());
    case engine::FieldType::Integer:
      // An Integer column whose stored value is not an integer leaves the switch and is judged by
      // its stored form further down.
      if (raw.isInteger()) return report::Value(static_cast<long long>(raw.integer()));
      break;
    case engine::FieldType::Float:
      return report::Value(field.AsFloat());
    case engine::FieldType::String:
    case engine::FieldType::Memo:
      return report::Value(field.AsString());
    default:
      break;
  }
  if (raw.isInteger()) return report::Value(static_cast<long long>(raw.integer()));
  if (raw.isFloat()) return report::Value(raw.real());
  if (raw.isText()) {
    double days = 0;
    // The first test looks at length, digits and dashes only: "2024-99-99" passes it and becomes a
    // date only if the parser accepts it as well.
    if (LooksLikeStoredDate(raw.text()) && engine::parseDateTimeText(raw.text(), days)) {
      return report::Value::dateTime(days);
    }
    return report::Value(raw.text());
  }
  return report::Value(field.AsString());
}

bool ReportDataset::hasRows() const { return query_ != nullptr && query_->Active(); }

void ReportDataset::open() {
  // A query that is already open keeps its position; going back to the first row is left to
  // first().
  if (query_ == nullptr || query_->Active() || query_->SQL().empty()) return;
  query_->Open();
}

void ReportDataset::close() {
  if (query_ != nullptr) query_->Close();
}

void ReportDataset::first() {
  if (hasRows()) query_->First();
}

void ReportDataset::next() {
  if (hasRows()) query_->Next();
}

bool ReportDataset::eof() const { return !hasRows() || query_->Eof(); }

std::vector<std::string> ReportDataset::fieldNames() const {
  return hasRows() ? query_->FieldNames() : std::vector<std::string>{};
}

report::Value ReportDataset::value(std::string_view field) const {
  if (!hasRows()) throw engine::Error("Dataset is not open: no field " + std::string(field));
  return ToReportValue(query_->FieldByName(std::string(field)));
}

long ReportDataset::recordCount() const { return hasRows() ? query_->RecordCount() : 0; }

}  // namespace hw
