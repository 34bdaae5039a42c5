#pragma once

// The query library: free functions that run the system's fixed lookups, pick lists, checks and
// time sums against the database of the session whose request is being served, plus the invoice
// operations and the timesheet-week loader.
//
// None of them takes the session as a parameter: each reaches the current session module through
// hw::UserSession(). Most run on the module's Qry1 (the existence checks and the timesheet loader on
// Qry2): a caller must not be reading Qry1 or Qry2 itself while it calls one of them. Database
// errors are not caught; they reach the caller as engine::Error.
//
// All functions are meant for the thread that serves the current request.

#include <string>
#include <vector>

#include "data/BrindleEDB.h"  // NewSessionQuery, RecordToCSV
#include "util/DateTime.h"

namespace hw {

// ---- SQL and record helpers (pure) ----

// A empty: B; B empty: A; otherwise A + " AND " + B.
std::string AddAndCondition(const std::string& a, const std::string& b);

// Adds condition `c` to statement `s` in front of its GROUP BY, HAVING or ORDER BY clause (or at
// the end). An existing WHERE condition is parenthesised so that an OR in it cannot escape `c`.
std::string InsertWhereCondition(const std::string& s, const std::string& c);

// ---- Lookups: one value by one key; empty string when no row matches ----

std::string GetProjectDescription(const std::string& projectID);
std::string GetProjectID(const std::string& description);
std::string GetTaskProjectID(const std::string& taskID);
std::string GetItemID(const std::string& description);
std::string GetItemDescription(const std::string& itemID);
std::string GetTaskDescription(const std::string& taskID);
std::string GetTaskID(const std::string& description);
std::string GetClientID(const std::string& name);
std::string GetClientName(const std::string& clientID);
std::string GetWorkGroup(const std::string& loginID);
// The project's client when that client exists in Clients, else empty.
std::string GetProjectClientID(const std::string& projectID);

// ---- Checks ----

bool ClientExists(const std::string& clientID);
bool ProjectExists(const std::string& projectID);
bool TaskExists(const std::string& taskID);
bool ProjectHasTasks(const std::string& projectID);
bool UserClientsAssigned();
bool UserProjectsAssigned();  // opens the session's UserProjects table and leaves it open
bool UserTasksAssigned();
bool InWorkGroup();           // the signed-in login (first 30 characters, any case) has a work group
// A charge of billing type `billingType` starts at or after midnight of `since`, for the signed-in
// login (for anybody when the login is an administrator).
bool HasBillingTypeSince(int billingType, TDateTime since);
// The project's charged hours have reached its deposit hours (never when the deposit is 0).
bool ProjectDepositUsed(const std::string& projectID);

// ---- Pick lists: each replaces the contents of `list` ----

void FillClientList(std::vector<std::string>& list);
void FillProjectList(std::vector<std::string>& list, const std::string& clientID);
void FillTaskList(std::vector<std::string>& list, const std::string& projectID);
void FillItemList(std::vector<std::string>& list);
void FillLoginList(std::vector<std::string>& list);  // no empty first entry
void FillWorkGroupList(std::vector<std::string>& list);
void FillReportUserList(std::vector<std::string>& list);

// ---- Time and charges ----

// The longest comment a time charge keeps, in characters: what the last-charge edit of the clock
// page has always cut to. Every page that writes TimeHist.Comments cuts with TimeHistComment.
inline constexpr int kTimeHistCommentLength = 200;
// The comment as stored: its first kTimeHistCommentLength characters.
std::string TimeHistComment(const std::string& comments);

// Closed charges starting on the day of `day`, in days (hours / 24). 0 outside a session.
double GetDayElapsedTime(bool onlyProject, TDateTime day);
// One charge of the signed-in login as the clock page lists it; end 0 while the charge is open.
struct TDayCharge {
  TDateTime start = 0;
  TDateTime end = 0;
  std::string projectID;
  std::string taskID;
  std::string comments;
  std::string projectText;  // the project's and task's descriptions, empty when there is no such row
  std::string taskText;
};
// The signed-in login's charges starting on the day of `day`, earliest first. Empty outside a session.
std::vector<TDayCharge> GetDayCharges(TDateTime day);
// ID of the signed-in login's open charge (endTime 0) or of its charge that ended at endTime;
// -1 when there is none or outside a session.
int FindTimeRecordID(const std::string& clientID, const std::string& projectID,
                     const std::string& taskID, TDateTime endTime);
// StartTime of the charge, 0 when there is no such charge.
TDateTime GetTimeRecordStart(int id);

// ---- Sign-in ----

// Makes sure the administrator login exists, then checks the pair: 1 signed in (the session's
// LoginID and SecurityLevel are set), 0 wrong password, -1 unknown login. The typed password is
// trimmed of blanks and control characters and compared case-sensitively against the stored
// Argon2id hash; a stored plain-text password is compared once and then replaced by its hash.
// Throws EServerBusy (data/PasswordWork.h) when too many password checks run already.
int CheckLogin(const std::string& loginID, const std::string& password);

// The Argon2id hash stored in Security.Password for `password`. Throws EServerBusy as CheckLogin.
std::string HashPassword(const std::string& password);
// The statement that puts the "Administrator" login in place with the hash of `firstPassword`.
std::string AdministratorInsertSQL(const std::string& firstPassword);
// True when `stored` is a password hash made by HashPassword rather than a plain-text password.
bool IsPasswordHash(const std::string& stored);

// ---- Estimates ----

// Share of the (not yet notified) estimate of client, project and task that the charged hours use;
// `address` receives the estimate's notification address (empty when there is none). When the
// share reaches 0.75 and an address is set, the estimate is marked notified.
double EstimateCompletion(const std::string& clientID, const std::string& projectID,
                          const std::string& taskID, std::string& address);

// ---- Timesheet ----

// Fills `lines` with the signed-in login's charges of the week starting at `week`, one
// ";"-separated line of eleven fields per client, project, task and comment run (fields 0-2 in the
// pick lists' shown form, 3-9 the day hours, 10 the comments); at least ten lines. An empty week
// is prefilled from the default timesheet file when it exists.
void LoadTimesheetWeek(std::vector<std::string>& lines, TDateTime week);

// ---- Invoices ----

// Makes the next invoice number and inserts its Invoices row dated today. Serialised across
// sessions: two callers never get the same number.
std::string NextInvoiceNumber();
// InvoiceDate of the invoice, 0 when it has none.
TDateTime GetInvoiceDate(const std::string& invoice);
// The Expenses condition that matches a TimeHist filter: its StartTime range becomes an
// ExpenseDate range from `from` to `to`, its EndTime condition goes.
std::string ExpenseCondition(const std::string& filter, TDateTime from, TDateTime to);
// Writes the invoice number into the charges and expenses that the session filter selects; both
// updates run in one transaction, so an error leaves neither.
void BindChargesToInvoice(const std::string& invoice, TDateTime from, TDateTime to);
// The invoice step of report preparation: numbers (when `invoice` is empty) and binds, then puts the
// invoice condition on qryReport and the detail condition on qrySubReport. Always true.
bool PrepareInvoiceReport(std::string& invoice, const std::string& filter, TDateTime from,
                          TDateTime to);
// Moves the invoice's charges from TimeHist to Archive in one transaction.
void ArchiveInvoiceCharges(const std::string& invoice);

}  // namespace hw
