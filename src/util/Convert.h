#pragma once

// Conversions between texts and dates, times and numbers in the locale's formats.
//
// Strict readers (StrToX) throw EConvertError with a message a user can read, such as
// "'930' is not a valid time"; the TryStrToX forms return nullopt instead and never throw.
// Every function takes the settings explicitly, defaulting to the process-wide current value.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/DateTime.h"
#include "util/FormatSettings.h"

namespace hw {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- dates and times -------------------------------------------------------------------------

// The date in ShortDateFormat.
std::string DateToStr(TDateTime value, const FormatSettings& settings = DefaultFormatSettings());
// The time of day in LongTimeFormat.
std::string TimeToStr(TDateTime value, const FormatSettings& settings = DefaultFormatSettings());
// Date and long time joined by a space; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime value,
                          const FormatSettings& settings = DefaultFormatSettings());

// Reads two or three numbers in the order of ShortDateFormat's day, month and year
// (with two, the year is the current one). Separators: DateSeparator, '/', '-', '.', and the separators written
// in ShortDateFormat. Month names (English, long or short) stand for the month; a leading weekday
// name is skipped. Two-digit years fall within 50 years before and 49 after the current year.
// Surrounding blanks are ignored. Throws "'<text>' is not a valid date".
TDateTime StrToDate(std::string_view text, const FormatSettings& settings = DefaultFormatSettings());
std::optional<TDateTime> TryStrToDate(std::string_view text,
                                      const FormatSettings& settings = DefaultFormatSettings());

// Reads hour[:minute[:second[.millisecond]]] with TimeSeparator, optionally followed (or preceded)
// by the AM/PM designator (the locale's strings, or "AM"/"PM"/"A"/"P", any case). With a designator
// the hour is 0–12 (12 AM is midnight); without one 0–23. Minutes and seconds 0–59.
// Throws "'<text>' is not a valid time".
TDateTime StrToTime(std::string_view text, const FormatSettings& settings = DefaultFormatSettings());
std::optional<TDateTime> TryStrToTime(std::string_view text,
                                      const FormatSettings& settings = DefaultFormatSettings());

// A date, optionally followed by blanks and a time. Throws "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text,
                        const FormatSettings& settings = DefaultFormatSettings());
std::optional<TDateTime> TryStrToDateTime(std::string_view text,
                                          const FormatSettings& settings = DefaultFormatSettings());

// ---- numbers ---------------------------------------------------------------------------------

// Optional blanks, optional sign, digits with at most one DecimalSeparator, optional exponent
// (E or e, optional sign, digits), optional blanks. No thousand separators.
// Throws "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, const FormatSettings& settings = DefaultFormatSettings());
std::optional<double> TryStrToFloat(std::string_view text,
                                    const FormatSettings& settings = DefaultFormatSettings());
double StrToFloatDef(std::string_view text, double fallback,
                     const FormatSettings& settings = DefaultFormatSettings());

// Optional blanks and sign, decimal digits, optional blanks; 32-bit range.
// Throws "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
std::optional<int> TryStrToInt(std::string_view text);
int StrToIntDef(std::string_view text, int fallback);
std::int64_t StrToInt64(std::string_view text);
std::optional<std::int64_t> TryStrToInt64(std::string_view text);

std::string IntToStr(std::int64_t value);

// Shortest text of up to 15 significant digits with DecimalSeparator; scientific ("1E20",
// "1E-7") when the exponent is 15 or more or below -5. 0.1 + 0.2 gives "0.3".
std::string FloatToStr(double value, const FormatSettings& settings = DefaultFormatSettings());

// Delphi-style number pictures: '0' a digit, '#' a digit when significant, '.' the decimal
// separator, ',' anywhere before it turns on thousand grouping, "E+00"/"E-00" scientific,
// '…' / "…" literal text, up to three sections "positive;negative;zero".
// Rounding is half away from zero on the value's shortest decimal text, so 328.125 with "0.00"
// gives "328.13" and 1.005 gives "1.01" (not the binary neighbour's "1.00").
std::string FormatFloat(std::string_view format, double value,
                        const FormatSettings& settings = DefaultFormatSettings());

// ---- money -----------------------------------------------------------------------------------

// Rounds half away from zero to `decimals` places on the shortest decimal text of the value.
double RoundMoney(double value, int decimals = 2);
// The amount in whole cents (hundredths), rounded as RoundMoney.
std::int64_t MoneyToCents(double value);

// The amount as a plain number: up to four decimals, no currency string, no grouping ("1234.5").
std::string CurrToStr(double value, const FormatSettings& settings = DefaultFormatSettings());
// The amount with grouping, `decimals` places (CurrencyDecimals when negative) and the currency
// string placed by CurrencyFormat / NegCurrFormat: "$1,234.50", "-$3.00", "1.234,50 €".
std::string CurrToStrF(double value, int decimals = -1,
                       const FormatSettings& settings = DefaultFormatSettings());
// FormatFloat for money: same pictures, same rounding.
std::string FormatCurr(std::string_view format, double value,
                       const FormatSettings& settings = DefaultFormatSettings());

}  // namespace hw
