#include "server/fLogin.h"

#include <string>
#include <vector>

#include "data/DataFns.h"
#include "data/PasswordWork.h"
#include "pages/time/fmain.h"
#include "server/LoginThrottle.h"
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
  const std::string& address = session().clientAddress();
  const auto now = TLoginThrottle::Clock::now();
  if (const auto wait = LoginThrottle().Remaining(address, now); wait.count() > 0) {
    session().showMessage("Too many failed sign-ins. Please wait " + std::to_string(wait.count()) +
                          " seconds and try again.");
    return;
  }
  int result;
  try {
    result = CheckLogin(login, password);
  } catch (const EServerBusy& busy) {
    session().showMessage(busy.what());
    return;
  }
  // These three answers are shown untranslated.
  switch (result) {
    case -1:
      LoginThrottle().Failed(address, now);
      session().showMessage("Invalid login");
      return;
    case 0:
      LoginThrottle().Failed(address, now);
      session().showMessage("Invalid password");
      return;
    default:
      break;
  }
  LoginThrottle().Succeeded(address);
  if (Config().LimitToWkgrp && !InWorkGroup()) {
    session().showMessage("You don't have the workgroup permissions needed to use this program.");
    return;
  }
  // A session id known before the sign-in (planted or overheard) must not carry the signed-in user.
  session().renewIdentity();
  OpenPage<TfrmMain>();
}

void TfrmLogin::btnCancelClick() {
  release();
  session().terminate("Goodbye!");
}

}  // namespace hw
