// The client editor: the Clients table, its address fields and the e-mail check.

#include "pages/admin/fManageEditor.h"

namespace hw {

// Describes the client editor as data, from which the shared TfrmManageEditor builds its controls
// and its SQL. The static is built at the first call, so the returned reference stays valid for
// later pages.
const TEditorMember& ManageClientsMember() {
  using K = TFieldKind;
  static const TEditorMember member = [] {
    TEditorMember m;
    m.cls = PageClass::ManageClients;
    m.formName = "frmManageClients";
    m.title = "Manage Clients";
    m.table = "Clients";
    m.keyColumn = "ClientID";
    // Selected just to see whether a row exists; the value is not read.
    m.existsColumn = "Active";
    m.noun = "client";
    m.keyLabel = "lblClient";
    m.keyCaption = "Client:";
    m.pickList = "cboClient";
    m.list = TKeyList::Clients;
    m.keyBox = "edtClientID";
    m.keyMaxLength = 15;
    // Order counts: the fields fill the page left to right, two to a row, and the first one gets
    // the focus when the key box is left. The check box carries its own caption, so its label name
    // is empty.
    m.fields = {{"edtName", "Name", K::Text, 50, "lblName", "Name"},
               {"edtContact", "Contact", K::Text, 50, "lblContact", "Contact"},
               {"edtAddress1", "Address1", K::Text, 40, "lblAddress1", "Address"},
               {"edtAddress2", "Address2", K::Text, 40, "lblAddress2", "Address (second line)"},
               {"edtCity", "City", K::Text, 15, "lblCity", "City"},
               {"edtState", "State", K::Text, 15, "lblState", "State"},
               {"edtCountry", "Country", K::Text, 15, "lblCountry", "Country"},
               {"edtPostal", "Postal", K::Text, 15, "lblPostal", "Postal code"},
               {"edtEMail", "EMail", K::EMail, 50, "lblEMail", "E-mail"},
               {"edtWeb", "Web", K::Text, 50, "lblWeb", "Web"},
               {"edtPhone", "Phone", K::Text, 20, "lblPhone", "Phone"},
               {"edtFax", "Fax", K::Text, 20, "lblFax", "Fax"},
               {"edtRate", "Rate", K::Number, 0, "lblRate", "Rate"},
               {"edtDepositHours", "DepositHours", K::Number, 0, "lblDepositHours", "Deposit hours"},
               {"chkActive", "Active", K::Check, 0, "", "Active"}};
    m.helpFile = "manage_clients.html";
    m.terms = {{"lblClient", TTermLabel::Client, ":"}};
    // When the list shows names, the saved record is selected again by this field's text, so it
    // must hold what the client list shows.
    m.shownField = "edtName";
    // After New the fields stay locked until the key box is left with a key in it. The two flags
    // belong together: with this one alone, nothing would unlock them after New.
    m.fieldsWaitForKey = true;
    m.keyExitUnlocksFields = true;
    return m;
  }();
  return member;
}

TIWAppForm* NewTfrmManageClients(web::Session& session, const PageRequest&) {
  return session.createPage<TfrmManageEditor>(ManageClientsMember());
}

}  // namespace hw
