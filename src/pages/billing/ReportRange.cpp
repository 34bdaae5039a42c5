/*
 * Three independent helpers without state of their own: week arithmetic on the settings, a prefix
 * cut from a path, and the browser calls for a finished report.
 */
#include "pages/billing/ReportRange.h"

#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/TimeFns.h"
#include "web/Session.h"

namespace hw {

std::pair<TDateTime, TDateTime> DefaultReportRange(const TConfig& cfg, TDateTime today) {
  const int w = cfg.wrdDOW + 1;
  if (cfg.DefaultPrevWeek && cfg.ReportInterval != 0) {
    // If this week starts on day 100 and today is 103, an interval of 7 gives 93 to 99 and 14
    // gives 86 to 99.
    return {StartOfWeekDate(w, today - cfg.ReportInterval), StartOfWeekDate(w, today) - 1};
  }
  const TDateTime from = StartOfWeekDate(w, today);
  return {from, from + 6};
}

std::string ShownPath(const TConfig& cfg, const std::string& path) {
  const std::string& data = cfg.DataPath;
  return !data.empty() && path.rfind(data, 0) == 0 ? path.substr(data.size()) : path;
}

void ShowPreparedReport(web::Session& session, const std::string& address, const std::string& error) {
  if (!address.empty()) session.newWindow(address);
  if (!error.empty()) session.showMessage(Localize("The report was prepared with errors:") + "\n" + error);
}

}  // namespace hw
