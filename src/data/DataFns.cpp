/*
 * Answers the questions the pages put to the session's database: finds names and IDs, fills pick
 * lists, adds up charged time, signs users in, tracks estimates and builds timesheet weeks.
 * Statements are composed as text with their values quoted, then run on the module's shared Qry1
 * or Qry2 through QueryUse, or on a fresh query from NewSessionQuery. A function finishes with a
 * shared query before it calls another one that needs the same query. Sign-in stores the login and
 * level in the session's TConfig, which later statements read to decide whose rows they select.
 */
#include "data/DataFns.h"
#include "data/PasswordWork.h"

#include <sodium.h>

#include <cctype>
#include <cmath>
#include <map>
#include <stdexcept>

#include <Poco/UTF8String.h>

#include "data/BrindleSQL.h"
#include "data/DBUpdates.h"
#include "data/DefaultTimesheet.h"
#include "data/QueryUse.h"
#include "data/ServerSecrets.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "engine/Table.h"
#include "settings/Config.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {
namespace {

// Logins are cut to this many characters where the time charges and work groups are matched.
constexpr int kLoginCut = 30;

// Needs a current session module; code that may run without one asks UserSession() and tests for
// nullptr instead.
TConfig& Cfg() { return *CurrentModule().cfg; }

// The `column` of the first row of `sql`, empty when there is none.
std::string FirstValue(engine::Query& query, const std::string& sql, const char* column) {
  // The value is copied into a string before `use` goes out of scope, so the caller never holds a
  // reference into the shared query. A missing row and an empty column look the same to the
  // caller.
  QueryUse use(query);
  engine::Query& q = use.OpenFirst(sql);
  return q.Eof() ? std::string() : q.FieldByName(column).AsString();
}

bool HasRows(engine::Query& query, const std::string& sql) {
  QueryUse use(query);
  return !use.OpenFirst(sql).Eof();
}

// The empty entry, then `column` of every row of `sql`.
void FillFrom(engine::Query& query, const std::string& sql, const char* column,
              std::vector<std::string>& list, bool emptyFirst) {
  // The old entries go first, so if the query throws, the caller is left with a list holding at
  // most the empty entry, not the previous content.
  list.clear();
  if (emptyFirst) list.emplace_back();
  QueryUse use(query);
  engine::Query& q = use.Open(sql);
  // The field is looked up by name once; the same reference then yields the value of whichever row
  // the query stands on.
  engine::Field& field = q.FieldByName(column);
  for (q.First(); !q.Eof(); q.Next()) list.push_back(field.AsString());
}

// The login as it is compared with charges and work groups: a login of 34 characters is matched by
// its first 30.
std::string LoginCut() { return LeftText(Cfg().LoginID, kLoginCut); }

// Blanks and control characters count as white space for typed passwords.
std::string TrimControls(const std::string& text) {
  // The bytes are compared as unsigned values, because with a signed char the bytes of a UTF-8
  // letter are negative and would pass as blanks. Text made of blanks alone ends with begin equal
  // to end and gives an empty string.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

void InitSodium() {
  // The static makes the library start once per process, even when several threads arrive
  // together. sodium_init returns 0 or 1 (already started) on success, so just a negative result
  // is a failure; it is remembered, and later calls throw as well.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("The password library cannot be initialised.");
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  InitSodium();
  // The slot is held until the function returns, so it covers the whole hash computation. Salt and
  // limits are read from the stored hash itself, which is why hashes made with other limits still
  // verify.
  TPasswordWork::Slot slot(PasswordWork());
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace

// ---- SQL helpers -------------------------------------------------------------------------------

std::string AddAndCondition(const std::string& a, const std::string& b) {
  // An empty part adds no AND, so conditions can be collected starting from an empty string. No
  // parentheses are added: a part containing OR must bring its own.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " AND " + b;
}

// Adds condition `c` to a finished statement by searching for clause words as plain text, each
// followed by one blank. For example, "SELECT A FROM T WHERE X=1 OR Y=2 ORDER BY A" with "Z=3"
// becomes "SELECT A FROM T WHERE (X=1 OR Y=2) AND Z=3 ORDER BY A". The first match of each word
// counts, wherever it stands in the text.
std::string InsertWhereCondition(const std::string& s, const std::string& c) {
  if (c.empty()) return s;
  std::string upper = s;
  // The conversion goes byte by byte and keeps the length, so positions found in `upper` are valid
  // in `s`. The cast is needed because toupper is undefined for negative char values.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const size_t where = upper.find("WHERE ");
  const size_t groupBy = upper.find("GROUP BY ");
  const size_t having = upper.find("HAVING ");
  const size_t orderBy = upper.find("ORDER BY ");
  if (where == std::string::npos && groupBy == std::string::npos &&
      having == std::string::npos && orderBy == std::string::npos) {
    return s + " WHERE " + c;
  }
  // The condition must stand before the earliest clause that follows WHERE. SQL fixes their order
  // as GROUP BY, HAVING, ORDER BY, so the first one present in that order decides; with none of
  // them the end of the text is used.
  size_t p = s.size();
  if (groupBy != std::string::npos) {
    p = groupBy;
  } else if (having != std::string::npos) {
    p = having;
  } else if (orderBy != std::string::npos) {
    p = orderBy;
  }
  if (where != std::string::npos && where < p) {
    // The existing condition is parenthesised, so an OR in it cannot widen what `c` restricts.
    const size_t condStart = where + 6;
    std::string existing = s.substr(condStart, p - condStart);
    while (!existing.empty() && existing.back() == ' ') existing.pop_back();
    return s.substr(0, condStart) + "(" + existing + ")" + " AND " + c + " " + s.substr(p);
  }
  // A WHERE that only follows the insertion point belongs to a subquery of a later clause.
  return s.substr(0, p) + " WHERE " + c + " " + s.substr(p);
}

// ---- Lookups -----------------------------------------------------------------------------------

std::string GetProjectDescription(const std::string& projectID) {
  if (projectID.empty()) return {};
  // A query of its own leaves Qry1 and Qry2 alone, so this lookup can run while a caller is still
  // using either of them.
  auto q = NewSessionQuery();
  q->SetSQL("SELECT Description FROM Projects WHERE ProjectID=" + QuotedStr(projectID));
  q->Open();
  return q->Eof() ? std::string() : q->FieldByName("Description").AsString();
}

std::string GetProjectID(const std::string& description) {
  // With this setting the pick lists show IDs instead of descriptions, so the text picked is
  // already the ID and needs no query. The other lookups from shown text to ID follow the same
  // rule. Otherwise an unknown description gives an empty ID.
  if (Cfg().IDsInFirstColumn) return description;
  return FirstValue(*CurrentModule().Qry1,
                    "SELECT ProjectID FROM Projects WHERE Description=" + QuotedStr(description),
                    "ProjectID");
}

std::string GetTaskProjectID(const std::string& taskID) {
  if (taskID.empty()) return {};
  return FirstValue(*CurrentModule().Qry1, "SELECT ProjectID FROM Tasks WHERE TaskID=" + QuotedStr(taskID),
                    "ProjectID");
}

std::string GetItemID(const std::string& description) {
  if (Cfg().IDsInFirstColumn) return description;
  return FirstValue(*CurrentModule().Qry1,
                    "SELECT ItemID FROM Items WHERE Description=" + QuotedStr(description), "ItemID");
}

std::string GetItemDescription(const std::string& itemID) {
  // In ID mode the lists show the ID itself, so it also serves as the shown text.
  if (Cfg().IDsInFirstColumn) return itemID;
  return FirstValue(*CurrentModule().Qry1, "SELECT Description FROM Items WHERE ItemID=" + QuotedStr(itemID),
                    "Description");
}

std::string GetTaskDescription(const std::string& taskID) {
  if (taskID.empty()) return {};
  return FirstValue(*CurrentModule().Qry1,
                    "SELECT Description FROM Tasks WHERE TaskID=" + QuotedStr(taskID), "Description");
}

std::string GetTaskID(const std::string& description) {
  if (Cfg().IDsInFirstColumn) return description;
  return FirstValue(*CurrentModule().Qry1,
                    "SELECT TaskID FROM Tasks WHERE Description=" + QuotedStr(description), "TaskID");
}

std::string GetClientID(const std::string& name) {
  if (Cfg().IDsInFirstColumn) return name;
  return FirstValue(*CurrentModule().Qry1, "SELECT ClientID FROM Clients WHERE Name=" + QuotedStr(name),
                    "ClientID");
}

std::string GetClientName(const std::string& clientID) {
  if (clientID.empty()) return {};
  return FirstValue(*CurrentModule().Qry1, "SELECT Name FROM Clients WHERE ClientID=" + QuotedStr(clientID),
                    "Name");
}

std::string GetWorkGroup(const std::string& loginID) {
  return FirstValue(*CurrentModule().Qry1,
                    "SELECT WorkGroup FROM WorkGrp WHERE LoginID=" + QuotedStr(loginID), "WorkGroup");
}

std::string GetProjectClientID(const std::string& projectID) {
  if (projectID.empty()) return {};
  // Works in two steps on one query: the project gives a client ID, then that ID is looked up in
  // Clients. A project naming a client that has no row there therefore yields an empty string, not
  // the dangling ID.
  engine::Query& q = *CurrentModule().Qry1;
  const std::string clientID = FirstValue(
      q, "SELECT ClientID FROM Projects WHERE ProjectID=" + QuotedStr(projectID), "ClientID");
  return FirstValue(q,
                    std::string("SELECT ") + "ClientID" + " FROM Clients WHERE " + "ClientID" + "=" +
                        QuotedStr(clientID),
                    "ClientID");
}

// ---- Checks ------------------------------------------------------------------------------------

bool ClientExists(const std::string& clientID) {
  // Only the presence of a row counts, not the value of Active, so an inactive client still
  // exists. The project and task checks below work alike.
  return HasRows(*CurrentModule().Qry2, "SELECT Active FROM Clients WHERE ClientID=" + QuotedStr(clientID));
}

bool ProjectExists(const std::string& projectID) {
  return HasRows(*CurrentModule().Qry2,
                 "SELECT Active FROM Projects WHERE ProjectID=" + QuotedStr(projectID));
}

bool TaskExists(const std::string& taskID) {
  return HasRows(*CurrentModule().Qry2, "SELECT Active FROM Tasks WHERE TaskID=" + QuotedStr(taskID));
}

bool ProjectHasTasks(const std::string& projectID) {
  return HasRows(*CurrentModule().Qry1, "SELECT Active FROM Tasks WHERE ProjectID=" + QuotedStr(projectID));
}

// Asks whether anybody has an assignment, not whether the current user has one. As soon as one row
// exists, FillClientList restricts every user to their own assignments. UserTasksAssigned does the
// same for FillTaskList.
bool UserClientsAssigned() { return HasRows(*CurrentModule().Qry1, "SELECT Rate FROM UserClients"); }

bool UserTasksAssigned() { return HasRows(*CurrentModule().Qry1, "SELECT Rate FROM UserTasks"); }

bool UserProjectsAssigned() {
  TIWUserSession& m = CurrentModule();
  // SafeOpenTable returns false when the table was already open, and just then are its rows old
  // enough to need a refresh. If opening failed, the table is still closed and the answer is
  // false, as if nothing were assigned.
  engine::Table& table = *m.tblUserProjects;
  // The dataset holds the rows read when it opened; assignments made since must count.
  if (!SafeOpenTable(*m.Db, table) && table.Active()) table.Refresh();
  return table.Active() && !table.IsEmpty();
}

bool InWorkGroup() {
  // Both sides are put in upper case, so the login matches whatever its case in WorkGrp.
  return HasRows(*CurrentModule().Qry1, "SELECT LoginID FROM WorkGrp WHERE UPPER(LoginID)=" +
                                     QuotedStr(Poco::UTF8::toUpper(LoginCut())));
}

bool HasBillingTypeSince(int billingType, TDateTime since) {
  TConfig& cfg = Cfg();
  // The bound is written as a date without time, so charges from the whole day of `since` count
  // even when `since` carries a later time of day.
  std::string sql = "SELECT Billable FROM TimeHist WHERE StartTime >=  TIMESTAMP " +
                    QuotedStr(SQLDateText(since)) + " AND BillingType=" + SQLInteger(billingType);
  // Administrators see the charges of all users; anyone else is tested against their own.
  if (!cfg.IsAdmin()) sql += "\n AND LoginID = " + QuotedStr(cfg.LoginID);
  return HasRows(*CurrentModule().Qry1, sql);
}

bool ProjectDepositUsed(const std::string& projectID) {
  auto q = NewSessionQuery();
  q->SetSQL(std::string("SELECT DepositHours FROM Projects") + " WHERE ProjectID=" +
            QuotedStr(projectID));
  q->Open();
  if (q->Eof()) return false;
  const std::int64_t deposit = q->FieldByName("DepositHours").AsInteger();
  // A deposit of zero or less means there is nothing to use up, so the charges are not summed at
  // all.
  if (deposit <= 0) return false;
  q->Close();
  // The clock page asks on every refresh; the engine keeps this sum instead of walking every
  // charge of the project each time (exact in whole seconds, as the statement below sums them).
  if (const auto seconds = CurrentModule().Db->KeptIntervalSum("TimeHist", "ProjectID", "StartTime", "EndTime",
                                                               projectID)) {
    // The comparison is made in seconds, with the deposit in hours: a deposit of 10 is reached at
    // 36000 seconds. Reaching it exactly counts as used, here and in the fallback below.
    return *seconds >= deposit * 3600;
  }
  q->SetSQL(
      "SELECT SUM(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As Hours FROM TimeHist "
      "WHERE ProjectID=" +
      QuotedStr(projectID));
  q->Open();
  if (q->Eof()) return false;
  return q->FieldByName("Hours").AsFloat() >= static_cast<double>(deposit);
}

// ---- Pick lists --------------------------------------------------------------------------------

void FillClientList(std::vector<std::string>& list) {
  TConfig& cfg = Cfg();
  std::string base;
  std::string conditions;
  // This check runs on Qry1 too, so it has to be complete before the list itself is read from that
  // query.
  if (UserClientsAssigned()) {
    base = "SELECT DISTINCT ClientID,Name,Active FROM Clients C JOIN UserClients U "
           "ON(C.ClientID=U.ClientID)";
    conditions = std::string(" WHERE Active=TRUE") + " AND LoginID=" + QuotedStr(cfg.LoginID);
  } else {
    base = "SELECT ClientID,Name,Active FROM Clients";
    conditions = " WHERE Active=TRUE";
  }
  // Order and shown column are chosen together, so the list is sorted by what the user sees.
  // GetClientID makes the same choice when it turns a picked entry back into an ID.
  const bool ids = cfg.IDsInFirstColumn;
  const std::string order = ids ? " ORDER BY ClientID" : " ORDER BY Name";
  FillFrom(*CurrentModule().Qry1, base + conditions + order, ids ? "ClientID" : "Name", list, true);
}

void FillProjectList(std::vector<std::string>& list, const std::string& clientID) {
  TConfig& cfg = Cfg();
  const bool assigned = UserProjectsAssigned();
  const std::string base =
      assigned ? "SELECT DISTINCT ClientID,ProjectID,Description,Active FROM Projects P JOIN "
                 "UserProjects U ON(P.ProjectID=U.ProjectID)"
               : "SELECT ClientID,ProjectID,Description,Active FROM Projects";
  std::string conditions = " WHERE Active=TRUE";
  if (assigned) conditions += " AND LoginID=" + QuotedStr(cfg.LoginID);
  if (!clientID.empty()) conditions += " AND ClientID=" + QuotedStr(clientID);
  const bool ids = cfg.IDsInFirstColumn;
  const std::string order = ids ? " ORDER BY ProjectID" : " ORDER BY Description";
  const char* column = ids ? "ProjectID" : "Description";

  engine::Query& qry = *CurrentModule().Qry1;
  FillFrom(qry, base + conditions + order, column, list, true);
  // A size of 1 means that just the leading empty entry is there. The list is then filled again
  // without the login and client conditions. `base` stays the same, so when assignments exist the
  // second list still holds only projects assigned to somebody.
  if (list.size() == 1) FillFrom(qry, base + " WHERE Active=TRUE" + order, column, list, true);
}

void FillTaskList(std::vector<std::string>& list, const std::string& projectID) {
  TConfig& cfg = Cfg();
  std::string conditions = " WHERE Active=TRUE";
  std::string base;
  if (UserTasksAssigned()) {
    base = "SELECT DISTINCT ProjectID,TaskID,Description,Active FROM Tasks T JOIN UserTasks U "
           "ON(T.TaskID=U.TaskID)";
    conditions += " AND LoginID=" + QuotedStr(cfg.LoginID);
  } else {
    base = "SELECT ProjectID,TaskID,Description,Active FROM Tasks";
  }
  // With ShowAllTasksIfUnassigned, a project without tasks of its own does not narrow the list.
  // ProjectHasTasks also counts inactive tasks, so a project whose tasks are all inactive still
  // applies its condition.
  if (!projectID.empty() && (!cfg.ShowAllTasksIfUnassigned || ProjectHasTasks(projectID))) {
    conditions += " AND ProjectID=" + QuotedStr(projectID);
  }
  const bool ids = cfg.IDsInFirstColumn;
  const std::string order = ids ? " ORDER BY TaskID" : " ORDER BY Description";
  const char* column = ids ? "TaskID" : "Description";

  engine::Query& qry = *CurrentModule().Qry1;
  FillFrom(qry, base + conditions + order, column, list, true);
  // Unlike the project list, an empty result is widened only when the setting allows it; the
  // second fill drops both the login and the project condition.
  if (list.size() == 1 && cfg.ShowAllTasksIfUnassigned) {
    FillFrom(qry, base + " WHERE Active=" + "True" + order, column, list, true);
  }
}

void FillItemList(std::vector<std::string>& list) {
  const bool ids = Cfg().IDsInFirstColumn;
  const std::string sql = std::string("SELECT ItemID,Description FROM Items") + "\n" +
                          (ids ? " ORDER BY ItemID" : " ORDER BY Description");
  FillFrom(*CurrentModule().Qry1, sql, ids ? "ItemID" : "Description", list, true);
}

void FillLoginList(std::vector<std::string>& list) {
  // No empty first entry here, so an empty list means that no logins exist.
  FillFrom(*CurrentModule().Qry1, "SELECT LoginID FROM Security ORDER BY LoginID", "LoginID", list, false);
}

void FillWorkGroupList(std::vector<std::string>& list) {
  FillFrom(*CurrentModule().Qry1, "SELECT WorkGroup FROM WorkGrp ORDER BY WorkGroup", "WorkGroup", list,
           true);
}

void FillReportUserList(std::vector<std::string>& list) {
  TConfig& cfg = Cfg();
  std::string sql;
  // A manager gets the logins of their own work group, whether or not they have charged time;
  // others get the logins that occur in TimeHist. GROUP BY leaves each login once.
  if (cfg.IsManager()) {
    const std::string group = GetWorkGroup(cfg.LoginID);
    sql = "SELECT LoginID FROM Security S JOIN WorkGrp W ON(W.LoginID=S.LoginID) WHERE WorkGroup=" +
          QuotedStr(group) + " GROUP BY LoginID";
  } else {
    sql = "SELECT LoginID FROM TimeHist GROUP BY LoginID";
  }
  FillFrom(*CurrentModule().Qry1, sql, "LoginID", list, true);
}

// ---- Time and charges --------------------------------------------------------------------------

std::string TimeHistComment(const std::string& comments) { return LeftText(comments, kTimeHistCommentLength); }

// Returns the charged time as a fraction of a day, the unit of TDateTime: 6 hours become 0.25.
// Charges still running have no EndTime and are left out, and a charge belongs to the day on which
// it started.
double GetDayElapsedTime(bool onlyProject, TDateTime day) {
  TIWUserSession* module = UserSession();
  // Without a connected session the answer is 0 instead of an exception. GetDayCharges and
  // FindTimeRecordID make the same test and return an empty list and -1.
  if (module == nullptr || module->Db == nullptr || !module->Db->Connected()) return 0;
  TConfig& cfg = *module->cfg;
  // Callers pass midnight; the upper bound is the last millisecond of that day in any case.
  std::string sql =
      "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) As ElapsedTime From TimeHist "
      "where StartTime Between  TIMESTAMP " +
      SQLTimestampLiteral(day) + " And " + " TIMESTAMP " +
      SQLTimestampLiteral(DateOf(day) + EncodeTime(23, 59, 59, 999)) + " And EndTime IS NOT Null";
  if (!cfg.IsAdmin()) sql += "\n And LoginID = " + QuotedStr(LeftText(cfg.LoginID, kLoginCut));
  if (onlyProject) sql += "\n And ProjectID = " + QuotedStr(cfg.CurrentProject);
  auto q = NewSessionQuery();
  q->SetSQL(sql);
  q->Open();
  if (q->Eof()) return 0;
  return q->FieldByName("ElapsedTime").AsFloat() / 24.0;
}

std::vector<TDayCharge> GetDayCharges(TDateTime day) {
  std::vector<TDayCharge> charges;
  TIWUserSession* module = UserSession();
  if (module == nullptr || module->Db == nullptr || !module->Db->Connected()) return charges;
  TConfig& cfg = *module->cfg;
  auto q = NewSessionQuery();
  // The names come with the charges: the list refreshes on every tick of the clock page.
  q->SetSQL("SELECT h.StartTime,h.EndTime,h.ProjectID,h.TaskID,h.Comments,p.Description AS ProjectText,"
            "t.Description AS TaskText FROM TimeHist h LEFT JOIN Projects p ON p.ProjectID=h.ProjectID "
            "LEFT JOIN Tasks t ON t.TaskID=h.TaskID WHERE h.LoginID=" +
            QuotedStr(LeftText(cfg.LoginID, kLoginCut)) + " AND h.StartTime Between  TIMESTAMP " +
            SQLTimestampLiteral(DateOf(day)) + " And  TIMESTAMP " +
            SQLTimestampLiteral(DateOf(day) + EncodeTime(23, 59, 59, 999)) + " ORDER BY h.StartTime");
  q->Open();
  for (; !q->Eof(); q->Next()) {
    TDayCharge c;
    c.start = q->FieldByName("StartTime").AsDateTime();
    // A charge that is still running has no EndTime, and `end` then keeps its initial value.
    if (!q->FieldByName("EndTime").IsNull()) c.end = q->FieldByName("EndTime").AsDateTime();
    c.projectID = q->FieldByName("ProjectID").AsString();
    c.taskID = q->FieldByName("TaskID").AsString();
    c.comments = q->FieldByName("Comments").AsString();
    c.projectText = q->FieldByName("ProjectText").AsString();
    c.taskText = q->FieldByName("TaskText").AsString();
    charges.push_back(std::move(c));
  }
  return charges;
}

int FindTimeRecordID(const std::string& /*clientID*/, const std::string& projectID,
                     const std::string& /*taskID*/, TDateTime endTime) {
  TIWUserSession* module = UserSession();
  if (module == nullptr || module->Db == nullptr || !module->Db->Connected()) return -1;
  TConfig& cfg = *module->cfg;
  // An end time of 0 asks for the charge that is still running, the one whose EndTime is null. Any
  // other value must match the stored end time exactly.
  const std::string endCondition =
      endTime != 0 ? " =  TIMESTAMP " + SQLTimestampLiteral(endTime) : std::string(" IS Null");
  std::string sql = "SELECT ID FROM TimeHist WHERE EndTime" + endCondition +
                    " AND LoginID=" + QuotedStr(LeftText(cfg.LoginID, kLoginCut));
  // With simultaneous billing a user can have several charges with the same end state, so the
  // project is needed to tell them apart; "All" lifts that restriction. Without the setting the
  // project is ignored.
  if (cfg.SimultaneousBilling && projectID != "All") {
    sql += "\n AND ProjectID=" + QuotedStr(projectID);
  }
  auto q = NewSessionQuery();
  q->SetSQL(sql);
  q->Open();
  return q->Eof() ? -1 : static_cast<int>(q->FieldByName("ID").AsInteger());
}

TDateTime GetTimeRecordStart(int id) {
  auto q = NewSessionQuery();
  q->SetSQL("SELECT StartTime FROM TimeHist WHERE ID=" + SQLInteger(id));
  q->Open();
  // 0 stands for no such record.
  return q->Eof() ? 0 : q->FieldByName("StartTime").AsDateTime();
}

// ---- Sign-in -----------------------------------------------------------------------------------

std::string AdministratorInsertSQL(const std::string& firstPassword) {
  // Building this text already computes the hash, with its full cost in time and memory, so it
  // should be called just when the row is really to be inserted.
  return "INSERT INTO Security (LoginID,Password,Level) VALUES('Administrator'," +
         QuotedStr(HashPassword(firstPassword)) + ",'A')";
}

std::string HashPassword(const std::string& password) {
  InitSodium();
  TPasswordWork::Slot slot(PasswordWork());
  // The size includes the terminating zero that crypto_pwhash_str writes, so the array can be
  // returned as a string. The function draws a new salt each time: two hashes of one password
  // differ, and a check has to go through VerifyPassword instead of comparing texts.
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("Not enough memory to hash the password.");
  }
  return hash;
}

bool IsPasswordHash(const std::string& stored) {
  // rfind with position 0 tests for a prefix without searching the rest. CheckLogin takes text
  // with neither prefix to be a plain password.
  return stored.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) == 0 ||
         stored.rfind(crypto_pwhash_argon2i_STRPREFIX, 0) == 0;
}

// Returns -1 for an unknown login, 0 for a wrong password and 1 on success. The session's LoginID
// and SecurityLevel change on success alone, so a failed attempt leaves the previous values in
// place.
int CheckLogin(const std::string& loginID, const std::string& password) {
  TIWUserSession& m = CurrentModule();
  TConfig& cfg = *m.cfg;
  QueryUse use(*m.Qry1);

  // Before the login is looked up, each call makes sure that an Administrator row exists and has
  // level A, so a new database can be signed in to.
  engine::Query& admin =
      use.Open("SELECT LoginID,Level FROM Security WHERE LoginID = 'Administrator'");
  if (admin.Eof()) {
    // The first password comes from the server's secrets and is stored only as its hash.
    use.Exec(AdministratorInsertSQL(LoadServerSecrets(cfg.AppPath).AdminPassword));
  } else if (admin.FieldByName("Level").AsString() != "A") {
    use.Exec("UPDATE Security SET Level='A' WHERE LoginID = 'Administrator'");
  }

  engine::Query& row =
      use.Open("SELECT LoginID,Password,Level FROM Security WHERE LoginID=" + QuotedStr(loginID));
  if (row.Eof()) return -1;
  // Password and level are copied out now, because the update further down runs through the same
  // `use` that holds this row.
  const std::string stored = row.FieldByName("Password").AsString();
  const std::string level = row.FieldByName("Level").AsString();
  // The trimmed text is what gets compared and what gets hashed again. A password stored elsewhere
  // must be trimmed the same way first, or it will not match here.
  const std::string typed = TrimControls(password);

  bool rehash = false;
  if (IsPasswordHash(stored)) {
    if (!VerifyPassword(stored, typed)) return 0;
    // A hash made with weaker limits than today's is renewed while the password is at hand.
    rehash = crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                            crypto_pwhash_MEMLIMIT_INTERACTIVE) == 1;
  } else {
    if (stored != typed) return 0;
    // An older database keeps plain passwords: replace this one by its hash now that it matched.
    rehash = true;
  }
  if (rehash) {
    use.Exec("UPDATE Security SET Password=" + QuotedStr(HashPassword(typed)) +
             " WHERE LoginID=" + QuotedStr(loginID));
  }

