#pragma once
// Which login may charge time to which client, project or task: the users as a tree with their
// assignments below them, the accounts that can be assigned in a list beside it. One page serves
// the three kinds of account; the opener fixes the kind before Initialize.

#include <string>
#include <unordered_map>

#include "pages/PageCommon.h"
#include "web/Controls.h"
#include "web/TreeView.h"

namespace hw {

class TfrmManageEmployeeAccounts : public TIWAppForm {
 public:
  explicit TfrmManageEmployeeAccounts(web::Session& session);

  // Builds the tree and the list for AccountType.
  void Initialize();

  TAccountType AccountType = atClient;

  web::Label* lblHeading;
  web::Label* lblEmployees;
  web::TreeView* TreeView1;
  web::Label* lblAccount;
  web::ListBox* Listbox1;
  web::Button* btnAdd;
  web::Button* btnDelete;
  web::Button* btnOK;

  web::TreeItem* Selected() const { return fSelected; }

 protected:
  void IWAppFormCreate() override;

 private:
  void TreeView1TreeItemClick(web::TreeItem& item);
  void btnAddClick();
  void btnDeleteClick();
  void btnOKClick();

  // The node with this caption that comes first in the tree's item order, or null.
  web::TreeItem* FindNode(const std::string& caption) const;
  bool HasAccount(const std::string& account) const;
  void AddAccount(const std::string& login, const std::string& account);
  void DeleteAccount(const std::string& login, const std::string& account);
  // Remembers a node made while the tree is built, for FindNode.
  void Index(web::TreeItem* node);

  web::TreeItem* fSelected = nullptr;
  web::TreeItem* LastSelected = nullptr;
  // The first node of each caption, in the order the nodes were made: users first, then
  // assignments. Only Initialize asks it, so later changes need not keep it.
  std::unordered_map<std::string, web::TreeItem*> firstNode_;
};

}  // namespace hw
