/*
 * Checks how a page derived from hw::TIWAppForm gets its texts translated while it is created.
 * Each case writes a language file into a temporary program folder, makes a session context
 * current, starts the sample page in a web::TestSession and compares captions, hints and title
 * with the expected ones. The context has to be current before the page starts, because the page
 * gets no context as an argument.
 */
#include "pages/PageCommon.h"

#include <gtest/gtest.h>

#include "ServerTestSupport.h"
#include "settings/Config.h"
#include "settings/IWLocalizer.h"
#include "settings/SessionContext.h"
#include "web/Controls.h"
#include "web/Menu.h"
#include "web/TabControl.h"
#include "web/TestSession.h"

namespace {

using hwtest::TempProgramFolder;

class TfrmSample : public hw::TIWAppForm {
 public:
  explicit TfrmSample(web::Session& s) : TIWAppForm(s, "frmSample", "Sample", 400, 300) {
    lblName = add<web::Label>("lblName", "Name");
    btnSave = add<web::Button>("btnSave", "Save");
    btnSave->setHint("Save the record");
    tabs = add<web::TabControl>("tabs");
    lblInner = tabs->addTab("General")->add<web::Label>("lblInner", "Inner");
    frozen = add<web::TabControl>("frozen");
    // A Tag of -1 keeps this control and its contents in English. The language file does have
    // entries for its tab and its label, so the unchanged texts prove that the tag was obeyed and
    // not that a translation was lacking.
    frozen->setTag(-1);
    lblFrozen = frozen->addTab("Fixed")->add<web::Label>("lblFrozen", "Frozen");
    lblTerm = add<web::Label>("lblTerm", "Client");
    mnuFile = mainMenu().add("mnuFile", "&File");
    mnuExit = mnuFile->add("mnuExit", "&Exit");
  }

  web::Label *lblName, *lblInner, *lblFrozen, *lblTerm;
  web::Button* btnSave;
  web::TabControl *tabs, *frozen;
  web::MenuItem *mnuFile, *mnuExit;
  std::string termSeenAtCreate;

 protected:
  // Records the caption before replacing it, which shows that translation runs ahead of this hook:
  // with the German file it sees "Kunde", and the "Customer" set here stays.
  void IWAppFormCreate() override {
    termSeenAtCreate = lblTerm->caption();
    lblTerm->setCaption("Customer");  // a configured term replaces any translation
  }
};

// The translator is declared before config, so it is already constructed when config receives its
// address and is destroyed after it.
struct TestContext : hw::ISessionContext {
  hw::TLocalizer translator;
  hw::TConfig config{&translator};
  hw::TConfig* Config() override { return &config; }
  hw::TLocalizer* Translator() override { return &translator; }
};

constexpr const char* kGerman =
    "[Translations]\n"
    "frmSample.Caption=Beispiel\n"
    "frmSample.lblName.Caption=Name (de)\n"
    "frmSample.btnSave.Caption=\n"
    "frmSample.btnSave.Hint=Datensatz speichern\n"
    "frmSample.lblInner.Caption=Innen\n"
    "frmSample.frozen_page_0.Caption=Fest\n"
    "frmSample.lblFrozen.Caption=Gefroren\n"
    "frmSample.lblTerm.Caption=Kunde\n"
    "frmSample.mnuFile.Caption=&Datei\n"
    "frmSample.mnuExit.Caption=&Beenden\n";

struct TranslationCase {
  const char* language;
  const char* file;  // written below Data/Languages/, or nothing
  bool translated;
};

class PageTranslationTest : public ::testing::TestWithParam<TranslationCase> {};

// The inner label is reached through its tab control and the Exit item through its parent menu, so
// the checks cover nested controls as well as direct ones. The search in the HTML confirms that
// the translated hint also reaches the rendered page.
TEST_P(PageTranslationTest, PageRuleDecidesAndTranslatesThePageTree) {
  const TranslationCase& c = GetParam();
  TempProgramFolder folder;
  if (*c.file) TempProgramFolder::Write(folder.data() / "Languages" / c.file, kGerman);
  TestContext ctx;
  ctx.config.DataPath = folder.data().string() + "/";
  ctx.config.Language = c.language;
  hw::TSessionContextScope scope(&ctx);

  web::TestSession t;
  auto* page = t.start<TfrmSample>();

  EXPECT_EQ(page->termSeenAtCreate, c.translated ? "Kunde" : "Client");
  EXPECT_EQ(page->lblTerm->caption(), "Customer");
  EXPECT_EQ(page->btnSave->caption(), "Save");  // an empty value keeps the English text
  EXPECT_EQ(page->lblFrozen->caption(), "Frozen");
  EXPECT_EQ(page->frozen->tab(0)->caption(), "Fixed");
  if (c.translated) {
    EXPECT_EQ(page->title(), "Beispiel");
    EXPECT_EQ(page->lblName->caption(), "Name (de)");
    EXPECT_EQ(page->btnSave->hint(), "Datensatz speichern");
    EXPECT_EQ(page->lblInner->caption(), "Innen");
    EXPECT_EQ(page->mnuFile->caption(), "&Datei");
    EXPECT_EQ(page->mnuExit->caption(), "&Beenden");
    EXPECT_NE(t.html().find("Datensatz speichern"), std::string::npos);
  } else {
    EXPECT_EQ(page->title(), "Sample");
    EXPECT_EQ(page->lblName->caption(), "Name");
    EXPECT_EQ(page->btnSave->hint(), "Save the record");
    EXPECT_EQ(page->lblInner->caption(), "Inner");
    EXPECT_EQ(page->mnuExit->caption(), "&Exit");
  }
}

// Language names are compared with their case: "English" ignores even an existing file, while
// "english" is a language like others and loads its own. The last case names a language without a
// file and keeps the English texts.
INSTANTIATE_TEST_SUITE_P(Languages, PageTranslationTest,
                         ::testing::Values(TranslationCase{"Deutsch", "Deutsch.lng", true},
                                           TranslationCase{"English", "English.lng", false},
                                           TranslationCase{"english", "english.lng", true},
                                           TranslationCase{"Deutsch", "", false}));

TEST(PageTranslationTest, OutsideASessionThePageKeepsItsTexts) {
  hw::TSessionContextScope scope(nullptr);
  web::TestSession t;
  auto* page = t.start<TfrmSample>();
  EXPECT_EQ(page->title(), "Sample");
  EXPECT_EQ(page->termSeenAtCreate, "Client");
}

}  // namespace
