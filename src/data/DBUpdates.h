#pragma once

#include <functional>
#include <string>

namespace engine {
class Database;
class Table;
}  // namespace engine

namespace hw {

// Brings the five versioned tables (Archive, TimeHist, Users, Tasks, Clients) of the current
// session's database to their current form. Each step runs only when the table exists and its
// stored version equals the old number exactly. The first failing step ends the sequence without
// an error; the stored versions are unchanged, so the next session start tries again.
// Runs on CurrentDatabase(); the caller makes the session being created the current one.
void UpgradeDatabase();
void UpgradeArchive();
void UpgradeTimeHist();
void UpgradeUsers();
void UpgradeTasks();
void UpgradeClients();

// Opens `dataset` (an open one stays as it is). A damaged table (engine error 601) is repaired
// with "REPAIR TABLE <name>" on `connection` and the dataset stays closed; any other error is
// written to the server log with the caption "Error" and the dataset stays closed.
// Returns true when the dataset was closed before the call. Only an error of the repair itself
// leaves this function.
bool SafeOpenTable(engine::Database& connection, engine::Table& dataset);
// Rebuilds a damaged table from its readable rows ("REPAIR TABLE <name>"); the dataset of that
// table must be closed.
void RepairTable(engine::Database& connection, const std::string& table);

// Where messages for the server's operator go: the server window's log once the server sets it,
// standard error before. The sink must not wait for anybody; it may be called from any thread.
using TOperatorMessageSink = std::function<void(const std::string& caption, const std::string& text)>;
void SetOperatorMessageSink(TOperatorMessageSink sink);
void ShowOperatorMessage(const std::string& caption, const std::string& text);

}  // namespace hw
