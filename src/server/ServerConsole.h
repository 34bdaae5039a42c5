#pragma once
// The server window as a console: the log goes to standard output, and the window's controls are
// commands read from standard input ("port 9000", "browser", "quit"). The end of standard input
// does not stop the server; SIGINT, SIGTERM, SIGHUP or "quit" do.

#include <iosfwd>
#include <mutex>
#include <string>

#include "server/CustomForm.h"

namespace hw {

class TServerConsole : public IServerView {
 public:
  explicit TServerConsole(std::ostream& out);

  void AddLogLine(const std::string& line) override;
  void ShowError(const std::string& message) override;
  // Prints the address and, where a desktop session exists, opens it with xdg-open.
  void OpenBrowser(const std::string& url) override;
  std::string StopHint() const override;

  // Runs one command; false when the command asks the server to stop.
  bool Execute(TFormCustom& form, const std::string& command);

  // Serves commands from standard input on the calling thread until a stop is requested.
  // The termination signals must be blocked in every thread beforehand (BlockTerminationSignals).
  void Run(TFormCustom& form) override;

 private:
  std::ostream& out_;
  std::mutex mutex_;  // one line at a time, in call order
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and the threads it starts afterwards,
// so that Run receives them. Call first thing in main.
void BlockTerminationSignals();

// Waits for one of the signals that BlockTerminationSignals blocked; returns it, or 0 on failure.
int WaitForTerminationSignal();

}  // namespace hw
