/*
 * Runs the form and message translator against a small German language file in a temporary folder.
 * Node stands in for a page: the translator asks it for name, tag and children through
 * ITranslatable and writes captions and hints back, which the tests then read from its fields. The
 * first two tests drive TLocalizer directly with an explicit LanguageFile. The later ones go
 * through a session whose configured language decides whether translation happens at all, so they
 * need a data folder, a config and a translator that agree with each other.
 */
#include "settings/IWLocalizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "SettingsTestSupport.h"
#include "settings/Config.h"
#include "settings/SessionContext.h"

namespace hw {
namespace {

// A page, control or menu item with the texts the translator may set.
struct Node : ITranslatable {
  Node(std::string n, std::string caption, int tag = 0, bool menu = false)
      : name(std::move(n)), caption(std::move(caption)), tag(tag), menu(menu) {}
  std::string Name() const override { return name; }
  int Tag() const override { return tag; }
  bool IsMenuItem() const override { return menu; }
  void SetCaption(const std::string& text) override { caption = text; }
  void SetHint(const std::string& text) override { hint = text; }
  void ForEachControl(const std::function<void(ITranslatable&)>& fn) override {
    // Hands over direct children and does not descend, so reaching nested nodes is the caller's
    // job. The deep button and the exit item in the first test depend on that recursion.
    for (auto& c : controls) fn(*c);
  }
  void ForEachComponent(const std::function<void(ITranslatable&)>& fn) override {
    for (auto& c : owned) fn(*c);
  }
  Node& AddControl(std::string n, std::string cap, int t = 0) {
    // Children live behind unique_ptr, so the returned reference stays valid when the vector grows
    // and moves its pointers. Tests hold several such references while adding more nodes.
    controls.push_back(std::make_unique<Node>(std::move(n), std::move(cap), t));
    return *controls.back();
  }
  Node& AddOwned(std::string n, std::string cap, bool isMenu) {
    owned.push_back(std::make_unique<Node>(std::move(n), std::move(cap), 0, isMenu));
    return *owned.back();
  }

  std::string name, caption, hint;
  int tag;
  bool menu;
  std::vector<std::unique_ptr<Node>> controls, owned;
};

// Form keys start with the page name and skip containers in between: btnDeep sits inside pnlMain
// but is still frmBilling.btnDeep. The page's own caption has the page name once, its hint has it
// twice. Entries for pnlKeep, btnInner and MainMenu1 exist so that their untouched captions prove
// a rule and not a missing key.
const char* kGerman =
    "[Translations]\n"
    "frmBilling.Caption=Abrechnung\n"
    "frmBilling.frmBilling.Hint=Rechnungen\n"
    "frmBilling.btnSave.Caption=Speichern\n"
    "frmBilling.btnSave.Hint=Rechnung speichern\n"
    "frmBilling.lblClient.Caption=\n"
    "frmBilling.pnlKeep.Caption=Nicht\n"
    "frmBilling.btnInner.Caption=Auch nicht\n"
    "frmBilling.btnDeep.Caption=Tief\n"
    "frmBilling.mnuFile.Caption=Datei\n"
    "frmBilling.mnuExit.Caption=Beenden\n"
    "frmBilling.MainMenu1.Caption=Kein Menüpunkt\n"
    "[Messages]\n"
    "You must select a report first.=Bitte zuerst einen Bericht wählen.\n"
    "E-Mail sent:=E-Mail gesendet:\n"
    "Empty translation.=\n";

TEST(LocalizerTest, TranslateFormSetsCaptionsHintsAndMenuItems) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "Deutsch.lng", kGerman);
  Node page("frmBilling", "Billing");
  Node& save = page.AddControl("btnSave", "Save");
  Node& client = page.AddControl("lblClient", "Client");
  Node& keep = page.AddControl("pnlKeep", "Keep", -1);
  Node& inner = keep.AddControl("btnInner", "Inner");
  // This panel has no entry in the file, yet the search must still pass through it to reach
  // btnDeep.
  Node& panel = page.AddControl("pnlMain", "");
  Node& deep = panel.AddControl("btnDeep", "Deep");
  Node& menu = page.AddOwned("MainMenu1", "", false);
  Node& file = menu.AddOwned("mnuFile", "File", true);
  Node& exit = file.AddOwned("mnuExit", "Exit", true);

  TLocalizer tr;
  tr.LanguageFile = dir.path() + "Deutsch.lng";
  tr.TranslateForm(page);

