#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace report {

// The kind travels with the value so that formatting can tell a date from a plain number.
enum class ValueKind { Null, Boolean, Integer, Double, Text, DateTime };

// A field, variable or expression value. Date-times are days since 1899-12-30.
class Value {
 public:
  Value() = default;
  Value(bool b) : kind_(ValueKind::Boolean), data_(b) {}
  Value(int i) : kind_(ValueKind::Integer), data_(static_cast<std::int64_t>(i)) {}
  Value(long i) : kind_(ValueKind::Integer), data_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : kind_(ValueKind::Integer), data_(static_cast<std::int64_t>(i)) {}
  Value(double d) : kind_(ValueKind::Double), data_(d) {}
  Value(std::string s) : kind_(ValueKind::Text), data_(std::move(s)) {}
  Value(const char* s) : kind_(ValueKind::Text), data_(std::string(s)) {}

  static Value dateTime(double days) {
    Value v(days);
    v.kind_ = ValueKind::DateTime;
    return v;
  }

  ValueKind kind() const { return kind_; }
  bool isNull() const { return kind_ == ValueKind::Null; }
  bool isText() const { return kind_ == ValueKind::Text; }
  // Integer, Double and DateTime take part in arithmetic.
  bool isNumber() const {
    return kind_ == ValueKind::Integer || kind_ == ValueKind::Double || kind_ == ValueKind::DateTime;
  }

  // Conversions never throw: a text that is no number gives 0, null gives 0 / false / "".
  bool toBool() const;
  std::int64_t toInteger() const;
  double toDouble() const;
  // Plain, locale-free text ("." decimal separator); locale-aware text is Formatter's job.
  std::string toText() const;
  const std::string& text() const;  // the stored text of a Text value, else an empty text

 private:
  ValueKind kind_ = ValueKind::Null;
  std::variant<std::monostate, bool, std::int64_t, double, std::string> data_;
};

}  // namespace report
