/*
 * Shows one week of the login's hours as an editable grid and writes them back as charges in
 * TimeHist. Creating the page picks a date, reads the entries the lists offer, builds the rows and
 * then loads the week; a change of the date loads another week into the same controls. Saving
 * works from the controls alone: a first pass checks the rows and looks up their IDs, a second
 * deletes and inserts. Row 0 holds the headings, rows 1 to dataRows_ the data and the row below
 * them the totals, so the headings must be set before rows are built, which copy them.
 */
#include "pages/time/fTimesheet.h"

#include <map>
#include <utility>

#include "data/BrindleSQL.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "engine/Session.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "util/Convert.h"
#include "util/TimeFns.h"

namespace hw {

namespace {

// Data rows a new page starts with. A week with more lines or the Add row button makes the grid
// longer; SetDataRows does not make it shorter.
constexpr int kFirstDataRows = 10;
const char* const kHeadClass = "hw-sheet-head";
const char* const kTotalClass = "hw-sheet-total";

// A day box's hours for the totals; a text that is no number counts nothing.
double BoxHours(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return 0;
  try {
    return LeadingNumber(t);
  } catch (const EConvertError&) {
    // Totals are refreshed after any changed day box, so a half-typed text must not end the event.
    // SaveTimeSheet reads the boxes without this catch, and there an unreadable text stops the
    // save in its checking pass.
    return 0;
  }
}

std::string TotalText(double hours) { return hours == 0 ? std::string() : FormatFloat("0.##", hours); }

}  // namespace

TIWAppForm* NewTfrmTimesheet(web::Session& session, const PageRequest& request) {
  return CreatePage<TfrmTimesheet>(session, request);
}

// Creates the controls and handlers that need neither settings nor data. The grid has just its
// heading row here, in line with dataRows_ being 0; IWAppFormCreate writes the headings and adds
// the rows.
TfrmTimesheet::TfrmTimesheet(web::Session& session) : TIWAppForm(session, "frmTimesheet", "Timesheet", 1200, 640) {
  setFrameClass("hw-flow");  // one column on a phone
  Menu({{"mnuFile", "&File", {{"Exit1", "E&xit", act::Logout()}}},
        {"mnuTools", "&Tools",
         {{"ManageClients1", "Manage &Clients", act::Open(PageClass::ManageClients)},
          {"ManageProjects1", "Manage &Projects", act::Open(PageClass::ManageProjects)},
          {"ManageTasks1", "Manage &Tasks", act::Open(PageClass::ManageTasks)}}},
        {"mnuHelp", "&Help", {{"HelpWithTimesheet1", "Help with &Timesheet", act::Help("timesheet.html")}}}});
  PictureBar({{"btnSave", "/save.gif", "Save timesheet", [this] { btnSaveAsyncClick(); }},
              {"btnLoad", "/refresh.gif", "Load timesheet", [this] { btnLoadAsyncClick(); }},
              pic::TimeClock("btnTimeClock"), pic::Options("btnOptions"), pic::DataManager("btnData"),
              pic::Reports("btnReports"), pic::Help("btnHelp", "timesheet.html"), pic::Exit("btnClose")});

  lblWeek = Add<web::Label>("lblWeek", {432, 8, 160, 16}, "Week start date:");
  DateEdit1 = Add<web::Edit>("DateEdit1", {432, 26, 144, 30});
  DateEdit1->setHint("Week start date:");
  DateEdit1->onAsyncChange = [this] { DateEdit1AsyncChange(); };
  lblWeekRange = Add<web::Label>("lblWeekRange", {592, 26, 320, 30});

  sgTimesheet = Add<web::Grid>("sgTimesheet", {16, 72, 1168, 520}, kColCount, 1);
  sgTimesheet->setCaption("Timesheet Entry Form");
  for (int c = 0; c < kColCount; ++c) sgTimesheet->setCellClass(0, c, kHeadClass);

  lblStatus = Add<web::Label>("lblStatus", {16, 600, 800, 32});
  btnAddRow = Add<web::Button>("btnAddRow", {1056, 600, 128, 32}, "Add row");
  btnAddRow->onClick = [this] { btnAddRowClick(); };
}

// ---- Creation ----------------------------------------------------------------------------------

void TfrmTimesheet::IWAppFormCreate() {
  TConfig& cfg = Config();
  // The setting is one lower than the weekday number the week functions take. WeekStart makes the
  // same shift, and the two must agree or the day headings would stand over the wrong dates.
  const int firstWeekday = cfg.wrdDOW + 1;
  // Set by btnLoadAsyncClick before it opens a fresh page; 0 means no week was chosen in this
  // session, so the setting decides between the present and the previous week.
  const TDateTime chosen = UserSessionModule().TimeSheetDate;
  if (chosen != 0) {
    DateEdit1->setText(DateToStr(chosen));
  } else if (cfg.DefaultPrevWeek) {
    // Seven days back lies in the week before, whatever weekday today is, so the start of that
    // day's week is the start of the previous one.
    DateEdit1->setText(DateToStr(DateOf(StartOfWeekDate(firstWeekday, Date() - 7))));
  } else {
    DateEdit1->setText(DateToStr(DateOf(StartOfWeekDate(firstWeekday, Date()))));
  }

  // These headings are read again later: BuildRow puts the day and comment headings into the
  // hints, BuildTotalsRow reuses the Total heading, and a refused save names the column by its
  // heading.
  sgTimesheet->setCellText(0, kColClient, cfg.ClientTerm);
  sgTimesheet->setCellText(0, kColProject, cfg.ProjectTerm);
  sgTimesheet->setCellText(0, kColTask, cfg.TaskTerm);
  for (int d = 0; d < kDays; ++d) {
    // The number can run past 7: with a first weekday of 2 the last column asks for 8, so this
    // relies on DayNameText to wrap around.
    sgTimesheet->setCellText(0, kColFirstDay + d, DayNameText(firstWeekday + d, 2));
    sgTimesheet->setCellClass(0, kColFirstDay + d, std::string(kHeadClass) + " hw-num");
  }
  sgTimesheet->setCellText(0, kColComment, Localize("Comment"));
  sgTimesheet->setCellText(0, kColTotal, Localize("Total"));
  sgTimesheet->setCellClass(0, kColTotal, std::string(kHeadClass) + " hw-num");

  // Every row offers the same entries: the lists are read once.
  std::vector<std::string> list;
  // The empty filter passed for projects and tasks means no narrowing. The three copies kept here
  // are what ClearRow and Narrow put back when a row is no longer restricted.
  FillClientList(list);
  clients_ = list;
  FillProjectList(list, "");
  projects_ = list;
  FillTaskList(list, "");
  tasks_ = list;
  SetDataRows(kFirstDataRows);

  // Comes last because loading writes straight into the row controls and reads the date box set
  // above.
  LoadTimeSheet();
}

// Only grows the grid; rows that exist keep their controls and texts. Going from 10 to 11 data
// rows gives the grid 13 rows with heading and totals: row 11, until now the totals row, becomes a
// data row and row 12 gets the totals. dataRows_ is set before BuildTotalsRow, which finds its row
// from it.
void TfrmTimesheet::SetDataRows(int rows) {
  if (rows <= dataRows_) return;
  const int first = dataRows_ + 1;
  sgTimesheet->setRowCount(rows + 2);
  dataRows_ = rows;
  for (int r = first; r <= rows; ++r) BuildRow(r);
  BuildTotalsRow();
}

// Builds the controls of one data row. The row may have been the totals row until now, so the cell
// classes are reset along with the controls.
void TfrmTimesheet::BuildRow(int row) {
  const TConfig& cfg = Config();
  const std::string rowText = " " + std::to_string(row);
  struct ListCell {
    int col;
    PickList::Kind kind;
    const std::vector<std::string>* offered;
    const std::string* term;
  };
  for (const ListCell& l : {ListCell{kColClient, PickList::Clients, &clients_, &cfg.ClientTerm},
                            ListCell{kColProject, PickList::Projects, &projects_, &cfg.ProjectTerm},
                            ListCell{kColTask, PickList::Tasks, &tasks_, &cfg.TaskTerm}}) {
    sgTimesheet->setCellClass(row, l.col, "");
    auto* list = sgTimesheet->setCellControl<PickList>(row, l.col, l.kind);
    list->setItems(*l.offered);
    list->selectEmpty();
    list->setTag(row);
    list->setHint(*l.term + rowText);
  }
  // The handlers keep the row's number, not its controls. That holds because rows are added at the
  // end and are not moved or removed.
  ClientList(row)->onAsyncChange = [this, row] { RowClientChange(row); };
  ProjectList(row)->onAsyncChange = [this, row] { RowProjectChange(row); };
  for (int d = 0; d < kDays; ++d) {
    sgTimesheet->setCellClass(row, kColFirstDay + d, "");
    auto* box = sgTimesheet->setCellControl<web::Edit>(row, kColFirstDay + d, "0");
    box->setHint(sgTimesheet->cellText(0, kColFirstDay + d) + rowText);
    box->setCssClass("hw-num");
    box->onAsyncExit = [this, box] { DayBoxAsyncExit(box); };
  }
  sgTimesheet->setCellClass(row, kColComment, "");
  auto* comment = sgTimesheet->setCellControl<web::Edit>(row, kColComment, "0");
  comment->setHint(sgTimesheet->cellText(0, kColComment) + rowText);
  comment->setMaxLength(kTimeHistCommentLength);
  sgTimesheet->setCellClass(row, kColTotal, "hw-num");
  sgTimesheet->setCellControl<web::Label>(row, kColTotal);
  // Removes the Total caption that BuildTotalsRow left in the first cell if this was the totals
  // row.
  sgTimesheet->setCellText(row, kColClient, "");
}

// Puts fresh labels into the row below the data, where DayTotal and WeekTotal look for them. The
// labels have no captions yet, so UpdateTotals has to follow.
void TfrmTimesheet::BuildTotalsRow() {
  const int row = dataRows_ + 1;
  for (int c = 0; c < kColCount; ++c) sgTimesheet->setCellClass(row, c, kTotalClass);
  sgTimesheet->setCellText(row, kColClient, sgTimesheet->cellText(0, kColTotal));
  for (int d = 0; d < kDays; ++d) {
    sgTimesheet->setCellClass(row, kColFirstDay + d, std::string(kTotalClass) + " hw-num");
    sgTimesheet->setCellControl<web::Label>(row, kColFirstDay + d);
  }
  sgTimesheet->setCellClass(row, kColTotal, std::string(kTotalClass) + " hw-num");
  sgTimesheet->setCellControl<web::Label>(row, kColTotal);
}

// ---- Loading a week ----------------------------------------------------------------------------

TDateTime TfrmTimesheet::WeekStart() const {
  // Any date of a week leads to that week's first day, so loading and saving reach the same
  // charges whichever of the seven dates is in the box. An unreadable date raises an error here.
  return DateOf(StartOfWeekDate(Config().wrdDOW + 1, StrToDate(DateEdit1->text())));
}

void TfrmTimesheet::ClearRow(int row) {
  for (auto [list, offered] : {std::pair{ClientList(row), &clients_}, std::pair{ProjectList(row), &projects_},
                               std::pair{TaskList(row), &tasks_}}) {
    // Narrow or SelectLoaded may have given this row other entries than the page's own; a list
    // that still has them is left alone.
    if (list->items() != *offered) list->setItems(*offered);
    list->selectEmpty();
  }
  for (int d = 0; d < kDays; ++d) DayBox(row, d)->setText("");
  CommentBox(row)->setText("");
}

// Tries the present entries first. An empty text just leaves the empty entry selected; an unknown
// one is appended to a copy of the offered entries, so the shared vector stays as it was read.
void TfrmTimesheet::SelectLoaded(PickList* list, const std::string& text, const std::vector<std::string>& offered) {
  if (list->selectText(text) || text.empty()) return;
  std::vector<std::string> items = offered;
  items.push_back(text);
  list->setItems(std::move(items));
  list->selectText(text);
}

void TfrmTimesheet::LoadTimeSheet() {
  // Worked out before any row is cleared, so a date that cannot be read leaves the grid as it was.
  const TDateTime week = WeekStart();
  for (int r = 1; r <= dataRows_; ++r) ClearRow(r);

  std::vector<std::string> lines;
  LoadTimesheetWeek(lines, week);
  if (static_cast<int>(lines.size()) > dataRows_) SetDataRows(static_cast<int>(lines.size()));

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::string& line = lines[i];
    // The fields of a line stand in the order of the grid's columns: 0 to 2 the lists, 3 to 9 the
    // days, 10 the comment. Renumbering the columns would therefore also change what is read here.
    SelectLoaded(ClientList(row), GetDelimitedField(line, ';', kColClient), clients_);
    SelectLoaded(ProjectList(row), GetDelimitedField(line, ';', kColProject), projects_);
    SelectLoaded(TaskList(row), GetDelimitedField(line, ';', kColTask), tasks_);
    for (int d = 0; d < kDays; ++d) DayBox(row, d)->setText(GetDelimitedField(line, ';', kColFirstDay + d));
    CommentBox(row)->setText(GetDelimitedField(line, ';', kColComment));
  }
  lblWeekRange->setCaption(DateToStr(week) + " \u2013 " + DateToStr(week + kDays - 1));
  UpdateTotals();
}

