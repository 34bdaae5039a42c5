#pragma once

#include <functional>
#include <string>

namespace hw {

class TConfig;

// What the translator needs of a page, a control or a menu item. The page framework adapts its
// objects to this; the translator only reads names and sets texts.
class ITranslatable {
 public:
  virtual ~ITranslatable() = default;
  virtual std::string Name() const = 0;
  // Controls with Tag -1 keep their English texts, and so does everything inside them.
  virtual int Tag() const { return 0; }
  virtual bool IsMenuItem() const { return false; }
  virtual void SetCaption(const std::string& text) = 0;
  virtual void SetHint(const std::string& text) = 0;
  // The controls this one contains, in order.
  virtual void ForEachControl(const std::function<void(ITranslatable&)>& fn) { (void)fn; }
  // The components this one owns (menus and their items), in order.
  virtual void ForEachComponent(const std::function<void(ITranslatable&)>& fn) { (void)fn; }
};

class TIniFile;

// Translates pages and messages through a language file ("<DataPath>Languages/<Language>.lng"):
// [Translations] holds page, control and menu texts, [Messages] English message texts and their
// translations. The file is read afresh for every translation; nothing is cached.
// One translator per session, used by one thread at a time.
class TLocalizer {
 public:
  TLocalizer() = default;
  TLocalizer(const TLocalizer&) = delete;
  TLocalizer& operator=(const TLocalizer&) = delete;

  std::string LanguageFile;

  // Translates the page's captions and hints and its menu items. A missing file changes nothing.
  void TranslateForm(ITranslatable& frm);
  // The [Messages] translation of sText, or sText itself when there is none or it is empty.
  std::string TranslateText(const std::string& sText) const;
  void TranslateControls(ITranslatable& page, ITranslatable& control);
  void TranslateMenuItems(ITranslatable& page, ITranslatable& component);

 private:
  const TIniFile* ini_ = nullptr;  // the open language file during one TranslateForm
};

// The page rule: when the session's Language is not "English" (exact comparison) and its language
// file exists, points the translator at that file and translates the page. True when translated.
bool TranslatePageIfNeeded(const TConfig& config, TLocalizer& translator, ITranslatable& page);

// The translation of a message text for the current session; the text itself outside a session,
// for "English", or when no translation exists.
std::string Localize(const std::string& text);

}  // namespace hw
