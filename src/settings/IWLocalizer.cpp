/*
 * Swaps the English texts of pages and messages for those of a language file.
 * TranslatePageIfNeeded chooses the file and leaves its path in the translator; TranslateForm then
 * loads it once and walks the controls and the menu items, which look up their texts through the
 * shared ini_ pointer. Localize takes messages to the session's translator, which reads the
 * LanguageFile set last, so messages stay English until that path has been set.
 */
#include "settings/IWLocalizer.h"

#include <sys/stat.h>

#include "settings/Config.h"
#include "settings/IniFile.h"
#include "settings/SessionContext.h"

namespace hw {

namespace {

constexpr const char* kTranslations = "Translations";
constexpr const char* kMessages = "Messages";

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void TLocalizer::TranslateForm(ITranslatable& frm) {
  TIniFile ini;
  try {
    ini = TIniFile::Load(LanguageFile);
  } catch (const EIniFileError&) {
    return;  // an unreadable language file leaves the English texts
  }
  // The two walkers return at once while ini_ is null, so calling them outside TranslateForm
  // changes nothing.
  ini_ = &ini;
  TranslateControls(frm, frm);
  TranslateMenuItems(frm, frm);
  ini_ = nullptr;
}

void TLocalizer::TranslateControls(ITranslatable& page, ITranslatable& control) {
  if (!ini_) return;
  const std::string pageName = page.Name();
  const std::string name = control.Name();
  // Button "Ok" on page "Main" has the key "Main.Ok.Caption", the page itself "Main.Caption".
  const std::string captionKey =
      (&control == &page) ? pageName + ".Caption" : pageName + "." + name + ".Caption";
  if (auto v = ini_->Find(kTranslations, captionKey); v && !v->empty()) control.SetCaption(*v);
  // The page gets no short form here: its own hint has the key "Main.Main.Hint".
  if (auto v = ini_->Find(kTranslations, pageName + "." + name + ".Hint"); v && !v->empty()) {
    control.SetHint(*v);
  }
  control.ForEachControl([&](ITranslatable& child) {
    if (child.Tag() != -1) TranslateControls(page, child);
  });
}

void TLocalizer::TranslateMenuItems(ITranslatable& page, ITranslatable& component) {
  if (!ini_) return;
  if (component.IsMenuItem()) {
    const std::string key = page.Name() + "." + component.Name() + ".Caption";
    if (auto v = ini_->Find(kTranslations, key); v && !v->empty()) component.SetCaption(*v);
  }
  // Menu items are reached through ownership, not containment, and Tag is not consulted on this
  // walk.
  component.ForEachComponent([&](ITranslatable& owned) { TranslateMenuItems(page, owned); });
}

std::string TLocalizer::TranslateText(const std::string& sText) const {
  // A key ends at the first "=", so a text holding one can never be found.
  if (sText.empty() || sText.find('=') != std::string::npos) return sText;
  try {
    const TIniFile ini = TIniFile::Load(LanguageFile);
    auto v = ini.Find(kMessages, sText);
    return (v && !v->empty()) ? *v : sText;
  } catch (const EIniFileError&) {
    return sText;
  }
}

bool TranslatePageIfNeeded(const TConfig& config, TLocalizer& translator, ITranslatable& page) {
  if (config.Language == "English") return false;
  const std::string file = config.DataPath + "Languages/" + config.Language + ".lng";
  if (!FileExists(file)) return false;
  translator.LanguageFile = file;
  translator.TranslateForm(page);
  return true;
}

std::string Localize(const std::string& text) {
  std::string result = text;
  if (ISessionContext* ctx = CurrentSessionContext()) {
    TConfig* config = ctx->Config();
    TLocalizer* translator = ctx->Translator();
    if (config && translator && config->Language != "English") {
      result = translator->TranslateText(text);
    }
  }
  if (result.empty()) result = text;
  return result;
}

}  // namespace hw