// Sums the boxes as they are typed, across for the rows and down for the days; 8 and 7.5 in one
// row give 15.5 at its end. Hours above 24 count in full until a save cuts them.
void TfrmTimesheet::UpdateTotals() {
  double days[kDays] = {};
  double week = 0;
  for (int r = 1; r <= dataRows_; ++r) {
    double row = 0;
    for (int d = 0; d < kDays; ++d) {
      const double hours = BoxHours(DayBox(r, d)->text());
      days[d] += hours;
      row += hours;
    }
    RowTotal(r)->setCaption(TotalText(row));
    week += row;
  }
  for (int d = 0; d < kDays; ++d) DayTotal(d)->setCaption(TotalText(days[d]));
  WeekTotal()->setCaption(TotalText(week));
}

// ---- A row's lists follow its client and project ---------------------------------------------

// Refills a list with a filter and keeps its shown entry when the new list offers it; an empty
// filter offers everything, as the page started.
void TfrmTimesheet::Narrow(PickList* list, const std::string& filter, const std::vector<std::string>& offered) {
  // Taken before the entries are replaced, because the new list may no longer hold the selected
  // one.
  const std::string shown = list->text();
  if (filter.empty()) {
    list->setItems(offered);
  } else {
    list->refill(filter);
  }
  if (!list->selectText(shown)) list->selectEmpty();
}

