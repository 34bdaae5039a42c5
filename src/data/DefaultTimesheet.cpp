/*
 * Reads and writes the default timesheet, a delimited text file of four fields per row in the
 * user's data folder. The writer quotes filled fields, leaves out blank rows and replaces the
 * whole file at once; the reader splits each line with GetDelimitedField. Both must be given the
 * same delimiter.
 */
#include "data/DefaultTimesheet.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "settings/Config.h"
#include "settings/IniFile.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

// Doubles inner quotes: 5" pipe becomes "5"" pipe". Empty text stays unquoted, so Blank can
// recognise a row of four empty fields by its bare delimiters.
std::string QuotedField(const std::string& text) {
  if (text.empty()) return {};
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool Blank(const std::string& line, char delimiter) {
  for (char c : line) {
    if (c != delimiter && c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

std::string DefaultTimesheetFile(const TConfig& cfg) { return cfg.UserDataPath + "DefaultTSheet.csv"; }

std::vector<TDefaultTimesheetRow> ReadDefaultTimesheet(const std::string& path, char delimiter) {
  std::vector<TDefaultTimesheetRow> rows;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  // A file that cannot be opened gives no rows rather than an error.
  while (file && std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TDefaultTimesheetRow row;
    for (int i = 0; i < 4; ++i) row[static_cast<std::size_t>(i)] = GetDelimitedField(line, delimiter, i);
    rows.push_back(std::move(row));
  }
  return rows;
}

void WriteDefaultTimesheet(const std::string& path, const std::vector<TDefaultTimesheetRow>& rows, char delimiter) {
  if (path.empty()) return;
  std::string text;
  for (const TDefaultTimesheetRow& row : rows) {
    const std::string sep(1, delimiter);
    std::string line = QuotedField(row[0]) + sep + QuotedField(row[1]) + sep + QuotedField(row[2]) + sep +
                       QuotedField(row[3]);
    if (!Blank(line, delimiter)) text += line + "\r\n";
  }
  try {
    ReplaceFileText(path, text);
  } catch (const EIniFileError&) {
    // Reports the file name without its folder.
    throw std::runtime_error("Could not write " + std::filesystem::path(path).filename().string());
  }
}

}  // namespace hw
