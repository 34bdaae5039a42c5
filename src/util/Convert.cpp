/*
 * Converts dates, times, numbers and money to and from text by the rules in FormatSettings. The
 * Try functions hold the parsing and return nothing on bad input; the plain forms throw through
 * Fail, and the Def forms give a fallback. A date with a time is read by ScanDate and then
 * ScanTime from the position where the date ended. Numbers are written by way of Decimal:
 * ToDecimal takes the digits, the Round helpers round them as decimal text, and FixedText or
 * RenderScientific lays them out.
 */
#include "util/Convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace hw {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

// Being noreturn, it can be the last statement of the StrTo functions without a return after it.
[[noreturn]] void Fail(std::string_view text, std::string_view what) {
  throw EConvertError("'" + std::string(text) + "' is not a valid " + std::string(what));
}

// Reads a run of digits as a non-negative number; false when none or too many.
bool ReadNumber(std::string_view text, std::size_t& pos, int& value, int& digits) {
  const std::size_t start = pos;
  std::int64_t v = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    // Nine digits give at most 999999999, which fits an int; a tenth makes the read fail. pos has
    // then moved past the first nine, so a caller must give up or restore it.
    if (pos - start >= 9) return false;
    v = v * 10 + (text[pos] - '0');
    ++pos;
  }
  // The count is reported because the value loses leading zeros: "25" and "0025" are both 25, but
  // ExpandYear treats them differently.
  digits = static_cast<int>(pos - start);
  value = static_cast<int>(v);
  return digits > 0;
}

// ---- dates ----

// The order of day, month and year in a date format, e.g. "MDY"; weekday runs (ddd) are skipped.
std::string DateOrderOf(std::string_view format) {
  std::string order;
  char quote = 0;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    // Letters in quoted text are no date fields, so the d in a quoted "de" is passed over.
    if (quote) {
      if (c == quote) quote = 0;
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      ++i;
      continue;
    }
    const char u = Upper(c);
    if (u != 'D' && u != 'M' && u != 'Y') {
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < format.size() && Upper(format[i + n]) == u) ++n;
    i += n;
    if (u == 'D' && n > 2) continue;
    if (order.find(u) == std::string::npos) order += u;
  }
  // ScanDate erases letters from this string by searching for them, so D, M and Y must all be
  // present. A format that lacks one falls back to "MDY" as a whole.
  return order.size() == 3 ? order : "MDY";
}

// Accepts a beginning of the month name from three letters up: for "September" both "Sep" and
// "Sept" match. The first month that fits wins, and 0 means none.
int MonthFromName(std::string_view word) {
  if (word.size() < 3) return 0;
  for (int m = 1; m <= 12; ++m) {
    const std::string_view name = LongMonthName(m);
    if (word.size() <= name.size() && EqualsNoCase(word, name.substr(0, word.size()))) return m;
  }
  return 0;
}

// Leaves pos alone when the word is no weekday, so a month name at the start is still there for
// ScanDate to read.
bool SkipWeekdayName(std::string_view text, std::size_t& pos) {
  std::size_t end = pos;
  while (end < text.size() && IsAlpha(text[end])) ++end;
  const std::string_view word = text.substr(pos, end - pos);
  for (int d = 1; d <= 7; ++d) {
    if (EqualsNoCase(word, LongDayName(d)) || EqualsNoCase(word, ShortDayName(d))) {
      pos = end;
      while (pos < text.size() && (text[pos] == ',' || text[pos] == '.' || IsBlank(text[pos])))
        ++pos;
      return true;
    }
  }
  return false;
}

bool IsDateSeparator(char c, const FormatSettings& s) {
  return c == s.DateSeparator || c == '/' || c == '-' || c == '.' || c == ',' || IsBlank(c);
}

// Places one- and two-digit years in the hundred years that begin 50 years ago. In 2025 the pivot
// is 1975: 75 becomes 1975, while 74 first gives 1974, lies below the pivot and becomes 2074.
// Years typed with three or four digits are taken as they are.
int ExpandYear(int year, int digits) {
  if (digits > 2) return year;
  const int pivot = YearOf(Date()) - 50;
  int full = pivot / 100 * 100 + year;
  if (full < pivot) full += 100;
  return full;
}

