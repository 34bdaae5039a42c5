#pragma once

#include <string>
#include <vector>

#include "report/Objects.h"

namespace report {

// One object placed on an output page. Coordinates are pixels at 96 dpi from the paper's
// top-left corner. `view` points into the loaded template (or to the engine's error style) and
// stays valid until the report is loaded again.
struct PreparedItem {
  const View* view = nullptr;
  double x = 0, y = 0, w = 0, h = 0;
  std::string text;
  bool needsTotalPages = false;
};

struct PreparedPage {
  double widthMm = 210, heightMm = 297;
  std::vector<PreparedItem> items;
};

class PreparedReport {
 public:
  std::vector<PreparedPage> pages;
};

// Writes prepared pages as PDF. Returns false and sets `error` when the file cannot be written.
bool writePdf(const PreparedReport& prepared, const std::string& path, const std::string& baseFolder,
              std::string& error);

}  // namespace report
