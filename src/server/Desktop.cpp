/*
 * Probes for a usable X display and launches a browser as a separate process.
 */
#include "server/Desktop.h"

#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace hw {

bool DisplayAvailable() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  // A set variable proves little, so a real connection is opened and closed again.
  Display* display = XOpenDisplay(name);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}

std::string SpawnBrowser(const std::string& url) {
  std::vector<std::string> words;
  const char* browser = std::getenv("BROWSER");
  if (browser && *browser) {
    std::istringstream in(browser);
    for (std::string word; in >> word;) words.push_back(word);
  }
  if (words.empty()) words.push_back("xdg-open");
  words.push_back(url);

  // These pointers refer into the strings of words, which must not change until the spawn is done.
  // With BROWSER set to "viewer -n" the list is viewer, -n, the address and the closing null; no
  // shell interprets the address.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    return "Cannot start " + words.front();
  }
  // Reaps the browser's launcher without holding up the caller.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace hw
