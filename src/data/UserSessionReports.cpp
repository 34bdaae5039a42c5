// Report preparation of the session module: template SQL, report variables, user functions,
// timesheet columns and the run from template to PDF in the session's cache folder.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/ReportDataset.h"
#include "data/UserSessionUnit.h"
#include "engine/Dialect.h"
#include "engine/Query.h"
#include "report/Report.h"
#include "settings/Config.h"
#include "util/Convert.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"
#include "util/TimeFns.h"

namespace hw {
namespace {

// The day-of-week test that marks a timesheet template, lower-cased like the template SQL.
constexpr const char* kTimesheetMarker = "when extract(dayofweek from starttime)=6";

// Left edges of the seven day columns in centimetres, first column = first day of the week.
constexpr std::array<double, 7> kDayColumnsCm = {4.03, 5.93, 7.84, 10.04, 11.95, 13.85, 15.76};
constexpr double kUnitsPerCm = 37.7953;

struct DayMemos {
  const char* heading;
  const char* detail;
  const char* totals;
};
// Index 0 = Sunday … 6 = Saturday.
constexpr std::array<DayMemos, 7> kDayMemos = {{{"Memo17", "Memo4", "Memo21"},
                                                {"Memo11", "Memo5", "Memo22"},
                                                {"Memo12", "Memo6", "Memo23"},
                                                {"Memo13", "Memo7", "Memo24"},
                                                {"Memo14", "Memo8", "Memo25"},
                                                {"Memo15", "Memo9", "Memo26"},
                                                {"Memo16", "Memo10", "Memo27"}}};

struct UserFunctionDecl {
  const char* declaration;
  const char* description;
};
constexpr std::array<UserFunctionDecl, 7> kUserFunctions = {{
    {"function WeekDayName(adate: TDateTime): string", "returns name of passed day"},
    {"function HoursToTime(dbl: double): string",
     "returns string version of passed hours converted to time"},
    {"function FormatTime(atime: TDateTime): string", "returns string version of passed time"},
    {"function FormatDate(adate: TDateTime): string", "returns string version of passed date"},
    {"function FormatCurr(dbl: double): string", "returns string version of passed currency amount"},
    {"function FormatDec(dbl: double): string", "returns string version of passed decimal number"},
    {"function FracRound(dbl: double): double", "returns decimal number fractionally rounded"},
}};
constexpr const char* kUserFunctionCategory = "Userfunctions";

std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string UpperText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A variable's stored text; empty when it is missing.
std::string StoredVariable(const report::Report& report, const char* name) {
  try {
    return report.variableValue(name).value_or(std::string());
  } catch (const std::exception&) {
    return {};
  }
}

report::FormatSettings ReportFormat(const FormatSettings& fs) {
  report::FormatSettings out;
  out.decimalSeparator = fs.DecimalSeparator;
  out.thousandSeparator = fs.ThousandSeparator.size() == 1 ? fs.ThousandSeparator[0] : ' ';
  out.dateSeparator = fs.DateSeparator;
  out.timeSeparator = fs.TimeSeparator;
  out.shortDateFormat = fs.ShortDateFormat;
  out.longDateFormat = fs.LongDateFormat;
  out.shortTimeFormat = fs.ShortTimeFormat;
  out.longTimeFormat = fs.LongTimeFormat;
  out.timeAMString = fs.TimeAMString;
  out.timePMString = fs.TimePMString;
  out.currencyString = fs.CurrencyString;
  out.currencyDecimals = fs.CurrencyDecimals;
  return out;
}

// The argument as the text a user function converts back with FloatOrZero: numbers in the
// locale's own form, so the round trip keeps them.
std::string NumberArgText(const report::Value& value, const FormatSettings& fs) {
  if (value.isText()) return value.text();
  return FloatToStr(value.toDouble(), fs);
}

TDateTime DateArg(const report::Value& value) {
  if (value.isText()) {
    double days = 0;
    if (engine::parseDateTimeText(value.text(), days)) return days;
    return FloatOrZero(value.text());
  }
  return value.toDouble();
}

// Sign, the currency string in front, "#,##0.00".
std::string CurrencyText(double amount, const FormatSettings& fs) {
  const std::string digits = FormatFloat("#,##0.00", std::fabs(amount), fs);
  const bool negative = amount < 0 && digits.find_first_of("123456789") != std::string::npos;
  return (negative ? "-" : "") + fs.CurrencyString + digits;
}

// "Client: ACME · Project: WEB" for the client, project and task conditions of a report filter
// ("ClientID = 'ACME'"); the login shows in varLogin already.
std::string DescribeFilter(const std::string& filter, const TConfig& cfg) {
  struct Part {
    const char* column;
    const std::string& term;
  };
  const Part parts[] = {{"CLIENTID = '", cfg.ClientTerm},
                        {"PROJECTID = '", cfg.ProjectTerm},
                        {"TASKID = '", cfg.TaskTerm}};
  const std::string upper = UpperText(filter);
  std::string text;
  for (const Part& part : parts) {
    const std::size_t at = upper.find(part.column);
    if (at == std::string::npos) continue;
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_')) continue;
    std::string value;
    for (std::size_t i = at + std::char_traits<char>::length(part.column); i < filter.size(); ++i) {
      if (filter[i] == '\'') {
        if (i + 1 < filter.size() && filter[i + 1] == '\'') {
          value += '\'';
          ++i;
          continue;
        }
        break;
      }
      value += filter[i];
    }
    if (!text.empty()) text += " \xC2\xB7 ";
    text += part.term + ": " + value;
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void TIWUserSession::CreateReportComponents() {
  if (frxReport1) return;
  frxReport1 = std::make_unique<report::Report>();
  frxReport1->setUserFunctionHandler(
      [this](const std::string& name, const std::vector<report::Value>& args) {
        return frxReport1UserFunction(name, args);
      });
  frxDBDataset1 = std::make_unique<ReportDataset>(qryReport.get());
  frxDBDataset2 = std::make_unique<ReportDataset>(qrySubReport.get());
  frxReport1->setDataset("frxDBDataset1", frxDBDataset1.get());
  frxReport1->setDataset("frxDBDataset2", frxDBDataset2.get());
}

std::string TIWUserSession::GetReportSQL(const std::string& sReportFile) {
  CreateReportComponents();
  frxReport1->loadFromFile(sReportFile);
  return LowerText(StoredVariable(*frxReport1, "SQL"));
}

void TIWUserSession::AssignReportVariables(const std::string& sDateFrom, const std::string& sDateTo,
                                           const std::string& sUserID) {
  CreateReportComponents();
  for (const UserFunctionDecl& fn : kUserFunctions) {
    frxReport1->addFunction(fn.declaration, kUserFunctionCategory, fn.description);
  }
  const FormatSettings fs = DefaultFormatSettings();
  frxReport1->setFormatSettings(ReportFormat(fs));
  frxReport1->setVariable("varSystemDate", QuotedStr(DateToStr(Date(), fs)));
  frxReport1->setVariable("varDateFrom", QuotedStr(sDateFrom));
  frxReport1->setVariable("varDateTo", QuotedStr(sDateTo));
  frxReport1->setVariable("varLogin", QuotedStr(sUserID.empty() ? std::string() : "User: " + sUserID));
  frxReport1->setVariable("varTermCharge", QuotedStr(cfg->ProjectTerm));
  frxReport1->setVariable("varTermProject", QuotedStr(cfg->TaskTerm));
  frxReport1->setVariable("varTermClient", QuotedStr(cfg->ClientTerm));
  frxReport1->setVariable("varCurrencyStr", QuotedStr(fs.CurrencyString));
  frxReport1->setVariable("varSalesTax", SQLNumber(cfg->SalesTax));
}

void TIWUserSession::AdjustTimesheetDays() {
  CreateReportComponents();
  const int w = cfg->wrdDOW;
  for (int d = 0; d < 7; ++d) {
    const int slot = ((d - w) % 7 + 7) % 7;
    const double left = kDayColumnsCm[static_cast<std::size_t>(slot)] * kUnitsPerCm;
    const DayMemos& memos = kDayMemos[static_cast<std::size_t>(d)];
    // A template without one of the memos keeps the others in their columns.
    for (const char* name : {memos.heading, memos.detail, memos.totals}) {
      if (report::View* view = frxReport1->findObject(name)) view->setLeft(left);
    }
  }
}

std::string TIWUserSession::InitializeReport(const std::string& sReportFileName,
                                             const std::string& sFilter, const std::string& sUserID,
                                             TDateTime dteFrom, TDateTime dteTo,
                                             std::string& strInvoice, std::string& sError) {
  CreateReportComponents();
  std::string result;
  std::error_code ec;
  if (!std::filesystem::exists(sReportFileName, ec)) {
    sError = "Missing report file: " + sReportFileName + ".";
    return result;
  }

  qryReport->ClearSQL();
  qrySubReport->ClearSQL();
  frxReport1->setDataset("frxDBDataset1", frxDBDataset1.get());
  frxReport1->setDataset("frxDBDataset2", frxDBDataset2.get());

  // Loading the template; a timesheet's day columns follow the week start.
  std::string main = GetReportSQL(sReportFileName);
  if (main.find(kTimesheetMarker) != std::string::npos) AdjustTimesheetDays();

  const bool invoice = IsInvoiceTemplate();

  // The invoice is numbered and bound first, and its condition goes into the statement before
  // the page's filter. Errors of numbering and binding reach the caller.
  if (invoice) {
    PrepareInvoiceReport(strInvoice, sFilter, dteFrom, dteTo);
    const TDateTime invoiceDate = GetInvoiceDate(strInvoice);
    const bool overdue = invoiceDate > 0 && (Date() - invoiceDate) > cfg->InterestDays;
    frxReport1->setVariable("varInterest", overdue ? SQLNumber(cfg->LateInterestRate) : "0");
    main = InsertWhereCondition(main, qryReport->SQL());
  }

  const FormatSettings fs = DefaultFormatSettings();
  AssignReportVariables(DateToStr(dteFrom, fs), DateToStr(dteTo, fs), sUserID);
  frxReport1->setVariable("varFilter", QuotedStr(DescribeFilter(sFilter, *cfg)));

  frxReport1->setDataset("frxDBDataset1", frxDBDataset1.get());
  qryReport->Close();
  qrySubReport->Close();
  main = InsertWhereCondition(main, sFilter);

  // Every fault met on the way reaches sError, one line each; the report is still made with
  // whatever the engine can read.
  auto addError = [&sError](const std::string& text) {
    if (text.empty() || ("\n" + sError + "\n").find("\n" + text + "\n") != std::string::npos) return;
    sError += (sError.empty() ? "" : "\n") + text;
  };
  std::vector<std::string> statementErrors;
  auto openOnce = [&](engine::Query& query) {
    try {
      query.Open();
    } catch (const std::exception& e) {
      statementErrors.push_back(e.what());
      addError(e.what());
    }
  };
  if (!main.empty()) {
    qryReport->SetSQL(main);
    openOnce(*qryReport);
  }
  const std::string sub = StoredVariable(*frxReport1, "SubSQL");
  if (!sub.empty()) {
    // An invoice's detail condition is appended to the stored statement as it stands.
    qrySubReport->SetSQL(sub + qrySubReport->SQL());
    openOnce(*qrySubReport);
  }

  // The engine opens both queries itself while preparing.
  qryReport->Close();
  qrySubReport->Close();
  frxReport1->prepareReport();

  // A PDF that cannot be written is no report.
  const std::string fileName = NewCacheFileName();
  const std::filesystem::path pdf = std::filesystem::path(CacheFolder) / fileName;
  if (frxReport1->exportPdf(pdf.string())) {
    result = CacheURL + fileName;
  } else {
    std::filesystem::remove(pdf, ec);
  }
  // What the engine met in the template, its expressions, its data sources and the export; a band
  // that could not read a statement reported above does not say so again.
  for (const std::string& e : frxReport1->errors()) {
    const bool repeats = std::any_of(statementErrors.begin(), statementErrors.end(),
                                     [&e](const std::string& s) { return e.find(s) != std::string::npos; });
    if (!repeats) addError(e);
  }

  qryReport->Close();
  qrySubReport->Close();
  if (invoice && cfg->ArchiveAfterInvoice) ArchiveInvoiceCharges(strInvoice);
  return result;
}

bool TIWUserSession::IsInvoiceTemplate() const {
  return frxReport1 && frxReport1->hasVariable("Invoice") && StoredVariable(*frxReport1, "Invoice") == "true";
}

std::string TIWUserSession::NewCacheFileName() {
  // Reports hold other people's data: never write one outside the session's own folder.
  if (CacheFolder.empty()) throw std::runtime_error("No cache folder is set for this session's reports.");
  std::error_code ec;
  std::filesystem::create_directories(CacheFolder, ec);
  std::string path = (std::filesystem::path(CacheFolder) / "report-XXXXXX.pdf").string();
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) {
    throw std::runtime_error("Cannot create a report file in " + CacheFolder);
  }
  ::close(fd);
  return std::filesystem::path(path).filename().string();
}

report::Value TIWUserSession::frxReport1UserFunction(const std::string& methodName,
                                                     const std::vector<report::Value>& params) {
  const std::string name = UpperText(methodName);
  const report::Value arg = params.empty() ? report::Value() : params.front();
  const FormatSettings fs = DefaultFormatSettings();
  if (name == "FRACROUND") {
    const double value = FloatOrZero(NumberArgText(arg, fs), fs);
    return report::Value(cfg->Rounding ? RoundToIncrement(cfg->RoundUp, cfg->Round, value) : value);
  }
  if (name == "WEEKDAYNAME") return report::Value(DayNameText(DayOfWeek(DateArg(arg)), 9));
  if (name == "HOURSTOTIME") return report::Value(HoursToTimeText(arg.toDouble(), fs));
  if (name == "FORMATTIME") return report::Value(FormatDateTime(fs.ShortTimeFormat, DateArg(arg), fs));
  if (name == "FORMATDATE") return report::Value(FormatDateTime(fs.ShortDateFormat, DateArg(arg), fs));
  if (name == "FORMATCURR") {
    // Held as a fixed-point amount of four decimals before it is shown with two.
    const double amount = RoundMoney(FloatOrZero(NumberArgText(arg, fs), fs), 4);
    return report::Value(CurrencyText(amount, fs));
  }
  if (name == "FORMATDEC") {
    return report::Value(FormatFloat("#,##0.00", FloatOrZero(NumberArgText(arg, fs), fs), fs));
  }
  return {};
}

}  // namespace hw
