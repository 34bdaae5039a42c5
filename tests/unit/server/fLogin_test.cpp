/*
 * Plays the login page through web::TestSession against a real controller and database in a
 * temporary folder. A test prepares rows with SQL, starts the page, sets its fields, clicks a
 * button and checks the answer: messages, focus, the page now shown or the end of the session. The
 * settings come from one session module per test, which stays current while several web sessions
 * may come and go, so values such as cfg->LoginID can be read from it after a click.
 */
#include "server/fLogin.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ServerTestSupport.h"
#include "data/DataFns.h"
#include "data/UserSessionUnit.h"
#include "engine/Session.h"
#include "pages/time/fmain.h"
#include "server/ServerController.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "web/TestSession.h"

namespace {

using hwtest::TempProgramFolder;

// The real controller (engine on a fresh data folder) and one session module, current for the test.
class LoginPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    controller_ = std::make_unique<hw::TIWServerController>(folder_.app());
    module_ = NewModule();
    // The login page is started without being handed the module, so it has to be current before a
    // test starts one.
    hw::SetCurrentSessionContext(module_.get());
  }
  void TearDown() override {
    // Cleared before the module is destroyed, so that the current context never points to a dead
    // object. The controller goes last because the module was built on its engine.
    hw::SetCurrentSessionContext(nullptr);
    module_.reset();
    controller_.reset();
  }

  std::unique_ptr<hw::TIWUserSession> NewModule() {
    return std::make_unique<hw::TIWUserSession>(controller_->Engine(), folder_.app().string());
  }
  void Exec(const std::string& sql) { module_->Db->Execute(sql); }
  // Logins besides the administrator, with legacy plain passwords.
  void AddLogins() {
    hw::CheckLogin("Administrator", "-");  // puts the administrator row in place
    Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('jane','secret','U')");
    Exec("INSERT INTO Security (LoginID,Password,Level) VALUES('bob','secret','U')");
  }

  TempProgramFolder folder_;
  std::unique_ptr<hw::TIWServerController> controller_;
  std::unique_ptr<hw::TIWUserSession> module_;
};

TEST_F(LoginPageTest, NewDatabaseListsTheAdministrator) {
  web::TestSession t;
  auto* login = t.start<hw::TfrmLogin>();
  EXPECT_EQ(login->cboLogin->items(), std::vector<std::string>{"Administrator"});
}

TEST_F(LoginPageTest, EmptySecurityTableGivesInvalidLoginThenListsTheAdministrator) {
  // Without any row the first session has no names to offer and its sign-in fails. The
  // administrator is looked for in a second session, whose page loads the list anew.
  Exec("DELETE FROM Security");
  {
    web::TestSession t;
    auto* login = t.start<hw::TfrmLogin>();
    EXPECT_TRUE(login->cboLogin->items().empty());
    auto r = t.click("btnOK");
    EXPECT_EQ(r.messages, std::vector<std::string>{"Invalid login"});
    EXPECT_EQ(t.page(), login);
  }
  web::TestSession next;
  auto* login = next.start<hw::TfrmLogin>();
  EXPECT_EQ(login->cboLogin->items(), std::vector<std::string>{"Administrator"});
}

struct PasswordCase {
  const char* login;
  const char* password;
  const char* message;  // empty: signed in
};

// Joins the login fixture with a table of cases, so each case gets a fresh folder, controller and
// module.
class LoginPasswordTest : public LoginPageTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(LoginPasswordTest, AnswersOrOpensTheMainPage) {
  const PasswordCase& c = GetParam();
  AddLogins();
  web::TestSession t;
  auto* login = t.start<hw::TfrmLogin>();
  // The list is sorted by name and not by insertion: bob was added after jane but stands before
  // her.
  ASSERT_EQ(login->cboLogin->items(), (std::vector<std::string>{"Administrator", "bob", "jane"}));
  t.select("cboLogin", c.login);
  t.set("edtPassword", c.password);
  auto r = t.click("btnOK");

  // An empty message marks a case that must sign in; the others end inside this branch.
  if (*c.message) {
    EXPECT_EQ(r.messages, std::vector<std::string>{c.message});
    // The same page object must still be shown, not a newly made login page.
    EXPECT_EQ(t.page(), login);
    EXPECT_FALSE(r.navigated);
    // The refused password is gone and the box is ready for the next try.
    EXPECT_EQ(login->edtPassword->text(), "");
    EXPECT_EQ(r.focus, std::optional<std::string>("edtPassword"));
    return;
  }
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(r.navigated);
  auto* main = dynamic_cast<hw::TfrmMain*>(t.page());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->edtLoginID->text(), c.login);
  EXPECT_EQ(module_->cfg->LoginID, c.login);
  EXPECT_NE(r.pageHtml.find(c.login), std::string::npos);
}

