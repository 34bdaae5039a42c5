// The installed language files against the program: every key names a real page and control or a
// real message, and every text that the page rule translates and every message passed through
// Localize has an entry in each file. The texts come from the program itself: each page is opened
// through the real navigation and walked, and the messages are read from the sources.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pages/Navigation.h"
#include "pages/PageCommon.h"
#include "pages/time/fmain.h"
#include "server/fLogin.h"
#include "settings/Config.h"
#include "settings/IniFile.h"
#include "unit/data/Fixture.h"
#include "util/FormatSettings.h"
#include "web/Controls.h"
#include "web/DataControls.h"
#include "web/Menu.h"
#include "web/TestSession.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = HOURWICK_SOURCE_DIR;

// The pages of the application by their component names. A key may name one that this build
// does not hold yet; its keys are checked once the page is built.
const std::set<std::string> kApplicationPages = {
    "frmLogin", "frmMain", "frmAddHours", "frmTimesheet", "frmReports", "frmBilling", "frmTables",
    "frmManageClients", "frmManageItems", "frmManageProjects", "frmManageSecurity", "frmManageTasks",
    "frmManageWorkgroups", "frmManageEmployeeAccounts", "frmConfig"};
// Pages and source folders whose texts are still being written; their entries are not yet asked
// for, and their keys are checked once the entries are.
const std::set<std::string> kPagesStillArriving = {};
const std::vector<std::string> kSourcesStillArriving = {};
// Messages of those pages that the files already translate, before the pages are in the build.
const std::set<std::string> kMessagesStillArriving = {};

// ---- The language files --------------------------------------------------------------------------

struct LanguageFile {
  std::string language;
  fs::path path;
  hw::TIniFile ini;
  std::map<std::string, std::vector<std::string>> keys;  // section (lower case) -> keys in file order
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::vector<LanguageFile> InstalledLanguageFiles() {
  std::vector<LanguageFile> files;
  for (const auto& entry : fs::directory_iterator(kSource / "Data/Languages")) {
    if (entry.path().extension() != ".lng") continue;
    LanguageFile f{entry.path().stem().string(), entry.path(), hw::TIniFile::Load(entry.path().string()), {}};
    std::ifstream in(entry.path());
    std::string line, section;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        section = Lower(line.substr(1, line.find(']') - 1));
        continue;
      }
      const auto eq = line.find('=');
      if (eq != std::string::npos) f.keys[section].push_back(line.substr(0, eq));
    }
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.language < b.language; });
  return files;
}

// ---- The pages -----------------------------------------------------------------------------------

// What one page offers the translator: every key it looks up, and the English texts it would
// replace (captions of the controls that show a caption, every hint, the page's title).
struct PageTexts {
  std::set<std::string> keys;
  std::map<std::string, std::string> texts;  // key -> English text
};

bool ShowsCaption(const web::Control& c) {
  // Boxes and lists hold data in their text; check boxes and radio groups hold their caption.
  if (dynamic_cast<const web::CheckBox*>(&c) || dynamic_cast<const web::RadioGroup*>(&c) ||
      dynamic_cast<const web::DBCheckBox*>(&c)) {
    return true;
  }
  if (auto* item = dynamic_cast<const web::MenuItem*>(&c)) return !item->isSeparator();
  return !c.isInput();
}

void Offer(PageTexts& out, const std::string& key, const std::string& text) {
  out.keys.insert(key);
  if (!text.empty()) out.texts[key] = text;
}

// The same walk as the translator's: the page's controls and what they contain (a Tag of -1
// keeps a control and its contents English), then the menu items.
void WalkControl(PageTexts& out, const std::string& page, const web::Control& c) {
  Offer(out, page + "." + c.name() + ".Caption", ShowsCaption(c) ? c.caption() : std::string());
  Offer(out, page + "." + c.name() + ".Hint", c.hint());
  c.forEachChild([&](web::Control& child) {
    if (child.tag() != -1) WalkControl(out, page, child);
  });
}