  EXPECT_EQ(page.caption, "Abrechnung");
  EXPECT_EQ(page.hint, "Rechnungen");
  EXPECT_EQ(save.caption, "Speichern");
  EXPECT_EQ(save.hint, "Rechnung speichern");
  EXPECT_EQ(client.caption, "Client");  // empty translation keeps the English text
  EXPECT_EQ(keep.caption, "Keep");      // Tag -1 keeps itself ...
  EXPECT_EQ(inner.caption, "Inner");    // ... and everything inside it
  EXPECT_EQ(deep.caption, "Tief");
  EXPECT_EQ(file.caption, "Datei");
  EXPECT_EQ(exit.caption, "Beenden");
  EXPECT_EQ(menu.caption, "");  // the menu itself is no menu item
}

TEST(LocalizerTest, TranslateText) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "Deutsch.lng", kGerman);
  TLocalizer tr;
  tr.LanguageFile = dir.path() + "Deutsch.lng";
  EXPECT_EQ(tr.TranslateText("You must select a report first."),
            "Bitte zuerst einen Bericht wählen.");
  // The key differs from the file in the case of its first letter and must still match.
  EXPECT_EQ(tr.TranslateText("you must select a report first."),
            "Bitte zuerst einen Bericht wählen.");
  EXPECT_EQ(tr.TranslateText("Empty translation."), "Empty translation.");
  EXPECT_EQ(tr.TranslateText("Not in the file."), "Not in the file.");
  // A text containing an equals sign cannot be a key, since a line is split at the first one; it
  // comes back unchanged.
  EXPECT_EQ(tr.TranslateText("a=b"), "a=b");
  // Read afresh at every call.
  test::WriteFile(tr.LanguageFile, "[Messages]\nNot in the file.=Jetzt doch\n");
  EXPECT_EQ(tr.TranslateText("Not in the file."), "Jetzt doch");
  tr.LanguageFile = dir.path() + "Missing.lng";
  EXPECT_EQ(tr.TranslateText("Not in the file."), "Not in the file.");
}

struct FakeSession : ISessionContext {
  TConfig* Config() override { return &config; }
  TLocalizer* Translator() override { return &translator; }
  // The translator must be declared before the config: members are built in declaration order and
  // destroyed in reverse, and the config is given the translator's address.
  TLocalizer translator;
  TConfig config{&translator};
};

class LocalizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("HOURWICK_COMMON_DIR", common_.path().c_str(), 1);
    Poco::File(app_.path() + "Data/Languages").createDirectories();
    // An English file with German texts is present on purpose, so an untranslated result for
    // English comes from the language rule and not from a missing file.
    for (const char* name : {"Deutsch", "English", "english"}) {
      test::WriteFile(app_.path() + "Data/Languages/" + name + ".lng", kGerman);
    }
    session_ = std::make_unique<FakeSession>();
    session_->config.DataPath = app_.path() + "Data/";
  }
  // Sets both halves of the state: the language name that is compared with English, and the file
  // the translator reads. Changing one alone would leave them disagreeing.
  void UseLanguage(const std::string& language) {
    session_->config.Language = language;
    session_->translator.LanguageFile = session_->config.DataPath + "Languages/" + language + ".lng";
  }

  test::TempDir app_;
  test::TempDir common_;
  // Declared after the folders, so the session is destroyed before they are removed.
  std::unique_ptr<FakeSession> session_;
};

TEST_F(LocalizeTest, FollowsTheCurrentSessionsLanguage) {
  const std::string msg = "You must select a report first.";
  EXPECT_EQ(Localize(msg), msg);  // outside a request
  // From here to the end of the test Localize finds this session; before this line there was none
  // and the text came back as it was.
  TSessionContextScope scope(session_.get());
  UseLanguage("Deutsch");
  EXPECT_EQ(Localize(msg), "Bitte zuerst einen Bericht wählen.");
  EXPECT_EQ(Localize("Empty translation."), "Empty translation.");
  UseLanguage("English");  // exact "English": never translated, even with a file
  EXPECT_EQ(Localize(msg), msg);
  UseLanguage("english");  // the comparison is exact, so this one is translated
  EXPECT_EQ(Localize(msg), "Bitte zuerst einen Bericht wählen.");
}

TEST_F(LocalizeTest, PageRule) {
  Node page("frmBilling", "Billing");
  // LanguageFile is left unset here. The last check shows that TranslatePageIfNeeded builds the
  // path itself from DataPath and Language.
  session_->config.Language = "English";
  EXPECT_FALSE(TranslatePageIfNeeded(session_->config, session_->translator, page));
  session_->config.Language = "Klingon";  // no such file
  EXPECT_FALSE(TranslatePageIfNeeded(session_->config, session_->translator, page));
  EXPECT_EQ(page.caption, "Billing");
  session_->config.Language = "english";
  EXPECT_TRUE(TranslatePageIfNeeded(session_->config, session_->translator, page));
  EXPECT_EQ(page.caption, "Abrechnung");
  EXPECT_EQ(session_->translator.LanguageFile, app_.path() + "Data/Languages/english.lng");
}

}  // namespace
}  // namespace hw
