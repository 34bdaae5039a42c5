/*
 * Converts between calendar fields, counts of milliseconds and a floating-point date-time whose
 * whole part is the day number (day 0 is 1899-12-30) and whose fraction is the time of day. Below
 * day 0 the fraction still measures forward from midnight, so -1.25 is 06:00 on 1899-12-29 and
 * plain arithmetic on the value goes wrong there. SplitValue and Join hold that rule; decoding,
 * combining and the millisecond arithmetic go through them. FormatDateTime decodes a value once
 * per format level and walks the picture, re-entering itself for specifiers that stand for one of
 * the settings' formats.
 */
#include "util/DateTime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>

#include "util/Clock.h"
#include "util/Convert.h"

namespace hw {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (H. Hinnant's algorithms).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is made to start in March, so a leap day falls at its very end and January and
  // February count with the previous year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first to get the floor.
  // That keeps yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: the 153/5 slope reproduces the 31-30-31-30-31 month pattern. For 1 April,
  // (153 * 1 + 2) / 5 + 1 - 1 = 31, the length of March.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: finds the 400-year era of 146097 days, then the year in it, the day of
// the March-based year and finally month and day.
DateParts CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days, so that dividing by 365 does not roll into the next
  // year too early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February were counted with the March-based year before, so one year is added back
  // for them.
  return DateParts{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Day 0 of the date-time type, counted from 1970-01-01. Constant-initialised, so that
// other translation units' globals may encode dates before this unit's globals are set up.
constexpr std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);
// Every encode, decode and Unix conversion rests on this offset, so a slip in the day algorithm
// stops the build.
static_assert(kEpochOffset == -25569);

// Calendar day number and milliseconds into that day of a date-time value.
struct Split {
  // May be negative, for dates before day 0.
  std::int64_t day;
  // From 0 to MSecsPerDay - 1, counted forward from midnight even when day is negative.
  std::int64_t ms;
};

Split SplitValue(TDateTime value) {
  const double whole = std::trunc(value);
  auto day = static_cast<std::int64_t>(whole);
  auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - whole) * MSecsPerDay));
  // Rounding can reach a full day just before midnight. The carry moves to the next day, also for
  // negative days, so date and time decoded separately still agree.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    ++day;
  }
  return {day, ms};
}

// Inverse of SplitValue: on negative days the fraction is subtracted, so day -1 at 06:00 becomes
// -1.25, not -0.75. Expects ms within one day.
TDateTime Join(std::int64_t day, std::int64_t ms) {
  const double fraction = static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Returns 0 for a month outside 1 to 12, so no day can be valid in it.
int DaysInAMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInAMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int milliSecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         milliSecond >= 0 && milliSecond < 1000;
}

// Yields a whole number, midnight of the date. Fields are checked before the casts to unsigned,
// which would turn a negative month or day into a huge one.
std::optional<TDateTime> TryEncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                           static_cast<unsigned>(day)) -
                             kEpochOffset);
}

TDateTime EncodeDate(int year, int month, int day) {
  if (auto value = TryEncodeDate(year, month, day)) return *value;
  throw EConvertError("Invalid argument to date encode");
}

// Yields a fraction from 0 up to but not including 1: 06:00 is 21600000 ms, or 0.25. Hour 24 and
// second 60 are refused.
std::optional<TDateTime> TryEncodeTime(int hour, int minute, int second, int milliSecond) {
  if (!IsValidTime(hour, minute, second, milliSecond)) return std::nullopt;
  const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliSecond;
  return static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond) {
  if (auto value = TryEncodeTime(hour, minute, second, milliSecond)) return *value;
  throw EConvertError("Invalid argument to time encode");
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond) {
  return CombineDateTime(EncodeDate(year, month, day),
                         EncodeTime(hour, minute, second, milliSecond));
}

// Takes the day of one value and the time of the other, ignoring the rest of both. Adding them
// would fail before day 0: -1 and 0.25 must give -1.25.
TDateTime CombineDateTime(TDateTime date, TDateTime time) {
  const Split d = SplitValue(date);
  const Split t = SplitValue(time);
  return Join(d.day, t.ms);
}