void WalkMenu(PageTexts& out, const std::string& page, const web::Control& c) {
  if (dynamic_cast<const web::MenuItem*>(&c)) Offer(out, page + "." + c.name() + ".Caption", ShowsCaption(c) ? c.caption() : "");
  c.forEachChild([&](web::Control& owned) { WalkMenu(out, page, owned); });
}

PageTexts Walk(const hw::TIWAppForm& page) {
  PageTexts out;
  const std::string name = page.Name();
  Offer(out, name + ".Caption", page.title());
  out.keys.insert(name + "." + name + ".Hint");
  for (const auto& c : page.controls()) {
    if (c->tag() != -1) WalkControl(out, name, *c);
  }
  if (const web::MainMenu* menu = page.mainMenuIfAny()) WalkMenu(out, name, *menu);
  return out;
}

// A text a reader needs in his language: it has letters and is not the date format that date
// boxes show as their hint (that follows the server's settings, not the language).
bool Wordy(const std::string& text) {
  if (text == hw::DefaultFormatSettings().ShortDateFormat) return false;
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) || c >= 0x80; });
}

// An administrator on a fresh database who may use every page, in the language `language`.
class LanguageFilesTest : public hwtest::SessionFixture {
 protected:
  void UseLanguage(const std::string& language) {
    hw::TConfig& cfg = *Session().cfg;
    cfg.LoginID = "Administrator";
    cfg.SecurityLevel = 'A';
    cfg.UsersViewReports = true;
    cfg.AllowManualTimeEdits = true;
    cfg.Language = language;
  }

  // Every page of this build with what the translator meets on it right after it was created.
  // Opened as the clock page opens them, so each gets the steps its class needs first.
  std::map<std::string, PageTexts> OpenEveryPage() {
    std::map<std::string, PageTexts> pages;
    auto record = [&](const hw::TIWAppForm* page) {
      const PageTexts texts = Walk(*page);
      PageTexts& all = pages[page->Name()];
      all.keys.insert(texts.keys.begin(), texts.keys.end());
      all.texts.insert(texts.texts.begin(), texts.texts.end());
    };
    {
      web::TestSession t;
      record(t.start<hw::TfrmLogin>());
    }
    for (int cls = static_cast<int>(hw::PageClass::Main); cls <= static_cast<int>(hw::PageClass::Config); ++cls) {
      if (!hw::FindPageFactory(static_cast<hw::PageClass>(cls))) continue;
      for (hw::TAccountType type : {hw::atClient, hw::atProject, hw::atTask}) {
        web::TestSession t;
        auto* main = t.start<hw::TfrmMain>();
        web::CurrentSessionScope scope(&t.session());
        const hw::TIWAppForm* page =
            cls == static_cast<int>(hw::PageClass::Main) ? main : main->OpenPage(static_cast<hw::PageClass>(cls), type);
        EXPECT_NE(page, nullptr) << "page class " << cls << " did not open";
        if (page) record(page);
        if (cls != static_cast<int>(hw::PageClass::ManageEmployeeAccounts)) break;
      }
    }
    return pages;
  }

  // The texts that the page rule really translates: the pages are opened again with a language
  // file that gives every text its key as translation. A text the page sets itself after the
  // translation (a configured term, a value) keeps no such mark and is not asked for.
  std::map<std::string, std::map<std::string, std::string>> TranslatedTexts() {
    UseLanguage("English");
    const std::map<std::string, PageTexts> english = OpenEveryPage();
    std::ostringstream probe;
    probe << "[Translations]\n";
    for (const auto& [page, texts] : english) {
      for (const auto& [key, text] : texts.texts) probe << key << "=#" << key << "\n";
    }
    fs::create_directories(DataPath() + "Languages");
    std::ofstream(DataPath() + "Languages/Probe.lng") << probe.str();
    UseLanguage("Probe");
    const std::map<std::string, PageTexts> probed = OpenEveryPage();

    std::map<std::string, std::map<std::string, std::string>> translated;
    for (const auto& [page, texts] : probed) {
      for (const auto& [key, text] : texts.texts) {
        if (text == "#" + key && Wordy(english.at(page).texts.at(key))) {
          translated[page][key] = english.at(page).texts.at(key);
        }
      }
      EXPECT_FALSE(translated[page].empty()) << page << ": the translator reached none of its texts";
    }
    return translated;
  }
};

