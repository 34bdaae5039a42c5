#include "data/BrindleSQL.h"

#include <charconv>
#include <cmath>

namespace hw {

std::string QuotedStr(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

std::string SQLDateLiteral(TDateTime value) { return QuotedStr(SQLDateText(value)); }

std::string SQLTimestampLiteral(TDateTime value) { return QuotedStr(SQLTimestampText(value)); }

std::string SQLBoolean(bool value) { return value ? "True" : "False"; }

std::string SQLInteger(std::int64_t value) { return std::to_string(value); }

std::string SQLNumber(double value) {
  // Not-a-number and infinities have no SQL literal; they are written as 0 rather than as text
  // the engine would read as a column name.
  if (!std::isfinite(value)) return "0";
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  std::string out(buf, result.ptr);
  // to_chars may write an exponent ("1e+20"), which SQL reads as a number as well.
  return out;
}

}  // namespace hw
