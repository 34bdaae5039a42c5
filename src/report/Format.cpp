/*
 * Turns numbers, dates and typed values into display text under pattern strings and locale
 * settings, and parses typed numbers back. Fixed-point output goes through decimalParts, which
 * rounds on decimal digits; its callers then add grouping, sign and literals. Dates are day counts
 * from 1899-12-30: decodeDate and decodeTime split them, and formatDateTime walks its pattern,
 * calling itself for the patterns held in the settings. valueToText and formatPercentStyle sit on
 * top and choose a path by value kind or format letter. No state is kept between calls.
 */
#include "report/Format.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <algorithm>

namespace report {

namespace {

// Indexed by dayOfWeek() - 1, so Sunday must stay first; the month tables are indexed by month -
// 1.
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
long daysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end, where it cannot shift the start of a month.
  y -= m <= 2;
  // Floor division into 400-year blocks; the adjustment keeps yoe within 0..399 for negative
  // years, e.g. y = -1 gives era -1 and yoe 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 counts the days from 0000-03-01 to 1970-01-01. That date has era 4, yoe 369 and doy
  // 306, so doe is 135080 and 4 * 146097 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Inverse of daysFromCivil, using the same March-based years and 400-year blocks; a change to one
// must be mirrored in the other.
void civilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of doe before dividing by 365, so the last day of a leap year does not
  // spill into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

constexpr long kEpochOffset = 25569;  // 1899-12-30 → 1970-01-01
constexpr double kMaxDays = 2958465;  // 9999-12-31; anything beyond is no date

// Absolute value split into integer and fraction digits, rounded half away from zero at
// `decimals` places on its 15-significant-digit decimal form (so 1.005 rounds to 1.01).
void decimalParts(double v, int decimals, std::string& intPart, std::string& fracPart) {
  v = std::fabs(v);
  char buf[64];
  // Exponent form yields 15 significant digits at every magnitude. 1.005 becomes 100500000000000
  // here although the stored double lies slightly below 1.005.
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string digits;
  const char* p = buf;
  // Collecting digits only skips the radix character, whichever one the C locale prints.
  for (; *p && *p != 'e'; ++p)
    if (std::isdigit(static_cast<unsigned char>(*p))) digits += *p;
  const int exp = *p == 'e' ? std::atoi(p + 1) : 0;
  int point = exp + 1;  // digits before the decimal point
  if (v == 0.0) {
    digits = "0";
    point = 1;
  }
  // 0.05 has exponent -2 and so point -1; one zero in front makes the digits 0500... with point 0,
  // so the steps below can index from the decimal point.
  if (point < 0) {
    digits.insert(0, static_cast<std::size_t>(-point), '0');
    point = 0;
  }
  // keep is how many digits survive. For 9.995 at 2 decimals it is 3 and the next digit is 5, so
  // the carry turns 999 into 000, a 1 goes in front and point moves to 2, giving 10 and 00.
  const int keep = point + decimals;
  if (keep < static_cast<int>(digits.size())) {
    const bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(std::max(keep, 0)));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
  }
  while (static_cast<int>(digits.size()) < point + decimals) digits += '0';
  intPart = point > 0 ? digits.substr(0, static_cast<std::size_t>(point)) : "0";
  fracPart = digits.substr(static_cast<std::size_t>(point), static_cast<std::size_t>(decimals));
  std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
}

std::string groupThousands(const std::string& intPart, char sep) {
  // A NUL separator in the settings turns grouping off.
  if (!sep) return intPart;
  std::string out;
  const std::size_t n = intPart.size();
  for (std::size_t i = 0; i < n; ++i) {
    out += intPart[i];
    // Digits still to come decide the separator: 1234567 gets one where 6 and 3 remain, giving
    // 1,234,567, and none after the last digit.
    const std::size_t rest = n - i - 1;
    if (rest > 0 && rest % 3 == 0) out += sep;
  }
  return out;
}

std::string fixed(double v, int decimals, bool thousands, const FormatSettings& fs) {
  std::string ip, fp;
  decimalParts(v, decimals, ip, fp);
  std::string s = thousands ? groupThousands(ip, fs.thousandSeparator) : ip;
  if (decimals > 0) s += fs.decimalSeparator + fp;
  // The sign is decided on the rounded digits, so -0.001 at 2 decimals prints 0.00 and not -0.00.
  const bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  if (v < 0 && !zero) s.insert(s.begin(), '-');
  return s;
}

// Splits at semicolons outside quotes. The quotes stay in the text because formatSection still has
// to tell literals from placeholders. The result has at least one entry, and empty sections are
// kept so that positions hold.
std::vector<std::string> splitSections(std::string_view pattern) {
  std::vector<std::string> out(1);
  char quote = 0;
  for (char c : pattern) {
    if (quote) {
      if (c == quote) quote = 0;
      out.back() += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out.back() += c;
    } else if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// Scans the section once, counting placeholders and gathering literals into prefix (before the
// first placeholder) or suffix (after it), then builds the number from the counts. withSign is
// false when the section itself stands for the sign, as the negative section does.
std::string formatSection(const std::string& sec, double v, bool withSign, const FormatSettings& fs) {
  std::string prefix, suffix;
  int intZeros = 0, fracZeros = 0, fracHashes = 0;
  bool thousands = false, inFrac = false, seenDigit = false, exponent = false;
  char quote = 0;
  for (std::size_t i = 0; i < sec.size(); ++i) {
    const char c = sec[i];
    std::string& lit = seenDigit ? suffix : prefix;
    if (quote) {
      if (c == quote) quote = 0;
      else lit += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '0' || c == '#') {
      if (!suffix.empty()) continue;  // placeholders after a literal suffix are ignored
      seenDigit = true;
      if (inFrac) (c == '0' ? fracZeros : fracHashes)++;
      else if (c == '0') intZeros++;
    } else if (c == '.') {
      if (!inFrac) inFrac = true;
    } else if (c == ',') {
      // Grouping is one flag for the whole number; where the comma stands in the section does not
      // matter.
      thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
      exponent = true;
      break;
    } else {
      lit += c;
    }
  }
  // Scientific form takes only its number of decimals from the placeholders: 0.00E+00 prints
  // 1234.5 as 1.23E+03.
  if (exponent) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", fracZeros + fracHashes, withSign ? v : std::fabs(v));
    return prefix + buf + suffix;
  }
  // A section of literals alone replaces the number, so a zero section can print a word or a dash.
  if (!seenDigit) return prefix + suffix;
  // Rounds to the longest fraction allowed, then drops trailing zeros down to the mandatory ones:
  // with 0.0## the value 1.5 yields 500 and is cut to 5.
  const int decimals = fracZeros + fracHashes;
  std::string ip, fp;
  decimalParts(v, decimals, ip, fp);
  while (static_cast<int>(fp.size()) > fracZeros && !fp.empty() && fp.back() == '0') fp.pop_back();
  // Without a 0 before the point a zero integer part disappears, so #.00 prints 0.5 as .50.
  if (ip == "0" && intZeros == 0) ip.clear();
  while (static_cast<int>(ip.size()) < intZeros) ip.insert(ip.begin(), '0');
  // Grouping comes after the zero padding so that padded zeros are grouped too: 000,000 prints
  // 1234 as 001,234.
  std::string s = thousands ? groupThousands(ip, fs.thousandSeparator) : ip;
  if (!fp.empty()) s += fs.decimalSeparator + fp;
  const bool zero = ip.find_first_not_of('0') == std::string::npos && fp.find_first_not_of('0') == std::string::npos;
  if (withSign && v < 0 && !zero) s.insert(s.begin(), '-');
  return prefix + s + suffix;
}

}  // namespace

// Compares byte by byte. The unsigned char casts here and in the two case converters are needed
// because the C character functions are undefined for negative char values.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Accepts the text only if all of it, apart from outer white space, is one finite number. Blank
// text leaves out untouched, but other rejected text may still have overwritten it, so callers
// must check the result first.
bool parseNumber(std::string_view text, double& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b == e) return false;
  std::string s(text.substr(b, e - b));
  // A lone comma is read as the decimal separator, so 1,234 means 1.234. With several commas
  // nothing is replaced and strtod stops at the first one, which makes the parse fail.
  if (s.find('.') == std::string::npos && s.find(',') != std::string::npos &&
      s.find(',') == s.rfind(','))
    s[s.find(',')] = '.';
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

void decodeDate(double dt, int& year, int& month, int& day) {
  // NaN, infinities and values outside the range fall back to day 0, which is 1899-12-30.
  if (!std::isfinite(dt) || std::fabs(dt) > kMaxDays) dt = 0;
  // Round to the millisecond first so 0.99999999 does not fall on the day before.
  const double ms = std::round(dt * 86400000.0);
  const long days = static_cast<long>(std::floor(ms / 86400000.0));
  civilFromDays(days - kEpochOffset, year, month, day);
}

void decodeTime(double dt, int& hour, int& minute, int& second, int& msec) {
  if (!std::isfinite(dt) || std::fabs(dt) > kMaxDays) dt = 0;
  // Must round exactly as decodeDate does; otherwise a value just short of midnight could show the
  // new day with the old time or the reverse.
  const double ms = std::round(dt * 86400000.0);
  // Subtracting the floored day keeps the remainder from 0 to 86399999, for negative values as
  // well.
  long long t = static_cast<long long>(ms - std::floor(ms / 86400000.0) * 86400000.0);
  msec = static_cast<int>(t % 1000);
  t /= 1000;
  second = static_cast<int>(t % 60);
  t /= 60;
  minute = static_cast<int>(t % 60);
  hour = static_cast<int>(t / 60);
}

// Gives whole days only, e.g. 2 for 1900-01-01. The day is added in linearly, so 31 February 2024
// yields the number of 2 March.
double encodeDate(int year, int month, int day) {
  return static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                             kEpochOffset);
}

