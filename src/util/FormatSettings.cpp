/*
 * Builds the locale-dependent format values and holds the one the process currently uses. A locale
 * name is matched against built-in presets first; failing that, glibc's locale data is read
 * through newlocale() and its strftime patterns are rewritten into Delphi-style letters. The
 * process-wide value is created on first use from the environment, unless one was set before. Its
 * accessors share one mutex, which must stay held while a reference to that value is in use.
 */
#include "util/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace hw {

// The member defaults in the header are this preset, so changing one also changes whatever the
// other presets leave unset.
FormatSettings FormatSettings::EnUS() { return FormatSettings{}; }

FormatSettings FormatSettings::EnGB() {
  FormatSettings s;
  s.ShortDateFormat = "dd/MM/yyyy";
  s.LongDateFormat = "dd MMMM yyyy";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.CurrencyString = "£";
  s.Uses24Hour = true;
  s.Name = "en-GB";
  return s;
}

FormatSettings FormatSettings::DeDE() {
  FormatSettings s;
  s.ShortDateFormat = "dd.MM.yyyy";
  s.LongDateFormat = "dddd, d. MMMM yyyy";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.DateSeparator = '.';
  s.DecimalSeparator = ',';
  s.ThousandSeparator = ".";
  s.CurrencyString = "€";
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.Uses24Hour = true;
  s.Name = "de-DE";
  return s;
}

FormatSettings FormatSettings::FrFR() {
  FormatSettings s;
  s.ShortDateFormat = "dd/MM/yyyy";
  s.LongDateFormat = "dddd d MMMM yyyy";
  s.ShortTimeFormat = "hh:nn";
  s.LongTimeFormat = "hh:nn:ss";
  s.DecimalSeparator = ',';
  // This narrow no-break space takes three bytes in UTF-8, so it would not fit a char field.
  s.ThousandSeparator = "\u202f";
  s.CurrencyString = "€";
  s.CurrencyFormat = 3;
  s.NegCurrFormat = 8;
  s.Uses24Hour = true;
  s.Name = "fr-FR";
  return s;
}

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// "de_DE.UTF-8@euro", "de-de" → "de-de".
std::string LanguageTerritory(std::string_view name) {
  std::string key = Lower(name.substr(0, name.find_first_of(".@")));
  std::replace(key.begin(), key.end(), '_', '-');
  return key;
}

// Codeset and modifier do not count, so "C.UTF-8" becomes "c" and yields en-US, as does an empty
// name.
std::optional<FormatSettings> Preset(std::string_view name) {
  const std::string key = LanguageTerritory(name);
  if (key == "en-us" || key == "c" || key == "posix" || key.empty()) return FormatSettings::EnUS();
  if (key == "en-gb") return FormatSettings::EnGB();
  if (key == "de-de") return FormatSettings::DeDE();
  if (key == "fr-fr") return FormatSettings::FrFR();
  return std::nullopt;
}

// Owns a locale_t and frees it on scope exit. Copying is deleted because two owners would free the
// same handle twice; the null handle of a failed newlocale is accepted and not freed.
class LocaleHandle {
 public:
  explicit LocaleHandle(locale_t handle) : handle_(handle) {}
  ~LocaleHandle() {
    if (handle_ != nullptr) freelocale(handle_);
  }
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;
  locale_t get() const { return handle_; }

 private:
  locale_t handle_;
};

// Quotes runs of ASCII letters so that the Delphi-style formatter copies them as they stand.
void AppendLiteral(std::string& out, std::string_view text) {
  for (char c : text) {
    // Unquoted, a literal "d" would be read as the day. Digits, blanks and punctuation pass
    // unquoted.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      out += '"';
      out += c;
      out += '"';
    } else {
      out += c;
    }
  }
}

