/*
 * Decides who may open a page or run a command, and builds the shared actions that menus and
 * pictures carry. PageRole gives the role a page class asks for, RoleAllows tests it against the
 * settings, and RoleRefusal words the refusal. An action from Open carries its page's role, so a
 * control can be guarded before it is chosen.
 */
#include "pages/Navigation.h"

#include "pages/PageCommon.h"
#include "settings/Config.h"

namespace hw {

bool RoleAllows(Role role, const TConfig& cfg) {
  switch (role) {
    case Role::Any: return true;
    case Role::Reports: return cfg.IsAdmin() || cfg.UsersViewReports;
    // Administrators get no exception: with the setting off they are refused too.
    case Role::ManualTimeEdits: return cfg.AllowManualTimeEdits;
    case Role::AdminOrManager: return cfg.IsAdmin() || cfg.IsManager();
    case Role::Admin: return cfg.IsAdmin();
    case Role::ChangeData: return cfg.IsAdmin() || !cfg.DataReadOnly;
  }
  return false;
}

std::string RoleRefusal(Role role) {
  switch (role) {
    case Role::Admin: return "Only administrators may view this page.";
    case Role::AdminOrManager: return "Only administrators and managers may view this page.";
    case Role::ManualTimeEdits: return "Manual time edits are turned off.";
    case Role::Reports: return "Viewing reports is turned off.";
    case Role::ChangeData: return "Only administrators may change table data.";
    case Role::Any: break;
  }
  return {};
}

Role PageRole(PageClass cls) {
  switch (cls) {
    case PageClass::Reports: return Role::Reports;
    case PageClass::AddHours:
    case PageClass::Timesheet: return Role::ManualTimeEdits;
    case PageClass::Billing: return Role::AdminOrManager;
    case PageClass::ManageSecurity:
    case PageClass::ManageWorkgroups:
    case PageClass::ManageEmployeeAccounts: return Role::Admin;
    // A class without a case above is open to everybody, so a new restricted page needs its own.
    default: return Role::Any;
  }
}

namespace act {

Action Open(PageClass cls, TAccountType accountType) {
  return Action([cls, accountType](TIWAppForm& page) { page.OpenPage(cls, accountType); }, PageRole(cls));
}

Action Logout() {
  return Action([](TIWAppForm& page) { page.Logout(); }, Role::Any);
}

Action Help(std::string file) {
  return Action([file = std::move(file)](TIWAppForm& page) { page.OpenHelp(file); }, Role::Any);
}

Action Web(std::string url) {
  return Action([url = std::move(url)](TIWAppForm& page) { page.session().newWindow(url); }, Role::Any);
}

Action WebSetting(std::string TConfig::*setting) {
  return Action(
      [setting](TIWAppForm& page) {
        const std::string& url = page.Config().*setting;
        // An empty setting or another scheme opens nothing and shows no message.
        if (IsWebAddress(url)) page.session().newWindow(url);
      },
      Role::Any);
}

}  // namespace act

bool IsWebAddress(const std::string& url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace hw
