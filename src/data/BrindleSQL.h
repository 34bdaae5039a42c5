#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/DateTime.h"
#include "util/TimeFns.h"

namespace hw {

// The one place where values become SQL literal text. Every statement the system composes puts
// its values in through these helpers; a value that came from a request is never appended raw.

// Text in single quotes with every inner single quote doubled: O'Neil -> 'O''Neil'.
std::string QuotedStr(std::string_view text);

// Quoted date text for the DATE keyword: '2018-12-29' (SQLDateText, quoted).
std::string SQLDateLiteral(TDateTime value);

// Quoted timestamp text for the TIMESTAMP keyword: '2018-12-29 09:30:00.000' (SQLTimestampText, quoted).
std::string SQLTimestampLiteral(TDateTime value);

// The unquoted words True and False.
std::string SQLBoolean(bool value);

// Numeric literals: decimal integers, and floating-point numbers with "." whatever the locale,
// written with enough digits to read back the same double.
std::string SQLInteger(std::int64_t value);
std::string SQLNumber(double value);

}  // namespace hw
