/*
 * Text helpers for times, dates, numbers and delimited fields, together with rounding and a
 * reversible scrambler for setting strings. The functions keep no state between calls:
 * locale-dependent ones take a FormatSettings argument, while the SQL date functions use a fixed
 * layout whatever the locale. Typed times are handled in separate steps, one completing the AM/PM
 * half from a reference time, one bringing the text into a full hour-minute-second form and one
 * testing whether it parses. Character counts refer to UTF-8 characters, not bytes.
 */
#include "util/TimeFns.h"

#include <Poco/Unicode.h>
#include <Poco/UTF8Encoding.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace hw {

namespace {

constexpr char kQuote = '"';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// toupper is undefined for negative values other than EOF, which bytes above 0x7F would be where
// char is signed; hence the cast.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string UpperText(std::string text) {
  for (char& c : text) c = Upper(c);
  return text;
}

// Trims blanks and control characters (bytes up to 0x20) at both ends.
std::string TrimControls(const std::string& text) {
  // The comparisons below need unsigned bytes: as negative chars, the bytes of multi-byte
  // characters would count as control characters and be cut off.
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  return text.substr(first, last - first);
}

// Byte offset of the character number `count` in UTF-8 text (the size when the text is shorter).
std::size_t CharOffset(const std::string& text, std::size_t count) {
  std::size_t offset = 0;
  while (offset < text.size() && count > 0) {
    ++offset;
    while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
      ++offset;
    --count;
  }
  return offset;
}

std::size_t CharCount(const std::string& text) {
  std::size_t n = 0;
  // Counts the bytes that begin a character; continuation bytes have the form 10xxxxxx. CharOffset
  // steps by the same rule, so the two can be combined.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Nearest integer, halves to the even neighbour, whatever the floating-point rounding mode.
double RoundHalfEven(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  if (diff < 0.5) return lower;
  if (diff > 0.5) return lower + 1;
  // An exact half goes to whichever neighbour is even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// Splits into unquoted values. A quote opens a quoted field only as its first character; inside,
// the delimiter is plain text and a doubled quote stands for one. With ',' the text a,"b,""c"""
// gives a and b,"c". Empty text gives one empty field, and a delimiter at the end adds an empty
// last one.
std::vector<std::string> SplitFields(const std::string& text, char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    field.clear();
    if (i < n && text[i] == kQuote) {
      ++i;
      while (i < n) {
        if (text[i] == kQuote) {
          if (i + 1 < n && text[i + 1] == kQuote) {
            field += kQuote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
    }
    while (i < n && text[i] != delimiter) field += text[i++];
    fields.push_back(field);
    if (i >= n) break;
    ++i;  // the delimiter
  }
  return fields;
}

// The reverse of SplitFields: a field is quoted only if it holds the delimiter or a quote, and its
// inner quotes are doubled so that splitting restores the same values.
std::string JoinFields(const std::vector<std::string>& fields, char delimiter) {
  std::string out;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (f > 0) out += delimiter;
    const std::string& field = fields[f];
    if (field.find(delimiter) == std::string::npos && field.find(kQuote) == std::string::npos) {
      out += field;
      continue;
    }
    out += kQuote;
    for (char c : field) {
      if (c == kQuote) out += kQuote;
      out += c;
    }
    out += kQuote;
  }
  return out;
}

// Fixed scrambler constants: an odd multiplier keeps the key walk a permutation.
constexpr std::uint32_t kScrambleMultiplier = 0xA3C5;
constexpr std::uint32_t kScrambleAddend = 0x1D2F;

// XORs each byte with the high byte of a 16-bit running key: with key 0x1234, 'A' (0x41) becomes
// 0x53. The length stays the same, and the result may hold any byte value, zero included.
std::string Scramble(const std::string& text, std::uint16_t key, bool scrambling) {
  std::string out;
  out.reserve(text.size());
  std::uint32_t k = key;
  for (char in : text) {
    const auto input = static_cast<unsigned char>(in);
    const auto output = static_cast<unsigned char>(input ^ (k >> 8));
    out += static_cast<char>(output);
    // The key advances on the scrambled byte in both directions, which is the output when
    // scrambling and the input when restoring. Feeding it the plain byte on one side would make
    // the two key sequences drift apart after the first character.
    const unsigned scrambled = scrambling ? output : input;
    k = ((k + scrambled) * kScrambleMultiplier + kScrambleAddend) & 0xFFFF;
  }
  return out;
}

}  // namespace

std::string Trim(const std::string& text) { return TrimControls(text); }

// Returns the field at a zero-based index, trimmed. The first loop skips `index` delimiters
// outside quotes and stops just past the last one; the second collects up to the next. An index
// past the last field gives empty text, and a negative one acts as 0.
std::string GetDelimitedField(const std::string& text, char delimiter, int index) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool quoted = false;
  int count = 0;
  while (i < n && count < index) {
    if (text[i] == kQuote) {
      if (i + 1 < n && text[i + 1] == kQuote) ++i;
      else quoted = !quoted;
    } else if (text[i] == delimiter && !quoted) {
      ++count;
    }
    ++i;
  }
  if (count < index) return {};

  std::string field;
  while (i < n) {
    if (text[i] == delimiter && !quoted) break;
    if (text[i] == kQuote) {
      if (i + 1 < n && text[i + 1] == kQuote) ++i;
      else quoted = !quoted;
    }
    field += text[i];
    ++i;
  }
  // The outer quotes were collected with the text and are removed here. An empty quoted field, "",
  // was read as a doubled quote and collected as a single one, which is why size 1 gives empty
  // text.
  if (!field.empty() && field.front() == kQuote && field.back() == kQuote)
    field = field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string{};
  return TrimControls(field);
}

std::string SetDelimitedField(const std::string& text, const std::string& value, char delimiter,
                              int index) {
  std::vector<std::string> fields = SplitFields(text, delimiter);
  // An index out of range changes no value and adds no field, but the text is still rejoined, so
  // unneeded quotes disappear: "a",b becomes a,b.
  if (index >= 0 && static_cast<std::size_t>(index) < fields.size())
    fields[static_cast<std::size_t>(index)] = value;
  return JoinFields(fields, delimiter);
}

std::string LeftText(const std::string& text, int count) {
  if (count <= 0) return {};
  return text.substr(0, CharOffset(text, static_cast<std::size_t>(count)));
}

std::string RightText(const std::string& text, int count) {
  if (count <= 0) return {};
  const std::size_t total = CharCount(text);
  if (static_cast<std::size_t>(count) >= total) return text;
  return text.substr(CharOffset(text, total - static_cast<std::size_t>(count)));
}

// Reads the first whole number in the text and ignores what surrounds it: "12:30" gives 12 and
// "x-7y" gives -7. Without digits the result is 0.
int LeadingInteger(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && !IsDigit(text[i]) && text[i] != '-') ++i;
  std::string collected;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      collected += c;
    } else if (c == '-' && collected.empty()) {
      // A minus followed by a blank is a dash, not a sign, so it is dropped and "- 5" gives 5.
      collected += c;
    } else if (collected == "-" && c == ' ') {
      collected.clear();
    } else {
      break;
    }
  }
  if (collected.empty() || collected == "-") return 0;
  return StrToInt(collected);
}