// Reads a date at the start of `text`; `pos` is left after it (before any blanks that follow).
std::optional<TDateTime> ScanDate(std::string_view text, std::size_t& pos,
                                  const FormatSettings& s) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  SkipWeekdayName(text, pos);

  std::vector<int> numbers;
  std::vector<int> digitCounts;
  int month = 0;
  int items = 0;
  while (items < 3 && pos < text.size()) {
    if (IsDigit(text[pos])) {
      int value = 0;
      int digits = 0;
      // More than four digits can be no day, month or year, so a run such as "20240105" is refused
      // and not split.
      if (!ReadNumber(text, pos, value, digits) || digits > 4) return std::nullopt;
      numbers.push_back(value);
      digitCounts.push_back(digits);
    } else if (IsAlpha(text[pos])) {
      std::size_t end = pos;
      while (end < text.size() && IsAlpha(text[end])) ++end;
      const int m = MonthFromName(text.substr(pos, end - pos));
      // An unknown word or a second month name makes the whole text no date. TryStrToDateTime
      // relies on this to try the text as a time.
      if (m == 0 || month != 0) return std::nullopt;
      month = m;
      pos = end;
    } else {
      break;
    }
    ++items;
    if (items == 3) break;
    // A separator, then another item; blanks before a number that a time separator follows
    // end the date, since that number is the hour of a time.
    const std::size_t save = pos;
    bool blanksOnly = true;
    while (pos < text.size() && IsDateSeparator(text[pos], s)) {
      if (!IsBlank(text[pos])) blanksOnly = false;
      ++pos;
    }
    bool more = pos > save && pos < text.size() && (IsDigit(text[pos]) || IsAlpha(text[pos]));
    // In "12/25 10:30" the 10 comes after a blank and before a time separator, so the date ends at
    // 25 and the current year is used.
    if (more && blanksOnly && IsDigit(text[pos])) {
      std::size_t end = pos;
      while (end < text.size() && IsDigit(text[end])) ++end;
      if (end < text.size() && text[end] == s.TimeSeparator) more = false;
    }
    if (!more) {
      // Goes back to the end of the last item, so the caller sees the blanks or separators that
      // follow the date.
      pos = save;
      break;
    }
  }

  // "25.12." is a common way to write a day and month.
  if (pos < text.size() && text[pos] == '.' && items > 0) ++pos;

  // The slots say which number is which. A month name removes M, and one number too few removes Y,
  // leaving the current year. With "MDY", "25 Dec" goes from "MDY" to "DY" to "D", so 25 is the
  // day.
  std::string slots = DateOrderOf(s.ShortDateFormat);
  if (month != 0) slots.erase(slots.find('M'), 1);
  if (numbers.size() + 1 == slots.size()) slots.erase(slots.find('Y'), 1);
  // A lone number such as "25" leaves three slots for one number, and a lone month name has no
  // number at all; neither is a date.
  if (numbers.empty() || numbers.size() != slots.size()) return std::nullopt;

  const DateParts today = DecodeDate(Date());
  int year = today.Year;
  int day = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == 'D') day = numbers[i];
    else if (slots[i] == 'M') month = numbers[i];
    else year = ExpandYear(numbers[i], digitCounts[i]);
  }
  return TryEncodeDate(year, month, day);
}

// ---- times ----

// Matches a day-period designator at `pos`; sets `pm` and advances on success.
bool ScanDayPeriod(std::string_view text, std::size_t& pos, const FormatSettings& s, bool& pm) {
  struct Candidate {
    std::string_view word;
    bool pm;
  };
  const std::array<Candidate, 6> candidates = {
      Candidate{s.TimeAMString, false}, Candidate{s.TimePMString, true}, Candidate{"AM", false},
      Candidate{"PM", true},            Candidate{"A", false},          Candidate{"P", true}};
  // An empty designator would match at every position, so it is skipped. The whole words come
  // before "A" and "P", which are the short forms of last resort.
  for (const Candidate& c : candidates) {
    if (c.word.empty() || text.size() - pos < c.word.size()) continue;
    if (!EqualsNoCase(text.substr(pos, c.word.size()), c.word)) continue;
    const std::size_t end = pos + c.word.size();
    // A letter right after the match means it was the start of a longer word, so the next
    // candidate is tried.
    if (end < text.size() && IsAlpha(text[end])) continue;
    pos = end;
    pm = c.pm;
    return true;
  }
  return false;
}