// Blanks around the password are ignored, as "  plume  " signs in. Upper and lower case count, for
// the administrator as for jane's plain password, and an empty password is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginPasswordTest,
    ::testing::Values(PasswordCase{"Administrator", "plume", ""}, PasswordCase{"Administrator", "  plume  ", ""},
                      PasswordCase{"Administrator", "PLUME", "Invalid password"},
                      PasswordCase{"Administrator", "", "Invalid password"}, PasswordCase{"jane", "secret", ""},
                      PasswordCase{"jane", "Secret", "Invalid password"}));

TEST_F(LoginPageTest, LoginIdCookiePreselectsOnlyAnExistingEntry) {
  AddLogins();
  struct {
    const char* cookie;
    // The index counts from 0 in the list Administrator, bob, jane, so jane is 2. "Jane" finds
    // nothing because the case must match, and -1 means no selection.
    int index;
  } cases[] = {{"jane", 2}, {"Jane", -1}, {"nobody", -1}, {nullptr, -1}};
  for (const auto& c : cases) {
    web::TestSession t;
    if (c.cookie) t.setCookie("loginid", c.cookie);
    auto* login = t.start<hw::TfrmLogin>();
    EXPECT_EQ(login->cboLogin->itemIndex(), c.index) << (c.cookie ? c.cookie : "(no cookie)");
    // With the login known only the password is left to type.
    EXPECT_EQ(login->focusName(), c.index >= 0 ? "edtPassword" : "cboLogin");
  }
}

TEST_F(LoginPageTest, WorkGroupRuleRefusesLoginsOutsideEveryGroup) {
  AddLogins();
  // The group row says JANE while the login is jane, so her success below also shows that group
  // membership ignores case.
  Exec("INSERT INTO WorkGrp (WorkGroup,LoginID) VALUES('Design','JANE')");
  module_->cfg->LimitToWkgrp = true;

  web::TestSession t;
  auto* login = t.start<hw::TfrmLogin>();
  t.select("cboLogin", "bob");
  t.set("edtPassword", "secret");
  auto r = t.click("btnOK");
  EXPECT_EQ(r.messages,
            std::vector<std::string>{"You don't have the workgroup permissions needed to use this program."});
  EXPECT_EQ(t.page(), login);
  EXPECT_EQ(module_->cfg->LoginID, "bob");  // stored before the refusal

  // The second try runs in the same web session and on the same page, so a refusal must leave it
  // usable.
  t.select("cboLogin", "jane");
  t.set("edtPassword", "secret");
  r = t.click("btnOK");
  EXPECT_TRUE(r.messages.empty());
  EXPECT_NE(dynamic_cast<hw::TfrmMain*>(t.page()), nullptr);
}

TEST_F(LoginPageTest, CancelAndLogoutEndTheSessionWithGoodbye) {
  AddLogins();
  {
    web::TestSession t;
    t.start<hw::TfrmLogin>();
    auto r = t.click("btnCancel");
    ASSERT_TRUE(r.ended.has_value());
    EXPECT_EQ(*r.ended, "Goodbye!");
  }
  web::TestSession t;
  t.start<hw::TfrmLogin>();
  // imgExit belongs to the page behind the login, so this half has to sign in before it can log
  // out.
  t.select("cboLogin", "Administrator");
  t.set("edtPassword", "plume");
  t.click("btnOK");
  auto r = t.click("imgExit");
  ASSERT_TRUE(r.ended.has_value());
  EXPECT_EQ(*r.ended, "Goodbye!");
}

TEST_F(LoginPageTest, RepeatedFailuresFromOneAddressAreSlowedDownAndSignInRenewsTheSession) {
  AddLogins();
  // Each attempt opens a web session of its own, so the failures can only add up by client address
  // and not by session. It returns the first message, or an empty string when there is none, and
  // whether a new session id was asked for.
  auto attempt = [](const std::string& address, const char* password) {
    web::TestSession t;
    t.session().setClientAddress(address);
    t.start<hw::TfrmLogin>();
    t.select("cboLogin", "jane");
    t.set("edtPassword", password);
    auto r = t.click("btnOK");
    return std::make_pair(r.messages.empty() ? std::string() : r.messages[0], t.session().takeRenewalRequest());
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("192.0.2.7", "wrong").first, "Invalid password");
  // The sixth failure still gets the ordinary answer; the wait shows from the seventh attempt on,
  // even with the right password.
  EXPECT_EQ(attempt("192.0.2.7", "wrong").first, "Invalid password");
  // The address now waits, whatever it types; the login and other addresses are not held up.
  auto held = attempt("192.0.2.7", "secret");
  // rfind with position 0 tests the start of the text only, as the rest of the message is not
  // fixed here.
  EXPECT_EQ(held.first.rfind("Too many failed sign-ins. Please wait ", 0), 0u) << held.first;
  EXPECT_FALSE(held.second);
  // The same login with the same password gets in from another address, so the wait does not lock
  // jane out.
  auto other = attempt("192.0.2.8", "secret");
  EXPECT_EQ(other.first, "");
  EXPECT_TRUE(other.second);
  // A refused attempt asks for no new session id.
  EXPECT_FALSE(attempt("192.0.2.9", "wrong").second);
}

}  // namespace