DateParts DecodeDate(TDateTime value) { return CivilFromDays(SplitValue(value).day + kEpochOffset); }

TimeParts DecodeTime(TDateTime value) {
  std::int64_t ms = SplitValue(value).ms;
  TimeParts t;
  t.MilliSecond = static_cast<int>(ms % 1000);
  ms /= 1000;
  t.Second = static_cast<int>(ms % 60);
  ms /= 60;
  t.Minute = static_cast<int>(ms % 60);
  t.Hour = static_cast<int>(ms / 60);
  return t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const DateParts d = DecodeDate(value);
  year = d.Year;
  month = d.Month;
  day = d.Day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& milliSecond) {
  const TimeParts t = DecodeTime(value);
  hour = t.Hour;
  minute = t.Minute;
  second = t.Second;
  milliSecond = t.MilliSecond;
}

int YearOf(TDateTime value) { return DecodeDate(value).Year; }
int MonthOf(TDateTime value) { return DecodeDate(value).Month; }
int DayOf(TDateTime value) { return DecodeDate(value).Day; }
int HourOf(TDateTime value) { return DecodeTime(value).Hour; }
int MinuteOf(TDateTime value) { return DecodeTime(value).Minute; }
int SecondOf(TDateTime value) { return DecodeTime(value).Second; }
int MilliSecondOf(TDateTime value) { return DecodeTime(value).MilliSecond; }

// Returns 1 for Sunday to 7 for Saturday, the numbering LongDayName expects. The second modulo
// keeps negative days in range: day 0 gives 7, and day -1 gives 6, Friday.
int DayOfWeek(TDateTime value) {
  // Day 0, 1899-12-30, was a Saturday.
  const std::int64_t day = SplitValue(value).day;
  return static_cast<int>(((day + 6) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) { return static_cast<double>(SplitValue(value).day); }

TDateTime TimeOf(TDateTime value) {
  return static_cast<double>(SplitValue(value).ms) / static_cast<double>(MSecsPerDay);
}

TDateTime IncDay(TDateTime value, int days) {
  // Non-negative values add directly and keep their full precision.
  const double sum = value + days;
  // Direct addition holds only while both ends are non-negative. From 0.25, one day back would be
  // -0.75, which reads as 18:00 on day 0; the millisecond route gives -1.25, 06:00 the day before.
  if (value >= 0 && sum >= 0) return sum;
  return IncMilliSecond(value, static_cast<std::int64_t>(days) * MSecsPerDay);
}

TDateTime IncHour(TDateTime value, std::int64_t hours) {
  return IncMilliSecond(value, hours * 3600000);
}
TDateTime IncMinute(TDateTime value, std::int64_t minutes) {
  return IncMilliSecond(value, minutes * 60000);
}
TDateTime IncSecond(TDateTime value, std::int64_t seconds) {
  return IncMilliSecond(value, seconds * 1000);
}
// Works on the linear millisecond count, so steps across day 0 come out right. The result is
// rounded to whole milliseconds.
TDateTime IncMilliSecond(TDateTime value, std::int64_t milliSeconds) {
  return MilliSecondsToDateTime(DateTimeToMilliSeconds(value) + milliSeconds);
}

// A count that grows evenly through day 0, unlike the value itself: -1.25 becomes -86400000 +
// 21600000 = -64800000. This makes differences and sums meaningful.
std::int64_t DateTimeToMilliSeconds(TDateTime value) {
  const Split s = SplitValue(value);
  return s.day * MSecsPerDay + s.ms;
}

TDateTime MilliSecondsToDateTime(std::int64_t milliSeconds) {
  std::int64_t day = milliSeconds / MSecsPerDay;
  std::int64_t ms = milliSeconds % MSecsPerDay;
  // The remainder of a negative count is negative, so a day is borrowed: -64800000 gives day 0 and
  // -64800000, then day -1 and 21600000.
  if (ms < 0) {
    ms += MSecsPerDay;
    --day;
  }
  return Join(day, ms);
}

// Signed: negative when b is earlier than a.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  return DateTimeToMilliSeconds(b) - DateTimeToMilliSeconds(a);
}

TDateTime Now() {
  // An installed override supplies the time as it stands, and Date and Time follow it because they
  // call Now.
  if (const TClockOverride* clock = detail::CurrentClockOverride()) return clock->Get();
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The C library may report second 60 for a leap second, which EncodeTime would reject with an
  // exception, hence the cap at 59.
  return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(ms % 1000));
}

