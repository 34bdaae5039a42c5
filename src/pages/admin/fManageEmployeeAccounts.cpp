/*
 * Builds a tree of logins with their assigned clients, projects or tasks beneath them, and adds or
 * removes assignments on button clicks. The opener sets AccountType, then Initialize fills the
 * tree and list with queries whose table and column come from Kind. A click on a tree node records
 * the selection that both buttons act on. Each button changes the tree and the assignment table
 * together, so nothing is left to save when the page closes. The queries share the session
 * module's Qry1, which is closed before its SQL is replaced.
 */
#include "pages/admin/fManageEmployeeAccounts.h"

#include <vector>

#include "data/BrindleSQL.h"
#include "data/UserSessionUnit.h"
#include "engine/Query.h"
#include "settings/Config.h"

namespace hw {

namespace {

// What differs between the three kinds of account.
struct TAccountKind {
  const char* table;   // the assignment table
  const char* column;  // its account column
  const char* accounts;  // the accounts that can be assigned
};

// The type indexes the table directly, so the rows must stay in the order of TAccountType's
// values, and a new kind needs a row here. The table is static because callers keep a reference to
// the row.
const TAccountKind& Kind(TAccountType type) {
  static const TAccountKind kinds[] = {
      {"UserClients", "ClientID", "SELECT ClientID FROM Clients WHERE Active=True ORDER BY ClientID"},
      {"UserProjects", "ProjectID", "SELECT ProjectID FROM Projects WHERE Active=True ORDER BY ProjectID"},
      // Inactive tasks can be assigned too.
      {"UserTasks", "TaskID", "SELECT TaskID FROM Tasks ORDER BY TaskID"},
  };
  return kinds[type];
}

// " WHERE LoginID=" login " AND " account column "=" account.
std::string AssignmentCondition(const TAccountKind& kind, const std::string& login, const std::string& account) {
  // AddAccount's existence check and DeleteAccount share this condition, so both mean the same
  // assignment: for login ann and client ACME, LoginID is compared with ann and ClientID with
  // ACME.
  return " WHERE LoginID=" + QuotedStr(login) + " AND " + kind.column + "=" + QuotedStr(account);
}

}  // namespace

TIWAppForm* NewTfrmManageEmployeeAccounts(web::Session& session, const PageRequest& request) {
  auto* page = session.createPage<TfrmManageEmployeeAccounts>();
  // Initialize picks its tables and captions by this value; set any later, the page would show
  // clients, the default.
  page->AccountType = request.accountType;
  page->Initialize();
  return page;
}

// The client captions set here are placeholders until Initialize puts in the configured term.
TfrmManageEmployeeAccounts::TfrmManageEmployeeAccounts(web::Session& session)
    : TIWAppForm(session, "frmManageEmployeeAccounts", "Manage User Clients", 640, 560) {
  lblHeading = Add<web::Label>("lblHeading", {16, 16, 608, 40}, title());
  lblHeading->setCssClass("hw-title");
  lblEmployees = Add<web::Label>("lblEmployees", {16, 72, 280, 18}, "Users");
  TreeView1 = Add<web::TreeView>("TreeView1", {16, 96, 280, 400});
  TreeView1->onItemClick = [this](web::TreeItem& item) { TreeView1TreeItemClick(item); };
  btnAdd = Add<web::Button>("btnAdd", {312, 232, 48, 32}, "<");
  btnAdd->setHint("Assign the chosen account to the chosen user");
  btnAdd->onClick = [this] { btnAddClick(); };
  btnDelete = Add<web::Button>("btnDelete", {312, 280, 48, 32}, "-");
  btnDelete->setHint("Remove the chosen assignment");
  btnDelete->onClick = [this] { btnDeleteClick(); };
  lblAccount = Add<web::Label>("lblAccount", {376, 72, 248, 18}, "Clients");
  lblAccount->setFocusControl("Listbox1");
  Listbox1 = Add<web::ListBox>("Listbox1", {376, 96, 248, 400});
  btnOK = Add<web::Button>("btnOK", {536, 512, 88, 32}, "OK");
  btnOK->setCssClass("hw-primary");
  btnOK->onClick = [this] { btnOKClick(); };
  setFrameClass("hw-flow");
}

void TfrmManageEmployeeAccounts::IWAppFormCreate() {
  const Role role = PageRole(PageClass::ManageEmployeeAccounts);
  if (RoleAllows(role, Config())) return;
  ShowMessage(RoleRefusal(role));
  // The OK button is left out of this list, so a refused user can still return to the main page.
  for (web::Control* c : {static_cast<web::Control*>(TreeView1), static_cast<web::Control*>(Listbox1),
                          static_cast<web::Control*>(btnAdd), static_cast<web::Control*>(btnDelete)}) {
    c->setEnabled(false);
  }
}

// emplace ignores a caption already present, so the first node made keeps its place. For a login
// listed twice, its stored assignments therefore all go below the first node.
void TfrmManageEmployeeAccounts::Index(web::TreeItem* node) { firstNode_.emplace(node->caption(), node); }

void TfrmManageEmployeeAccounts::Initialize() {
  const TConfig& cfg = Config();
  // The role is tested here too, so a refused user gets an empty tree and list and no query runs.
  if (!RoleAllows(PageRole(PageClass::ManageEmployeeAccounts), cfg)) return;
  const TAccountKind& kind = Kind(AccountType);
  engine::Query& q = *UserSessionModule().Qry1;
  TreeView1->clear();
  firstNode_.clear();

  // One node per row: a login in two work groups is listed twice.
  const std::string source = cfg.LimitToWkgrp ? "WorkGrp" : cfg.ForceLogin ? "Security" : "Users";
  q.Close();
  q.SetSQL("SELECT LoginID FROM " + source + " ORDER BY LoginID");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    const std::string login = q.Fields(0).AsString();
    web::TreeItem* node = TreeView1->addItem(login);
    node->setHint(login);
    Index(node);
  }