// Reads a time from `pos` to the end of `text`.
std::optional<TDateTime> ScanTime(std::string_view text, std::size_t pos, const FormatSettings& s) {
  auto skipBlanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skipBlanks();
  bool pm = false;
  bool period = ScanDayPeriod(text, pos, s, pm);
  skipBlanks();

  int hour = 0, minute = 0, second = 0, ms = 0, digits = 0;
  // Just the hour is required: "5" reads as 5:00, and "5:30" leaves seconds and milliseconds at 0.
  if (!ReadNumber(text, pos, hour, digits)) return std::nullopt;
  if (pos < text.size() && text[pos] == s.TimeSeparator) {
    ++pos;
    if (!ReadNumber(text, pos, minute, digits)) return std::nullopt;
    if (pos < text.size() && text[pos] == s.TimeSeparator) {
      ++pos;
      if (!ReadNumber(text, pos, second, digits)) return std::nullopt;
      if (pos < text.size() && (text[pos] == s.DecimalSeparator || text[pos] == '.')) {
        ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && IsDigit(text[pos])) ++pos;
        if (pos == start) return std::nullopt;
        // Pads or cuts the fraction to three digits: ".5" is 500 ms, and ".1239" is 123 ms because
        // further digits are dropped, not rounded.
        std::string fraction(text.substr(start, std::min<std::size_t>(pos - start, 3)));
        fraction.resize(3, '0');
        ms = std::stoi(fraction);
      }
    }
  }
  skipBlanks();
  // The designator may stand before or after the time, but not both. With one in front, a second
  // stays unread and fails the end-of-text test below.
  if (!period) {
    period = ScanDayPeriod(text, pos, s, pm);
    skipBlanks();
  }
  if (pos != text.size()) return std::nullopt;
  if (period) {
    // On the 12-hour clock 12 counts as 0 before PM adds its twelve hours: 12 AM is 0, 12 PM is 12
    // and 5 PM is 17. "13 PM" is refused.
    if (hour > 12) return std::nullopt;
    if (hour == 12) hour = 0;
    if (pm) hour += 12;
  }
  return TryEncodeTime(hour, minute, second, ms);
}

// ---- decimal digits of a double ----

// value = (negative ? -1 : 1) × 0.digits × 10^point; no digits means zero.
struct Decimal {
  // 123.45 is digits "12345" with point 3, and 0.05 is digits "5" with point -1.
  bool negative = false;
  std::string digits;
  int point = 0;
};

// Strips zeros at both ends, lowering point by one for each leading zero removed: "0050" with
// point 3 becomes "5" with point 1, still 5. A value left without digits becomes plain zero with
// no sign, so a tiny negative number rounded away does not print as "-0".
void StripTrailingZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  std::size_t lead = 0;
  while (lead < d.digits.size() && d.digits[lead] == '0') ++lead;
  d.digits.erase(0, lead);
  d.point -= static_cast<int>(lead);
  if (d.digits.empty()) {
    d.point = 0;
    d.negative = false;
  }
}