// Like LeadingInteger, but accepts one decimal separator, the one from the settings. Thousand
// separators are not skipped: with '.' as the decimal separator, "1,234.5" stops at the comma and
// gives 1.
double LeadingNumber(const std::string& text, const FormatSettings& settings) {
  const std::string trimmed = TrimControls(text);
  const char separator = settings.DecimalSeparator;
  std::size_t i = 0;
  while (i < trimmed.size() && !IsDigit(trimmed[i]) && trimmed[i] != separator &&
         trimmed[i] != '-')
    ++i;
  std::string collected;
  bool decimal = false;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (IsDigit(c)) {
      collected += c;
    } else if (c == separator && !decimal) {
      collected += c;
      decimal = true;
    } else if (c == '-' && collected.empty()) {
      collected += c;
    } else {
      break;
    }
  }
  if (collected.empty()) return 0;
  return StrToFloat(collected, settings);
}

bool IsFloatText(const std::string& text, const FormatSettings& settings) {
  return TryStrToFloat(text, settings).has_value();
}

// Tests for the Unicode number category, which is wider than 0 to 9 and includes Arabic-Indic
// digits, so true does not mean that the ASCII-based readers here accept the text. Empty text,
// signs, separators and malformed UTF-8 give false.
bool IsDigitsOnly(const std::string& text) {
  if (text.empty()) return false;
  Poco::UTF8Encoding utf8;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const int length = utf8.sequenceLength(p, static_cast<int>(end - p));
    if (length <= 0 || length > end - p) return false;
    const int ch = utf8.queryConvert(p, length);
    if (ch < 0) return false;
    Poco::Unicode::CharacterProperties properties;
    Poco::Unicode::properties(ch, properties);
    if (properties.category != Poco::Unicode::UCP_NUMBER) return false;
    p += length;
  }
  return true;
}

std::string BoolText(bool value) { return value ? "True" : "False"; }

double FloatOrZero(const std::string& text, const FormatSettings& settings) {
  return TryStrToFloat(text, settings).value_or(0.0);
}

std::string SQLDateText(TDateTime value) {
  const DateParts d = DecodeDate(value);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
  return buf;
}

