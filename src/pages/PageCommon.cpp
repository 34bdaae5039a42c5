/*
 * Gives pages their shared behaviour: translation through adapters, menus and picture bars, role
 * checks, and the move from one page to the next. Menu() and PictureBar() pass their actions to
 * Bind(), which makes each click check the roles and notes guarded controls in guarded_. created()
 * later disables those whose role is missing, so a control bound after it is guarded by the click
 * check alone. OpenPage() and Logout() create the next page before releasing this one.
 */
#include "pages/PageCommon.h"

#include <stdexcept>

#include "data/UserSessionUnit.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "web/Controls.h"
#include "web/Menu.h"

namespace hw {

void TPageTranslatable::SetCaption(const std::string& text) { page_.setTitle(text); }

// A page shows no hint of its own; the key is read and has nowhere to go.
void TPageTranslatable::SetHint(const std::string&) {}

void TPageTranslatable::ForEachControl(const std::function<void(ITranslatable&)>& fn) {
  for (const auto& control : page_.controls()) {
    // The adapter lives for this one call, so fn must not keep the reference.
    TControlTranslatable child(*control);
    fn(child);
  }
}

void TPageTranslatable::ForEachComponent(const std::function<void(ITranslatable&)>& fn) {
  if (web::MainMenu* menu = page_.mainMenuIfAny()) {
    TControlTranslatable component(*menu);
    fn(component);
  }
}

bool TControlTranslatable::IsMenuItem() const { return dynamic_cast<web::MenuItem*>(&control_) != nullptr; }

bool TControlTranslatable::IsMenu() const {
  return IsMenuItem() || dynamic_cast<web::MainMenu*>(&control_) != nullptr;
}

// Children of a menu are reported as components and those of other controls as controls. One of
// the two walks is therefore empty for a given control, and no child is visited twice.
void TControlTranslatable::ForEachControl(const std::function<void(ITranslatable&)>& fn) {
  if (IsMenu()) return;
  control_.forEachChild([&](web::Control& c) {
    TControlTranslatable child(c);
    fn(child);
  });
}

void TControlTranslatable::ForEachComponent(const std::function<void(ITranslatable&)>& fn) {
  if (!IsMenu()) return;
  control_.forEachChild([&](web::Control& c) {
    TControlTranslatable owned(c);
    fn(owned);
  });
}

bool TranslatePage(web::Page& page, const std::string& pageName) {
  ISessionContext* ctx = CurrentSessionContext();
  // Without a session context, settings or a translator the page keeps its original texts.
  if (!ctx || !ctx->Config() || !ctx->Translator()) return false;
  TPageTranslatable adapter(page, pageName);
  return TranslatePageIfNeeded(*ctx->Config(), *ctx->Translator(), adapter);
}

MenuEntry Separator() { return MenuEntry("", "-"); }

namespace pic {
Picture TimeClock(std::string name) { return {std::move(name), "/billtime.gif", "Record time", act::Open(PageClass::Main)}; }
// No role is given here because act::Open brings the page's own; this picture gets ManualTimeEdits
// that way.
Picture Timesheets(std::string name) {
  return {std::move(name), "/timesheet.gif", "Enter timesheet", act::Open(PageClass::Timesheet)};
}
Picture Options(std::string name) {
  return {std::move(name), "/config.gif", "set configuration options", act::Open(PageClass::Config)};
}
Picture DataManager(std::string name) {
  return {std::move(name), "/datamgr.gif", "Manage data", act::Open(PageClass::Tables)};
}
Picture Reports(std::string name) { return {std::move(name), "/reports.gif", "View reports", act::Open(PageClass::Reports)}; }
Picture Help(std::string name, std::string helpFile) {
  return {std::move(name), "/help.gif", "Help", act::Help(std::move(helpFile))};
}
Picture Exit(std::string name) { return {std::move(name), "/logout.gif", "Logout", act::Logout()}; }
}  // namespace pic

TIWAppForm::TIWAppForm(web::Session& session, std::string name, std::string title, int width, int height)
    : web::Page(session, std::move(title), width, height), name_(std::move(name)) {}

void TIWAppForm::created() {
  TranslatePage(*this, name_);
  // Comes before the page's own hook, which therefore sees the controls already disabled. Nothing
  // is enabled here, so a control noted with two roles stays disabled if either is missing.
  for (const auto& [control, role] : guarded_) {
    if (!Allowed(role)) control->setEnabled(false);
  }
  IWAppFormCreate();
}

void TIWAppForm::destroying() { IWAppFormDestroy(); }

TIWUserSession& TIWAppForm::UserSessionModule() const {
  TIWUserSession* module = UserSession();
  if (!module) throw std::logic_error("No session module for page " + name_);
  return *module;
}

TConfig& TIWAppForm::Config() const {
  ISessionContext* ctx = CurrentSessionContext();
  TConfig* config = ctx ? ctx->Config() : nullptr;
  if (!config) throw std::logic_error("No settings for page " + name_);
  return *config;
}

// Role::Any is answered without reading the settings, since Config() throws when there are none.
bool TIWAppForm::Allowed(Role role) const { return role == Role::Any || RoleAllows(role, Config()); }

void TIWAppForm::ShowMessage(const std::string& text) { session().showMessage(Localize(text)); }

void TIWAppForm::RefuseMissing(const std::string& term) {
  session().showMessage(Localize("You are missing a") + " " + term + ".");
}

// True means refused with the message already shown, so the caller only has to stop. The condition
// is the reverse of Role::ChangeData in RoleAllows and must stay in step with it.
bool TIWAppForm::RefuseReadOnlyData() {
  const TConfig& cfg = Config();
  if (!cfg.DataReadOnly || cfg.IsAdmin()) return false;
  ShowMessage("Only administrators may change table data.");
  return true;
}

void TIWAppForm::OpenHelp(const std::string& file) { session().newWindow("/" + file, "help"); }

TIWAppForm* TIWAppForm::OpenPage(PageClass cls, TAccountType accountType) {
  const Role role = PageRole(cls);
  if (!Allowed(role)) {
    ShowMessage(RoleRefusal(role));
    return nullptr;
  }
  const PageFactory factory = FindPageFactory(cls);
  if (!factory) {
    ShowMessage("This page is not available in this version.");
    return nullptr;
  }
  // Both preparations precede the factory call, because the factory also runs the new page's
  // created() hook.
  if (cls == PageClass::Timesheet) UserSessionModule().TimeSheetDate = 0;
  if (cls == PageClass::Tables) UserSessionModule().OpenAllTables();
  TIWAppForm* target = factory(session(), PageRequest{cls, accountType});
  target->show();
  // The next page is shown first, and after the release only the local pointer is used, no member
  // of this page.
  release();
  return target;
}

// Leaves the logout to a new clock page, which is shown only if its Logout() returns false; this
// page is released either way. The clock page needs a Logout() of its own, as this one would keep
// creating clock pages.
bool TIWAppForm::Logout() {
  const PageFactory factory = FindPageFactory(PageClass::Main);
  TIWAppForm* main = factory(session(), PageRequest{PageClass::Main});
  const bool ended = main->Logout();
  if (!ended) main->show();
  release();
  return ended;
}

void TIWAppForm::Bind(web::Control& control, Action action, Role role) {
  // The stricter of the two roles guards the control; a command never asks for less than its action.
  const Role guard = role != Role::Any ? role : action.role();
  // Read before the lambda moves the action away.
  const Role actionRole = action.role();
  control.onClick = [this, action = std::move(action), guard, actionRole] {
    // Both roles are tested on each click, as the settings may have changed since created(). With
    // role Admin on an action that asks for Reports, Admin is tested first and then Reports; with
    // role Any, guard and actionRole are both Reports.
    for (Role r : {guard, actionRole}) {
      if (!Allowed(r)) return ShowMessage(RoleRefusal(r));
    }
    // Has to be the last step: actions such as Open and Logout can release this page.
    action(*this);
  };
  if (guard != Role::Any) guarded_.emplace_back(&control, guard);
  if (actionRole != Role::Any && actionRole != guard) guarded_.emplace_back(&control, actionRole);
}

void TIWAppForm::AddMenuItems(web::MenuItem* parent, const std::vector<MenuEntry>& items) {
  for (const MenuEntry& e : items) {
    if (e.caption == "-") {
      parent->addSeparator();
      continue;
    }
    web::MenuItem* item = parent->add(e.name, e.caption);
    if (!e.items.empty()) AddMenuItems(item, e.items);
    // An entry may have both a submenu and an action. Its role takes effect only through Bind(),
    // so it needs an action to guard.
    if (e.action) Bind(*item, e.action, e.role);
  }
}

void TIWAppForm::Menu(const std::vector<MenuEntry>& menus) {
  web::MainMenu& bar = mainMenu();
  for (const MenuEntry& m : menus) {
    web::MenuItem* menu = bar.add(m.name, m.caption);
    AddMenuItems(menu, m.items);
    if (m.action) Bind(*menu, m.action, m.role);
  }
}

void TIWAppForm::PictureBar(const std::vector<Picture>& pictures, int left, int top) {
  for (const Picture& p : pictures) {
    auto* button = Add<web::ImageButton>(p.name, {left, top, 40, 40}, p.image, p.hint);
    Bind(*button, p.action, p.role);
    // Buttons are 40 wide with a gap of 8: starting at 10, they stand at 10, 58 and 106.
    left += 48;
  }
}

}  // namespace hw
