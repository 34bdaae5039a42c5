#include "pages/PageCommon.h"

#include <stdexcept>

#include "data/UserSessionUnit.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"
#include "web/Menu.h"

namespace hw {

void TPageTranslatable::SetCaption(const std::string& text) { page_.setTitle(text); }

// A page shows no hint of its own; the key is read and has nowhere to go.
void TPageTranslatable::SetHint(const std::string&) {}

void TPageTranslatable::ForEachControl(const std::function<void(ITranslatable&)>& fn) {
  for (const auto& control : page_.controls()) {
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
  if (!ctx || !ctx->Config() || !ctx->Translator()) return false;
  TPageTranslatable adapter(page, pageName);
  return TranslatePageIfNeeded(*ctx->Config(), *ctx->Translator(), adapter);
}

TIWAppForm::TIWAppForm(web::Session& session, std::string name, std::string title, int width, int height)
    : web::Page(session, std::move(title), width, height), name_(std::move(name)) {}

void TIWAppForm::created() {
  TranslatePage(*this, name_);
  IWAppFormCreate();
}

TIWUserSession& TIWAppForm::UserSessionModule() const {
  TIWUserSession* module = UserSession();
  if (!module) throw std::logic_error("No session module for page " + name_);
  return *module;
}

TConfig& TIWAppForm::Config() const {
  TConfig* config = UserSessionModule().Config();
  if (!config) throw std::logic_error("No settings for page " + name_);
  return *config;
}

}  // namespace hw