int dayOfWeek(double dt) {
  int y, m, d;
  // Goes through decodeDate so that the weekday follows the same millisecond rounding as the
  // printed date.
  decodeDate(dt, y, m, d);
  const long days = daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  // 1970-01-01 was a Thursday (5).
  return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

std::string floatToStr(double v, const FormatSettings& fs) {
  if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  // A negative zero would otherwise show its sign.
  if (s == "-0") s = "0";
  for (char& c : s)
    if (c == '.') c = fs.decimalSeparator;
  return s;
}

std::string formatFloat(std::string_view pattern, double v, const FormatSettings& fs) {
  if (pattern.empty()) return floatToStr(v, fs);
  const std::vector<std::string> sections = splitSections(pattern);
  // The zero and negative sections apply only when present and not empty; otherwise the first
  // section is used with an automatic minus.
  if (v == 0.0 && sections.size() >= 3 && !sections[2].empty()) return formatSection(sections[2], v, false, fs);
  // The negative section gets the magnitude and supplies its own sign: 0.00;(0.00) prints -5 as
  // (5.00).
  if (v < 0 && sections.size() >= 2 && !sections[1].empty()) return formatSection(sections[1], -v, false, fs);
  return formatSection(sections[0], v, true, fs);
}

// Reads the pattern left to right, taking each run of the same letter, in either case, as one code
// whose length picks the form. The short date pattern must not contain an unquoted c or ddddd, nor
// the time patterns a matching t code, since those would expand themselves without end.
std::string formatDateTime(std::string_view pattern, double dt, const FormatSettings& fs) {
  int year, month, day, hour, minute, second, msec;
  decodeDate(dt, year, month, day);
  decodeTime(dt, hour, minute, second, msec);
  const std::string lower = lowerAscii(pattern);
  // Found before the walk because the marker usually follows the hour, which must already know
  // whether to use the 12-hour clock.
  const bool twelve = lower.find("am/pm") != std::string::npos || lower.find("a/p") != std::string::npos ||
                      lower.find("ampm") != std::string::npos;
  std::string out;
  bool afterHour = false;
  auto two = [](int n) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", n);
    return std::string(b);
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t run = 1;
    while (i + run < pattern.size() && std::tolower(static_cast<unsigned char>(pattern[i + run])) == lc) ++run;
    if (c == '\'' || c == '"') {
      std::size_t e = pattern.find(c, i + 1);
      // An unclosed quote takes the rest of the pattern as literal text.
      if (e == std::string_view::npos) e = pattern.size();
      out += pattern.substr(i + 1, e - i - 1);
      i = e + 1;
      continue;
    }
    // The markers are matched before the switch; otherwise the m in them would be taken for a
    // month or minute code.
    if (lower.compare(i, 5, "am/pm") == 0) {
      out += hour < 12 ? (c == 'a' ? "am" : "AM") : (c == 'a' ? "pm" : "PM");
      i += 5;
      continue;
    }
    if (lower.compare(i, 3, "a/p") == 0) {
      out += hour < 12 ? (c == 'a' ? "a" : "A") : (c == 'a' ? "p" : "P");
      i += 3;
      continue;
    }
    if (lower.compare(i, 4, "ampm") == 0) {
      out += hour < 12 ? fs.timeAMString : fs.timePMString;
      i += 4;
      continue;
    }
    switch (lc) {
      case 'c':
        out += dateToStr(dt, fs);
        if (hour || minute || second) out += " " + timeToStr(dt, fs);
        i += 1;
        continue;
      case 'd':
        if (run >= 6) out += formatDateTime(fs.longDateFormat, dt, fs);
        else if (run == 5) out += formatDateTime(fs.shortDateFormat, dt, fs);
        else if (run == 4) out += kLongDays[dayOfWeek(dt) - 1];
        else if (run == 3) out += kShortDays[dayOfWeek(dt) - 1];
        else out += run == 2 ? two(day) : std::to_string(day);
        // Longer runs are consumed only up to the longest known code; what remains is read as a
        // new code.
        i += std::min<std::size_t>(run, 6);
        continue;
      case 'm':
        // A short m means minutes when it follows an hour: in hh:mm dd/mm the first mm prints
        // minutes and clears the flag, so the second prints the month.
        if (afterHour && run <= 2) {
          out += run == 2 ? two(minute) : std::to_string(minute);
        } else if (run >= 4) {
          out += kLongMonths[month - 1];
        } else if (run == 3) {
          out += kShortMonths[month - 1];
        } else {
          out += run == 2 ? two(month) : std::to_string(month);
        }
        afterHour = false;
        i += std::min<std::size_t>(run, 4);
        continue;
      case 'y':
        out += run <= 2 ? two(year % 100) : std::to_string(year);
        i += run;
        continue;
      case 'h': {
        int h = hour;
        if (twelve) {
          // Midnight and noon both show as 12, and 13 shows as 1.
          h = hour % 12;
          if (h == 0) h = 12;
        }
        out += run >= 2 ? two(h) : std::to_string(h);
        afterHour = true;
        i += run;
        continue;
      }
      case 'n':
        out += run >= 2 ? two(minute) : std::to_string(minute);
        i += run;
        continue;
      case 's':
        out += run >= 2 ? two(second) : std::to_string(second);
        i += run;
        continue;
      case 'z': {
        char b[16];
        std::snprintf(b, sizeof b, run >= 3 ? "%03d" : "%d", msec);
        out += b;
        i += run;
        continue;
      }
      case 't':
        out += formatDateTime(run >= 2 ? fs.longTimeFormat : fs.shortTimeFormat, dt, fs);
        i += std::min<std::size_t>(run, 2);
        continue;
      case '/':
        out += fs.dateSeparator;
        i += 1;
        continue;
      case ':':
        out += fs.timeSeparator;
        i += 1;
        continue;
      default:
        // Any literal character but a space ends the link between an hour and a later m. The time
        // separator has its own case and leaves the link intact.
        if (c != ' ') afterHour = afterHour && false;
        out += c;
        i += 1;
        continue;
    }
  }
  return out;
}

