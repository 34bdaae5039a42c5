#pragma once
// The page kit: what every page of the application shares, so a page holds only what is its
// own. Its component name and the creation step that translates the page before anything else
// runs; the session module and settings of the request; controls added in one line; menus and
// picture bars declared as tables whose roles are applied in one place; opening pages by class;
// logout; help windows; messages; the destroy hook. See pages/README.md.

#include <string>
#include <utility>
#include <vector>

#include "pages/Navigation.h"
#include "settings/IWLocalizer.h"
#include "web/Control.h"
#include "web/Menu.h"
#include "web/Page.h"
#include "web/Session.h"

namespace hw {

class TConfig;
class TIWUserSession;

// Lets the translator walk a page: the page's caption is its title, its controls are the
// top-level controls, its components are the menu bar and, below it, the menu items.
class TPageTranslatable : public ITranslatable {
 public:
  TPageTranslatable(web::Page& page, std::string name) : page_(page), name_(std::move(name)) {}
  std::string Name() const override { return name_; }
  void SetCaption(const std::string& text) override;
  void SetHint(const std::string& text) override;
  void ForEachControl(const std::function<void(ITranslatable&)>& fn) override;
  void ForEachComponent(const std::function<void(ITranslatable&)>& fn) override;

 private:
  web::Page& page_;
  std::string name_;
};

// One control (or menu item) seen by the translator. Tab sheets and grid cells are contained
// controls of their tab control or grid; menu items are owned components of their menu.
class TControlTranslatable : public ITranslatable {
 public:
  explicit TControlTranslatable(web::Control& control) : control_(control) {}
  std::string Name() const override { return control_.name(); }
  int Tag() const override { return static_cast<int>(control_.tag()); }
  bool IsMenuItem() const override;
  void SetCaption(const std::string& text) override { control_.setCaption(text); }
  void SetHint(const std::string& text) override { control_.setHint(text); }
  void ForEachControl(const std::function<void(ITranslatable&)>& fn) override;
  void ForEachComponent(const std::function<void(ITranslatable&)>& fn) override;

 private:
  bool IsMenu() const;
  web::Control& control_;
};

// Applies the page rule with the settings and translator of the current session. Outside a
// session, or without settings, the page keeps its English texts. True when translated.
bool TranslatePage(web::Page& page, const std::string& pageName);

// Where a control stands on the page, in pixels.
struct Bounds {
  int left = 0, top = 0, width = 0, height = 0;
};

// One line of a menu table: a menu with its items, an item with its action (and the role it asks
// besides the action's own), or a separator.
struct MenuEntry {
  MenuEntry(std::string name, std::string caption, std::vector<MenuEntry> items)
      : name(std::move(name)), caption(std::move(caption)), items(std::move(items)) {}
  MenuEntry(std::string name, std::string caption, Action action = {}, Role role = Role::Any)
      : name(std::move(name)), caption(std::move(caption)), action(std::move(action)), role(role) {}

  std::string name;
  std::string caption;
  std::vector<MenuEntry> items;
  Action action;
  Role role = Role::Any;
};
// A separator line between menu items.
MenuEntry Separator();

// One picture button of a page's picture bar.
struct Picture {
  std::string name;
  std::string image;  // address below wwwroot, e.g. "/save.gif"
  std::string hint;   // tooltip and accessible label
  Action action;
  Role role = Role::Any;
};

// The picture buttons that most pages share, under the name each page gives them.
namespace pic {
Picture TimeClock(std::string name);    // "Record time": the clock page
Picture Timesheets(std::string name);   // "Enter timesheet": the timesheet page
Picture Options(std::string name);      // "set configuration options": the options page
Picture DataManager(std::string name);  // "Manage data": the data manager
Picture Reports(std::string name);      // "View reports": the reports page
Picture Help(std::string name, std::string helpFile);  // "Help": the page's help file
Picture Exit(std::string name);         // "Logout"
}  // namespace pic

// Base of every application page. Derived pages build their controls in the constructor and put
// their start-up logic into IWAppFormCreate, which runs after the page has been translated, so
// texts it sets (the configured terms, lists) replace any translation.
class TIWAppForm : public web::Page {
 public:
  // `name` is the page's component name used by the language files, e.g. "frmLogin".
  TIWAppForm(web::Session& session, std::string name, std::string title, int width, int height);

  const std::string& Name() const { return name_; }

  // The shared creation step: translation, the role rules of the menu and pictures, then
  // IWAppFormCreate.
  void created() final;
  // Runs IWAppFormDestroy before the page goes.
  void destroying() final;

  // Opens a page by class: checks the role the class asks (a refusal leaves this page as it is),
  // runs the steps the class needs first (the timesheet date cleared, all tables opened for the
  // data manager), creates the page, shows it and releases this one. A class not built yet
  // answers with a message. Returns the new page, or null.
  TIWAppForm* OpenPage(PageClass cls, TAccountType accountType = atClient);

  // Logout: through a new clock page (with every effect of its creation) whose logout runs; this
  // page is released. True when the session ends; when the clock page refuses (a missing comment
  // of the quiet punch-out) that page is shown with its message. The clock page overrides it.
  virtual bool Logout();

  // A help page of wwwroot (e.g. "recording_time.html") in a new browser window.
  void OpenHelp(const std::string& file);

  // A message box with the translated text.
  void ShowMessage(const std::string& text);
  // "You are missing a" (translated) + " " + the configured term, untranslated, + ".".
  void RefuseMissing(const std::string& term);
  // With DataReadOnly on, a user who is not an administrator changes no table data: shows
  // "Only administrators may change table data." and answers true.
  bool RefuseReadOnlyData();

  // The session module and settings of the request being served. Throw std::logic_error outside
  // a request.
  TIWUserSession& UserSessionModule() const;
  TConfig& Config() const;

 protected:
  virtual void IWAppFormCreate() {}
  virtual void IWAppFormDestroy() {}

  // A control of this page, placed: Add<web::Edit>("edtHours", {16, 300, 80, 24}).
  template <class T, class... Args>
  T* Add(std::string name, Bounds b, Args&&... args) {
    T* c = add<T>(std::move(name), std::forward<Args>(args)...);
    c->setBounds(b.left, b.top, b.width, b.height);
    return c;
  }

  // Builds the menu bar from a table. Each item's action runs only when the item's role and the
  // action's role allow it (checked again when the event arrives); at creation the items they do
  // not allow are disabled.
  void Menu(const std::vector<MenuEntry>& menus);
  // A row of picture buttons from `left`, 40 pixels square, 48 apart; roles as for the menu.
  void PictureBar(const std::vector<Picture>& pictures, int left = 16, int top = 16);
  web::MenuItem* Item(std::string_view name) const { return get<web::MenuItem>(name); }

 private:
  void AddMenuItems(web::MenuItem* parent, const std::vector<MenuEntry>& items);
  void Bind(web::Control& control, Action action, Role role);
  bool Allowed(Role role) const;

  std::string name_;
  std::vector<std::pair<web::Control*, Role>> guarded_;
};

// The factory body of a page that needs nothing but creating.
template <class P>
TIWAppForm* CreatePage(web::Session& session, const PageRequest&) {
  return session.createPage<P>();
}

}  // namespace hw
