#pragma once

// Time and value functions used by the pages, the query library and the settings store: reading
// what users type, SQL date and timestamp literals, weeks and weekday names, billing increments,
// delimited lines and the settings scrambler.
//
// All functions are free of state; those that read locale formats take a FormatSettings,
// defaulting to the process-wide current value. "Characters" are Unicode code points of UTF-8 text.
// Errors are hw::EConvertError (util/Convert.h).

#include <cstdint>
#include <string>

#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"

namespace hw {

// One field (index from 0) of a delimited line: double quotes group, a doubled quote is one quote,
// a field wholly in quotes loses them, the result is trimmed of blanks and control characters.
// An index past the last field gives "".
std::string GetDelimitedField(const std::string& text, char delimiter, int index);

// The line with field `index` replaced by `value` (unchanged when there is no such field); fields
// that hold the delimiter or a double quote are written quoted with their quotes doubled.
std::string SetDelimitedField(const std::string& text, const std::string& value, char delimiter,
                              int index);

// The text without blanks and control characters (bytes up to 0x20) at either end.
std::string Trim(const std::string& text);

// The first / last `count` characters, or the whole text when it is shorter.
std::string LeftText(const std::string& text, int count);
std::string RightText(const std::string& text, int count);

// The first integer in the text ("12 items" 12, "x-5y" -5, "- 5" 5); 0 when none.
// Throws EConvertError when the digits exceed the 32-bit range.
int LeadingInteger(const std::string& text);

// The first decimal number in the text with the locale's decimal separator ("7.5h" 7.5,
// "-.5" -0.5); 0 when none. Throws EConvertError when only a minus sign or only the separator
// was found.
double LeadingNumber(const std::string& text,
                     const FormatSettings& settings = DefaultFormatSettings());

// The text converts with StrToFloat.
bool IsFloatText(const std::string& text, const FormatSettings& settings = DefaultFormatSettings());

// Non-empty and every character a Unicode number character (digits, and other numerals such as
// "²" or "Ⅻ").
bool IsDigitsOnly(const std::string& text);

// "True" / "False".
std::string BoolText(bool value);

// StrToFloat, or 0 when the text does not convert.
double FloatOrZero(const std::string& text,
                   const FormatSettings& settings = DefaultFormatSettings());

// "yyyy-MM-dd" and "yyyy-MM-dd hh:nn:ss.zzz" (24-hour), whatever the locale.
std::string SQLDateText(TDateTime value);
std::string SQLTimestampText(TDateTime value);

// Reads "yyyy-MM-dd" optionally followed by a blank and "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz",
// whatever the locale; SQLTimestampText's text reads back to the same moment.
// Throws "'<text>' is not a valid date and time".
TDateTime ParseSQLDateTime(const std::string& text);

// Canonical "hh:nn:ss" of a typed time, and with `twelveHour` a blank and the designator:
// "0930" and "9:30" give 09:30:00, "7p" 07:00:00 PM. Never fails; may return an invalid time
// ("930" gives 93:00:00) for the caller's conversion to reject.
std::string NormalizeTimeText(const std::string& typed, bool twelveHour,
                              const FormatSettings& settings = DefaultFormatSettings());

// The typed time with AM or PM appended (no blank) when the user gave none and the reference
// time has one; otherwise the typed text unchanged.
std::string GuessDayPeriod(const std::string& reference, const std::string& typed,
                           const FormatSettings& settings = DefaultFormatSettings());

// The latest moment on or before `value` that falls on `firstWeekday` (1 = Sunday … 7 = Saturday);
// the time of day is kept.
TDateTime StartOfWeekDate(int firstWeekday, TDateTime value);

// English weekday name (1 = Sunday; 8 and above reduced modulo 7) cut to `length` characters;
// "" for a number that names no day.
std::string DayNameText(int weekday, int length);

// "h:m:s" of the time-of-day part, unpadded, milliseconds dropped (25 hours gives "1:0:0").
std::string ElapsedText(TDateTime duration);

// Whole hours, the time separator, and the rounded minutes (halves to even), unpadded:
// 1.5 gives "1:30", 1.05 "1:3", 0.999 "0:60".
std::string HoursToTimeText(double hours, const FormatSettings& settings = DefaultFormatSettings());

// "2:30" gives 2.5. Throws EConvertError when a side is missing or not an integer.
double TimeTextToHours(const std::string& text,
                       const FormatSettings& settings = DefaultFormatSettings());

// StrToTime accepts the text.
bool IsValidTimeText(const std::string& text,
                     const FormatSettings& settings = DefaultFormatSettings());

// The server locale's clock is 24-hour.
bool LocaleUses24Hour(const FormatSettings& settings = DefaultFormatSettings());

// `value` rounded to a multiple of `increment`: up (ceiling) with `roundUp`, else to the nearest,
// halves to even. An increment of 0 gives 0.
double RoundToIncrement(bool roundUp, double increment, double value);

// Reversible scrambling of a settings value with a 16-bit key. Works on the bytes of the UTF-8
// text; the scrambled result is arbitrary bytes (callers store it hex-encoded).
std::string ScrambleSetting(const std::string& text, std::uint16_t key);
std::string UnscrambleSetting(const std::string& text, std::uint16_t key);

}  // namespace hw
