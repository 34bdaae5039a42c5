// The item editor: the billable items and their unit cost.

#include "pages/admin/fManageEditor.h"

namespace hw {

// The static local is built once, on the first call, by the lambda; later calls return the same
// object, so the reference stays valid for the life of the program.
const TEditorMember& ManageItemsMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageItems;
    m.formName = "frmManageItems";
    m.title = "Manage Items";
    m.table = "Items";
    m.keyColumn = "ItemID";
    m.existsColumn = "ItemID";
    m.noun = "item";
    m.keyLabel = "lblItem";
    m.keyCaption = "Item:";
    m.pickList = "cboItem";
    m.list = TKeyList::Items;
    m.keyBox = "edtItem";
    // The cost row stops one value short of the description row, so its last member keeps its
    // default.
    m.fields = {{"edtDescription", "Description", K::Text, 25, "lblDescription", "Description", true},
               {"edtCost", "Cost", K::Cost, 25, "lblCost", "Cost"}};
    m.helpFile = "manage_items.html";
    m.shownField = "edtDescription";
    m.emptyKeyLoadsNothing = true;
    return m;
  }();
  return member;
}

// The page keeps to the shared description; the request is not read.
TIWAppForm* NewTfrmManageItems(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageItemsMember());
}

}  // namespace hw