// ---- The messages --------------------------------------------------------------------------------

// The string literals of a C++ source, adjacent ones joined, and those written inside the
// parentheses of a call that translates its argument.
struct SourceTexts {
  std::set<std::string> literals;
  std::set<std::string> messages;
};

// The options page's Refuse translates its message unless its last argument is false.
const std::set<std::string> kTranslatingCalls = {"Localize", "ShowMessage", "translated", "Refuse"};

void ReadSource(const std::string& src, SourceTexts& out) {
  struct Token {
    char kind;  // 'i' identifier, 's' string literal, 'p' punctuation
    std::string text;
  };
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = src.size();
  auto addLiteral = [&](std::string s) {
    if (!tokens.empty() && tokens.back().kind == 's') {
      tokens.back().text += s;
    } else {
      tokens.push_back({'s', std::move(s)});
    }
  };
  while (i < n) {
    const char c = src[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (src.compare(i, 2, "//") == 0) {
      i = src.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (src.compare(i, 2, "/*") == 0) {
      i = src.find("*/", i + 2);
      i = i == std::string::npos ? n : i + 2;
    } else if (c == 'R' && i + 1 < n && src[i + 1] == '"') {
      const size_t open = src.find('(', i);
      const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
      const size_t end = src.find(close, open);
      addLiteral(src.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      std::string s;
      for (++i; i < n && src[i] != c; ++i) {
        if (src[i] == '\\' && i + 1 < n) {
          const char e = src[++i];
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
        } else {
          s += src[i];
        }
      }
      ++i;
      if (c == '"') addLiteral(std::move(s));
      else tokens.push_back({'p', "'"});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
      tokens.push_back({'i', src.substr(i, j - i)});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      // Digit separators (1'000) are not character literals.
      while (i < n && (std::isalnum(static_cast<unsigned char>(src[i])) || src[i] == '.' || src[i] == '\'')) ++i;
      tokens.push_back({'p', "0"});
    } else {
      tokens.push_back({'p', std::string(1, c)});
      ++i;
    }
  }
  for (size_t t = 0; t < tokens.size(); ++t) {
    if (tokens[t].kind == 's') out.literals.insert(tokens[t].text);
    if (tokens[t].kind != 'i' || !kTranslatingCalls.count(tokens[t].text)) continue;
    if (t + 1 >= tokens.size() || tokens[t + 1].text != "(") continue;
    int depth = 0;
    std::vector<std::string> inside;
    for (size_t u = t + 1; u < tokens.size(); ++u) {
      if (tokens[u].text == "(") ++depth;
      if (tokens[u].text == ")" && --depth == 0) {
        if (tokens[t].text == "Refuse" && tokens[u - 1].text == "false") inside.clear();
        break;
      }
      if (tokens[u].kind == 's') inside.push_back(tokens[u].text);
    }
    out.messages.insert(inside.begin(), inside.end());
  }
}

bool StillArriving(const std::string& relative) {
  return std::any_of(kSourcesStillArriving.begin(), kSourcesStillArriving.end(),
                     [&](const std::string& prefix) { return relative.rfind(prefix, 0) == 0; });
}

// Every literal of the program's sources, and the messages that must have translations.
SourceTexts ProgramTexts() {
  SourceTexts all;
  for (const auto& entry : fs::recursive_directory_iterator(kSource / "src")) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    SourceTexts file;
    ReadSource(text.str(), file);
    all.literals.insert(file.literals.begin(), file.literals.end());
    if (!StillArriving(fs::relative(entry.path(), kSource).generic_string())) {
      all.messages.insert(file.messages.begin(), file.messages.end());
    }
  }
  // Role refusals are chosen by role and shown through ShowMessage.
  for (int role = 0; role < 32; ++role) {
    const std::string refusal = hw::RoleRefusal(static_cast<hw::Role>(role));
    if (!refusal.empty()) all.messages.insert(refusal);
  }
  return all;
}

// ---- The checks ----------------------------------------------------------------------------------

TEST(SourceTextsTest, FindsLiteralsAndTheMessagesOfTranslatingCalls) {
  SourceTexts t;
  ReadSource(R"cpp(
    // ShowMessage("a comment");
    int big = 1'000; char q = '"';
    ShowMessage("Line one " "and two.");
    lbl->setCaption(Localize(admin ? "For \"admins\"." : "For users.") + " " + name);
    session().showMessage("Shown as it is");
    log(translated(R"(raw)") + f("outside"));
    return Refuse(tabTerms, "Refused.");
    return Refuse(tabBilling, "Refused as it is", false);
  )cpp", t);
  EXPECT_EQ(t.messages,
            (std::set<std::string>{"Line one and two.", "For \"admins\".", "For users.", "raw", "Refused."}));
  EXPECT_TRUE(t.literals.count("Refused as it is"));
  EXPECT_TRUE(t.literals.count("Shown as it is"));
  EXPECT_TRUE(t.literals.count("outside"));
  EXPECT_FALSE(t.literals.count("a comment"));
}

TEST_F(LanguageFilesTest, EveryKeyNamesARealPageAndControlOrARealMessage) {
  UseLanguage("English");
  const std::map<std::string, PageTexts> pages = OpenEveryPage();
  const SourceTexts program = ProgramTexts();
  const std::vector<LanguageFile> files = InstalledLanguageFiles();
  ASSERT_GE(files.size(), 3u);
  for (const LanguageFile& f : files) {
    SCOPED_TRACE(f.path.filename().string());
    std::set<std::string> seen;
    for (const auto& [section, keys] : f.keys) {
      EXPECT_TRUE(section == "translations" || section == "messages") << "section [" << section << "]";
      for (const std::string& key : keys) {
        EXPECT_TRUE(seen.insert(section + "/" + Lower(key)).second) << "key given twice: " << key;
        if (section == "messages") {
          EXPECT_TRUE(program.literals.count(key) || kMessagesStillArriving.count(key))
              << "no such message in the program: " << key;
          continue;
        }
        const std::string page = key.substr(0, key.find('.'));
        ASSERT_TRUE(kApplicationPages.count(page)) << "no such page: " << key;
        const auto it = pages.find(page);
        if (it == pages.end() || kPagesStillArriving.count(page)) continue;
        EXPECT_TRUE(it->second.keys.count(key)) << "no such control or key on " << page << ": " << key;
      }
    }
  }
}

TEST_F(LanguageFilesTest, EveryTranslatedTextAndEveryMessageHasAnEntryInEachFile) {
  const auto translated = TranslatedTexts();
  const SourceTexts program = ProgramTexts();
  ASSERT_TRUE(program.messages.count("You are missing a"));
  const std::vector<LanguageFile> files = InstalledLanguageFiles();
  for (const std::string language : {"Deutsch", "Español", "Français"}) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& f) { return f.language == language; }))
        << language;
  }
  for (const LanguageFile& f : files) {
    SCOPED_TRACE(f.path.filename().string());
    for (const auto& [page, texts] : translated) {
      if (kPagesStillArriving.count(page)) continue;
      for (const auto& [key, english] : texts) {
        const auto v = f.ini.Find("Translations", key);
        EXPECT_TRUE(v && !v->empty()) << "missing: " << key << "=" << english;
      }
    }
    for (const std::string& message : program.messages) {
      if (message.find('=') != std::string::npos) continue;  // such a text can never be a key
      const auto v = f.ini.Find("Messages", message);
      EXPECT_TRUE(v && !v->empty()) << "missing message: " << message;
    }
  }
}

}  // namespace
