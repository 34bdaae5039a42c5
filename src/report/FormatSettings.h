#pragma once

#include <string>

namespace report {

// Locale values used wherever the engine turns numbers and dates into text. Format strings follow
// the Delphi conventions (M/d/yyyy, h:nn:ss AMPM, #,##0.00). Defaults are en-US.
struct FormatSettings {
  char decimalSeparator = '.';
  char thousandSeparator = ',';
  char dateSeparator = '/';
  char timeSeparator = ':';
  std::string shortDateFormat = "M/d/yyyy";
  std::string longDateFormat = "dddd, MMMM d, yyyy";
  std::string shortTimeFormat = "h:nn AMPM";
  std::string longTimeFormat = "h:nn:ss AMPM";
  std::string timeAMString = "AM";
  std::string timePMString = "PM";
  std::string currencyString = "$";
  int currencyDecimals = 2;
};

}  // namespace report