// The project comes first since its selection filters the tasks. If the new client does not have
// the shown project, the project list falls to its empty entry and the tasks widen to all entries
// again.
void TfrmTimesheet::RowClientChange(int row) {
  Narrow(ProjectList(row), ClientList(row)->selectedID(), projects_);
  Narrow(TaskList(row), ProjectList(row)->selectedID(), tasks_);
}

void TfrmTimesheet::RowProjectChange(int row) { Narrow(TaskList(row), ProjectList(row)->selectedID(), tasks_); }

// ---- Saving a week -----------------------------------------------------------------------------

void TfrmTimesheet::SaveTimeSheet() {
  // The checks run over all rows before the first statement, so a refusal in the last row still
  // finds the database untouched. Hours already cut to 24 in earlier rows stay cut on the page.
  TConfig& cfg = Config();
  const TDateTime week = WeekStart();

  struct RowIDs {
    std::string client, project, task;
  };
  // One element more than there are rows, so that grid row numbers index it directly; element 0 is
  // unused.
  std::vector<RowIDs> ids(static_cast<std::size_t>(dataRows_) + 1);
  // Rows often share a client, project or task: each shown text is looked up once per save.
  std::map<std::pair<PickList::Kind, std::string>, std::string> known;
  auto idOf = [&known](const PickList* list) -> std::string {
    // The kind belongs to the key because a client and a project may be shown by the same text but
    // have different IDs.
    const auto key = std::make_pair(list->kind(), list->text());
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, list->selectedID()).first;
    return it->second;
  };
  for (int r = 1; r <= dataRows_; ++r) {
    PickList* lists[3] = {ClientList(r), ProjectList(r), TaskList(r)};
    RowIDs& row = ids[static_cast<std::size_t>(r)];
    row = {idOf(lists[0]), idOf(lists[1]), idOf(lists[2])};

    for (int d = 0; d < kDays; ++d) {
      web::Edit* box = DayBox(r, d);
      // An empty box means no charge for that day. A typed 0 is not empty and is saved as a charge
      // that ends when it starts.
      if (Trim(box->text()).empty()) continue;
      const double hours = LeadingNumber(box->text());
      // The second pass reads the box again, so 30 typed hours are stored as 24, a charge from
      // midnight to midnight.
      if (hours > 24) box->setText("24");
      if (hours < 0) return ShowMessage("You cannot enter negative hours.");
    }

    const std::string* found[3] = {&row.client, &row.project, &row.task};
    bool (*exists[3])(const std::string&) = {ClientExists, ProjectExists, TaskExists};
    // The index is also the column number, which is how the message finds the heading. An empty
    // choice passes; a text must lead to an ID that exists.
    for (int i = 0; i < 3; ++i) {
      const std::string& text = lists[i]->text();
      if (!text.empty() && !exists[i](*found[i])) {
        return session().showMessage(text + " " + Localize("is not a valid") + " " + sgTimesheet->cellText(0, i) +
                                     ".");
      }
    }

    // Comparing with later rows is enough, as earlier pairs were tested on earlier turns. Rows
    // with all three lists empty are exempt, while the comment and the hours play no part: the
    // same three choices with two comments are refused.
    if (!Trim(lists[0]->text() + lists[1]->text() + lists[2]->text()).empty()) {
      for (int later = r + 1; later <= dataRows_; ++later) {
        if (ClientList(later)->text() == lists[0]->text() && ProjectList(later)->text() == lists[1]->text() &&
            TaskList(later)->text() == lists[2]->text()) {
          return session().showMessage(
              "You cannot have more than one timesheet entry with the same Client Project and Task.");
        }
      }
    }
  }

  TIWUserSession& module = UserSessionModule();
  engine::Query& q = *module.Qry1;
  auto run = [&q](const std::string& sql) {
    q.Close();
    q.SetSQL(sql);
    q.ExecSQL();
  };
  int charges = 0;  // for the status line
  {
    // The delete and the inserts share one commit, so other readers do not get a week whose old
    // charges are gone and whose new ones are still missing.
    engine::Transaction transaction(*module.Db, {"TimeHist"});
    // Picks charges by their start, from midnight of the first day to the last millisecond of the
    // seventh. Charges punched on the clock in that week are replaced too, since nothing here
    // tells them from grid entries.
    run("DELETE FROM TimeHist WHERE LoginID=" + QuotedStr(cfg.LoginID) + " AND StartTime BETWEEN TIMESTAMP " +
        SQLTimestampLiteral(week) + " AND TIMESTAMP " + SQLTimestampLiteral(week + 6 + EncodeTime(23, 59, 59, 999)));
    for (int r = 1; r <= dataRows_; ++r) {
      const RowIDs& row = ids[static_cast<std::size_t>(r)];
      const std::string comment = TimeHistComment(CommentBox(r)->text());
      for (int d = 0; d < kDays; ++d) {
        const std::string text = Trim(DayBox(r, d)->text());
        if (text.empty()) continue;
        const TDateTime day = week + d;
        // The hours become a fraction of a day added to midnight: 7.5 / 24 is 0.3125, which ends
        // the charge at 07:30. Several rows of one day all start at midnight, so only their
        // lengths carry meaning.
        run("INSERT INTO TimeHist (LoginID,ClientID,ProjectID,TaskID,StartTime,EndTime,Comments) VALUES(" +
            QuotedStr(cfg.LoginID) + "," + QuotedStr(row.client) + "," + QuotedStr(row.project) + "," +
            QuotedStr(row.task) + ", TIMESTAMP " + SQLTimestampLiteral(day) + ", TIMESTAMP" +
            SQLTimestampLiteral(day + LeadingNumber(text) / 24) + "," + QuotedStr(comment) + ")");
        ++charges;
      }
    }
    transaction.commit();
  }
  q.Close();
  // Boxes cut to 24 during the checks still have totals from the larger figures.
  UpdateTotals();
  lblStatus->setCaption(Localize("Saved at") + " " + TimeToStr(Time()) + ": " + std::to_string(charges) + " " +
                        Localize("charges"));
}