// Translates a strftime pattern into Delphi-style letters. `twelveHour` is set when the pattern
// uses a twelve-hour clock.
std::string FromStrftime(std::string_view pattern, locale_t loc, bool& twelveHour, int depth = 0) {
  // For example, "%d.%m.%Y" becomes "dd.MM.yyyy". `twelveHour` is set here but never cleared, so
  // the caller must initialise it.
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 == pattern.size()) {
      AppendLiteral(out, std::string_view(&pattern[i], 1));
      continue;
    }
    char f = pattern[++i];
    // Skip glibc's flag and modifier characters (%-d, %Ey, %Od).
    while ((f == '-' || f == '_' || f == '0' || f == '^' || f == '#' || f == 'E' || f == 'O') &&
           i + 1 < pattern.size())
      f = pattern[++i];
    switch (f) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'b': case 'h': out += "MMM"; break;
      case 'B': out += "MMMM"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case 'Y': out += "yyyy"; break;
      case 'y': out += "yy"; break;
      case 'H': out += "hh"; break;
      case 'k': out += "h"; break;
      case 'I': out += "hh"; twelveHour = true; break;
      case 'l': out += "h"; twelveHour = true; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "AMPM"; twelveHour = true; break;
      case 'T': out += "hh:nn:ss"; break;
      case 'R': out += "hh:nn"; break;
      case 'D': out += "MM/dd/yy"; break;
      case 'F': out += "yyyy-MM-dd"; break;
      case 'r':
        // %r stands for the locale's own twelve-hour pattern, which is translated in turn. The
        // depth limit ends the recursion should that pattern contain %r itself.
        if (depth < 2) out += FromStrftime(nl_langinfo_l(T_FMT_AMPM, loc), loc, twelveHour, depth + 1);
        break;
      case 'n': case 't': out += ' '; break;
      case '%': out += '%'; break;
      default: break;
    }
  }
  // Drop blanks left by dropped fields.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Finds the first character outside quotes that is no letter, digit or blank: "dd.MM.yyyy" gives
// '.', while "yyyy" gives the fallback.
char FirstSeparator(std::string_view format, char fallback) {
  bool quoted = false;
  for (char c : format) {
    if (c == '"') quoted = !quoted;
    if (quoted || c == '"' || std::isalnum(static_cast<unsigned char>(c)) || c == ' ') continue;
    return c;
  }
  return fallback;
}

std::string ShortTimeFrom(std::string_view longTime) {
  std::string s(longTime);
  auto pos = s.find("ss");
  if (pos != std::string::npos) {
    std::size_t start = pos;
    // The separator before the seconds goes with them, so "h:nn:ss AMPM" loses ":ss" and becomes
    // "h:nn AMPM".
    if (start > 0 && !std::isalpha(static_cast<unsigned char>(s[start - 1]))) --start;
    s.erase(start, pos + 2 - start);
  }
  return s;
}

