#pragma once
// One week of the login's time as a grid: a row per client, project, task and comment, a column
// per weekday with that day's hours. Saving replaces the login's charges of the week by one
// charge per row and day, starting at midnight. An empty week starts from the default timesheet.

#include <string>
#include <vector>

#include "pages/PageCommon.h"
#include "pages/PickList.h"
#include "util/DateTime.h"
#include "web/Controls.h"
#include "web/Grid.h"

namespace hw {

class TfrmTimesheet : public TIWAppForm {
 public:
  // Columns of sgTimesheet: the three lists, the seven days, the comment, the row's total.
  static constexpr int kColClient = 0, kColProject = 1, kColTask = 2, kColFirstDay = 3, kColComment = 10,
                       kColTotal = 11, kColCount = 12;
  static constexpr int kDays = 7;

  explicit TfrmTimesheet(web::Session& session);

  // Shows the week that holds the date in DateEdit1, from the database or the default timesheet.
  void LoadTimeSheet();
  // Checks every row, then replaces the week's charges in one transaction. A refusal writes nothing.
  void SaveTimeSheet();

  // Data rows are 1 … DataRows(); the row below them holds the day totals.
  int DataRows() const { return dataRows_; }
  PickList* ClientList(int row) const { return sgTimesheet->cell<PickList>(row, kColClient); }
  PickList* ProjectList(int row) const { return sgTimesheet->cell<PickList>(row, kColProject); }
  PickList* TaskList(int row) const { return sgTimesheet->cell<PickList>(row, kColTask); }
  web::Edit* DayBox(int row, int day) const { return sgTimesheet->cell<web::Edit>(row, kColFirstDay + day); }
  web::Edit* CommentBox(int row) const { return sgTimesheet->cell<web::Edit>(row, kColComment); }
  web::Label* RowTotal(int row) const { return sgTimesheet->cell<web::Label>(row, kColTotal); }
  web::Label* DayTotal(int day) const { return sgTimesheet->cell<web::Label>(dataRows_ + 1, kColFirstDay + day); }
  web::Label* WeekTotal() const { return sgTimesheet->cell<web::Label>(dataRows_ + 1, kColTotal); }

  web::Label* lblWeek;
  web::Edit* DateEdit1;
  web::Label* lblWeekRange;
  web::Grid* sgTimesheet;
  web::Button* btnAddRow;
  // What the last save did; the page asks for no confirmation.
  web::Label* lblStatus;

 protected:
  void IWAppFormCreate() override;

 private:
  void DateEdit1AsyncChange();
  void btnLoadAsyncClick();
  void btnSaveAsyncClick();
  void btnAddRowClick();
  void DayBoxAsyncExit(web::Edit* box);
  // Choosing a row's client narrows its projects to the client's, and its tasks to the chosen
  // project's; choosing a project narrows the tasks. The shown choices stay when still offered.
  void RowClientChange(int row);
  void RowProjectChange(int row);
  static void Narrow(PickList* list, const std::string& filter, const std::vector<std::string>& offered);

  // The first day of the week that holds the date in DateEdit1.
  TDateTime WeekStart() const;
  // Gives rows up to `rows` their controls and moves the totals row below them.
  void SetDataRows(int rows);
  void BuildRow(int row);
  void BuildTotalsRow();
  // Empties a row: lists on their empty entry (offering only their own entries), boxes empty.
  void ClearRow(int row);
  // Selects the entry with this text; a loaded text the list does not offer (an inactive or
  // unassigned record) is added, so the row shows and saves what the week holds.
  static void SelectLoaded(PickList* list, const std::string& text, const std::vector<std::string>& offered);
  void UpdateTotals();
  bool RefuseWithoutRole();

  int dataRows_ = 0;
  // The entries every row's lists offer, read once per page.
  std::vector<std::string> clients_, projects_, tasks_;
};

}  // namespace hw