// Date and Time each read the clock anew, so a pair of calls can straddle midnight. Code that
// needs both should split one Now.
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }

// kEpochOffset is negative, so subtracting it adds 25569 days: 0 seconds gives 25569, 1970-01-01.
// No time zone shift is applied.
TDateTime UnixToDateTime(std::int64_t unixSeconds) {
  return MilliSecondsToDateTime((unixSeconds - kEpochOffset * SecsPerDay) * 1000);
}

std::int64_t DateTimeToUnix(TDateTime value) {
  const std::int64_t ms = DateTimeToMilliSeconds(value) + kEpochOffset * MSecsPerDay;
  // Rounds down rather than toward zero before 1970: -1 ms gives second -1, and so does -1000 ms.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Gives an empty view for a month outside 1 to 12, which ShortMonthName passes on. The views point
// at string literals and stay valid.
std::string_view LongMonthName(int month) {
  return month >= 1 && month <= 12 ? kLongMonths[month - 1] : std::string_view{};
}
std::string_view ShortMonthName(int month) { return LongMonthName(month).substr(0, 3); }
std::string_view LongDayName(int weekday) {
  return weekday >= 1 && weekday <= 7 ? kLongDays[weekday - 1] : std::string_view{};
}
std::string_view ShortDayName(int weekday) { return LongDayName(weekday).substr(0, 3); }

// ---- FormatDateTime ----------------------------------------------------------------------------

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// pos must not exceed text.size(), or the unsigned subtraction wraps and the length check passes
// wrongly.
bool StartsWithNoCase(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(text[pos + i]) != Upper(word[i])) return false;
  return true;
}