// The shortest decimal text that reads back as the same double.
Decimal ToDecimal(double value) {
  Decimal d;
  // NaN and the infinities come out as zero, so a caller that must show them has to test for them
  // first, as FloatToStr does.
  if (!std::isfinite(value) || value == 0) return d;
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
  if (text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (IsDigit(c)) d.digits += c;
  int exponent = 0;
  std::string_view exp = text.substr(e + 1);
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  // The text has one digit before its decimal point and Decimal has none, so point is one higher:
  // "1.2345e+02" gives digits "12345" and point 3. The plus sign was removed because from_chars
  // does not accept it.
  d.point = exponent + 1;
  StripTrailingZeros(d);
  return d;
}

// Rounds half away from zero, keeping `keep` leading digits.
void RoundDigits(Decimal& d, int keep) {
  // The first digit then lies more than one place beyond the last one kept, so the value is below
  // half a unit: 0.05 to no decimals has keep -1 and gives zero. With keep 0 the first digit still
  // decides, and 0.5 becomes 1.
  if (keep < 0) {
    d = Decimal{};
    return;
  }
  if (keep >= static_cast<int>(d.digits.size())) return;
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    // Carries leftwards through nines. 9.99 kept to two digits turns "99" into "00", gets a 1 in
    // front and point 2, which is 10.
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  StripTrailingZeros(d);
}

void RoundDecimals(Decimal& d, int decimals) {
  // Decimal places become leading digits by adding point: 123.45 to one decimal keeps 3 + 1 = 4
  // digits, and the dropped 5 rounds it to 123.5.
  if (!d.digits.empty()) RoundDigits(d, d.point + decimals);
}

double FromDecimal(const Decimal& d) {
  if (d.digits.empty()) return 0;
  // Builds text such as "0.12345e3" and lets from_chars find the nearest double, which avoids the
  // error that repeated multiplying by ten would add.
  std::string text = (d.negative ? "-0." : "0.") + d.digits + "e" + std::to_string(d.point);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void Group(std::string& integer, const std::string& separator) {
  if (separator.empty()) return;
  // Works from the right, so an inserted separator does not shift the places still to come:
  // "1234567" becomes "1234,567" and then "1,234,567".
  for (int i = static_cast<int>(integer.size()) - 3; i > 0; i -= 3)
    integer.insert(static_cast<std::size_t>(i), separator);
}

// Digits of a rounded decimal in fixed notation, without sign.
std::string FixedText(const Decimal& d, int minInt, int minDec, int maxDec, bool group,
                      const FormatSettings& s) {
  // The value must already be rounded to maxDec places, since digits beyond them are simply cut
  // off here. Places past the last stored digit are filled with zeros, so "5" with point 3 is 500.
  std::string integer;
  for (int i = 0; i < d.point; ++i)
    integer += i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
  // With minInt 0 a value below one has no integer digit, and 0.5 is written as ".5".
  if (static_cast<int>(integer.size()) < minInt)
    integer.insert(0, static_cast<std::size_t>(minInt) - integer.size(), '0');
  std::string fraction;
  for (int j = 0; j < maxDec; ++j) {
    // Negative for the zeros that follow the decimal point: 0.05 has point -1, so the first place
    // is index -1, a "0", and the second is index 0, the "5".
    const int index = d.point + j;
    fraction += index >= 0 && index < static_cast<int>(d.digits.size())
                    ? d.digits[static_cast<std::size_t>(index)]
                    : '0';
  }
  while (static_cast<int>(fraction.size()) > minDec && fraction.back() == '0') fraction.pop_back();
  // Done after the padding, so zeros added for minInt are grouped as well.
  if (group) Group(integer, s.ThousandSeparator);
  return fraction.empty() ? integer : integer + s.DecimalSeparator + fraction;
}

// ---- number pictures ----

struct Picture {
  // For "#,##0.0#" the integer part has intPlaces 4 and minInt 1, the fraction has minDec 1 and
  // maxDec 2, and group is set. Prefix and suffix are the literal text on either side, with the
  // quotes removed.
  std::string prefix;
  std::string suffix;
  bool hasDigits = false;
  int minInt = 0;
  int intPlaces = 0;
  int minDec = 0;
  int maxDec = 0;
  bool group = false;
  bool scientific = false;
  bool expPlus = false;
  int expDigits = 0;
  std::string expLetter;
};

// Returns at least one section, even for an empty format, so FormatFloat can take the first
// without a test. A semicolon inside quotes does not split.
std::vector<std::string_view> SplitSections(std::string_view format) {
  std::vector<std::string_view> sections;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(format.substr(start));
  return sections;
}

Picture ParsePicture(std::string_view section) {
  Picture p;
  // Find the number region: from the first placeholder to the last '0' or '#'.
  std::size_t first = std::string_view::npos;
  std::size_t last = std::string_view::npos;
  char quote = 0;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (Upper(c) == 'E' && first != std::string_view::npos && i + 2 < section.size() &&
        (section[i + 1] == '+' || section[i + 1] == '-') && section[i + 2] == '0') {
      break;  // the exponent's zeros are no digit places
    }
    if (c == '0' || c == '#') {
      if (first == std::string_view::npos) first = i;
      last = i;
    } else if ((c == '.' || c == ',') && first == std::string_view::npos) {
      // A point or comma ahead of the first placeholder belongs to the number: in ".00" it marks
      // the decimals and must not end up in the prefix.
      first = i;
    }
  }
  auto literal = [](std::string_view text) {
    std::string out;
    char q = 0;
    for (char c : text) {
      if (q) {
        if (c == q) q = 0;
        else out += c;
      } else if (c == '\'' || c == '"') {
        q = c;
      } else {
        out += c;
      }
    }
    return out;
  };
  // Without a placeholder the section is plain text, which FormatFloat returns with no number in
  // it.
  if (last == std::string_view::npos) {
    p.prefix = literal(section);
    return p;
  }
  p.hasDigits = true;
  std::size_t end = last + 1;
  // Exponent: E+00, E-00 right after the digits.
  if (end + 1 < section.size() && Upper(section[end]) == 'E' &&
      (section[end + 1] == '+' || section[end + 1] == '-')) {
    std::size_t k = end + 2;
    while (k < section.size() && section[k] == '0') ++k;
    // At least one zero is needed. In "0E+" the letters are no exponent and stay in the suffix as
    // text.
    if (k > end + 2) {
      p.scientific = true;
      p.expLetter = std::string(1, section[end]);
      p.expPlus = section[end + 1] == '+';
      p.expDigits = static_cast<int>(k - end - 2);
      end = k;
    }
  }
  p.prefix = literal(section.substr(0, first));
  p.suffix = literal(section.substr(end));
  bool decimal = false;
  int decPlaces = 0;
  quote = 0;
  for (std::size_t i = first; i <= last; ++i) {
    const char c = section[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '.') {
      decimal = true;
    } else if (c == ',' && !decimal) {
      // Where the comma stands makes no difference; one before the decimal point turns on grouping
      // by threes.
      p.group = true;
    } else if (c == '0' || c == '#') {
      if (decimal) {
        ++decPlaces;
        // Holds the place of the last "0", so "0.#0" shows at least two decimals.
        if (c == '0') p.minDec = decPlaces;
      } else {
        ++p.intPlaces;
        if (c == '0') ++p.minInt;
      }
    }
  }
  p.maxDec = decPlaces;
  return p;
}

// Rounds to the number of digits the picture shows, then splits off the exponent. 12345 with
// "0.00E+00" keeps three digits, "123", has exponent 5 - 1 = 4 and gives "1.23E+04".
std::string RenderScientific(Decimal d, const Picture& p, const FormatSettings& s) {
  const int intDigits = std::max(1, p.intPlaces);
  RoundDigits(d, intDigits + p.maxDec);
  // Has to follow the rounding, since a carry raises point: 9.999 becomes 10, and the result is
  // "1.00E+01", not "10.00E+00".
  int exponent = d.digits.empty() ? 0 : d.point - intDigits;
  Decimal mantissa = d;
  mantissa.point = d.digits.empty() ? 0 : intDigits;
  std::string text = FixedText(mantissa, std::max(1, p.minInt), p.minDec, p.maxDec, false, s);
  std::string exp = std::to_string(std::abs(exponent));
  if (static_cast<int>(exp.size()) < p.expDigits)
    exp.insert(0, static_cast<std::size_t>(p.expDigits) - exp.size(), '0');
  text += p.expLetter;
  if (exponent < 0) text += '-';
  else if (p.expPlus) text += '+';
  return text + exp;
}

}  // namespace