std::string dateToStr(double dt, const FormatSettings& fs) { return formatDateTime(fs.shortDateFormat, dt, fs); }
std::string timeToStr(double dt, const FormatSettings& fs) { return formatDateTime(fs.longTimeFormat, dt, fs); }

std::string dateTimeToStr(double dt, const FormatSettings& fs) {
  int hour, minute, second, msec;
  decodeTime(dt, hour, minute, second, msec);
  std::string s = dateToStr(dt, fs);
  // Midnight prints the date alone. Milliseconds count here, unlike in the c code, so 250 ms past
  // midnight still adds a time.
  if (hour || minute || second || msec) s += " " + timeToStr(dt, fs);
  return s;
}

// Copies plain text and expands each code of the form %[-][width][.precision]letter with the same
// value, so several codes in one pattern all show that value.
std::string formatPercentStyle(std::string_view pattern, const Value& value, const FormatSettings& fs) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool leftAlign = false;
    if (j < pattern.size() && pattern[j] == '-') {
      leftAlign = true;
      ++j;
    }
    // A precision of -1 means none was given, which lets each letter use its own default; a point
    // without digits means 0.
    int width = 0, prec = -1;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) width = width * 10 + (pattern[j++] - '0');
    if (j < pattern.size() && pattern[j] == '.') {
      prec = 0;
      ++j;
      while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) prec = prec * 10 + (pattern[j++] - '0');
    }
    // A code cut off by the end of the pattern is printed as it stands.
    if (j >= pattern.size()) {
      out += pattern.substr(i);
      break;
    }
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[j])));
    const double v = value.toDouble();
    std::string piece;
    switch (type) {
      case 'f': piece = fixed(v, prec < 0 ? 2 : prec, false, fs); break;
      case 'n': piece = fixed(v, prec < 0 ? 2 : prec, true, fs); break;
      case 'm': {
        std::string n = fixed(std::fabs(v), prec < 0 ? fs.currencyDecimals : prec, true, fs);
        // Looks for a nonzero digit in the rounded text, so -0.001 prints without a minus, while
        // -5 puts it before the currency string, as in -$5.00.
        const bool neg = v < 0 && n.find_first_not_of("0.,") != std::string::npos;
        piece = (neg ? "-" : "") + fs.currencyString + n;
        break;
      }
      case 'd': {
        piece = std::to_string(value.toInteger());
        // Precision is a minimum digit count that leaves out the sign: %.5d prints -42 as -00042.
        if (prec > 0) {
          const bool neg = !piece.empty() && piece[0] == '-';
          std::string digits = neg ? piece.substr(1) : piece;
          while (static_cast<int>(digits.size()) < prec) digits.insert(digits.begin(), '0');
          piece = (neg ? "-" : "") + digits;
        }
        break;
      }
      case 'e': {
        char b[64];
        std::snprintf(b, sizeof b, "%.*E", prec < 0 ? 15 : prec, v);
        piece = b;
        break;
      }
      case 'g': piece = floatToStr(v, fs); break;
      case 's': piece = valueToText(value, fs); break;
      default: piece = std::string(pattern.substr(i, j - i + 1)); break;
    }
    if (static_cast<int>(piece.size()) < width)
      piece = leftAlign ? piece + std::string(static_cast<std::size_t>(width) - piece.size(), ' ')
                        : std::string(static_cast<std::size_t>(width) - piece.size(), ' ') + piece;
    out += piece;
    // Leaves i on the type letter; the loop increment then steps past it.
    i = j;
  }
  return out;
}

std::string valueToText(const Value& v, const FormatSettings& fs) {
  switch (v.kind()) {
    case ValueKind::Double: return floatToStr(v.toDouble(), fs);
    case ValueKind::DateTime: {
      const double d = v.toDouble();
      // A nonzero value within one day of the epoch is taken as a bare time, so 0.5 prints
      // 12:00:00 PM by default; exactly 0 prints as a date.
      if (d != 0.0 && std::fabs(d) < 1.0) return timeToStr(d, fs);
      return dateTimeToStr(d, fs);
    }
    default: return v.toText();
  }
}

}  // namespace report
