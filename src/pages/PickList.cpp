/*
 * Fills the client, project, task and item lists and converts between the text a list shows and
 * the ID a page stores. refill() loads the entries; selectedID() and shownText() then look up in
 * opposite directions, and both pass the text through unchanged when the session shows IDs.
 * TRankedSlots sets label and list pairs into slots and closes the gap when a list is hidden.
 */
#include "pages/PickList.h"

#include <vector>

#include "data/DataFns.h"
#include "pages/PageCommon.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"

namespace hw {

namespace {

// Without a session context or settings this answers false, so the lists are then taken to show
// names.
bool ShowsIDs() {
  ISessionContext* ctx = CurrentSessionContext();
  return ctx && ctx->Config() && ctx->Config()->IDsInFirstColumn;
}

}  // namespace

PickList::PickList(std::string name, Kind kind) : web::ComboBox(std::move(name)), kind_(kind) {}

void PickList::refill(const std::string& filter) {
  std::vector<std::string> list;
  switch (kind_) {
    case Clients: FillClientList(list); break;
    case Projects: FillProjectList(list, filter); break;
    case Tasks: FillTaskList(list, filter); break;
    case Items: FillItemList(list); break;
  }
  setItems(std::move(list));
}

std::string PickList::selectedID() const {
  const std::string& shown = text();
  if (shown.empty() || ShowsIDs()) return shown;
  switch (kind_) {
    case Clients: return GetClientID(shown);
    case Projects: return GetProjectID(shown);
    case Tasks: return GetTaskID(shown);
    case Items: return GetItemID(shown);
  }
  return {};
}

std::string PickList::shownText(const std::string& id) const {
  if (id.empty() || ShowsIDs()) return id;
  switch (kind_) {
    case Clients: return GetClientName(id);
    case Projects: return GetProjectDescription(id);
    case Tasks: return GetTaskDescription(id);
    case Items: return GetItemDescription(id);
  }
  return {};
}

bool PickList::selectID(const std::string& id) {
  const std::string shown = shownText(id);
  // The empty entry stands for no choice; an ID that shows as nothing selects nothing.
  if (shown.empty()) {
    setItemIndex(-1);
    return false;
  }
  return selectText(shown);
}

void PickList::selectEmpty() { setItemIndex(items().empty() ? -1 : 0); }

void RefillAndSelect(PickList& client, PickList& project, PickList& task, const std::string& clientID,
                     const std::string& projectID, const std::string& taskID) {
  // A refill clears the list's selection, so each list is filled before its ID is selected.
  // Without a filter, a project is found whatever client is chosen.
  project.refill();
  task.refill();
  client.refill();
  client.selectID(clientID);
  project.selectID(projectID);
  task.selectID(taskID);
}

TRankedSlots::TRankedSlots(TIWAppForm& page, RankedSlotLayout layout) : page_(page), layout_(layout) {}

void TRankedSlots::Place(web::Label* label, web::Control* list, int rank, int fallback) {
  // Rank 2 gives index 1: in the default layout the label stands at 160 and the list at 176. The
  // fallback indexes the same arrays, so it must itself be 1 to 3.
  const int slot = (rank >= 1 && rank <= 3 ? rank : fallback) - 1;
  label->setBounds(layout_.left, layout_.labelTops[slot], layout_.labelWidth, layout_.labelHeight);
  list->setBounds(layout_.left, layout_.listTops[slot], layout_.listWidth, layout_.listHeight);
  list->setTabOrder(slot + 1);
  label->setVisible(true);
  list->setVisible(true);
}

void TRankedSlots::Hide(web::Control* list, std::initializer_list<web::Control*> others) {
  list->setVisible(false);
  for (web::Control* c : others) c->setVisible(false);
  // The hidden list keeps its top, which is the limit here. The default shift of 56 equals the
  // distance between two slots, so the next pair lands exactly in the gap.
  MoveUp(list->top());
}

void TRankedSlots::MoveUp(int iBelowHeight) {
  page_.moveControlsUp(iBelowHeight, layout_.rowShift, layout_.columnLeft, layout_.columnRight);
}

}  // namespace hw
