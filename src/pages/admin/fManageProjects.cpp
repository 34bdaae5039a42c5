// The project editor: the Projects table; a project refers to its client.

#include "pages/admin/fManageEditor.h"

namespace hw {

// The lambda fills the description on the first call only, and the static keeps it, so every page
// made from it refers to one object and nothing may change it later.
const TEditorMember& ManageProjectsMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageProjects;
    m.formName = "frmManageProjects";
    m.title = "Manage Projects";
    m.table = "Projects";
    m.keyColumn = "ProjectID";
    m.existsColumn = "Active";
    m.noun = "item";
    m.keyLabel = "lblProjectID";
    m.keyCaption = "Project ID:";
    m.pickList = "cboProject";
    m.list = TKeyList::Projects;
    m.keyBox = "edtProjectID";
    m.keyMaxLength = 15;
    // The rows are filled by position, so a value left out in the middle would shift the ones
    // after it; chkActive therefore passes an empty string where the others name their label.
    m.fields = {{"edtDescription", "Description", K::Text, 25, "lblDescription", "Description", true},
               {"edtRate", "Rate", K::Number, 0, "lblRate", "Rate"},
               {"cboClient", "ClientID", K::ClientList, 0, "lblClientID", "Client ID:"},
               {"edtDepositHours", "DepositHours", K::WholeNumber, 9, "lblDepositHours", "Deposit hours"},
               {"chkActive", "Active", K::Check, 0, "", "Active"}};
    m.helpFile = "manage_projects.html";
    // Both label names must match the ones given above, in keyLabel and in the ClientID row.
    m.terms = {{"lblProjectID", TTermLabel::Project, " ID:"}, {"lblClientID", TTermLabel::Client, " ID:"}};
    m.shownField = "edtDescription";
    // Must name a control from the field rows.
    m.saveFilterField = "cboClient";
    m.keyExitUnlocksFields = true;
    m.deleteRefusalShowsLinks = true;
    return m;
  }();
  return member;
}

TIWAppForm* NewTfrmManageProjects(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageProjectsMember());
}

}  // namespace hw