// ---- dates and times -------------------------------------------------------------------------

std::string DateToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime(settings.ShortDateFormat, value, settings);
}

std::string TimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime(settings.LongTimeFormat, value, settings);
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}

std::optional<TDateTime> TryStrToDate(std::string_view text, const FormatSettings& settings) {
  std::size_t pos = 0;
  auto date = ScanDate(text, pos, settings);
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (!date || pos != text.size()) return std::nullopt;
  return date;
}

TDateTime StrToDate(std::string_view text, const FormatSettings& settings) {
  if (auto value = TryStrToDate(text, settings)) return *value;
  Fail(text, "date");
}

std::optional<TDateTime> TryStrToTime(std::string_view text, const FormatSettings& settings) {
  return ScanTime(text, 0, settings);
}

TDateTime StrToTime(std::string_view text, const FormatSettings& settings) {
  if (auto value = TryStrToTime(text, settings)) return *value;
  Fail(text, "time");
}

std::optional<TDateTime> TryStrToDateTime(std::string_view text, const FormatSettings& settings) {
  std::size_t pos = 0;
  auto date = ScanDate(text, pos, settings);
  // A text that is no date may be a time alone: in "5 pm" the word "pm" is no month, so the date
  // scan fails and the time is read from the start.
  if (!date) return ScanTime(text, 0, settings);
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  if (pos == text.size()) return date;
  // What follows the date must be a complete time; otherwise the whole text is refused rather than
  // cut down to its date.
  auto time = ScanTime(text, pos, settings);
  if (!time) return std::nullopt;
  return CombineDateTime(*date, *time);
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings) {
  if (auto value = TryStrToDateTime(text, settings)) return *value;
  Fail(text, "date and time");
}

