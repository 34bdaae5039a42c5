#pragma once
// The pick-list rule shared by every page with client, project, task or item lists, and the
// three ranked slots of the client, project and task lists.
//
// A pick list begins with an empty entry, then the records the query library returns for the
// login; it shows IDs when IDsInFirstColumn is on and names or descriptions otherwise. Every
// value a page stores or compares is an ID: selectedID() converts the shown text, selectID()
// the other way. The setting is read at each call, so a list follows the session's settings.

#include <initializer_list>
#include <string>

#include "web/Controls.h"

namespace web {
class Label;
}

namespace hw {

class TIWAppForm;

class PickList : public web::ComboBox {
 public:
  enum Kind { Clients, Projects, Tasks, Items };

  PickList(std::string name, Kind kind);
  Kind kind() const { return kind_; }

  // Refills the list; the selection is cleared. `filter` narrows projects to a client's and
  // tasks to a project's (empty: no filter); clients and items take none.
  void refill(const std::string& filter = {});
  // The ID of the selected entry; empty when the empty entry or nothing is selected, or when
  // no record has the shown name.
  std::string selectedID() const;
  // Selects the entry that shows this ID; false (and no selection) when there is none. An empty
  // ID selects nothing.
  bool selectID(const std::string& id);
  // Selects the first, empty entry.
  void selectEmpty();
  // The form in which the list shows an ID: the ID itself, or its name or description.
  std::string shownText(const std::string& id) const;

 private:
  Kind kind_;
};

// Fills the client, project and task lists without filters and selects these IDs in them: the
// choices a page opens with.
void RefillAndSelect(PickList& client, PickList& project, PickList& task, const std::string& clientID,
                     const std::string& projectID, const std::string& taskID);

// Where the three ranked slots stand: slot 1 puts its label at labelTops[0] and its list at
// listTops[0], and so on. Hiding a list moves up, by rowShift, the controls below it whose left
// edge lies in the slots' column [columnLeft, columnRight); the other columns stay.
struct RankedSlotLayout {
  int left = 16;
  int labelTops[3] = {104, 160, 216};
  int listTops[3] = {120, 176, 232};
  int labelWidth = 248, labelHeight = 16;
  int listWidth = 336, listHeight = 28;
  int columnLeft = 0, columnRight = 368;
  int rowShift = 56;
};

// The slots of a page's client, project and task lists (the clock page's and the add-hours
// page's share the default layout).
class TRankedSlots {
 public:
  explicit TRankedSlots(TIWAppForm& page, RankedSlotLayout layout = {});

  // Puts a label and its list into the slot of `rank` (1…3; any other rank keeps `fallback`),
  // with the rank as the list's tab order, and makes both visible.
  void Place(web::Label* label, web::Control* list, int rank, int fallback);
  // Hides the controls, then moves up the column's controls below `list`'s top.
  void Hide(web::Control* list, std::initializer_list<web::Control*> others);
  // Moves up the column's controls below `iBelowHeight`.
  void MoveUp(int iBelowHeight);

 private:
  TIWAppForm& page_;
  RankedSlotLayout layout_;
};

}  // namespace hw
