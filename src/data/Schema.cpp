/*
 * Builds the SQL that creates database "HW" and hands it to the engine. CreateDatabaseHW runs
 * SchemaStatements in list order and then stores the versions from SchemaTableVersions. The
 * statement list ends with the texts of DeleteCheckStatements and LookupIndexStatements, so a new
 * database and an existing one get their triggers and lookup indexes from the same source. The
 * lists are function-local statics, built on the first call and shared by reference afterwards.
 * KeepSumsOfHW stands apart: it names a TimeHist sum for the engine to keep.
 */
#include "data/Schema.h"

#include <cstdio>

#include "engine/Engine.h"
#include "engine/Session.h"


namespace hw {
namespace {

// A BEFORE DELETE check on `table`: refused while any (table, column) pair in `users` still holds
// the deleted key. Empty keys are never refused.
std::string DeleteCheck(const std::string& table, const std::string& key,
                        const std::vector<std::pair<std::string, std::string>>& users,
                        const std::string& message) {
  // The parentheses opened here matter: AND binds tighter than OR, so without them an empty key
  // would skip only the first lookup and the others could still refuse the delete. IF NOT EXISTS
  // goes by the trigger's name alone, so a changed list of pairs reaches an existing database only
  // after the old trigger is dropped.
  std::string sql = "CREATE TRIGGER IF NOT EXISTS \"" + table + "DeleteCheck\" BEFORE DELETE ON \"" +
                    table + "\" WHEN OLD." + key + " <> '' AND (";
  // For Tasks the first pair gives EXISTS(SELECT 1 FROM "TimeHist" WHERE TaskID=OLD.TaskID), and
  // the next four follow, each after " OR ". `users` needs at least one pair, since "AND ()" is
  // not valid SQL.
  for (size_t i = 0; i < users.size(); ++i) {
    if (i > 0) sql += " OR ";
    sql += "EXISTS(SELECT 1 FROM \"" + users[i].first + "\" WHERE " + users[i].second + "=OLD." + key + ")";
  }
  // ABORT undoes the whole DELETE statement, so one refused row also brings back the rows that
  // statement had already removed; earlier work of the transaction stays. The message goes between
  // single quotes as it stands and must not contain one.
  sql += ") BEGIN SELECT RAISE(ABORT, '" + message + "'); END";
  return sql;
}

// "2.21", "1.11": the shortest text that reads back as the same number.
std::string VersionText(double version) {
  // Fifteen significant digits are as many as a double is sure to give back unchanged from decimal
  // text, so 2.21 prints as "2.21" with no binary rounding tail. The longest result, with sign,
  // point and exponent, is 22 characters and fits the buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", version);
  return buf;
}

}  // namespace

// Kept by hand beside the CREATE TABLE texts of SchemaStatements, in the same order; a new table
// belongs in both.
const std::vector<std::string>& SchemaTableNames() {
  static const std::vector<std::string> names = {
      "TimeHist", "Projects",     "Tasks",    "Clients",     "Archive",   "Estimate",
      "Expenses", "Invoices",     "Users",    "WorkGrp",     "Security",  "Items",
      "UserProjects", "Programs", "ProgramTime", "UserTasks", "Currencies", "UserClients"};
  return names;
}

// Each pair names a table and the column in it that holds the ID. The column name may differ from
// the key, as with Invoices, which keeps its client in "Client". A table that gains a client,
// project or task column needs a pair here, or its rows will not hold back the delete.
const std::vector<std::string>& DeleteCheckStatements() {
  static const std::vector<std::string> statements = {
      DeleteCheck("Clients", "ClientID",
                  {{"Projects", "ClientID"},
                   {"TimeHist", "ClientID"},
                   {"Archive", "ClientID"},
                   {"Expenses", "ClientID"},
                   {"Estimate", "ClientID"},
                   {"UserClients", "ClientID"},
                   {"Invoices", "Client"}},
                  kClientInUse),
      DeleteCheck("Projects", "ProjectID",
                  {{"Tasks", "ProjectID"},
                   {"TimeHist", "ProjectID"},
                   {"Archive", "ProjectID"},
                   {"Expenses", "ProjectID"},
                   {"Estimate", "ProjectID"},
                   {"UserProjects", "ProjectID"}},
                  kProjectInUse),
      DeleteCheck("Tasks", "TaskID",
                  {{"TimeHist", "TaskID"},
                   {"Archive", "TaskID"},
                   {"Expenses", "TaskID"},
                   {"Estimate", "TaskID"},
                   {"UserTasks", "TaskID"}},
                  kTaskInUse),
  };
  return statements;
}

// Archive has every column of TimeHist except ID, but in another order, so a copy between the two
// has to name its columns. The AUTOINCREMENT keys of TimeHist, Estimate, Expenses and ProgramTime
// are not reused after a row is deleted.
const std::vector<std::string>& SchemaStatements() {
  static const std::vector<std::string> statements = [] {
    // Adjacent literals join into one string and only the comma ends a statement; a lost comma
    // would glue two statements together. Every index comes after its table, because the list is
    // run from top to bottom.
    std::vector<std::string> s = {
        // Time charges. Comments are unbounded from version 2.11 on.
        "CREATE TABLE \"TimeHist\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(60), "
        "ClientID VARCHAR(60), ProjectID VARCHAR(60), TaskID VARCHAR(60), StartTime TIMESTAMP, "
        "EndTime TIMESTAMP, Comments CLOB, Invoice VARCHAR(60), Item VARCHAR(60), NumItems FLOAT, "
        "BillingType INTEGER DEFAULT 0, Synch BOOLEAN DEFAULT FALSE, Printed BOOLEAN DEFAULT FALSE, "
        "Billable BOOLEAN DEFAULT TRUE)",
        "CREATE INDEX \"TimeHistLoginIDStartTime\" ON \"TimeHist\" (LoginID, StartTime)",
        "CREATE INDEX \"TimeHistLoginIDEndTime\" ON \"TimeHist\" (LoginID, EndTime)",
        "CREATE INDEX \"TimeHistStartTime\" ON \"TimeHist\" (StartTime)",
        "CREATE INDEX \"TimeHistClientIDStartTime\" ON \"TimeHist\" (ClientID, StartTime)",
        "CREATE INDEX \"TimeHistProjectID\" ON \"TimeHist\" (ProjectID)",
        "CREATE INDEX \"TimeHistTaskID\" ON \"TimeHist\" (TaskID)",
        "CREATE INDEX \"TimeHistInvoice\" ON \"TimeHist\" (Invoice)",

        "CREATE TABLE \"Projects\" (ProjectID VARCHAR(60) NOT NULL PRIMARY KEY, Description VARCHAR(100), "
        "Rate FLOAT DEFAULT 0, ClientID VARCHAR(60), DepositHours INTEGER DEFAULT 0, "
        "Active BOOLEAN DEFAULT TRUE)",
        "CREATE INDEX \"ProjectsClientID\" ON \"Projects\" (ClientID)",

        "CREATE TABLE \"Tasks\" (TaskID VARCHAR(60) NOT NULL PRIMARY KEY, Description VARCHAR(100), "
        "Rate FLOAT DEFAULT 0, ProjectID VARCHAR(60), Priority INTEGER DEFAULT 0 NOT NULL, "
        "IssueDate DATE, CompleteDate DATE, Active BOOLEAN DEFAULT TRUE)",
        "CREATE INDEX \"Priority\" ON \"Tasks\" (Priority ASC)",
        "CREATE INDEX \"TasksProjectID\" ON \"Tasks\" (ProjectID)",

        "CREATE TABLE \"Clients\" (ClientID VARCHAR(60) NOT NULL PRIMARY KEY, Name VARCHAR(100), "
        "Contact VARCHAR(100), Address1 VARCHAR(100), Address2 VARCHAR(100), City VARCHAR(60), "
        "State VARCHAR(60), Country VARCHAR(60), Postal VARCHAR(60), Web VARCHAR(100), "
        "Phone VARCHAR(60), Fax VARCHAR(60), Email VARCHAR(100), Rate FLOAT DEFAULT 0, "
        "DepositHours FLOAT DEFAULT 0, Active BOOLEAN DEFAULT TRUE)",

        // Invoiced charges; Comments unbounded from version 2.21 on.
        "CREATE TABLE \"Archive\" (LoginID VARCHAR(60), ClientID VARCHAR(60), ProjectID VARCHAR(60), "
        "TaskID VARCHAR(60), StartTime TIMESTAMP, EndTime TIMESTAMP, Comments CLOB, Invoice VARCHAR(60), "
        "Synch BOOLEAN DEFAULT FALSE, Printed BOOLEAN DEFAULT FALSE, Billable BOOLEAN DEFAULT TRUE, "
        "Item VARCHAR(60), NumItems FLOAT, BillingType INTEGER DEFAULT 0)",
        "CREATE INDEX \"ArchiveInvoice\" ON \"Archive\" (Invoice)",

        "CREATE TABLE \"Estimate\" (EstID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(60), "
        "ClientID VARCHAR(60), ProjectID VARCHAR(60), TaskID VARCHAR(60), EstStart DATE, ActStart DATE, "
        "EstFinish DATE, ActFinish DATE, EstHrs FLOAT DEFAULT 0, ActHrs FLOAT DEFAULT 0, "
        "EstCost FLOAT DEFAULT 0, ActCost FLOAT DEFAULT 0, Priority INTEGER DEFAULT 0, "
        "Status VARCHAR(60), EMail VARCHAR(100), Notified BOOLEAN DEFAULT FALSE)",
        "CREATE INDEX \"ClientIDProjectIDTaskID\" ON \"Estimate\" (ClientID, ProjectID, TaskID)",

        "CREATE TABLE \"Expenses\" (ExpenseID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(60), "
        "ClientID VARCHAR(60), ProjectID VARCHAR(60), TaskID VARCHAR(60), ExpenseDate DATE, "
        "Description VARCHAR(200), Amount FLOAT DEFAULT 0, Invoice VARCHAR(60))",
        "CREATE INDEX \"ExpensesInvoice\" ON \"Expenses\" (Invoice)",
        "CREATE INDEX \"ExpensesExpenseDate\" ON \"Expenses\" (ExpenseDate)",
        "CREATE INDEX \"ExpensesClientID\" ON \"Expenses\" (ClientID)",

        "CREATE TABLE \"Invoices\" (Invoice VARCHAR(60) NOT NULL PRIMARY KEY, Client VARCHAR(60), "
        "InvoiceDate DATE, PaidDate DATE, Paid BOOLEAN DEFAULT FALSE)",
        "CREATE INDEX \"InvoicesClient\" ON \"Invoices\" (Client)",

        "CREATE TABLE \"Users\" (LoginID VARCHAR(60), FullName VARCHAR(100), "
        "VacationTime FLOAT DEFAULT 0 NOT NULL, SickTime FLOAT DEFAULT 0 NOT NULL, "
        "BankedTime FLOAT DEFAULT 0 NOT NULL)",

        "CREATE TABLE \"WorkGrp\" (WorkGroup VARCHAR(60), LoginID VARCHAR(60))",
        "CREATE INDEX \"WorkGrpLoginID\" ON \"WorkGrp\" (LoginID)",
        "CREATE INDEX \"WorkGrpWorkGroup\" ON \"WorkGrp\" (WorkGroup)",

        "CREATE TABLE \"Security\" (LoginID VARCHAR(60) NOT NULL PRIMARY KEY, Password VARCHAR(200), "
        "Level CHAR(1) DEFAULT 'U')",

        "CREATE TABLE \"Items\" (ItemID VARCHAR(60) NOT NULL PRIMARY KEY, Description VARCHAR(100), "
        "Cost FLOAT DEFAULT 0)",

        "CREATE TABLE \"UserProjects\" (LoginID VARCHAR(60), ProjectID VARCHAR(60), Rate FLOAT DEFAULT 0)",
        "CREATE INDEX \"UserProjectsLoginID\" ON \"UserProjects\" (LoginID, ProjectID)",
        "CREATE INDEX \"UserProjectsProjectID\" ON \"UserProjects\" (ProjectID)",

        "CREATE TABLE \"Programs\" (ProgramID VARCHAR(60) NOT NULL PRIMARY KEY, Description VARCHAR(100), "
        "Path VARCHAR(255))",

        "CREATE TABLE \"ProgramTime\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, LoginID VARCHAR(60), "
        "ProgramID VARCHAR(60), StartTime TIMESTAMP, EndTime TIMESTAMP)",

        "CREATE TABLE \"UserTasks\" (LoginID VARCHAR(60), TaskID VARCHAR(60), Rate FLOAT DEFAULT 0)",
        "CREATE INDEX \"UserTasksLoginID\" ON \"UserTasks\" (LoginID, TaskID)",
        "CREATE INDEX \"UserTasksTaskID\" ON \"UserTasks\" (TaskID)",

        "CREATE TABLE \"Currencies\" (CurrencyID VARCHAR(10) NOT NULL PRIMARY KEY, "
        "Description VARCHAR(60), Symbol VARCHAR(10), Rate FLOAT DEFAULT 1)",

        "CREATE TABLE \"UserClients\" (LoginID VARCHAR(60), ClientID VARCHAR(60), Rate FLOAT DEFAULT 0)",
        "CREATE INDEX \"UserClientsLoginID\" ON \"UserClients\" (LoginID, ClientID)",
        "CREATE INDEX \"UserClientsClientID\" ON \"UserClients\" (ClientID)",
    };
    // Triggers and lookup indexes are appended after the last table, since each must be created on
    // a table that exists.
    for (const auto& check : DeleteCheckStatements()) s.push_back(check);
    for (const auto& index : LookupIndexStatements()) s.push_back(index);
    return s;
  }();
  return statements;
}

// IF NOT EXISTS lets the same texts serve both a new database, through SchemaStatements, and one
// that may already have some of the indexes.
const std::vector<std::string>& LookupIndexStatements() {
  // Equal texts stay in row order in an index, so the first match is the one a scan finds.
  static const std::vector<std::string> statements = {
      "CREATE INDEX IF NOT EXISTS \"ClientsName\" ON \"Clients\" (Name)",
      "CREATE INDEX IF NOT EXISTS \"ProjectsDescription\" ON \"Projects\" (Description)",
      "CREATE INDEX IF NOT EXISTS \"TasksDescription\" ON \"Tasks\" (Description)",
      "CREATE INDEX IF NOT EXISTS \"ItemsDescription\" ON \"Items\" (Description)",
  };
  return statements;
}

// The Clients, Projects, Tasks and Items tables must exist already. Running it again skips the
// indexes that are present.
void AddLookupIndexesOfHW(engine::Database& db) {
  for (const auto& statement : LookupIndexStatements()) db.Execute(statement);
}

// A version here describes the CREATE TABLE text of the same table, so the two change together.
// Tables not listed get no version from CreateDatabaseHW.
const std::vector<TTableVersion>& SchemaTableVersions() {
  static const std::vector<TTableVersion> versions = {
      {"Archive", 2.21}, {"TimeHist", 2.11}, {"Users", 1.11}, {"Tasks", 1.51}, {"Clients", 1.51}};
  return versions;
}

// The arguments are the database, the table, the column to group by and the two ends of the
// interval: a project's sum adds up EndTime minus StartTime over its TimeHist rows. The names are
// plain strings, so a column renamed in SchemaStatements must be renamed here too.
void KeepSumsOfHW(engine::Engine& engine) {
  engine.keepIntervalSum("HW", "TimeHist", "ProjectID", "StartTime", "EndTime");
}

// The database must be empty: the CREATE TABLE statements have no IF NOT EXISTS and fail on a
// table that is already there.
void CreateDatabaseHW(engine::Database& db) {
  for (const auto& statement : SchemaStatements()) db.Execute(statement);
  // Versions come last because ALTER TABLE needs its table. The first entry becomes ALTER TABLE
  // "Archive" VERSION 2.21; VERSION is not SQLite syntax, so this relies on the engine's Execute
  // to understand it.
  for (const auto& v : SchemaTableVersions()) {
    db.Execute(std::string("ALTER TABLE \"") + v.Name + "\" VERSION " + VersionText(v.Version));
  }
}

}  // namespace hw
