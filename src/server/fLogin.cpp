#include "server/fLogin.h"

#include <string>
#include <vector>

#include "data/DataFns.h"
#include "pages/time/fmain.h"
#include "settings/Config.h"

namespace hw {

TfrmLogin::TfrmLogin(web::Session& session) : TIWAppForm(session, "frmLogin", "Hourwick Login", 543, 235) {
  lblTitle = add<web::Label>("lblTitle", "Hourwick");
  lblTitle->setBounds(32, 20, 479, 40);
  lblTitle->setCssClass("hw-title");

  lblLogin = add<web::Label>("lblLogin", "Login ID:");
  lblLogin->setBounds(32, 84, 120, 30);
  cboLogin = add<web::ComboBox>("cboLogin");
  cboLogin->setBounds(160, 80, 351, 32);
  cboLogin->setTabOrder(1);

  lblPassword = add<web::Label>("lblPassword", "Password:");
  lblPassword->setBounds(32, 132, 120, 30);
  edtPassword = add<web::Edit>("edtPassword");
  edtPassword->setPassword(true);
  edtPassword->setBounds(160, 128, 351, 32);
  edtPassword->setTabOrder(2);

  btnOK = add<web::Button>("btnOK", "OK");
  btnOK->setBounds(311, 184, 96, 32);
  btnOK->setCssClass("hw-primary");
  btnOK->setTabOrder(3);
  btnOK->onClick = [this] { btnOKClick(); };

  btnCancel = add<web::Button>("btnCancel", "Cancel");
  btnCancel->setBounds(415, 184, 96, 32);
  btnCancel->setTabOrder(4);
  btnCancel->onClick = [this] { btnCancelClick(); };
}

void TfrmLogin::IWAppFormCreate() {
  std::vector<std::string> logins;
  FillLoginList(logins);
  cboLogin->setItems(std::move(logins));
  const auto cookie = session().requestCookie("loginid");
  if (!cookie || !cboLogin->selectText(*cookie)) cboLogin->setItemIndex(-1);
}

void TfrmLogin::btnOKClick() {
  const std::string login = cboLogin->selectedText();
  const std::string password = edtPassword->text();
  // These three answers are shown untranslated.
  switch (CheckLogin(login, password)) {
    case -1:
      session().showMessage("Invalid login");
      return;
    case 0:
      session().showMessage("Invalid password");
      return;
    default:
      break;
  }
  if (Config().LimitToWkgrp && !InWorkGroup()) {
    session().showMessage("You don't have the workgroup permissions needed to use this program.");
    return;
  }
  OpenPage<TfrmMain>();
}

void TfrmLogin::btnCancelClick() {
  release();
  session().terminate("Goodbye!");
}

}  // namespace hw
