#pragma once
// The program's command line: the switches "LaunchBrowser", "LaunchBrowserSSL" and "Minimize",
// written with "-" or "/" in any letter case, and the options of this build:
//   --app-dir DIR            program folder (default: the executable's folder)
//   --port N                 HTTP port (0: one the system assigns)
//   --locale NAME            date, time and number formats, e.g. en-US, de-DE
//   --session-timeout SECS   idle time-out of sessions in seconds (tests shorten it)
//   --backup FILE            writes a consistent copy of the database to FILE and exits
//   --demo                   fills a new data folder with a small example firm, then serves it
//   --headless               the console even where a display is available

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hw {

struct TCommandLine {
  bool LaunchBrowser = false;
  bool LaunchBrowserSSL = false;
  bool Minimize = false;
  bool Help = false;
  bool Headless = false;
  std::optional<std::string> AppDir;
  std::optional<int> Port;
  std::optional<std::string> Locale;
  std::optional<double> SessionTimeoutSeconds;
  std::optional<std::string> Backup;
  bool Demo = false;
};

class ECommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws ECommandLineError for an unknown argument, a missing value or a value out of range.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text printed for --help.
const char* CommandLineUsage();

}  // namespace hw
