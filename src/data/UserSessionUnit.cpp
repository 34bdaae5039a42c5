/*
 * Builds and tears down everything one browser session works with: settings, engine sign-in, the
 * connection to "HW" with its queries and table datasets, and the report parts. The constructor
 * runs all steps in a fixed order because later ones lean on earlier ones: the settings can supply
 * the password, the session supplies the connections, and "HW" must be registered before it is
 * opened and upgraded. The destructor releases the parts in an order that suits their references.
 * UserSession() leads request code back to the module of its thread.
 */
#include "data/UserSessionUnit.h"

#include <exception>

#include "data/BrindleSQL.h"
#include "data/BrindleEDB.h"
#include "data/DBUpdates.h"
#include "data/ServerSecrets.h"
#include "engine/Engine.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "engine/Table.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/DateTime.h"
#include "util/FormatSettings.h"

namespace hw {
namespace {

// "/srv/hw" becomes "/srv/hw/" and an empty path becomes "/", so callers can append a file name
// directly.
std::string WithTrailingSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

}  // namespace

// If a creation step throws, the destructor body does not run; the members made so far are
// released by their own destructors.
TIWUserSession::TIWUserSession(engine::Engine& engine, const std::string& appPath) : engine_(engine) {
  IWUserSessionBaseCreate(appPath);
}

TIWUserSession::~TIWUserSession() {
  // Datasets and queries refer to connections of HWSession, the report to the queries, and the
  // settings object to the translator: each goes before what it refers to.
  frxDBDataset1.reset();
  frxDBDataset2.reset();
  frxReport1.reset();
  for (auto* query : {&Qry1, &Qry2, &qryHist, &qExpenses, &qryInvoices, &qryReport, &qrySubReport,
                      &ConfigurationQuery}) {
    query->reset();
  }
  for (auto* table : {&tblHist, &tblProjects, &tblTasks, &tblClients, &tblArchive, &tblEstimates,
                      &tblExpenses, &tblInvoices, &tblUsers, &tblWGrp, &tblSecure, &tblItems,
                      &tblUserProjects, &tblPrograms, &tblProgramTime, &tblUserTasks, &tblCurrencies,
                      &tblUserClients}) {
    table->reset();
  }
  // Db is borrowed from HWSession, so it is cleared before the session that owns the connection
  // goes away.
  Db = nullptr;
  if (HWSession) HWSession->Close();
  HWSession.reset();
  cfg.reset();
  translator.reset();
}

void TIWUserSession::IWUserSessionBaseCreate(const std::string& appPath) {
  // 1. Translator and settings object.
  translator = std::make_unique<TLocalizer>();
  cfg = std::make_unique<TConfig>(translator.get());

  // 2. Settings; an error leaves the settings loaded so far.
  cfg->AppPath = WithTrailingSlash(appPath);
  // AppPath is set before this call because the handler builds the log's path from it. After a
  // std::exception, creation carries on with the sign-in.
  try {
    cfg->Initialize();
  } catch (const std::exception& e) {
    AppendLogLine(cfg->AppPath + "dberrors.log", std::string("init: ") + e.what(), true);
  }

  // 3. Engine sign-in.
  HWSession = std::make_unique<engine::Session>(engine_);
  HWSession->SetUserName("Administrator");
  // A password in the settings wins; the server secrets are loaded only when that setting is
  // empty.
  HWSession->SetPassword(!cfg->DBPassword.empty() ? cfg->DBPassword
                                                  : LoadServerSecrets(cfg->AppPath).EngineSessionPassword);
  HWSession->Open();

  // This only fetches the connection. Queries and tables are bound to it now, but it is opened in
  // step 5, after "HW" has been registered.
  Db = &HWSession->database("HW");
  ConfigurationQuery = std::make_unique<engine::Query>(HWSession->database("Configuration"));
  for (auto* query : {&Qry1, &Qry2, &qryHist, &qExpenses, &qryInvoices, &qryReport, &qrySubReport}) {
    *query = std::make_unique<engine::Query>(*Db);
  }
  struct TableSlot {
    std::unique_ptr<engine::Table>* dataset;
    const char* name;
  };
  // Pairs each member with its table name in the database, which can differ from the member's:
  // tblWGrp is "WorkGrp", tblEstimates is "Estimate". A further table needs a row here and a reset
  // in the destructor.
  const TableSlot tables[] = {
      {&tblHist, "TimeHist"},         {&tblProjects, "Projects"},    {&tblTasks, "Tasks"},
      {&tblClients, "Clients"},       {&tblArchive, "Archive"},      {&tblEstimates, "Estimate"},
      {&tblExpenses, "Expenses"},     {&tblInvoices, "Invoices"},    {&tblUsers, "Users"},
      {&tblWGrp, "WorkGrp"},          {&tblSecure, "Security"},      {&tblItems, "Items"},
      {&tblUserProjects, "UserProjects"}, {&tblPrograms, "Programs"}, {&tblProgramTime, "ProgramTime"},
      {&tblUserTasks, "UserTasks"},   {&tblCurrencies, "Currencies"}, {&tblUserClients, "UserClients"}};
  for (const auto& slot : tables) *slot.dataset = std::make_unique<engine::Table>(*Db, slot.name);
  tblHist->SetBeforeEdit([this](engine::Table& dataset) { tblHistBeforeEdit(dataset); });

  // 4. Registration of "HW" at the data folder.
  const std::string dataFolder = WithTrailingSlash(engine_.configPath());
  // Name and path must both match. An "HW" registered at another folder therefore counts as not
  // registered and is dropped and created again at this one.
  ConfigurationQuery->SetSQL("SELECT * FROM Databases WHERE Name=" + QuotedStr("HW") +
                             " AND PATH=" + QuotedStr(dataFolder));
  ConfigurationQuery->Open();
  const bool registered = ConfigurationQuery->RecordCount() > 0;
  ConfigurationQuery->Close();
  if (!registered) {
    ConfigurationQuery->SetSQL("DROP DATABASE \"HW\" KEEP CONTENTS");
    try {
      ConfigurationQuery->ExecSQL();
    } catch (const engine::Error& e) {
      // A configuration that records no "HW" at all has nothing to drop.
      if (e.code() != engine::Error::kUnknownDatabase) throw;
    }
    ConfigurationQuery->SetSQL("CREATE DATABASE \"HW\" PATH " + QuotedStr(dataFolder));
    ConfigurationQuery->ExecSQL();
  }

  // 5. Connection.
  Db->Open();

  // 6. The upgrades run on this module's connection: CurrentDatabase() follows the session
  // context of this thread, which is this module for the duration.
  {
    TSessionContextScope scope(this);
    UpgradeDatabase();
  }

  // 7. The detail query's parameter, and the report with its two data sources.
  qrySubReport->ParamByName("p1");
  CreateReportComponents();
}

void TIWUserSession::OpenAllTables() {
  for (auto* table : {&tblHist, &tblProjects, &tblTasks, &tblClients, &tblArchive, &tblWGrp,
                      &tblEstimates, &tblExpenses, &tblUserProjects, &tblUserTasks, &tblUserClients,
                      &tblInvoices, &tblSecure, &tblUsers, &tblItems, &tblCurrencies}) {
    SafeOpenTable(*Db, **table);
  }
}

void TIWUserSession::tblHistBeforeEdit(engine::Table& dataset) {
  // A logged line has the form "<date> <time>,edited from,<LoginID>,<record as CSV>".
  if (!cfg->LogTimeHistoryChanges) return;
  const FormatSettings fs = DefaultFormatSettings();
  const TDateTime now = Now();
  const std::string line = FormatDateTime(fs.ShortDateFormat, now, fs) + " " +
                           FormatDateTime(fs.LongTimeFormat, now, fs) + ",edited from," +
                           cfg->LoginID + "," + RecordToCSV(dataset);
  AppendLogLine(cfg->DataPath + "TimeHist.log", line, true);
}

// The cast yields nullptr both when the thread has no context and when the context is of another
// class, so callers must test the result.
TIWUserSession* UserSession() { return dynamic_cast<TIWUserSession*>(CurrentSessionContext()); }

}  // namespace hw