// The format holds an AM/PM specifier outside quotes.
bool HasDayPeriod(std::string_view f) {
  // Holds the open quote character, so the other kind of quote inside it is plain text. An
  // unclosed quote runs to the end, as in Append.
  char quote = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (quote) {
      if (f[i] == quote) quote = 0;
    } else if (f[i] == '\'' || f[i] == '"') {
      quote = f[i];
    } else if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
               StartsWithNoCase(f, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// Pads with zeros but never cuts: a value wider than width is written in full.
void Pad(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

void Append(std::string& out, std::string_view format, TDateTime value, const FormatSettings& s,
            int depth) {
  // The settings' formats may themselves hold specifiers such as "c" that lead back here. Beyond
  // two nested levels nothing is written, which ends such a loop.
  if (depth > 2) return;
  const DateParts d = DecodeDate(value);
  const TimeParts t = DecodeTime(value);
  // Settled before the walk because the designator usually follows the hours it affects. A nested
  // format decides this from its own text.
  const bool twelve = HasDayPeriod(format);
  bool afterHour = false;  // an "m" right after hours means minutes
  std::size_t i = 0;
  // Counts the letters of one specifier, ignoring case, and moves i past them, so it must be
  // called just once per specifier.
  auto run = [&](char letter) {
    std::size_t n = 0;
    while (i + n < format.size() && Upper(format[i + n]) == letter) ++n;
    i += n;
    return static_cast<int>(n);
  };
  while (i < format.size()) {
    const char c = format[i];
    const char u = Upper(c);
    switch (u) {
      case '\'':
      case '"': {
        // Quoted text is copied without its quotes. With no closing quote, the rest of the format
        // is literal.
        const std::size_t end = format.find(c, i + 1);
        const std::size_t stop = end == std::string_view::npos ? format.size() : end;
        out.append(format.substr(i + 1, stop - i - 1));
        i = stop == format.size() ? stop : stop + 1;
        continue;
      }
      case 'C':
        ++i;
        Append(out, s.ShortDateFormat, value, s, depth + 1);
        // The time is left out at exactly midnight, to the millisecond.
        if (t.Hour || t.Minute || t.Second || t.MilliSecond) {
          out += ' ';
          Append(out, s.LongTimeFormat, value, s, depth + 1);
        }
        afterHour = false;
        continue;
      case 'D': {
        const int n = run('D');
        const int weekday = DayOfWeek(value);
        if (n == 1) Pad(out, d.Day, 1);
        else if (n == 2) Pad(out, d.Day, 2);
        else if (n == 3) out += ShortDayName(weekday);
        else if (n == 4) out += LongDayName(weekday);
        else if (n == 5) Append(out, s.ShortDateFormat, value, s, depth + 1);
        else Append(out, s.LongDateFormat, value, s, depth + 1);
        afterHour = false;
        continue;
      }
      case 'M': {
        const int n = run('M');
        // In "hh:mm" the colon leaves afterHour set, so "mm" is minutes. Another field between
        // them clears it: in "hh dd mm" the "mm" is the month. Three or more letters give a month
        // name even after hours.
        if (afterHour && n <= 2) Pad(out, t.Minute, n);
        else if (n <= 2) Pad(out, d.Month, n);
        else if (n == 3) out += ShortMonthName(d.Month);
        else out += LongMonthName(d.Month);
        afterHour = false;
        continue;
      }
      case 'Y': {
        const int n = run('Y');
        if (n <= 2) Pad(out, d.Year % 100, 2);
        else Pad(out, d.Year, 4);
        afterHour = false;
        continue;
      }
      case 'H': {
        const int n = run('H');
        int hour = t.Hour;
        if (twelve) {
          // Hours 0 and 12 both show as 12, and 15 shows as 3.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        Pad(out, hour, n >= 2 ? 2 : 1);
        // Stays set across separators, quoted text and AM/PM, until the next field.
        afterHour = true;
        continue;
      }
      case 'N': Pad(out, t.Minute, run('N') >= 2 ? 2 : 1); afterHour = false; continue;
      case 'S': Pad(out, t.Second, run('S') >= 2 ? 2 : 1); afterHour = false; continue;
      // One letter writes 7 ms as "7"; two or more write "007".
      case 'Z': Pad(out, t.MilliSecond, run('Z') >= 2 ? 3 : 1); afterHour = false; continue;
      case 'T': {
        const int n = run('T');
        Append(out, n == 1 ? s.ShortTimeFormat : s.LongTimeFormat, value, s, depth + 1);
        afterHour = false;
        continue;
      }
      case 'A': {
        const bool pm = t.Hour >= 12;
        if (StartsWithNoCase(format, i, "am/pm")) {
          // The letter case follows the half that applies, so "AM/pm" gives "AM" in the morning
          // and "pm" from noon on.
          const std::string_view word = format.substr(i + (pm ? 3 : 0), 2);
          out += Upper(word[0]) == word[0] ? (pm ? "PM" : "AM") : (pm ? "pm" : "am");
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          const char letter = format[i + (pm ? 2 : 0)];
          out += Upper(letter) == letter ? (pm ? 'P' : 'A') : (pm ? 'p' : 'a');
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out += pm ? s.TimePMString : s.TimeAMString;
          i += 4;
        } else {
          // An "a" that starts no designator is ordinary text.
          out += c;
          ++i;
        }
        continue;
      }
      case '/': out += s.DateSeparator; ++i; continue;
      case ':': out += s.TimeSeparator; ++i; continue;
      default:
        out += c;
        ++i;
        continue;
    }
  }
}

}  // namespace

// Starts at depth 0 with the caller's format. An empty format gives an empty string.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings) {
  std::string out;
  Append(out, format, value, settings, 0);
  return out;
}

}  // namespace hw
