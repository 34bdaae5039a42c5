#pragma once

#include <string>
#include <string_view>

#include "report/FormatSettings.h"
#include "report/Value.h"

namespace report {

// Text conversions with Delphi-style format strings and the given locale values.

// "#,##0.00", "0.###", sections "pos;neg;zero", quoted literals.
std::string formatFloat(std::string_view pattern, double value, const FormatSettings& fs);
// "M/d/yyyy", "dd.mm.yyyy hh:nn", "h:nn AMPM", "ddddd" (short date), "c".
std::string formatDateTime(std::string_view pattern, double dateTime, const FormatSettings& fs);
// printf-like display formats: "%2.2f", "%2.2n" (thousands), "%g", "%d", "%m" (currency), "%s".
std::string formatPercentStyle(std::string_view pattern, const Value& value,
                               const FormatSettings& fs);
// Up to 15 significant digits, no exponent for ordinary magnitudes, locale decimal separator.
std::string floatToStr(double value, const FormatSettings& fs);
std::string dateToStr(double dateTime, const FormatSettings& fs);
std::string timeToStr(double dateTime, const FormatSettings& fs);
std::string dateTimeToStr(double dateTime, const FormatSettings& fs);
// The default text of a value as a memo shows it.
std::string valueToText(const Value& value, const FormatSettings& fs);

// Reads a number written with "." (or the single "," of a foreign decimal separator).
bool parseNumber(std::string_view text, double& out);
bool equalsNoCase(std::string_view a, std::string_view b);
std::string upperAscii(std::string_view s);
std::string lowerAscii(std::string_view s);

// Calendar helpers for days since 1899-12-30.
void decodeDate(double dateTime, int& year, int& month, int& day);
void decodeTime(double dateTime, int& hour, int& minute, int& second, int& msec);
double encodeDate(int year, int month, int day);
int dayOfWeek(double dateTime);  // 1 = Sunday … 7 = Saturday

}  // namespace report
