/*
 * Turns the argument list into a TCommandLine in one pass from left to right, and supplies the
 * usage text. Options that take a value consume the following argument, and numeric ones go
 * through a strict parser that refuses trailing characters. The first problem found throws
 * ECommandLineError, so a caller gets either a complete result or none. A repeated option
 * overwrites its earlier value.
 */
#include "server/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace hw {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Strips exactly one leading character, so "-minimize" and "/MINIMIZE" match but "--Minimize" does
// not: its remainder still starts with a dash.
bool IsSwitch(const std::string& arg, const char* name) {
  return arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') && Lower(arg.substr(1)) == Lower(name);
}

int ParsePort(const std::string& text) {
  int value = -1;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end pointer exposes leftovers:
  // "80x" stops at the x and is refused. It takes no leading plus or blank either, so "+80" fails
  // too.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 0 || value > 65535) {
    throw ECommandLineError("--port needs a port number from 0 to 65535, not '" + text + "'");
  }
  return value;
}

double ParseSeconds(const std::string& text) {
  std::size_t used = 0;
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // stod also stops early, and used tells where: "1.5s" gives 3 of 4 characters and is refused. It
  // accepts "inf" and "nan" as well, hence the finiteness test.
  if (used == 0 || used != text.size() || !std::isfinite(value) || value <= 0) {
    throw ECommandLineError("--session-timeout needs a number of seconds above 0, not '" + text + "'");
  }
  return value;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine cl;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i onto the value, so the loop's own increment then steps past it. The value is taken
    // as it stands, even if it looks like an option. arg stays bound to the option, which lets the
    // messages name it.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw ECommandLineError(arg + " needs a value");
      return args[++i];
    };
    if (arg == "--app-dir") {
      cl.AppDir = value();
    } else if (arg == "--port") {
      cl.Port = ParsePort(value());
    } else if (arg == "--locale") {
      cl.Locale = value();
    } else if (arg == "--session-timeout") {
      cl.SessionTimeoutSeconds = ParseSeconds(value());
    } else if (arg == "--backup") {
      cl.Backup = value();
      if (cl.Backup->empty()) throw ECommandLineError("--backup needs a file name");
    } else if (arg == "--demo") {
      cl.Demo = true;
    } else if (arg == "--headless") {
      cl.Headless = true;
    } else if (arg == "--help" || arg == "-h") {
      cl.Help = true;
    } else if (IsSwitch(arg, "LaunchBrowser")) {
      cl.LaunchBrowser = true;
    } else if (IsSwitch(arg, "LaunchBrowserSSL")) {
      cl.LaunchBrowserSSL = true;
    } else if (IsSwitch(arg, "Minimize")) {
      cl.Minimize = true;
    } else {
      throw ECommandLineError("Unknown argument: " + arg);
    }
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (cl.Backup && cl.Demo) throw ECommandLineError("--backup and --demo cannot be combined");
  return cl;
}

const char* CommandLineUsage() {
  return "Usage: hourwick [options] [-LaunchBrowser] [-LaunchBrowserSSL] [-Minimize]\n"
         "  --app-dir DIR            program folder (default: the folder of the executable)\n"
         "  --port N                 HTTP port (default 8888; 0: assigned by the system)\n"
         "  --locale NAME            date, time and number formats (en-US, en-GB, de-DE, fr-FR, ...)\n"
         "  --session-timeout SECS   idle time-out of sessions in seconds (default 300)\n"
         "  --backup FILE            write a consistent copy of the database to FILE and exit\n"
         "                           (safe while the server runs)\n"
         "  --demo                   fill a new data folder with an example firm, then start\n"
         "  --headless               run in the console even where a display is available\n"
         "With a display the server shows its window; in the console it reads\n"
         "commands from standard input while running:\n"
         "  port N     move the web server to port N (all sessions end)\n"
         "  browser    open the start address in the browser\n"
         "  quit       stop the server\n";
}

}  // namespace hw