  cfg.LoginID = loginID;
  // The first character of the level decides; an empty level becomes 'U'.
  cfg.SecurityLevel = level.empty() ? 'U' : level[0];
  return 1;
}

// ---- Estimates ---------------------------------------------------------------------------------

double EstimateCompletion(const std::string& clientID, const std::string& projectID,
                          const std::string& taskID, std::string& address) {
  // Returns used hours divided by estimated hours, 0 when no estimate awaits notice, and gives
  // back the notice address. With 40 hours estimated and 30 charged the share is 0.75, which
  // reaches the limit, and the estimate is marked as notified. Later calls skip the marked row, so
  // they return 0 with an empty address and the notice is not repeated.
  TIWUserSession& m = CurrentModule();
  address.clear();
  double estimate = 0;
  double used = 0;
  {
    QueryUse use(*m.Qry1);
    engine::Query& est = use.Open(
        "Select EstHrs, EMail FROM Estimate where ClientID=" + QuotedStr(clientID) +
        " AND ProjectID=" + QuotedStr(projectID) + " AND TaskID=" + QuotedStr(taskID) +
        " AND Notified=False");
    if (!est.Eof()) {
      estimate = est.FieldByName("EstHrs").AsFloat();
      address = est.FieldByName("EMail").AsString();
    }
    engine::Query& sum = use.Open(
        "Select Sum(CAST((EndTime-StartTime) SECOND AS INTEGER)/3600) AS ElapsedTime FROM TimeHist "
        "where ClientID=" +
        QuotedStr(clientID) + " AND ProjectID=" + QuotedStr(projectID) +
        " AND TaskID=" + QuotedStr(taskID));
    if (!sum.Eof()) used = sum.Fields(0).AsFloat();
  }
  const double share = estimate != 0 ? used / estimate : 0;

  if (!address.empty() && share >= 0.75) {
    engine::Table& table = *m.tblEstimates;
    if (!SafeOpenTable(*m.Db, table) && table.Active()) table.Refresh();
    if (table.Active()) {
      // The data manager may show this dataset in another order: keep it.
      const std::string shownIndex = table.IndexName();
      // FindKey compares its values with the columns of the active index, so the index has to be
      // set first and the values given in its order: client, project, task.
      table.SetIndexName("ClientIDProjectIDTaskID");
      if (table.FindKey({engine::Value(clientID), engine::Value(projectID), engine::Value(taskID)})) {
        table.Edit();
        table.FieldByName("Notified").SetAsBoolean(true);
        table.Post();
        table.FlushBuffers();
      }
      table.SetIndexName(shownIndex);
    }
  }
  return share;
}