// ---- Events ------------------------------------------------------------------------------------

bool TfrmTimesheet::RefuseWithoutRole() {
  // The setting may have been turned off since the page opened.
  if (RoleAllows(Role::ManualTimeEdits, Config())) return false;
  ShowMessage(RoleRefusal(Role::ManualTimeEdits));
  return true;
}

void TfrmTimesheet::DateEdit1AsyncChange() { LoadTimeSheet(); }

void TfrmTimesheet::btnLoadAsyncClick() {
  if (RefuseWithoutRole()) return;
  // Stored before the new page is created, because that page's IWAppFormCreate reads it to choose
  // its week.
  UserSessionModule().TimeSheetDate = WeekStart();
  // A new page rebuilds the grid from the database; unsaved edits go with this one.
  TIWAppForm* fresh = session().createPage<TfrmTimesheet>();
  fresh->show();
  release();
}

void TfrmTimesheet::btnSaveAsyncClick() {
  if (RefuseWithoutRole()) return;
  SaveTimeSheet();
}

void TfrmTimesheet::btnAddRowClick() {
  SetDataRows(dataRows_ + 1);
  // The totals row has just been rebuilt further down with empty labels.
  UpdateTotals();
}

// Leaving a box without a change keeps the totals as they are.
void TfrmTimesheet::DayBoxAsyncExit(web::Edit* box) {
  if (box->changedSinceFocus()) UpdateTotals();
}

}  // namespace hw
