#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/Dataset.h"
#include "report/Report.h"
#include "report/Value.h"
#include "settings/SessionContext.h"
#include "util/DateTime.h"

namespace engine {
class Engine;
class Session;
class Database;
class Query;
class Table;
}  // namespace engine

namespace hw {

class TConfig;
class TLocalizer;

// The session data module: everything that belongs to one browser session. It owns the settings
// object, the translator, one engine session with its connection to database "HW", a table dataset
// per table and the general-purpose queries.
//
// Threads: a module is used by one thread at a time (the web framework serves a session's requests
// one after the other); modules of different sessions run in parallel on their own engine sessions.
// The engine passed to the constructor must outlive the module.
class TIWUserSession : public ISessionContext {
 public:
  // Runs the creation steps: translator and settings (AppPath = appPath, then Initialize; its error
  // goes to "dberrors.log" in the program folder as "init: " + message), engine sign-in as
  // "Administrator", registration of "HW" at the data folder, connection and the table upgrades.
  // `appPath` is the program folder; a missing trailing '/' is added.
  // Throws engine::Error when signing in, registering or connecting fails.
  TIWUserSession(engine::Engine& engine, const std::string& appPath);
  ~TIWUserSession() override;

  TIWUserSession(const TIWUserSession&) = delete;
  TIWUserSession& operator=(const TIWUserSession&) = delete;

  // ISessionContext
  TConfig* Config() override { return cfg.get(); }
  TLocalizer* Translator() override { return translator.get(); }

  // Opens sixteen table datasets through SafeOpenTable, leaving open ones as they are;
  // tblPrograms and tblProgramTime stay closed.
  void OpenAllTables();

  // Before-edit hook of tblHist: with LogTimeHistoryChanges on, appends the record's values before
  // the edit to DataPath + "TimeHist.log". The edit always proceeds.
  void tblHistBeforeEdit(engine::Table& dataset);

  // Report preparation, implemented in UserSessionReports.cpp.
  std::string GetReportSQL(const std::string& sReportFile);
  void AssignReportVariables(const std::string& sDateFrom, const std::string& sDateTo,
                             const std::string& sUserID);
  void AdjustTimesheetDays();
  std::string InitializeReport(const std::string& sReportFileName, const std::string& sFilter,
                               const std::string& sUserID, TDateTime dteFrom, TDateTime dteTo,
                               std::string& strInvoice, std::string& sError);
  // The loaded template is an invoice: its Invoice variable holds the text "true" (a Boolean True
  // does not count).
  bool IsInvoiceTemplate() const;
  // Answers the templates' user functions; the name compares without regard to case.
  report::Value frxReport1UserFunction(const std::string& methodName,
                                       const std::vector<report::Value>& params);

  // Fields.
  std::unique_ptr<TConfig> cfg;
  std::unique_ptr<TLocalizer> translator;
  TDateTime TimeSheetDate = 0;

  // Engine session of this module, and its connection to "HW" (owned by HWSession).
  std::unique_ptr<engine::Session> HWSession;
  engine::Database* Db = nullptr;

  // Table datasets, in table order.
  std::unique_ptr<engine::Table> tblHist, tblProjects, tblTasks, tblClients, tblArchive, tblEstimates,
      tblExpenses, tblInvoices, tblUsers, tblWGrp, tblSecure, tblItems, tblUserProjects, tblPrograms,
      tblProgramTime, tblUserTasks, tblCurrencies, tblUserClients;

  // General-purpose queries: close, set the text, run, close again; never kept open across requests.
  std::unique_ptr<engine::Query> Qry1, Qry2, qryHist;
  // Billing page grids.
  std::unique_ptr<engine::Query> qExpenses, qryInvoices;
  // Main and detail data of reports; qrySubReport carries the parameter "p1".
  std::unique_ptr<engine::Query> qryReport, qrySubReport;
  // On the engine's configuration database; used once, at creation.
  std::unique_ptr<engine::Query> ConfigurationQuery;

  // Report components: the report and its two data sources "frxDBDataset1" (rows of qryReport)
  // and "frxDBDataset2" (rows of qrySubReport), made by the report preparation.
  std::unique_ptr<report::Report> frxReport1;
  std::unique_ptr<report::Dataset> frxDBDataset1, frxDBDataset2;
  // Where InitializeReport writes the PDF: the web session's private cache folder, and the address
  // under which that folder is served (the file name is appended). The server sets both.
  std::string CacheFolder;
  std::string CacheURL;
  // Makes the report and binds its two data sources to qryReport and qrySubReport; runs at module
  // creation and does nothing when they exist.
  void CreateReportComponents();

 private:
  void IWUserSessionBaseCreate(const std::string& appPath);
  // A new, uniquely named ".pdf" file in CacheFolder; its name without folder.
  std::string NewCacheFileName();

  engine::Engine& engine_;
};

// The session module of the request this thread serves, or nullptr outside a request.
TIWUserSession* UserSession();

}  // namespace hw
