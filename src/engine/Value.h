#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace engine {

// What a column holds as far as the system is concerned; derived from the declared column type.
enum class FieldType { Unknown, String, Memo, Integer, Float, Boolean, Date, DateTime, Blob };

// One cell or parameter value as stored: Null, an integer, a float or a text.
// Booleans are stored as the integers 1 and 0; dates and date-times as their texts
// "yyyy-MM-dd" and "yyyy-MM-dd hh:nn:ss.zzz".
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(std::int64_t{b ? 1 : 0}) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
    bool isFloat() const { return std::holds_alternative<double>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }

    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }

    bool operator==(const Value&) const = default;

private:
    std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

}  // namespace engine
