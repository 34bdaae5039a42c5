#include "data/DBUpdates.h"

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/BrindleEDB.h"
#include "data/Schema.h"
#include "engine/Error.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "engine/Table.h"

namespace hw {
namespace {

engine::Database& UpgradeDatabaseConnection() {
  engine::Database* db = CurrentDatabase();
  if (db == nullptr) throw std::logic_error("table upgrade outside a session");
  return *db;
}

std::string VersionRead(const std::string& table) {
  return "SELECT Version FROM Information.Tables WHERE Name = '" + table + "'";
}

// Runs one upgrade step: nothing when the presence check returns no row or the stored version is
// not exactly `oldVersion`. With `inTransaction`, the statements and the version change they carry
// commit together or not at all.
void UpgradeStep(const std::string& table, const std::string& presenceCheck, double oldVersion,
                 const std::vector<std::string>& statements, bool inTransaction = false) {
  engine::Database& db = UpgradeDatabaseConnection();
  {
    engine::Query presence(db);
    presence.SetSQL(presenceCheck);
    presence.Open();
    if (presence.RecordCount() == 0) return;
  }

  double version = 0;
  {
    std::unique_ptr<engine::Query> query = NewSessionQuery();
    query->SetSQL(VersionRead(table));
    query->Open();
    version = query->FieldByName("Version").AsFloat();
    query->Close();
  }
  if (version != oldVersion) return;

  if (!inTransaction) {
    for (const auto& statement : statements) db.Execute(statement);
    return;
  }
  engine::Transaction transaction(db, {table});
  for (const auto& statement : statements) db.Execute(statement);
  transaction.commit();
}

std::mutex sinkMutex;
TOperatorMessageSink operatorSink;

}  // namespace

void UpgradeArchive() {
  UpgradeStep("Archive", VersionRead("Archive"), 2.2,
              {"ALTER TABLE \"Archive\" ALTER COLUMN Comments AS CLOB VERSION 2.21"});
}

void UpgradeTimeHist() {
  UpgradeStep("TimeHist", VersionRead("TimeHist"), 2.1,
              {"ALTER TABLE \"TimeHist\" ALTER COLUMN Comments AS CLOB VERSION 2.11"});
}

void UpgradeUsers() {
  UpgradeStep("Users", VersionRead("Users"), 1.1,
              {"ALTER TABLE \"Users\" ADD COLUMN VacationTime FLOAT DEFAULT 0 NOT NULL, ADD COLUMN "
               "SickTime FLOAT DEFAULT 0 NOT NULL, ADD COLUMN BankedTime FLOAT DEFAULT 0 NOT NULL "
               "VERSION 1.11"});
}

void UpgradeTasks() {
  // The column change, the index and the version commit together, so a failed index is retried.
  // Placing columns rebuilds the table, so its delete check is set up again in the same step.
  std::vector<std::string> statements = {
      "ALTER TABLE \"Tasks\" ADD COLUMN Priority INTEGER DEFAULT 0 NOT NULL AT 5, ADD COLUMN "
      "IssueDate DATE AT 6, ADD COLUMN CompleteDate DATE AT 7 VERSION 1.51",
      "CREATE INDEX \"Priority\" ON \"Tasks\" (Priority ASC)"};
  for (const auto& check : DeleteCheckStatements()) {
    if (check.find("ON \"Tasks\"") != std::string::npos) statements.push_back(check);
  }
  UpgradeStep("Tasks", "select Encrypted from Information.Tables where Name = 'Tasks'", 1.5, statements,
              true);
}

void UpgradeClients() {
  UpgradeStep("Clients", "select Encrypted from Information.Tables where Name = 'Clients'", 1.5,
              {"ALTER TABLE \"Clients\" RENAME COLUMN \"E-mail\" TO Email VERSION 1.51"});
}

void UpgradeDatabase() {
  try {
    UpgradeArchive();
    UpgradeTimeHist();
    UpgradeUsers();
    UpgradeTasks();
    UpgradeClients();
  } catch (const std::exception&) {
    // The stored versions are still the old ones: the next session start tries again.
  }
}

void RepairTable(engine::Database& connection, const std::string& table) {
  connection.Execute("REPAIR TABLE " + table);
}

bool SafeOpenTable(engine::Database& connection, engine::Table& dataset) {
  const bool wasClosed = !dataset.Active();
  try {
    dataset.Open();
  } catch (const engine::Error& e) {
    if (e.code() == engine::Error::kDamagedTable) {
      RepairTable(connection, dataset.TableName());
    } else {
      ShowOperatorMessage("Error", e.what());
    }
  } catch (const std::exception& e) {
    ShowOperatorMessage("Error", e.what());
  }
  return wasClosed;
}

void SetOperatorMessageSink(TOperatorMessageSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  operatorSink = std::move(sink);
}

void ShowOperatorMessage(const std::string& caption, const std::string& text) {
  TOperatorMessageSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = operatorSink;
  }
  if (sink) {
    sink(caption, text);
  } else {
    std::cerr << caption << ": " << text << std::endl;
  }
}

}  // namespace hw
