/*
 * Builds the example firm from fixed tables and a seeded generator and writes it with SQL inserts.
 * The tables refer to each other by ID: a charge names a task, whose project and client are looked
 * up, so an unknown task or project ID ends the run with an exception. FillDemoFirm checks that
 * the database is empty, hashes the passwords, then writes master data, people, expenses and
 * charges in one transaction. The invoice follows after the commit, because it selects charges
 * that are already stored. Dates are counted back from `now`, so the same moment gives the same
 * charges.
 */
#include "data/DemoFirm.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/QueryUse.h"
#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"

namespace hw {

namespace {

struct DemoClient {
  const char *ID, *Name, *Contact, *Address1, *City, *Country, *Postal, *Phone, *EMail, *Web;
  double Rate, DepositHours;
  bool Active;
};

struct DemoProject {
  const char *ID, *Description, *ClientID;
  double Rate;
  int DepositHours;
  bool Active;
};

// An empty Comments list gives charges without a comment. Item stays null for tasks that use no
// material; when it is set, ItemMax must not be below ItemMin, because their difference plus one
// goes to Dice::Roll.
struct DemoTask {
  const char *ID, *Description, *ProjectID;
  int Priority;
  bool Active;
  std::vector<const char*> Comments;
  const char* Item = nullptr;  // charged with the time, NumItems from ItemMin to ItemMax
  int ItemMin = 0, ItemMax = 0;
};

struct DemoItem {
  const char *ID, *Description;
  double Cost;
};

// LoginID must also appear in DemoLogins(), where the full name comes from. Tasks must not be
// empty, as the generator draws from it, and must leave out meeting and leave, which People adds
// itself.
struct DemoEmployee {
  const char* LoginID;
  std::vector<const char*> Tasks;  // the work the employee charges; every employee also meets
  double VacationTime, SickTime;
};

// Internal work of the studio is not billed; absence is charged to it too.
constexpr const char* kStudio = "FERNHILL";
constexpr const char* kMeeting = "INT-MEET";
constexpr const char* kLeave = "INT-LEAVE";
constexpr const char* kWorkGroup = "Studio";
constexpr const char* kInvoicedClient = "HARBOR";

const std::vector<DemoClient>& Clients() {
  static const std::vector<DemoClient> clients = {
      {"HARBOR", "Harbor Lights Hotel", "Maria Santos", "12 Quay Street", "Portsmouth", "United Kingdom",
       "PO1 2AB", "+44 23 9200 1100", "maria.santos@example.com", "harborlights.example.com", 95, 0, true},
      {"GREENLEAF", "Greenleaf Bakery", "Tom Baker", "4 Mill Lane", "Winchester", "United Kingdom", "SO23 8AA",
       "+44 1962 800 200", "tom@greenleaf.example.com", "greenleaf.example.com", 80, 40, true},
      {"MERIDIAN", "Meridian Dental Group", "Dr. Priya Shah", "90 High Street", "Southampton", "United Kingdom",
       "SO14 2DF", "+44 23 8000 4400", "practice@meridian.example.com", "meridian.example.com", 110, 0, true},
      {kStudio, "Fernhill Studio (internal)", "", "7 Orchard Row", "Winchester", "United Kingdom", "SO23 9AB",
       "", "", "", 0, 0, true},
      {"OLDMILL", "Old Mill Brewery", "Sam Fletcher", "1 Weir Road", "Romsey", "United Kingdom", "SO51 8AQ", "",
       "sam@oldmill.example.com", "", 75, 0, false},
  };
  return clients;
}

const std::vector<DemoProject>& Projects() {
  static const std::vector<DemoProject> projects = {
      {"HLH-WEB", "Booking website", "HARBOR", 95, 0, true},
      {"HLH-PRINT", "Spring brochure", "HARBOR", 85, 0, true},
      {"GLB-BRAND", "Bakery brand refresh", "GREENLEAF", 80, 40, true},
      {"GLB-SHOP", "Online order shop", "GREENLEAF", 80, 0, true},
      {"MDG-APP", "Patient reminder app", "MERIDIAN", 110, 0, true},
      {"INT-ADMIN", "Studio administration", kStudio, 0, 0, true},
      {"OLD-LABELS", "Beer label series", "OLDMILL", 75, 0, false},
  };
  return projects;
}

const std::vector<DemoTask>& Tasks() {
  static const std::vector<DemoTask> tasks = {
      {"HLH-WEB-UX", "Booking flow design", "HLH-WEB", 1, true,
       {"Wireframes for the room picker", "Checkout flow with the front desk", "Mobile layouts"}},
      {"HLH-WEB-DEV", "Booking site build", "HLH-WEB", 1, true,
       {"Availability calendar", "Payment page", "Room gallery and filters"}},
      {"HLH-WEB-QA", "Booking site testing", "HLH-WEB", 2, true,
       {"Booking tests on phones", "Fixed date picker issues"}},
      {"HLH-PR-LAY", "Brochure layout", "HLH-PRINT", 2, true,
       {"Spread layouts", "Corrections from the client"}, "PROOF", 1, 3},
      {"HLH-PR-PHOTO", "Brochure photography", "HLH-PRINT", 3, true,
       {"Photo shoot at the hotel", "Picture selection and retouching"}, "MILEAGE", 20, 60},
      {"GLB-BR-LOGO", "Logo and type", "GLB-BRAND", 1, true, {"Logo sketches", "Typeface trials", "Logo final"}},
      {"GLB-BR-PACK", "Packaging design", "GLB-BRAND", 2, true,
       {"Bread bag design", "Cake box mock-ups"}, "PROOF", 1, 2},
      {"GLB-SH-DEV", "Shop build", "GLB-SHOP", 1, true, {"Order form", "Pick-up slots", "Stock import"}},
      {"GLB-SH-CONT", "Shop product texts", "GLB-SHOP", 3, true, {"Product texts", "Allergen notes"}},
      {"MDG-AP-REQ", "Reminder app requirements", "MDG-APP", 1, true,
       {"Workshop with the practice", "Reminder rules written up"}},
      {"MDG-AP-DEV", "Reminder app build", "MDG-APP", 1, true,
       {"Text message sender", "Appointment import", "Settings screen"}},
      {"MDG-AP-TEST", "Reminder app testing", "MDG-APP", 2, true, {"Test plan", "Tests with sample patients"}},
      {kMeeting, "Team meetings", "INT-ADMIN", 0, true, {"Weekly planning"}},
      {"INT-TRAIN", "Training", "INT-ADMIN", 0, true, {"Accessibility course", "Reading up on print colour"}},
      {"INT-ACQ", "New business", "INT-ADMIN", 0, true, {"Proposal for a school website", "Call with a lead"}},
      {kLeave, "Leave and absence", "INT-ADMIN", 0, true, {}},
      {"OLD-LB-ART", "Label artwork", "OLD-LABELS", 0, false, {}},
  };
  return tasks;
}

const std::vector<DemoItem>& Items() {
  static const std::vector<DemoItem> items = {
      {"PROOF", "Colour proof", 12.5},
      {"MILEAGE", "Mileage, per km", 0.45},
      {"PRINT-A1", "A1 poster print", 38},
      {"HOSTING", "Hosting, one month", 29},
  };
  return items;
}

const std::vector<DemoEmployee>& Employees() {
  static const std::vector<DemoEmployee> employees = {
      {"Anna", {"HLH-WEB-UX", "HLH-PR-LAY", "HLH-PR-PHOTO", "GLB-BR-LOGO", "GLB-BR-PACK", "INT-ACQ"}, 25, 10},
      {"Ben", {"HLH-WEB-UX", "HLH-WEB-DEV", "GLB-BR-PACK", "GLB-SH-CONT", "INT-TRAIN"}, 25, 10},
      {"Carla", {"HLH-WEB-DEV", "HLH-WEB-QA", "GLB-SH-DEV", "MDG-AP-REQ", "MDG-AP-DEV"}, 28, 10},
      {"Dmitri", {"MDG-AP-REQ", "MDG-AP-DEV", "MDG-AP-TEST", "GLB-SH-DEV", "INT-TRAIN"}, 25, 10},
  };
  return employees;
}

const DemoTask& TaskOf(const std::string& id) {
  for (const auto& t : Tasks()) {
    if (id == t.ID) return t;
  }
  throw std::logic_error("No example task " + id);
}

std::string ClientOfProject(const std::string& id) {
  for (const auto& p : Projects()) {
    if (id == p.ID) return p.ClientID;
  }
  throw std::logic_error("No example project " + id);
}

// The same firm for the same date: a small deterministic generator.
class Dice {
 public:
  // Unsigned arithmetic wraps at 32 bits by definition, so the sequence does not depend on the
  // platform. The multiplier sets neighbouring seeds far apart: seed 1 starts at 2654435762, seed
  // 2 at 1013904227.
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Gives 0 to n - 1; n must be positive, as 0 would divide by zero. The low eight bits are
  // dropped because in a generator of this kind they repeat after short cycles.
  int Roll(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>((state_ >> 8) % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_;
};

struct Charge {
  std::string LoginID, TaskID, Comments, Item;
  TDateTime Start = 0, End = 0;  // End 0: still running
  int NumItems = 0;
  // 0 for work, 1 for a holiday, 2 for a sick day.
  int BillingType = 0;
};

TDateTime At(TDateTime day, int minutes) { return IncMinute(DateOf(day), minutes); }

// One working day of one employee: a start between 8:00 and 9:00, Monday's planning meeting, two
// stretches of work before lunch and one or two after it, ending between 16:30 and 17:45.
std::vector<Charge> WorkingDay(const DemoEmployee& e, TDateTime day, Dice& dice) {
  std::vector<Charge> day_;
  int minute = 8 * 60 + dice.Roll(7) * 10;
  // Appends a charge that starts where `minute` stands and moves `minute` to its end, so
  // successive charges join without gap or overlap. An extra roll in here would change the rest of
  // the day for the same seed.
  auto add = [&](const char* task, int length) {
    const DemoTask& t = TaskOf(task);
    Charge c;
    c.LoginID = e.LoginID;
    c.TaskID = task;
    if (!t.Comments.empty()) c.Comments = t.Comments[static_cast<size_t>(dice.Roll(static_cast<int>(t.Comments.size())))];
    // About one charge in three of a task with an item carries it. Brochure layout has 1 + Roll(3)
    // proofs, so 1 to 3.
    if (t.Item && dice.Roll(3) == 0) {
      c.Item = t.Item;
      c.NumItems = t.ItemMin + dice.Roll(t.ItemMax - t.ItemMin + 1);
    }
    c.Start = At(day, minute);
    minute += length;
    c.End = At(day, minute);
    day_.push_back(std::move(c));
  };
  auto work = [&] { return e.Tasks[static_cast<size_t>(dice.Roll(static_cast<int>(e.Tasks.size())))]; };

  if (DayOfWeek(day) == 2) add(kMeeting, 30 + dice.Roll(3) * 15);
  add(work(), 90 + dice.Roll(5) * 15);
  const int lunch = 12 * 60 + dice.Roll(4) * 10;
  // A long morning can use up the time to lunch: a 9:00 start, an hour's meeting and 150 minutes
  // of work end at 12:30, and with lunch at 12:00 the difference is -30, so no second stretch is
  // added.
  if (lunch - minute >= 30) add(work(), lunch - minute);
  // Taking the later time keeps the break from starting inside a charge that ran past lunch time.
  // After 30 to 60 minutes of break, work resumes between 12:30 and 13:30.
  minute = std::max(minute, lunch) + 30 + dice.Roll(3) * 15;
  const int end = 16 * 60 + 30 + dice.Roll(6) * 15;
  // About half of the days split the afternoon. The extra stretch takes at most 105 minutes, and
  // at least 180 lie between the latest return, 13:30, and the earliest end, 16:30, so 75 or more
  // remain for the last one.
  if (dice.Roll(2) == 0 && end - minute > 120) add(work(), 60 + dice.Roll(4) * 15);
  if (end - minute >= 30) add(work(), end - minute);
  return day_;
}

// Eight hours from 9:00 to 17:00 on the leave task, without comment or item. It stands in for the
// generated day, so the caller must not insert both.
Charge DayOff(const char* login, TDateTime day, int billingType) {
  Charge c;
  c.LoginID = login;
  c.TaskID = kLeave;
  c.Start = At(day, 9 * 60);
  c.End = At(day, 17 * 60);
  c.BillingType = billingType;
  return c;
}

class Writer {
 public:
  explicit Writer(engine::Database& db) : db_(db) {}
  void Exec(const std::string& sql) { db_.Execute(sql); }

  // Project and client are derived from the task, so a charge cannot contradict the master data.
  // End 0 becomes a Null EndTime, an empty Item makes both Item and NumItems Null, and charges to
  // the studio itself are not billable.
  void Insert(const Charge& c) {
    const DemoTask& t = TaskOf(c.TaskID);
    const std::string client = ClientOfProject(t.ProjectID);
    Exec("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments,Item,NumItems,"
         "BillingType,Billable) VALUES (" +
         QuotedStr(c.LoginID) + "," + QuotedStr(client) + "," + QuotedStr(t.ProjectID) + "," + QuotedStr(c.TaskID) +
         ", TIMESTAMP " + SQLTimestampLiteral(c.Start) + "," +
         (c.End == 0 ? std::string("Null") : " TIMESTAMP " + SQLTimestampLiteral(c.End)) + "," +
         QuotedStr(c.Comments) + "," + (c.Item.empty() ? std::string("Null") : QuotedStr(c.Item)) + "," +
         (c.Item.empty() ? std::string("Null") : SQLInteger(c.NumItems)) + "," + SQLInteger(c.BillingType) + "," +
         SQLBoolean(client != kStudio) + ")");
  }

 private:
  engine::Database& db_;
};

void MasterData(Writer& w) {
  for (const auto& c : Clients()) {
    w.Exec("INSERT INTO Clients (ClientID,Name,Contact,Address1,City,Country,Postal,Phone,EMail,Web,Rate,"
           "DepositHours,Active) VALUES (" +
           QuotedStr(c.ID) + "," + QuotedStr(c.Name) + "," + QuotedStr(c.Contact) + "," + QuotedStr(c.Address1) +
           "," + QuotedStr(c.City) + "," + QuotedStr(c.Country) + "," + QuotedStr(c.Postal) + "," +
           QuotedStr(c.Phone) + "," + QuotedStr(c.EMail) + "," + QuotedStr(c.Web) + "," + SQLNumber(c.Rate) + "," +
           SQLNumber(c.DepositHours) + "," + SQLBoolean(c.Active) + ")");
  }
  for (const auto& p : Projects()) {
    w.Exec("INSERT INTO Projects (ProjectID,Description,Rate,ClientID,DepositHours,Active) VALUES (" +
           QuotedStr(p.ID) + "," + QuotedStr(p.Description) + "," + SQLNumber(p.Rate) + "," + QuotedStr(p.ClientID) +
           "," + SQLInteger(p.DepositHours) + "," + SQLBoolean(p.Active) + ")");
  }
  for (const auto& t : Tasks()) {
    w.Exec("INSERT INTO Tasks (TaskID,Description,Rate,ProjectID,Priority,Active) VALUES (" + QuotedStr(t.ID) + "," +
           QuotedStr(t.Description) + ",0," + QuotedStr(t.ProjectID) + "," + SQLInteger(t.Priority) + "," +
           SQLBoolean(t.Active) + ")");
  }
  for (const auto& i : Items()) {
    w.Exec("INSERT INTO Items (ItemID,Description,Cost) VALUES (" + QuotedStr(i.ID) + "," + QuotedStr(i.Description) +
           "," + SQLNumber(i.Cost) + ")");
  }
}

// Logins, employee details, the work group, and who may charge what. The administrator may
// charge every active task, so the pick lists offer him everything.
void People(Writer& w, const std::vector<std::string>& loginInserts, TDateTime firstDay) {
  for (const auto& sql : loginInserts) w.Exec(sql);
  for (const auto& e : Employees()) {
    // Stays empty if the login is missing from DemoLogins(). The administrator is not among the
    // employees and gets no Users row.
    std::string fullName;
    for (const auto& login : DemoLogins()) {
      if (std::string(login.LoginID) == e.LoginID) fullName = login.FullName;
    }
    w.Exec("INSERT INTO Users (LoginID,FullName,VacationTime,SickTime,BankedTime) VALUES (" + QuotedStr(e.LoginID) +
           "," + QuotedStr(fullName) + "," + SQLNumber(e.VacationTime) + "," + SQLNumber(e.SickTime) + ",0)");
  }
  for (const char* member : {"Anna", "Ben", "Carla"}) {
    w.Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES (" + QuotedStr(kWorkGroup) + "," + QuotedStr(member) + ")");
  }

  // Derives the project and client assignments from the tasks, using sets so that each pair is
  // written once. Anna's six tasks plus meeting and leave give 8 task rows, 4 projects and 3
  // clients. The task list itself is not checked for duplicates, so callers must pass each task
  // once.
  auto assign = [&](const std::string& login, std::vector<std::string> tasks) {
    std::set<std::string> clients, projects;
    for (const auto& task : tasks) {
      const DemoTask& t = TaskOf(task);
      projects.insert(t.ProjectID);
      clients.insert(ClientOfProject(t.ProjectID));
    }
    for (const auto& c : clients) {
      w.Exec("INSERT INTO UserClients (LoginID,ClientID) VALUES (" + QuotedStr(login) + "," + QuotedStr(c) + ")");
    }
    for (const auto& p : projects) {
      w.Exec("INSERT INTO UserProjects (LoginID,ProjectID) VALUES (" + QuotedStr(login) + "," + QuotedStr(p) + ")");
    }
    for (const auto& t : tasks) {
      w.Exec("INSERT INTO UserTasks (LoginID,TaskID) VALUES (" + QuotedStr(login) + "," + QuotedStr(t) + ")");
    }
  };
  std::vector<std::string> all;
  for (const auto& t : Tasks()) {
    if (t.Active) all.push_back(t.ID);
  }
  assign("Administrator", all);
  for (const auto& e : Employees()) {
    std::vector<std::string> tasks(e.Tasks.begin(), e.Tasks.end());
    // WorkingDay and DayOff charge these two whatever the employee's own list says, so the
    // assignments must include them.
    tasks.push_back(kMeeting);
    tasks.push_back(kLeave);
    assign(e.LoginID, tasks);
  }

  // An estimate the app's build is measured against, well below its notice threshold.
  w.Exec("INSERT INTO Estimate (LoginID,ClientID,ProjectID,TaskID,EstStart,EstFinish,EstHrs,EstCost,Status,EMail,"
         "Notified) VALUES ('Carla','MERIDIAN','MDG-APP','MDG-AP-DEV', DATE " + SQLDateLiteral(firstDay) +
         ", DATE " + SQLDateLiteral(IncDay(firstDay, 60)) + ",240,26400,'Running','',False)");
}

// Days count from the Monday of the invoiced week; the hotel's expense falls in that week.
void Expenses(Writer& w, TDateTime monday) {
  struct Expense {
    const char *LoginID, *TaskID, *Description;
    int Day;
    double Amount;
  };
  // Day 1 is the Tuesday of the invoiced week, day 8 the Tuesday after. The invoiced Monday is at
  // least 14 days back, so none of these dates lies in the future.
  const Expense expenses[] = {
      {"Anna", "HLH-PR-PHOTO", "Taxi with the camera kit", 1, 24.5},
      {"Anna", "GLB-BR-PACK", "Sample bags from the printer", 7, 61.8},
      {"Dmitri", "MDG-AP-TEST", "Test phone, second hand", 8, 119},
      {"Ben", "INT-TRAIN", "Accessibility course fee", 3, 180},
  };
  for (const auto& e : expenses) {
    const DemoTask& t = TaskOf(e.TaskID);
    w.Exec("INSERT INTO Expenses (LoginID,ClientID,ProjectID,TaskID,ExpenseDate,Description,Amount) VALUES (" +
           QuotedStr(e.LoginID) + "," + QuotedStr(ClientOfProject(t.ProjectID)) + "," + QuotedStr(t.ProjectID) + "," +
           QuotedStr(e.TaskID) + ", DATE " + SQLDateLiteral(IncDay(monday, e.Day)) + "," +
           QuotedStr(e.Description) + "," + SQLNumber(e.Amount) + ")");
  }
}

// Weekdays from three weeks back up to `now`; the employee who is still at work keeps a charge
// running since a while before `now`.
void Charges(Writer& w, TDateTime now, TDateTime firstDay, TDateTime monday) {
  const TDateTime today = DateOf(now);
  const TDateTime earlier = IncMinute(now, -70);
  // Rebuilds the time from hour and minute to drop the seconds: at 14:25:40 the charge has been
  // running since 13:15:00.
  const TDateTime runningSince = At(earlier, HourOf(earlier) * 60 + MinuteOf(earlier));
  // Just after midnight, 70 minutes back is yesterday, and at 7:50 it is 6:40; in both cases
  // nobody is left at work. The same goes for Sunday (1) and Saturday (7).
  const bool running = DateOf(runningSince) == today && HourOf(runningSince) >= 7 &&
                       DayOfWeek(today) != 1 && DayOfWeek(today) != 7;
  std::uint32_t seed = 0;
  for (TDateTime day = firstDay; day <= today; day = IncDay(day)) {
    const int weekday = DayOfWeek(day);
    if (weekday == 1 || weekday == 7) continue;
    for (const auto& e : Employees()) {
      // Each employee and weekday has its own seed, counted up before the days off are handled, so
      // a day off does not shift anyone else's days. Adding or reordering employees does change
      // them.
      Dice dice(++seed);
      // A holiday on the second Wednesday and a sick day on the first Thursday, both in the past.
      if (std::string(e.LoginID) == "Carla" && day == IncDay(monday, 9)) {
        w.Insert(DayOff(e.LoginID, day, 1));
        continue;
      }
      if (std::string(e.LoginID) == "Dmitri" && day == IncDay(monday, 3)) {
        w.Insert(DayOff(e.LoginID, day, 2));
        continue;
      }
      const bool stillAtWork = running && day == today && std::string(e.LoginID) == kDemoPunchedIn;
      // Finished charges of the employee still at work must end by the start of the open one, or
      // the two would overlap.
      const TDateTime cutoff = stillAtWork ? runningSince : now;
      for (const auto& c : WorkingDay(e, day, dice)) {
        // A charge that would end after the cutoff is left out whole, not shortened: with `now` at
        // 14:25, one from 13:00 to 15:00 is missing and the day stops at the charge before it.
        if (c.End <= cutoff) w.Insert(c);
      }
      if (stillAtWork) {
        // End keeps its 0, which Insert writes as Null. The task is one of Ben's own, so his
        // assignments cover it.
        Charge open;
        open.LoginID = e.LoginID;
        open.TaskID = "HLH-WEB-DEV";
        open.Comments = "Availability calendar";
        open.Start = runningSince;
        w.Insert(open);
      }
    }
  }
}

// The first full week's work for the hotel, billed on the number the billing page would give it.
void Invoice(TIWUserSession& m, TDateTime monday) {
  const TDateTime friday = IncDay(monday, 4);
  const std::string number = NextInvoiceNumber();
  // The selection is handed over in the session's settings, not as an argument, so it must be set
  // before the billing call and cleared after it. Between includes both ends: Saturday 0:00 less
  // one millisecond is Friday 23:59:59.999, which keeps Saturday out.
  m.cfg->strWhere = "ClientID = " + QuotedStr(kInvoicedClient) + " AND StartTime Between  TIMESTAMP " +
                    SQLTimestampLiteral(monday) + " And " + " TIMESTAMP " +
                    SQLTimestampLiteral(IncMilliSecond(IncDay(friday), -1)) + " AND EndTime IS NOT Null";
  BindChargesToInvoice(number, monday, friday);
  m.cfg->strWhere.clear();
  // UPDATE adds no row, so the invoice must exist under this number by now. It is dated Friday +
  // 3, the Monday after the invoiced week.
  m.Db->Execute("UPDATE Invoices SET Client=" + QuotedStr(kInvoicedClient) + ", InvoiceDate= DATE " +
                SQLDateLiteral(IncDay(friday, 3)) + ", Paid=False WHERE Invoice=" + QuotedStr(number));
}

}  // namespace

// A null Password marks a login that FillDemoFirm does not insert. Each LoginID in Employees()
// needs an entry here.
const std::vector<TDemoLogin>& DemoLogins() {
  static const std::vector<TDemoLogin> logins = {
      {"Administrator", nullptr, 'A', "Studio owner"},
      {"Anna", "demo-anna", 'M', "Anna Lindqvist"},
      {"Ben", "demo-ben", 'U', "Ben Okafor"},
      {"Carla", "demo-carla", 'U', "Carla Mendes"},
      {"Dmitri", "demo-dmitri", 'U', "Dmitri Volkov"},
  };
  return logins;
}

// Counts table by table and stops at the first one with a row. A database with just the
// administrator's login passes as empty, while a second login makes it count as filled.
bool DatabaseHasData() {
  engine::Database& db = *CurrentModule().Db;
  for (const auto& table : SchemaTableNames()) {
    engine::Query q(db);
    q.SetSQL("SELECT COUNT(*) FROM " + table + (table == "Security" ? " WHERE LoginID<>'Administrator'" : ""));
    q.Open();
    if (q.Fields(0).AsInteger() > 0) return true;
  }
  return false;
}

void FillDemoFirm(TDateTime now) {
  TIWUserSession& m = CurrentModule();
  if (DatabaseHasData()) {
    throw std::runtime_error("The database already holds data; the example firm goes only into a new data folder.");
  }
  // Twenty days back plus today make 21 days, so each weekday occurs three times.
  const TDateTime firstDay = IncDay(DateOf(now), -20);
  // Moves on to the first Monday. If `now` is a Wednesday, firstDay is a Thursday and that Monday
  // is 16 days back. The latest it can be is 14 days back, so the invoiced week and the one after
  // it are over.
  TDateTime invoicedWeek = firstDay;
  while (DayOfWeek(invoicedWeek) != 2) invoicedWeek = IncDay(invoicedWeek);

  // Hashing takes a moment per password: done before the write transaction starts.
  std::vector<std::string> loginInserts;
  for (const auto& login : DemoLogins()) {
    if (!login.Password) continue;
    loginInserts.push_back("INSERT INTO Security (LoginID,Password,Level) VALUES (" + QuotedStr(login.LoginID) +
                           "," + QuotedStr(HashPassword(login.Password)) + "," +
                           QuotedStr(std::string(1, login.Level)) + ")");
  }
  Writer w(*m.Db);
  {
    engine::Transaction tx(*m.Db);
    MasterData(w);
    People(w, loginInserts, firstDay);
    Expenses(w, invoicedWeek);
    Charges(w, now, firstDay, invoicedWeek);
    tx.commit();
  }
  Invoice(m, invoicedWeek);
}

void PutDemoFirm(engine::Engine& engine, const std::string& appPath, TDateTime now) {
  TIWUserSession module(engine, appPath);
  // Makes `module` the one that CurrentModule() returns. It is declared second and so ends first,
  // before the module is destroyed.
  TSessionContextScope scope(&module);
  FillDemoFirm(now);
}

}  // namespace hw