// ---- numbers ---------------------------------------------------------------------------------

std::optional<double> TryStrToFloat(std::string_view text, const FormatSettings& settings) {
  // Rewrites the text into the form from_chars reads, with "." for the decimal separator: "1,5"
  // becomes "1.5" where the separator is a comma. Thousand separators are not accepted.
  const std::string_view t = TrimBlanks(text);
  std::string normal;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // A leading plus is left out because from_chars does not take one; in the exponent below it is
    // allowed and copied.
    if (t[i] == '-') normal += '-';
    ++i;
  }
  int digits = 0;
  bool decimal = false;
  for (; i < t.size(); ++i) {
    if (IsDigit(t[i])) {
      normal += t[i];
      ++digits;
    } else if (t[i] == settings.DecimalSeparator && !decimal) {
      normal += '.';
      decimal = true;
    } else {
      break;
    }
  }
  // Refuses a sign or a separator on its own, while a number without an integer part, such as
  // ".5", is accepted.
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    const std::size_t start = i;
    while (i < t.size() && IsDigit(t[i])) normal += t[i++];
    if (i == start) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // A number too large for a double, such as "1e999", ends here as an out-of-range error.
  if (result.ec != std::errc() || result.ptr != normal.data() + normal.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

double StrToFloat(std::string_view text, const FormatSettings& settings) {
  if (auto value = TryStrToFloat(text, settings)) return *value;
  Fail(text, "floating point value");
}

double StrToFloatDef(std::string_view text, double fallback, const FormatSettings& settings) {
  return TryStrToFloat(text, settings).value_or(fallback);
}

// Reads the sign and the magnitude apart. The magnitude is unsigned, so a second sign as in "--5"
// is refused by from_chars, and the lowest 64-bit value can be read although its magnitude does
// not fit the signed type.
std::optional<std::int64_t> TryStrToInt64(std::string_view text) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto result = std::from_chars(t.data(), t.data() + t.size(), magnitude);
  if (result.ec != std::errc() || result.ptr != t.data() + t.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Negative numbers reach one further than positive ones: 9223372036854775808 is valid just with
  // a minus.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  // The subtraction is done unsigned, where it wraps by definition; negating the lowest value as a
  // signed number would overflow.
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

std::int64_t StrToInt64(std::string_view text) {
  if (auto value = TryStrToInt64(text)) return *value;
  Fail(text, "integer value");
}

std::optional<int> TryStrToInt(std::string_view text) {
  auto value = TryStrToInt64(text);
  // Tested before the cast, which would otherwise cut a larger number down to a wrong int.
  if (!value || *value < std::numeric_limits<int>::min() ||
      *value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*value);
}

int StrToInt(std::string_view text) {
  if (auto value = TryStrToInt(text)) return *value;
  Fail(text, "integer value");
}

int StrToIntDef(std::string_view text, int fallback) { return TryStrToInt(text).value_or(fallback); }

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value, const FormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  Decimal d = ToDecimal(value);
  // Fifteen digits hide the noise of binary arithmetic: 0.1 + 0.2 has the shortest text
  // 0.30000000000000004 and comes out as "0.3".
  RoundDigits(d, 15);
  if (d.digits.empty()) return "0";
  const int exponent = d.point - 1;
  std::string sign = d.negative ? "-" : "";
  // Beyond these bounds the number is written with an exponent: 1e15 gives "1E15" and 0.000001
  // gives "1E-6", while 0.00001 is still written out.
  if (exponent >= 15 || exponent < -5) {
    std::string text = sign + d.digits.substr(0, 1);
    if (d.digits.size() > 1) text += settings.DecimalSeparator + d.digits.substr(1);
    return text + "E" + std::to_string(exponent);
  }
  // The digits to the right of the decimal point: 123.45 has 5 - 3 = 2, and 0.05 has 1 + 1 = 2.
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.point);
  return sign + FixedText(d, 1, 0, decimals, false, settings);
}

