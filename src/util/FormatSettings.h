#pragma once

// Locale-dependent formats for dates, times, numbers and money.
//
// A FormatSettings value is plain data and may be copied freely. The process keeps one current
// value (DefaultFormatSettings), built from the server locale at start or chosen with --locale;
// nothing here ever calls setlocale() or otherwise touches the C library's global locale.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hw {

struct FormatSettings {
  // Format strings use Delphi-style letters: d dd ddd dddd, m mm mmm mmmm (M alike), yy yyyy,
  // h hh, n nn, s ss, z zzz, AMPM am/pm a/p, '/' for DateSeparator and ':' for TimeSeparator.
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";

  char DateSeparator = '/';
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
  // UTF-8 text, since some locales group digits with a (narrow) no-break space; may be empty.
  std::string ThousandSeparator = ",";

  // Never empty: a locale without designators keeps "AM" and "PM".
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";

  std::string CurrencyString = "$";
  // Position of the currency string: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 0;
  // Negative amounts, the sixteen usual patterns: 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)",
  // 5 "-1$", 6 "1-$", 7 "1$-", 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $",
  // 14 "($ 1)", 15 "(1 $)"; other values act as 1.
  int NegCurrFormat = 1;
  int CurrencyDecimals = 2;

  // The locale's clock: true for 24 hours, false for twelve hours with designators.
  bool Uses24Hour = false;

  // Short name such as "en-US", or the glibc locale name the value was read from.
  std::string Name = "en-US";

  // Presets that need no generated glibc locale.
  static FormatSettings EnUS();
  static FormatSettings EnGB();
  static FormatSettings DeDE();
  static FormatSettings FrFR();

  // A preset by name ("en-US", "en_US", "de-DE", "de_DE.UTF-8", case-insensitive), otherwise a glibc
  // locale of that name read through newlocale(); nullopt when neither exists.
  static std::optional<FormatSettings> ForName(std::string_view name);

  // The formats of the process's locale environment (LC_ALL / LC_TIME / LC_NUMERIC / LC_MONETARY /
  // LANG), read with newlocale() and nl_langinfo_l(). The C and POSIX locales give the en-US preset.
  static FormatSettings FromProcessLocale();
};

// The process-wide current settings. Thread-safe; each call returns a snapshot copy.
// Until SetDefaultFormatSettings is called the value is FormatSettings::FromProcessLocale().
FormatSettings DefaultFormatSettings();

void SetDefaultFormatSettings(const FormatSettings& settings);

// Changes the process-wide settings in place under the lock, so concurrent adjustments (one per
// session start) never lose each other's changes.
void AdjustDefaultFormatSettings(const std::function<void(FormatSettings&)>& change);

}  // namespace hw
