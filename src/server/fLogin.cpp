/*
 * Builds the sign-in page and turns its OK button into a login attempt and its Cancel button into
 * the end of the session. The constructor only lays out and wires the controls; the list of logins
 * is filled in later, by IWAppFormCreate. An attempt passes the throttle for the client's address,
 * then the password check, then the optional workgroup check, and only after all three does the
 * main page open. Each refusal shows a message and leaves the user on this page.
 */
#include "server/fLogin.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "data/DataFns.h"
#include "data/PasswordWork.h"
#include "server/LoginThrottle.h"
#include "settings/Config.h"

namespace hw {

TfrmLogin::TfrmLogin(web::Session& session) : TIWAppForm(session, "frmLogin", "Hourwick Login", 543, 235) {
  lblTitle = Add<web::Label>("lblTitle", {32, 20, 479, 40}, "Hourwick");
  lblTitle->setCssClass("hw-title");
  lblLogin = Add<web::Label>("lblLogin", {32, 84, 120, 30}, "Login ID:");
  cboLogin = Add<web::ComboBox>("cboLogin", {160, 80, 351, 32});
  lblPassword = Add<web::Label>("lblPassword", {32, 132, 120, 30}, "Password:");
  edtPassword = Add<web::Edit>("edtPassword", {160, 128, 351, 32});
  edtPassword->setPassword(true);
  btnOK = Add<web::Button>("btnOK", {311, 184, 96, 32}, "OK");
  btnOK->setCssClass("hw-primary");
  edtPassword->setEnterClicks(btnOK);
  btnOK->onClick = [this] { btnOKClick(); };
  btnCancel = Add<web::Button>("btnCancel", {415, 184, 96, 32}, "Cancel");
  btnCancel->onClick = [this] { btnCancelClick(); };
  int order = 1;
  for (web::Control* c : std::initializer_list<web::Control*>{cboLogin, edtPassword, btnOK, btnCancel}) {
    c->setTabOrder(order++);
  }
}

void TfrmLogin::IWAppFormCreate() {
  std::vector<std::string> logins;
  FillLoginList(logins);
  cboLogin->setItems(std::move(logins));
  const auto cookie = session().requestCookie("loginid");
  // A missing cookie, or one that names no entry, leaves index -1, which the focus choice below
  // reads as no login picked.
  if (!cookie || !cboLogin->selectText(*cookie)) cboLogin->setItemIndex(-1);
  // With the login known, the password is what is left to type.
  setFocus(cboLogin->itemIndex() >= 0 ? static_cast<web::Control*>(edtPassword) : cboLogin);
}

void TfrmLogin::RefusePassword(const std::string& message) {
  session().showMessage(message);
  edtPassword->setText("");
  setFocus(edtPassword);
}

void TfrmLogin::btnOKClick() {
  const std::string login = cboLogin->selectedText();
  const std::string password = edtPassword->text();
  const std::string& address = session().clientAddress();
  // The one time stamp serves both the wait check and the failure record, so the time spent in
  // CheckLogin does not shift the count.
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
    // A busy server says nothing about the password, so this way out records no failure against
    // the address.
    session().showMessage(busy.what());
    return;
  }
  // These three answers are shown untranslated.
  switch (result) {
    case -1:
      LoginThrottle().Failed(address, now);
      return RefusePassword("Invalid login");
    case 0:
      LoginThrottle().Failed(address, now);
      return RefusePassword("Invalid password");
    default:
      break;
  }
  // Reported before the workgroup check: a user with the right password who is turned away there
  // still counts as a success.
  LoginThrottle().Succeeded(address);
  if (Config().LimitToWkgrp && !InWorkGroup()) {
    session().showMessage("You don't have the workgroup permissions needed to use this program.");
    return;
  }
  // A session id known before the sign-in (planted or overheard) must not carry the signed-in user.
  session().renewIdentity();
  OpenPage(PageClass::Main);
}

void TfrmLogin::btnCancelClick() {
  release();
  session().terminate("Goodbye!");
}

}  // namespace hw