std::string FormatFloat(std::string_view format, double value, const FormatSettings& settings) {
  if (format.empty()) return FloatToStr(value, settings);
  const std::vector<std::string_view> sections = SplitSections(format);
  std::string_view section = sections[0];
  bool signInPicture = false;
  // The second section serves negative values and the third zero; an absent or empty one leaves
  // the first in use. The negative section brings its own sign, so -5 with "0.00;(0.00)" is
  // "(5.00)". The choice is made before rounding, so -0.001 also takes the second section.
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    signInPicture = true;
  } else if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = sections[2];
  }
  const Picture p = ParsePicture(section);
  if (!p.hasDigits) return p.prefix;

  Decimal d = ToDecimal(value);
  std::string number;
  if (p.scientific) {
    number = RenderScientific(d, p, settings);
  } else {
    RoundDecimals(d, p.maxDec);
    number = FixedText(d, p.minInt, p.minDec, p.maxDec, p.group, settings);
  }
  // For fixed notation d has been rounded by now, and a value that became zero has lost its sign:
  // -0.001 with "0.00" gives "0.00".
  const bool minus = d.negative && !signInPicture;
  return (minus ? "-" : "") + p.prefix + number + p.suffix;
}

// ---- money -----------------------------------------------------------------------------------

double RoundMoney(double value, int decimals) {
  // Rounding the decimal digits gives what a person expects: 1.005 is stored slightly below that
  // value, but its shortest text ends in 5, so two decimals give 1.01.
  Decimal d = ToDecimal(value);
  RoundDecimals(d, decimals);
  return FromDecimal(d);
}

std::int64_t MoneyToCents(double value) {
  Decimal d = ToDecimal(value);
  RoundDecimals(d, 2);
  std::int64_t cents = 0;
  // Reads the digits up to the second decimal as one integer, with zeros for those not stored:
  // 12.3 has digits "123" and point 2, so four places give 1230.
  for (int i = 0; i < d.point + 2; ++i) {
    const int digit = i >= 0 && i < static_cast<int>(d.digits.size())
                          ? d.digits[static_cast<std::size_t>(i)] - '0'
                          : 0;
    cents = cents * 10 + digit;
  }
  return d.negative ? -cents : cents;
}

std::string CurrToStr(double value, const FormatSettings& settings) {
  return FloatToStr(RoundMoney(value, 4), settings);
}

std::string CurrToStrF(double value, int decimals, const FormatSettings& settings) {
  // A negative count asks for the number of decimals in the settings.
  if (decimals < 0) decimals = settings.CurrencyDecimals;
  Decimal d = ToDecimal(value);
  RoundDecimals(d, decimals);
  const std::string number = FixedText(d, 1, decimals, decimals, true, settings);
  // In the patterns "$" stands for the currency string and "1" for the number, and the format
  // setting is the index. A setting outside the table falls back to "$1" or "-$1".
  static constexpr std::array<std::string_view, 4> kPositive = {"$1", "1$", "$ 1", "1 $"};
  static constexpr std::array<std::string_view, 16> kNegative = {
      "($1)", "-$1", "$-1", "$1-", "(1$)", "-1$", "1-$", "1$-",
      "-1 $", "-$ 1", "1 $-", "$ 1-", "$ -1", "1- $", "($ 1)", "(1 $)"};
  std::string_view pattern;
  // The sign is read after rounding, so an amount that rounds to zero takes a positive pattern.
  if (d.negative) {
    const int f = settings.NegCurrFormat;
    pattern = f >= 0 && f < 16 ? kNegative[static_cast<std::size_t>(f)] : kNegative[1];
  } else {
    const int f = settings.CurrencyFormat;
    pattern = f >= 0 && f < 4 ? kPositive[static_cast<std::size_t>(f)] : kPositive[0];
  }
  std::string out;
  for (char c : pattern) {
    if (c == '$') out += settings.CurrencyString;
    else if (c == '1') out += number;
    else out += c;
  }
  return out;
}

std::string FormatCurr(std::string_view format, double value, const FormatSettings& settings) {
  // Rounds twice, first to four decimals and then to the picture: 1.00496 becomes 1.005 and with
  // "0.00" prints "1.01", where FormatFloat alone would give "1.00".
  return FormatFloat(format, RoundMoney(value, 4), settings);
}

}  // namespace hw
