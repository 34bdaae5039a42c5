#pragma once

#include <string>
#include <string_view>

namespace report {

class Report;

// Fills a cleared Report from template XML. Objects it cannot take are replaced or skipped with
// a note in the report's errors; only unreadable XML makes it fail.
class TemplateReader {
 public:
  static bool read(Report& report, std::string_view xml, const std::string& sourceName);
};

}  // namespace report