std::optional<FormatSettings> FromLocale(locale_t loc, std::string_view name) {
  FormatSettings s;
  s.Name = std::string(name);

  bool twelveHour = false;
  s.ShortDateFormat = FromStrftime(nl_langinfo_l(D_FMT, loc), loc, twelveHour);
  s.LongDateFormat = s.ShortDateFormat;
  // The date pattern may have set the flag, but the time pattern alone decides the clock.
  twelveHour = false;
  s.LongTimeFormat = FromStrftime(nl_langinfo_l(T_FMT, loc), loc, twelveHour);
  // A locale that names no clock counts as twelve-hour.
  const bool hasHours = s.LongTimeFormat.find('h') != std::string::npos;
  s.Uses24Hour = hasHours && !twelveHour;
  if (!hasHours) s.LongTimeFormat = "h:nn:ss AMPM";
  s.ShortTimeFormat = ShortTimeFrom(s.LongTimeFormat);
  if (s.ShortDateFormat.empty()) s.ShortDateFormat = "M/d/yyyy";
  s.DateSeparator = FirstSeparator(s.ShortDateFormat, '/');
  s.TimeSeparator = FirstSeparator(s.LongTimeFormat, ':');

  std::string am = nl_langinfo_l(AM_STR, loc);
  std::string pm = nl_langinfo_l(PM_STR, loc);
  // Both designators must be present, or the pair could end up half the locale's and half English.
  if (!am.empty() && !pm.empty()) {
    s.TimeAMString = am;
    s.TimePMString = pm;
  }

  std::string radix = nl_langinfo_l(RADIXCHAR, loc);
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  s.ThousandSeparator = nl_langinfo_l(THOUSEP, loc);

  std::string currency = nl_langinfo_l(CRNCYSTR, loc);
  // The first character marks the position, '-' before the amount and '+' after it, so a string of
  // one character names no currency. "-$" gives "$" with formats 0 and 1, or 2 and 9 when a space
  // separates them.
  if (currency.size() > 1) {
    const char position = currency[0];
    s.CurrencyString = currency.substr(1);
    const bool spaced = *nl_langinfo_l(P_SEP_BY_SPACE, loc) == 1;
    if (position == '-') {
      s.CurrencyFormat = spaced ? 2 : 0;
      s.NegCurrFormat = spaced ? 9 : 1;
    } else if (position == '+') {
      s.CurrencyFormat = spaced ? 3 : 1;
      s.NegCurrFormat = spaced ? 8 : 5;
    }
  }
  const char digits = *nl_langinfo_l(FRAC_DIGITS, loc);
  // A locale that leaves this unset reports CHAR_MAX, which fails the range test and keeps the
  // default of two decimals.
  if (digits >= 0 && digits <= 4) s.CurrencyDecimals = digits;
  return s;
}

// An empty name makes newlocale take the names from the environment, so the name is read back from
// the locale instead of the argument. If the LC_TIME name matches a preset, the preset wins over
// the glibc data.
std::optional<FormatSettings> FromGlibc(const char* name) {
  LocaleHandle loc(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)));
  if (loc.get() == nullptr) return std::nullopt;
  std::string actual = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), loc.get());
  if (auto preset = Preset(actual)) return preset;
  return FromLocale(loc.get(), actual);
}

std::mutex& DefaultMutex() {
  static std::mutex m;
  return m;
}

std::optional<FormatSettings>& DefaultValue() {
  static std::optional<FormatSettings> value;
  return value;
}

// Call with DefaultMutex held, and drop the returned reference before releasing it.
FormatSettings& DefaultLocked() {
  auto& value = DefaultValue();
  if (!value) value = FormatSettings::FromProcessLocale();
  return *value;
}

}  // namespace

std::optional<FormatSettings> FormatSettings::ForName(std::string_view name) {
  if (auto preset = Preset(name)) return preset;
  return FromGlibc(std::string(name).c_str());
}

FormatSettings FormatSettings::FromProcessLocale() {
  // newlocale("") reads the same environment variables as setlocale(LC_ALL, "") would.
  if (auto settings = FromGlibc("")) return *settings;
  // The named locale is not generated on this machine: a preset of that name still serves.
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(variable);
    // The first variable that is set decides, even without a matching preset: LC_ALL=it_IT with
    // LANG=de_DE gives en-US, not de-DE.
    if (value != nullptr && *value != '\0') return Preset(value).value_or(EnUS());
  }
  return EnUS();
}

FormatSettings DefaultFormatSettings() {
  std::lock_guard<std::mutex> lock(DefaultMutex());
  return DefaultLocked();
}

void SetDefaultFormatSettings(const FormatSettings& settings) {
  std::lock_guard<std::mutex> lock(DefaultMutex());
  DefaultValue() = settings;
}

// `change` runs with the non-recursive mutex held, so it must not call DefaultFormatSettings or
// either setter. If it throws, the lock is released but edits already made stay.
void AdjustDefaultFormatSettings(const std::function<void(FormatSettings&)>& change) {
  std::lock_guard<std::mutex> lock(DefaultMutex());
  change(DefaultLocked());
}

}  // namespace hw
