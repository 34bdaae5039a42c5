#pragma once

#include <string>
#include <vector>

namespace engine {
class Database;
class Engine;
}

namespace hw {

// The tables of database "HW" at their current versions, as SQLite statements that the engine runs
// when it creates the empty database.
//
// Column types are declared with the names the engine's field conversions read (VARCHAR, CLOB,
// INTEGER, FLOAT, BOOLEAN, DATE, TIMESTAMP). Timestamps are stored as "yyyy-MM-dd hh:nn:ss.zzz"
// texts and dates as "yyyy-MM-dd" texts. Text widths are generous (SQLite keeps any length); IDs
// compare as stored (binary collation).

struct TTableVersion {
  const char* Name;
  double Version;
};

// The eighteen table names, in the order of the session's table datasets.
const std::vector<std::string>& SchemaTableNames();

// CREATE TABLE and CREATE INDEX statements of every table, then the delete checks.
const std::vector<std::string>& SchemaStatements();

// BEFORE DELETE triggers (CREATE TRIGGER IF NOT EXISTS) that refuse to delete a client, project or
// task that other rows still name; an empty ID names nothing. Safe to run again on a database
// that has them, which the upgrades do after a table was rebuilt.
const std::vector<std::string>& DeleteCheckStatements();

// Indexes (CREATE INDEX IF NOT EXISTS) on the texts that pick lists show, which GetClientID,
// GetProjectID, GetTaskID and GetItemID look up on every choice and punch. Part of a new database;
// AddLookupIndexesOfHW brings them to one made without them.
const std::vector<std::string>& LookupIndexStatements();
void AddLookupIndexesOfHW(engine::Database& db);

// The stored versions of the five versioned tables at their current form.
const std::vector<TTableVersion>& SchemaTableVersions();

// Creates every table, index and delete check on an empty database and stores the table versions;
// the engine's creator of database "HW" (engine::Engine::setDatabaseCreator). Throws engine::Error.
void CreateDatabaseHW(engine::Database& db);

// Asks the engine to keep the sums that pages read on every refresh: the seconds charged to each
// project (ProjectDepositUsed). Before engine::Engine::start().
void KeepSumsOfHW(engine::Engine& engine);

// Texts of the errors the delete checks raise.
inline constexpr const char* kClientInUse = "The client is still referred to by other records.";
inline constexpr const char* kProjectInUse = "The project is still referred to by other records.";
inline constexpr const char* kTaskInUse = "The task is still referred to by other records.";

}  // namespace hw
