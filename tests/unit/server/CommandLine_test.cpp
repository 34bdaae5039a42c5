/*
 * Runs ParseCommandLine on argument lists and checks the fields it fills, or the ECommandLineError
 * it throws. Switches stand alone, while options take the argument after them as their value.
 */
#include "server/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using hw::ParseCommandLine;

TEST(CommandLineTest, SwitchesTakeDashOrSlashInAnyCase) {
  auto cl = ParseCommandLine({"-LaunchBrowser", "/launchbrowserssl", "-MINIMIZE"});
  EXPECT_TRUE(cl.LaunchBrowser);
  EXPECT_TRUE(cl.LaunchBrowserSSL);
  EXPECT_TRUE(cl.Minimize);
  cl = ParseCommandLine({"/LaunchBrowser"});
  EXPECT_TRUE(cl.LaunchBrowser);
  // The longer switch must not be set by its prefix, nor carried over from the call before.
  EXPECT_FALSE(cl.LaunchBrowserSSL);
}

TEST(CommandLineTest, OptionsTakeTheirValues) {
  auto cl = ParseCommandLine(
      {"--app-dir", "/tmp/app", "--port", "0", "--locale", "de-DE", "--session-timeout", "1.5"});
  EXPECT_EQ(cl.AppDir, "/tmp/app");
  EXPECT_EQ(cl.Port, 0);
  EXPECT_EQ(cl.Locale, "de-DE");
  EXPECT_EQ(cl.SessionTimeoutSeconds, 1.5);
  EXPECT_FALSE(cl.Headless);
  // Port is optional, so a port that was not given differs from the valid port 0.
  EXPECT_FALSE(ParseCommandLine({}).Port.has_value());
  cl = ParseCommandLine({"--backup", "/srv/hw.hwdb"});
  EXPECT_EQ(cl.Backup, "/srv/hw.hwdb");
  EXPECT_FALSE(cl.Demo);
  EXPECT_TRUE(ParseCommandLine({"--demo", "--port", "0"}).Demo);
  EXPECT_TRUE(ParseCommandLine({"--headless"}).Headless);
}

TEST(CommandLineTest, RefusesBadArguments) {
  // 65536 is one above the highest port, a session timeout must be more than 0, and --backup
  // cannot go with --demo.
  const std::vector<std::vector<std::string>> bad = {
      {"--port"},          {"--port", "65536"}, {"--port", "-1"},   {"--port", "80x"},
      {"--port", ""},      {"--session-timeout", "0"}, {"--session-timeout", "soon"},
      {"-LaunchBrowsers"}, {"LaunchBrowser"},   {"--app-dir"},     {"--backup"},
      {"--backup", ""},    {"--backup", "x", "--demo"}};
  for (const auto& args : bad) {
    EXPECT_THROW(ParseCommandLine(args), hw::ECommandLineError) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

}  // namespace
