// The work-group editor: a work group is the set of WorkGrp rows that carry its name.

#include "pages/admin/fManageEditor.h"

namespace hw {

// Made once, on the first call, and shared by reference afterwards; the lambda lets the object be
// const although its members are set one after another.
const TEditorMember& ManageWorkgroupsMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageWorkgroups;
    m.formName = "frmManageWorkgroups";
    m.title = "Manage Workgroups";
    m.table = "WorkGrp";
    m.keyColumn = "WorkGroup";
    m.existsColumn = "WorkGroup";
    m.noun = "item";
    m.keyLabel = "lblWorkGroupID";
    m.keyCaption = "Work group:";
    m.pickList = "cboWorkGroupID";
    m.list = TKeyList::WorkGroups;
    m.keyBox = "edtWorkGroupID";
    m.keyMaxLength = 50;
    // The login is the one field beside the key, so a row pairs a group name with one login, and a
    // group of three logins takes three rows.
    m.fields = {{"cboLoginID", "LoginID", K::LoginList, 0, "lblLoginID", "Login ID:"}};
    m.helpFile = "manage_work_groups.html";
    m.loadsOnKeyUp = true;
    m.emptyKeyLoadsNothing = true;
    return m;
  }();
  return member;
}

TIWAppForm* NewTfrmManageWorkgroups(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageWorkgroupsMember());
}

}  // namespace hw
