#include "report/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "report/Dataset.h"
#include "report/Format.h"

namespace report {

namespace {

// text() returns a reference, so the empty text must outlive the call.
const std::string kEmpty;

std::string trimmed(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool Value::toBool() const {
  switch (kind_) {
    case ValueKind::Null: return false;
    case ValueKind::Boolean: return std::get<bool>(data_);
    case ValueKind::Integer: return std::get<std::int64_t>(data_) != 0;
    case ValueKind::Double:
    case ValueKind::DateTime: return std::get<double>(data_) != 0.0;
    case ValueKind::Text: {
      // The word "true" counts in any letter case and with blanks around it; other text is true
      // only as a nonzero number, so "yes" gives false.
      const std::string t = trimmed(std::get<std::string>(data_));
      if (equalsNoCase(t, "true")) return true;
      return toDouble() != 0.0;
    }
  }
  return false;
}

std::int64_t Value::toInteger() const {
  switch (kind_) {
    // Returned directly, because a detour through double can lose digits above 2^53.
    case ValueKind::Integer: return std::get<std::int64_t>(data_);
    case ValueKind::Boolean: return std::get<bool>(data_) ? 1 : 0;
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    default: return static_cast<std::int64_t>(std::trunc(toDouble()));
  }
}

double Value::toDouble() const {
  switch (kind_) {
    case ValueKind::Null: return 0.0;
    case ValueKind::Boolean: return std::get<bool>(data_) ? 1.0 : 0.0;
    case ValueKind::Integer: return static_cast<double>(std::get<std::int64_t>(data_));
    case ValueKind::Double:
    case ValueKind::DateTime: return std::get<double>(data_);
    case ValueKind::Text: {
      double d = 0;
      return parseNumber(std::get<std::string>(data_), d) ? d : 0.0;
    }
  }
  return 0.0;
}

std::string Value::toText() const {
  switch (kind_) {
    case ValueKind::Null: return {};
    case ValueKind::Boolean: return std::get<bool>(data_) ? "True" : "False";
    case ValueKind::Integer: return std::to_string(std::get<std::int64_t>(data_));
    case ValueKind::Double:
    case ValueKind::DateTime: return floatToStr(std::get<double>(data_), FormatSettings{});
    case ValueKind::Text: return std::get<std::string>(data_);
  }
  return {};
}

const std::string& Value::text() const {
  if (kind_ == ValueKind::Text) return std::get<std::string>(data_);
  return kEmpty;
}

Value MemoryDataset::value(std::string_view field) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (equalsNoCase(fields_[i], field)) {
      // The name is matched before the row is looked at, so an unknown field throws even without a
      // current row, while a known one gives null past the last row or in a short row.
      if (pos_ >= rows_.size() || i >= rows_[pos_].size()) return Value();
      return rows_[pos_][i];
    }
  }
  throw std::runtime_error("Field not found: " + std::string(field));
}

}  // namespace report
