// The login editor: sign-in names, their passwords (stored as hashes) and security levels.

#include "pages/admin/fManageEditor.h"

namespace hw {

// Built on the first call and kept in the static, so the returned reference can be held by a page
// without any copy or clean-up.
const TEditorMember& ManageSecurityMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageSecurity;
    m.formName = "frmManageSecurity";
    m.title = "Manage Security";
    m.table = "Security";
    m.keyColumn = "LoginID";
    m.existsColumn = "Level";
    m.noun = "item";
    m.keyLabel = "lblLoginID";
    m.keyCaption = "Login ID:";
    m.pickList = "cboLoginID";
    m.list = TKeyList::Logins;
    m.keyBox = "edtLoginID";
    m.keyMaxLength = 15;
    // A row here is a password box with a length of 50 and a level list with 0 in that place;
    // neither sets the trailing flag, and shownField keeps its default.
    m.fields = {{"edtPassword", "Password", K::Password, 50, "lblPassword", "Password"},
               {"cboLevel", "Level", K::LevelList, 0, "lblLevel", "Level"}};
    m.helpFile = "manage_security.html";
    m.loadsOnKeyUp = true;
    m.emptyKeyLoadsNothing = true;
    return m;
  }();
  return member;
}

TIWAppForm* NewTfrmManageSecurity(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageSecurityMember());
}

}  // namespace hw