// ---- Timesheet ---------------------------------------------------------------------------------

namespace {

// Ten semicolons separate eleven fields: 0 to 2 hold client, project and task, 3 to 9 the seven
// days, 10 the comment.
constexpr const char* kEmptyWeekLine = ";;;;;;;;;;";
constexpr int kWeekLines = 10;

// A row of the default timesheet as a week line: client, project and task, empty days, the comment.
std::string DefaultTimesheetLine(const TDefaultTimesheetRow& row) {
  std::string line = kEmptyWeekLine;
  // The first three columns have the same position in both layouts; the comment moves from 3 to
  // 10, past the days.
  for (int i = 0; i < 3; ++i) line = SetDelimitedField(line, row[static_cast<std::size_t>(i)], ';', i);
  return SetDelimitedField(line, row[3], ';', 10);
}

}  // namespace

void LoadTimesheetWeek(std::vector<std::string>& lines, TDateTime week) {
  TIWUserSession& m = CurrentModule();
  TConfig& cfg = *m.cfg;
  lines.clear();

  // Qry2 is taken because the client and task lookups further down run on Qry1 while this use is
  // still alive.
  QueryUse use(*m.Qry2);
  engine::Query& q = use.Open(
      "SELECT ClientID,ProjectID,TaskID,StartTime,CAST(StartTime AS DATE) AS TSDate, "
      "SUM(CAST((EndTime-StartTime) MSECOND AS BIGINT)/3600000) As ElapsedTime,Comments FROM "
      "TimeHist WHERE LoginID=" +
      QuotedStr(cfg.LoginID) + " AND StartTime BETWEEN " + " TIMESTAMP " +
      SQLTimestampLiteral(DateOf(week)) + " AND " + " TIMESTAMP " +
      SQLTimestampLiteral(DateOf(week) + 6 + EncodeTime(23, 59, 59, 999)) +
      " GROUP BY ClientID,ProjectID,TaskID,StartTime,TSDate" + " ORDER BY ClientID,ProjectID,TaskID");

  if (q.Eof()) {
    // A week without charges starts from the default timesheet. Missing lines are filled up to
    // ten, while a longer default keeps all its rows.
    for (const TDefaultTimesheetRow& row : ReadDefaultTimesheet(DefaultTimesheetFile(cfg))) {
      lines.push_back(DefaultTimesheetLine(row));
    }
    while (lines.size() < kWeekLines) lines.emplace_back(kEmptyWeekLine);
    return;
  }

  lines.assign(kWeekLines, kEmptyWeekLine);
  // Shifts the configured first weekday to the numbering that DayOfWeek results are compared with
  // below.
  const int firstWeekday = cfg.wrdDOW + 1;
  const bool ids = cfg.IDsInFirstColumn;
  engine::Field& fClient = q.FieldByName("ClientID");
  engine::Field& fProject = q.FieldByName("ProjectID");
  engine::Field& fTask = q.FieldByName("TaskID");
  engine::Field& fStart = q.FieldByName("StartTime");
  engine::Field& fElapsed = q.FieldByName("ElapsedTime");
  engine::Field& fComments = q.FieldByName("Comments");

  // The rows are read first: the shown names come from lookups that use other queries.
  struct Row {
    std::string client, project, task, comments;
    TDateTime start;
    double hours;
  };
  std::vector<Row> rows;
  for (q.First(); !q.Eof(); q.Next()) {
    rows.push_back({fClient.AsString(), fProject.AsString(), fTask.AsString(), fComments.AsString(),
                    fStart.AsDateTime(), fElapsed.AsFloat()});
  }

  // A week repeats few IDs: each shown name is looked up once per call.
  std::map<std::string, std::string> clientNames, projectNames, taskNames;
  auto shown = [ids](std::map<std::string, std::string>& names, const std::string& id,
                     std::string (*lookup)(const std::string&)) {
    // In ID mode the ID is shown as it is. Otherwise an empty name is remembered too, so an ID
    // without a row is not looked up again.
    if (ids) return id;
    auto found = names.find(id);
    if (found == names.end()) found = names.emplace(id, lookup(id)).first;
    return found->second;
  };

  size_t index = 0;
  // `key` is the row that opened the current line. It points into `rows`, which must not grow from
  // here on; front() is valid because the empty result has already returned.
  const Row* key = &rows.front();
  for (const Row& row : rows) {
    // The query orders by client, project and task, so rows that belong together are adjacent and
    // comparing with `key` is enough. A different comment also starts a new line, since a line
    // holds one comment.
    if (row.project != key->project || row.task != key->task || row.client != key->client ||
        row.comments != key->comments) {
      key = &row;
      ++index;
      while (index >= lines.size()) lines.emplace_back(kEmptyWeekLine);
    }
    std::string& line = lines[index];
    line = SetDelimitedField(line, shown(clientNames, row.client, GetClientName), ';', 0);
    line = SetDelimitedField(line, shown(projectNames, row.project, GetProjectDescription), ';', 1);
    line = SetDelimitedField(line, shown(taskNames, row.task, GetTaskDescription), ';', 2);
    // Adding 7 before the remainder keeps it from going negative. With firstWeekday 2, a DayOfWeek
    // of 2 gives field 3, the first day, and a DayOfWeek of 1 gives (1-2+7)%7 = 6, so field 9, the
    // last.
    const int dayField = 3 + (DayOfWeek(row.start) - firstWeekday + 7) % 7;
    const std::string current = GetDelimitedField(line, ';', dayField);
    // The query groups by StartTime, so one day can bring several rows, which are added up in the
    // text field: "1.5" plus 0.25 hours becomes 1.75. The sum is rounded to two decimals each time
    // it is written back.
    const double hours = (current.empty() ? 0.0 : LeadingNumber(current)) + row.hours;
    line = SetDelimitedField(line, FormatFloat("0.##", hours), ';', dayField);
    line = SetDelimitedField(line, row.comments, ';', 10);
  }
}

}  // namespace hw
