/*
 * Checks the settings that shape date, time and number text: lookup by locale name, derivation
 * from the process environment, translation of a compiled glibc locale, and replacement of the
 * shared default. The environment tests rely on ScopedEnv, which changes a variable in its
 * constructor and undoes that in its destructor, so the call under test has to run inside the
 * guard's block. The last test changes the shared default directly and puts a saved copy back at
 * its end.
 */
#include "util/FormatSettings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace hw {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv call that follows. An unset variable leaves old_ without a value, which differs from
    // one set to empty text.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again instead of being left behind as empty
    // text.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(FormatSettingsTest, PresetsByName) {
  struct Case {
    const char* name;
    const char* shortDate;
    char decimal;
    bool uses24Hour;
  };
  // Names may use '-' or '_', differ in letter case and carry a charset or modifier:
  // "fr_FR.UTF-8@euro" still finds the French preset.
  const Case cases[] = {
      {"en-US", "M/d/yyyy", '.', false},     {"C", "M/d/yyyy", '.', false},
      {"POSIX", "M/d/yyyy", '.', false},     {"en_GB.UTF-8", "dd/MM/yyyy", '.', true},
      {"de-DE", "dd.MM.yyyy", ',', true},    {"DE_de", "dd.MM.yyyy", ',', true},
      {"fr_FR.UTF-8@euro", "dd/MM/yyyy", ',', true},
  };
  for (const auto& c : cases) {
    const auto s = FormatSettings::ForName(c.name);
    ASSERT_TRUE(s.has_value()) << c.name;
    EXPECT_EQ(s->ShortDateFormat, c.shortDate) << c.name;
    EXPECT_EQ(s->DecimalSeparator, c.decimal) << c.name;
    EXPECT_EQ(s->Uses24Hour, c.uses24Hour) << c.name;
    EXPECT_FALSE(s->TimeAMString.empty());
  }
  EXPECT_FALSE(FormatSettings::ForName("xx_NOWHERE").has_value());
}

TEST(FormatSettingsTest, ProcessLocaleLeavesGlobalLocaleAlone) {
  // A null locale argument only queries. The answer is copied because a later setlocale call may
  // overwrite the buffer it points to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  {
    ScopedEnv env("LC_ALL", "de_DE.UTF-8");
    const FormatSettings s = FormatSettings::FromProcessLocale();
    EXPECT_EQ(s.DecimalSeparator, ',');
    EXPECT_EQ(s.ShortDateFormat, "dd.MM.yyyy");
  }
  {
    ScopedEnv env("LC_ALL", "C");
    EXPECT_EQ(FormatSettings::FromProcessLocale().ShortDateFormat, "M/d/yyyy");
  }
  {
    ScopedEnv env("LC_ALL", "C.UTF-8");
    EXPECT_EQ(FormatSettings::FromProcessLocale().Name, "en-US");
  }
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

// Reads a real glibc locale compiled into a temporary folder (skipped where localedef is missing).
TEST(FormatSettingsTest, GlibcLocaleIsTranslatedToFormatLetters) {
  // A writable array is needed, since mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/hw-locale-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string target = std::string(folder) + "/nl_NL.UTF-8";
  const std::string command =
      "localedef -i nl_NL -f UTF-8 " + target + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    std::system(("rm -rf " + std::string(folder)).c_str());
    GTEST_SKIP() << "localedef cannot build nl_NL here";
  }
  // Declared outside the block so the result outlives the LOCPATH guard. The folder may be deleted
  // only after ForName has read it.
  std::optional<FormatSettings> s;
  {
    ScopedEnv env("LOCPATH", folder);
    s = FormatSettings::ForName("nl_NL.UTF-8");
  }
  std::system(("rm -rf " + std::string(folder)).c_str());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->ShortDateFormat, "dd-MM-yy");
  EXPECT_EQ(s->LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(s->ShortTimeFormat, "hh:nn");
  EXPECT_EQ(s->DateSeparator, '-');
  EXPECT_EQ(s->DecimalSeparator, ',');
  EXPECT_EQ(s->ThousandSeparator, ".");
  EXPECT_TRUE(s->Uses24Hour);
  EXPECT_EQ(s->TimeAMString, "AM");  // the locale has no designators
  EXPECT_EQ(s->CurrencyString, "€");
}

TEST(FormatSettingsTest, DefaultCanBeSetAndAdjusted) {
  const FormatSettings saved = DefaultFormatSettings();
  SetDefaultFormatSettings(FormatSettings::EnGB());
  EXPECT_EQ(DefaultFormatSettings().Name, "en-GB");
  // The callback edits the current default in place, so fields it leaves alone keep their en-GB
  // values, such as the '.' checked below.
  AdjustDefaultFormatSettings([](FormatSettings& s) { s.ShortDateFormat = "dd MM yyyy"; });
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "dd MM yyyy");
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, '.');
  SetDefaultFormatSettings(saved);
  EXPECT_EQ(DefaultFormatSettings().Name, saved.Name);
}

}  // namespace
}  // namespace hw
