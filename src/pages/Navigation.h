#pragma once
// Pages by class, the role rules that guard them, and the actions that menu items and pictures
// run. The pages of this build are listed in PageDirectory.cpp, one line each; a class without a
// line answers with a message when it is chosen.

#include <concepts>
#include <functional>
#include <string>
#include <utility>

namespace web {
class Session;
}

namespace hw {

class TConfig;
class TIWAppForm;

// Every page class of the application.
enum class PageClass {
  Main,                    // TfrmMain
  AddHours,                // TfrmAddHours
  Timesheet,               // TfrmTimesheet
  Reports,                 // TfrmReports
  Billing,                 // TfrmBilling
  Tables,                  // TfrmTables, the data manager
  ManageClients,           // TfrmManageClients
  ManageItems,             // TfrmManageItems
  ManageProjects,          // TfrmManageProjects
  ManageSecurity,          // TfrmManageSecurity
  ManageTasks,             // TfrmManageTasks
  ManageWorkgroups,        // TfrmManageWorkgroups
  ManageEmployeeAccounts,  // TfrmManageEmployeeAccounts
  Config,                  // TfrmConfig, the options page
};

// Which assignments the employee-accounts page edits.
enum TAccountType { atClient, atProject, atTask };

// Who may use a page or a command. The rules live in RoleAllows and nowhere else.
enum class Role {
  Any,
  Reports,          // administrators, and everybody while UsersViewReports is on
  ManualTimeEdits,  // everybody while AllowManualTimeEdits is on
  AdminOrManager,   // administrators and managers
  Admin,            // administrators only
  ChangeData,       // changing table data: administrators, and everybody while DataReadOnly is off
};

bool RoleAllows(Role role, const TConfig& cfg);
// The English refusal shown when a role does not allow something (translated by the caller).
std::string RoleRefusal(Role role);
// An outside address a Help menu may open: http or https only.
bool IsWebAddress(const std::string& url);
// The role a page class asks of whoever opens it.
Role PageRole(PageClass cls);

// What a factory needs besides the session.
struct PageRequest {
  PageClass cls = PageClass::Main;
  TAccountType accountType = atClient;
};

// Creates a page of one class in the session (its created() hook included), without showing it.
using PageFactory = TIWAppForm* (*)(web::Session&, const PageRequest&);

// The factory of a page of this build, or null.
PageFactory FindPageFactory(PageClass cls);

// The factories, one per page class; each page file defines its own, e.g.
//   TIWAppForm* NewTfrmAddHours(web::Session& s, const PageRequest& r) { return CreatePage<TfrmAddHours>(s, r); }
// and PageDirectory.cpp lists it. Declared here so every definition is checked against them.
TIWAppForm* NewTfrmMain(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmAddHours(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmTimesheet(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmReports(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmBilling(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmTables(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageClients(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageItems(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageProjects(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageSecurity(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageTasks(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageWorkgroups(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmManageEmployeeAccounts(web::Session&, const PageRequest&);
TIWAppForm* NewTfrmConfig(web::Session&, const PageRequest&);

// What a menu item or a picture does when chosen: a page's own handler (any callable), or one of
// the shared actions below. An action may ask for a role; the page checks it when the event
// arrives, and disables the control at creation when the role is missing.
class Action {
 public:
  Action() = default;
  template <class F>
    requires std::invocable<F&>
  Action(F handler)  // NOLINT: a page's handler reads best without a wrapper
      : run_([handler = std::move(handler)](TIWAppForm&) mutable { handler(); }) {}
  Action(std::function<void(TIWAppForm&)> run, Role role) : run_(std::move(run)), role_(role) {}

  explicit operator bool() const { return static_cast<bool>(run_); }
  Role role() const { return role_; }
  void operator()(TIWAppForm& page) const {
    if (run_) run_(page);
  }

 private:
  std::function<void(TIWAppForm&)> run_;
  Role role_ = Role::Any;
};

namespace act {
// Opens a page by class (TIWAppForm::OpenPage); asks the role of the page class.
Action Open(PageClass cls, TAccountType accountType = atClient);
// Logs out (TIWAppForm::Logout: through a new clock page on every page but the clock page).
Action Logout();
// Opens a help page of wwwroot in a new browser window.
Action Help(std::string file);
// Opens an outside address in a new browser window.
Action Web(std::string url);
// Opens the outside address a setting holds (read when chosen); only http and https addresses open.
Action WebSetting(std::string TConfig::*setting);
}  // namespace act

}  // namespace hw
