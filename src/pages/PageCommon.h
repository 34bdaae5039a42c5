#pragma once
// What every page of the application shares: its component name, the creation step that
// translates the page before anything else runs, the session module and settings of the
// request, and opening one page from another.

#include <string>
#include <utility>

#include "settings/IWLocalizer.h"
#include "web/Control.h"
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

// Base of every application page. Derived pages build their controls in the constructor and put
// their start-up logic into IWAppFormCreate, which runs after the page has been translated, so
// texts it sets (the configured terms, lists) replace any translation.
class TIWAppForm : public web::Page {
 public:
  // `name` is the page's component name used by the language files, e.g. "frmLogin".
  TIWAppForm(web::Session& session, std::string name, std::string title, int width, int height);

  const std::string& Name() const { return name_; }

  // The shared creation step: translation, then IWAppFormCreate.
  void created() final;

 protected:
  virtual void IWAppFormCreate() {}

  // The session module of the request being served. Throws std::logic_error outside a request.
  TIWUserSession& UserSessionModule() const;
  TConfig& Config() const;

  // Creates the target page in the session, shows it and releases this page.
  template <class P, class... Args>
  P* OpenPage(Args&&... args) {
    P* target = session().template createPage<P>(std::forward<Args>(args)...);
    target->show();
    release();
    return target;
  }

 private:
  std::string name_;
};

}  // namespace hw
