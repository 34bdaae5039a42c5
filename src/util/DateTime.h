#pragma once

// Date-time as a double: whole days since 1899-12-30, the fraction the time of day (1 h = 1/24).
//
// Conversions to and from calendar fields are exact to the millisecond: decoding rounds the
// fraction to the nearest millisecond. Dates before 1899-12-30 are negative; as in the usual
// convention for this type, their fraction still counts forward from midnight (-1.25 is
// 1899-12-29 06:00).
//
// Functions that take no FormatSettings and none of the encode/decode functions touch shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/FormatSettings.h"

namespace hw {

using TDateTime = double;

inline constexpr int HoursPerDay = 24;
inline constexpr int MinsPerDay = 24 * 60;
inline constexpr int SecsPerDay = 24 * 60 * 60;
inline constexpr std::int64_t MSecsPerDay = 24LL * 60 * 60 * 1000;

struct DateParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
};

struct TimeParts {
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MilliSecond = 0;
};

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool IsValidDate(int year, int month, int day);  // years 1..9999
bool IsValidTime(int hour, int minute, int second, int milliSecond);  // 00:00:00.000–23:59:59.999

// Encoders throw EConvertError (util/Convert.h) for fields out of range; the Try forms return nullopt.
TDateTime EncodeDate(int year, int month, int day);
std::optional<TDateTime> TryEncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond);
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int milliSecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond);
// A date plus a time of day, honouring the negative-date convention above.
TDateTime CombineDateTime(TDateTime date, TDateTime time);

DateParts DecodeDate(TDateTime value);
TimeParts DecodeTime(TDateTime value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& milliSecond);

int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
int MilliSecondOf(TDateTime value);

// 1 = Sunday … 7 = Saturday.
int DayOfWeek(TDateTime value);

TDateTime DateOf(TDateTime value);  // the date, time of day dropped
TDateTime TimeOf(TDateTime value);  // the time of day alone

TDateTime IncDay(TDateTime value, int days = 1);
TDateTime IncHour(TDateTime value, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime value, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime value, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime value, std::int64_t milliSeconds = 1);

// Milliseconds since 1899-12-30 00:00 and back, exact for every value these functions produce.
std::int64_t DateTimeToMilliSeconds(TDateTime value);
TDateTime MilliSecondsToDateTime(std::int64_t milliSeconds);
// b - a, whole milliseconds.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);

// Local wall-clock time of the server, or the moment a test set (util/Clock.h).
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1970-01-01 UTC as a UTC date-time, and back.
TDateTime UnixToDateTime(std::int64_t unixSeconds);
std::int64_t DateTimeToUnix(TDateTime value);

// Formats with Delphi-style letters (see FormatSettings). Also: c (short date and long time,
// the time left out at midnight), ddddd (short date), dddddd (long date), t (short time),
// tt (long time), text in '…' or "…" copied as it stands. An "h" before "m" makes it minutes.
// An AM/PM specifier turns hours into a twelve-hour clock. Letters are case-insensitive.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings = DefaultFormatSettings());

// English names, 1 = January / 1 = Sunday; used by the format letters and by date reading.
std::string_view LongMonthName(int month);
std::string_view ShortMonthName(int month);
std::string_view LongDayName(int weekday);
std::string_view ShortDayName(int weekday);

}  // namespace hw