std::string SQLTimestampText(TDateTime value) {
  const TimeParts t = DecodeTime(value);
  char buf[32];
  // The leading blank joins the time to the date, so 1.25 becomes "1899-12-31 06:00:00.000".
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d.%03d", t.Hour, t.Minute, t.Second,
                t.MilliSecond);
  return SQLDateText(value) + buf;
}

// Accepts a date alone or with a time after a blank or 'T', where seconds and up to three decimals
// are optional. Anything left over, such as a zone suffix or a fourth decimal, throws
// EConvertError.
TDateTime ParseSQLDateTime(const std::string& text) {
  const std::string t = TrimControls(text);
  std::size_t pos = 0;
  auto number = [&](std::size_t minDigits, std::size_t maxDigits, int& value) {
    const std::size_t start = pos;
    value = 0;
    while (pos < t.size() && IsDigit(t[pos]) && pos - start < maxDigits)
      value = value * 10 + (t[pos++] - '0');
    return pos - start >= minDigits;
  };
  auto expect = [&](char c) {
    if (pos < t.size() && t[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  bool ok = number(1, 4, year) && expect('-') && number(1, 2, month) && expect('-') &&
            number(1, 2, day);
  if (ok && pos < t.size()) {
    ok = (expect(' ') || expect('T')) && number(1, 2, hour) && expect(':') && number(1, 2, minute);
    if (ok && expect(':')) {
      ok = number(1, 2, second);
      if (ok && expect('.')) {
        const std::size_t start = pos;
        ok = number(1, 3, ms);
        // Scales the digits to milliseconds by their count: ".5" reads 5 and is multiplied by ten
        // twice, giving 500.
        for (std::size_t k = pos - start; k < 3; ++k) ms *= 10;
      }
    }
    ok = ok && pos == t.size();
  }
  if (ok) {
    // The digits are checked for range only here; the Try forms let an impossible date such as
    // 2023-02-30 end in the same error as bad syntax.
    const auto date = TryEncodeDate(year, month, day);
    const auto time = TryEncodeTime(hour, minute, second, ms);
    if (date && time) return CombineDateTime(*date, *time);
  }
  throw EConvertError("'" + text + "' is not a valid date and time");
}

// Fills hour, minute and second in order from groups of up to two digits, so separators are
// optional: "0930" gives "09:30:00" on a 24-hour clock, and "9:30p" gives "09:30:00 PM" on a
// twelve-hour one with English designators. Ranges are not checked; "99" becomes hour 99.
std::string NormalizeTimeText(const std::string& typed, bool twelveHour,
                              const FormatSettings& settings) {
  const char separator = settings.TimeSeparator;
  const std::string am = " " + settings.TimeAMString;
  const std::string pm = " " + settings.TimePMString;
  const std::string sep(1, separator);
  if (typed.empty()) return "00" + sep + "00" + sep + "00" + (twelveHour ? am : "");

  const char amLetter = Upper(settings.TimeAMString.empty() ? 'A' : settings.TimeAMString[0]);
  const char pmLetter = Upper(settings.TimePMString.empty() ? 'P' : settings.TimePMString[0]);
  const std::size_t n = typed.size();
  std::array<std::string, 3> slots;  // hour, minute, second
  std::string designator;
  std::size_t p = 0;
  while (p < n) {
    std::string part;
    for (int examined = 0; examined < 2 && p < n && typed[p] != separator; ++examined) {
      const char c = typed[p];
      const char u = Upper(c);
      if (IsDigit(c)) {
        part += c;
      } else if (part.empty()) {
        if (u == amLetter) designator = am;
        else if (u == pmLetter) designator = pm;
      }
      // A leading blank or stray letter stays for the step after the part to skip.
      if (!designator.empty() || (!part.empty() && u != amLetter && u != pmLetter)) ++p;
    }
    if (part.size() == 1) part.insert(part.begin(), '0');
    if (!part.empty()) {
      for (std::string& slot : slots) {
        if (slot.empty()) {
          slot = part;
          break;
        }
      }
    }
    if (p < n) {
      const char u = Upper(typed[p]);
      if (!IsDigit(typed[p]) && u != amLetter && u != pmLetter) ++p;
    }
  }
  std::string& hour = slots[0];
  if (hour.empty()) hour = "01";
  if (slots[1].empty()) slots[1] = "00";
  if (slots[2].empty()) slots[2] = "00";
  if (!twelveHour) {
    if (hour == "24") hour = "00";
    designator.clear();
  } else if (designator.empty()) {
    designator = am;
  }
  return hour + sep + slots[1] + sep + slots[2] + designator;
}

// Adds the missing AM or PM to a typed time by comparing its hour with that of a reference;
// minutes play no part. After "9:00 AM", "2:30" becomes "2:30PM" and "10:30" becomes "10:30AM".
// The text is returned unchanged if the reference has no designator or the typed text already
// holds a designator's first letter.
std::string GuessDayPeriod(const std::string& reference, const std::string& typed,
                           const FormatSettings& settings) {
  const std::string& amText = settings.TimeAMString;
  const std::string& pmText = settings.TimePMString;
  const bool refAM = !amText.empty() && reference.find(amText) != std::string::npos;
  const bool refPM = !pmText.empty() && reference.find(pmText) != std::string::npos;
  if (!refAM && !refPM) return typed;
  const std::string upper = UpperText(typed);
  const char amLetter = Upper(amText.empty() ? 'A' : amText[0]);
  const char pmLetter = Upper(pmText.empty() ? 'P' : pmText[0]);
  if (upper.find(amLetter) != std::string::npos || upper.find(pmLetter) != std::string::npos)
    return typed;

  const int r = LeadingInteger(reference);
  const int t = LeadingInteger(upper);
  const bool refStarts12 = reference.rfind("12", 0) == 0;
  const bool typedStarts12 = typed.rfind("12", 0) == 0;
  // Equal hours keep the reference's half of the day. The tests for "12" cover noon, which counts
  // as the largest hour but begins the PM half: "1:00" after "12:30 PM" stays PM.
  const bool pm = (t < r && refAM) || (t < r && refPM && refStarts12) || (r < t && refPM) ||
                  (r < t && refAM && typedStarts12) || (r == t && refPM);
  return upper + (pm ? pmText : amText);
}

TDateTime StartOfWeekDate(int firstWeekday, TDateTime value) {
  const int d = DayOfWeek(value);
  // Adding 7 keeps the step from going forward: for a week starting on Monday (2), a Sunday (1)
  // goes back 1 - 2 + 7 = 6 days.
  const int back = d < firstWeekday ? d - firstWeekday + 7 : d - firstWeekday;
  return IncDay(value, -back);
}

std::string DayNameText(int weekday, int length) {
  if (weekday >= 8) weekday %= 7;
  return LeftText(std::string(LongDayName(weekday)), length);
}

std::string ElapsedText(TDateTime duration) {
  const TimeParts t = DecodeTime(duration);
  return std::to_string(t.Hour) + ":" + std::to_string(t.Minute) + ":" + std::to_string(t.Second);
}

std::string HoursToTimeText(double hours, const FormatSettings& settings) {
  // The sign is written once, before the hours ("-1:30", not "-1:-30").
  const bool negative = hours < 0;
  const double magnitude = std::fabs(hours);
  const double whole = std::trunc(magnitude);
  const double minutes = RoundHalfEven((magnitude - whole) * 60.0);
  std::string text = std::to_string(static_cast<long long>(whole)) + settings.TimeSeparator +
                     std::to_string(static_cast<long long>(minutes));
  // The sign depends on the rounded figures, so -0.001 hours gives "0:0", not "-0:0". Minutes are
  // not padded: 1.05 hours gives "1:3".
  return negative && (whole != 0 || minutes != 0) ? "-" + text : text;
}

double TimeTextToHours(const std::string& text, const FormatSettings& settings) {
  const std::size_t sep = text.find(settings.TimeSeparator);
  const std::string hours = text.substr(0, sep);
  const std::string minutes = sep == std::string::npos ? std::string{} : text.substr(sep + 1);
  // Dividing by 60.0 rather than 60 keeps the fraction: "1:45" gives 1.75.
  return StrToInt(hours) + StrToInt(minutes) / 60.0;
}

bool IsValidTimeText(const std::string& text, const FormatSettings& settings) {
  return TryStrToTime(text, settings).has_value();
}

bool LocaleUses24Hour(const FormatSettings& settings) { return settings.Uses24Hour; }

double RoundToIncrement(bool roundUp, double increment, double value) {
  if (increment == 0) return 0;
  double q = value / increment;
  // Quotients of decimal inputs land a hair off whole and half numbers (1.1 / 0.1 is
  // 11.000000000000002); they count as the number they stand for.
  const double half = std::round(q * 2) / 2;
  // Without this step, rounding 1.1 up by 0.1 would take 12 steps and give 1.2. The tolerance
  // grows with the quotient, as floating-point error does.
  if (std::fabs(q - half) <= 1e-9 * std::max(1.0, std::fabs(q))) q = half;
  const double steps = roundUp ? std::ceil(q) : RoundHalfEven(q);
  // Clears the binary noise of the product (3 × 0.1) without moving a real value.
  return RoundMoney(steps * increment, 9);
}

std::string ScrambleSetting(const std::string& text, std::uint16_t key) {
  return Scramble(text, key, true);
}

// Restores the text only with the key that scrambled it, since the key seeds the whole sequence.
std::string UnscrambleSetting(const std::string& text, std::uint16_t key) {
  return Scramble(text, key, false);
}

}  // namespace hw
