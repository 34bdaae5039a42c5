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
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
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

TEST(FormatSettingsTest, DefaultCanBeSetAndAdjusted) {
  const FormatSettings saved = DefaultFormatSettings();
  SetDefaultFormatSettings(FormatSettings::EnGB());
  EXPECT_EQ(DefaultFormatSettings().Name, "en-GB");
  AdjustDefaultFormatSettings([](FormatSettings& s) { s.ShortDateFormat = "dd MM yyyy"; });
  EXPECT_EQ(DefaultFormatSettings().ShortDateFormat, "dd MM yyyy");
  EXPECT_EQ(DefaultFormatSettings().DecimalSeparator, '.');
  SetDefaultFormatSettings(saved);
  EXPECT_EQ(DefaultFormatSettings().Name, saved.Name);
}

}  // namespace
}  // namespace hw