  const std::string& term = AccountType == atClient    ? cfg.ClientTerm
                            : AccountType == atProject ? cfg.ProjectTerm
                                                       : cfg.TaskTerm;
  Listbox1->clearItems();
  // The plural is just the term plus an s: the term Client gives "Manage User Clients".
  setTitle("Manage User " + term + "s");
  lblHeading->setCaption(title());
  lblAccount->setCaption(term + "s");
  if (AccountType == atTask) Listbox1->setHint("Drag task to a user");
  std::vector<std::string> accounts;
  q.Close();
  q.SetSQL(kind.accounts);
  q.Open();
  for (; !q.Eof(); q.Next()) accounts.push_back(q.Fields(0).AsString());
  Listbox1->setItems(std::move(accounts));

  // This must follow the login loop, because FindNode can only find users already indexed. A row
  // with ann and ACME puts ACME below ann's first node.
  q.Close();
  q.SetSQL(std::string("SELECT LoginID,") + kind.column + " FROM " + kind.table + " ORDER BY LoginID");
  q.Open();
  for (; !q.Eof(); q.Next()) {
    const std::string account = q.Fields(1).AsString();
    web::TreeItem* user = FindNode(q.Fields(0).AsString());
    // An assignment whose login has no node stands at the top, under its account's name.
    Index(user ? user->addChild(account) : TreeView1->addItem(account));
  }
  q.Close();
  // The map holds bare pointers, which would go stale once btnDeleteClick removes a node.
  firstNode_.clear();
}

web::TreeItem* TfrmManageEmployeeAccounts::FindNode(const std::string& caption) const {
  const auto it = firstNode_.find(caption);
  return it == firstNode_.end() ? nullptr : it->second;
}

bool TfrmManageEmployeeAccounts::HasAccount(const std::string& account) const {
  if (!fSelected) return false;
  for (const auto& child : fSelected->children()) {
    if (child->caption() == account) return true;
  }
  return false;
}

// The row is looked up before the insert because the tree alone can't rule out a duplicate: the
// second node of a login listed twice starts without children, even when the assignment is stored.
void TfrmManageEmployeeAccounts::AddAccount(const std::string& login, const std::string& account) {
  const TAccountKind& kind = Kind(AccountType);
  engine::Query& q = *UserSessionModule().Qry1;
  q.Close();
  q.SetSQL(std::string("SELECT Rate FROM ") + kind.table + AssignmentCondition(kind, login, account));
  q.Open();
  const bool exists = !q.Eof();
  q.Close();
  if (exists) return;
  q.SetSQL(std::string("INSERT INTO ") + kind.table + " (LoginID," + kind.column + ") VALUES(" + QuotedStr(login) +
           "," + QuotedStr(account) + ")");
  q.ExecSQL();
}

void TfrmManageEmployeeAccounts::DeleteAccount(const std::string& login, const std::string& account) {
  const TAccountKind& kind = Kind(AccountType);
  engine::Query& q = *UserSessionModule().Qry1;
  q.Close();
  q.SetSQL(std::string("DELETE FROM ") + kind.table + AssignmentCondition(kind, login, account));
  q.ExecSQL();
}

void TfrmManageEmployeeAccounts::TreeView1TreeItemClick(web::TreeItem& item) {
  if (LastSelected) LastSelected->setCssClass("");
  item.setCssClass("sel_node");
  // Kept so that the next click can take the highlight off this node.
  LastSelected = &item;
  TreeView1->scrollTo(&item);
  fSelected = &item;
}

void TfrmManageEmployeeAccounts::btnAddClick() {
  const std::string account = Listbox1->selectedText();
  // Only a top-level node can receive an account; with an assignment selected, or no list entry
  // chosen, the click does nothing.
  if (!fSelected || fSelected->parent() || Listbox1->itemIndex() < 0) return;
  if (HasAccount(account)) return;
  fSelected->addChild(account);
  // The user's branch opens, so the new assignment shows.
  fSelected->setExpanded(true);
  AddAccount(fSelected->caption(), account);
}

void TfrmManageEmployeeAccounts::btnDeleteClick() {
  // Top-level nodes have no parent and are refused, so this button never removes a user.
  if (!fSelected || !fSelected->parent()) return;
  web::TreeItem* user = fSelected->parent();
  // The captions are the keys of the row, so the delete runs while the node is still in the tree.
  DeleteAccount(user->caption(), fSelected->caption());
  // Both pointers must let go of the removed node, or the next tree click would restyle it through
  // LastSelected.
  if (LastSelected == fSelected) LastSelected = nullptr;
  user->setExpanded(true);
  user->removeChild(fSelected);
  fSelected = nullptr;
}

void TfrmManageEmployeeAccounts::btnOKClick() { OpenPage(PageClass::Main); }

}  // namespace hw
