/*
 * Serves a grid from one window of a SELECT held in the query, while the row count, current row
 * and version are kept here. Open() counts the rows and loads the first window; text(), Field()
 * and Locate() have Load() bring in the window they need and then set the record number inside it.
 * Records count from 0 here and from 1 in the query.
 */
#include "pages/QueryGridSource.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Query.h"

namespace hw {

QueryGridSource::QueryGridSource(engine::Query& query, int windowRows)
    : query_(query), window_(std::max(1, windowRows)) {}

void QueryGridSource::Open(const std::string& sql) {
  query_.Close();
  sql_ = sql;
  open_ = false;
  windowStart_ = -1;
  count_ = 0;
  current_ = 0;
  ++version_;
  // The count runs on a query of its own, so the shown query holds window rows alone. open_ stays
  // false until the count succeeds, so a failing statement leaves the source inactive and without
  // rows.
  engine::Query counter(*query_.GetDatabase());
  counter.SetSQL("SELECT COUNT(*) AS N FROM (" + sql_ + ") q");
  counter.Open();
  count_ = static_cast<int>(counter.Fields(0).AsInteger());
  open_ = true;
  Load(0);
}

void QueryGridSource::Close() {
  query_.Close();
  open_ = false;
  windowStart_ = -1;
  count_ = 0;
  current_ = 0;
  ++version_;
}

void QueryGridSource::Reread() {
  if (!open_) return;
  // Open() goes back to row 0, so the position is saved first and then limited to the new count:
  // row 9 of a result that shrank to 5 rows becomes row 4.
  const int keep = current_;
  Open(sql_);
  current_ = std::clamp(keep, 0, std::max(0, count_ - 1));
}

void QueryGridSource::Load(int record) const {
  // Integer division finds the window's first record: with 50 rows to a window, record 120 gives
  // start 100.
  const int start = record / window_ * window_;
  // The start alone does not suffice, since the query is not owned and may have been closed
  // elsewhere.
  if (windowStart_ == start && query_.Active()) return;
  query_.SetSQL(sql_ + " LIMIT " + std::to_string(window_) + " OFFSET " + std::to_string(start));
  query_.Open();
  windowStart_ = start;
}

web::DataSource::State QueryGridSource::state() const { return open_ ? State::Browse : State::Inactive; }

int QueryGridSource::fieldCount() const { return open_ && query_.Active() ? query_.FieldCount() : 0; }

std::string QueryGridSource::fieldName(int field) const { return query_.Fields(field).FieldName(); }

bool QueryGridSource::isNumeric(int field) const {
  const engine::FieldType type = query_.Fields(field).DataType();
  return type == engine::FieldType::Integer || type == engine::FieldType::Float;
}

void QueryGridSource::moveTo(int record) {
  if (count_ == 0) return;
  current_ = std::clamp(record, 0, count_ - 1);
  ++version_;
}

std::string QueryGridSource::text(int record, int field) const {
  if (!open_ || record < 0 || record >= count_) return {};
  Load(record);
  query_.SetRecNo(record - windowStart_ + 1);
  return query_.Fields(field).AsString();
}

std::string QueryGridSource::fieldText(int field) const { return text(current_, field); }

const engine::Field* QueryGridSource::Field(const std::string& name) const {
  if (!open_ || count_ == 0) return nullptr;
  Load(current_);
  query_.SetRecNo(current_ - windowStart_ + 1);
  return query_.FindField(name);
}

bool QueryGridSource::Locate(const std::string& field, const std::string& text) {
  for (int start = 0; open_ && start < count_; start += window_) {
    Load(start);
    const engine::Field* f = query_.FindField(field);
    if (!f) return false;
    for (int r = start; r < std::min(count_, start + window_); ++r) {
      query_.SetRecNo(r - start + 1);
      if (f->AsString() == text) {
        moveTo(r);
        return true;
      }
    }
  }
  return false;
}

// insert(), remove() and edit() come here too, so each of them throws this same error.
void QueryGridSource::setFieldText(int, const std::string&) {
  throw std::logic_error("These rows are shown for browsing only.");
}
void QueryGridSource::insert() { setFieldText(0, {}); }
void QueryGridSource::remove() { setFieldText(0, {}); }
void QueryGridSource::edit() { setFieldText(0, {}); }

}  // namespace hw
