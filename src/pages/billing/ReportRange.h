#pragma once
// What the reports page and the billing page share: the date range they open with, the way they
// name a path to the user, and how a prepared report reaches the browser.

#include <string>
#include <utility>

#include "util/DateTime.h"

namespace web {
class Session;
}

namespace hw {

class TConfig;

// From and To of a page that opens on the current week (from the week-start day `wrdDOW`), or on
// the weeks before it when `DefaultPrevWeek` is on and `ReportInterval` is not 0.
std::pair<TDateTime, TDateTime> DefaultReportRange(const TConfig& cfg, TDateTime today);

// A path as the user may see it: below the data folder, never the machine's absolute path.
std::string ShownPath(const TConfig& cfg, const std::string& path);

// Opens the PDF at `address` (when there is one) in a new window, then shows the errors met while
// it was prepared.
void ShowPreparedReport(web::Session& session, const std::string& address, const std::string& error);

}  // namespace hw
