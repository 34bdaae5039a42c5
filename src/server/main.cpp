/*
 * Starts the server process, picks its view and holds it until that view's event loop ends.
 * Signals are set up first, then the command line is read; help, bad arguments and a backup leave
 * before any view exists. After that the form is created on the view, the browser options are
 * carried out, and Run blocks until the stop, after which the form is closed. The exit code is 2
 * for bad arguments, 1 for a failed start and 0 for a normal end.
 */
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "data/DemoFirm.h"
#include "server/Backup.h"
#include "server/CommandLine.h"
#include "server/CustomForm.h"
#include "server/Desktop.h"
#include "server/ServerConsole.h"
#include "server/ServerWindow.h"
#include "util/FormatSettings.h"

namespace {

// Takes the error code overload so that an unreadable link falls back to the current directory
// instead of throwing.
std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that only the console receives the stop signals.
  hw::BlockTerminationSignals();
  // A browser that drops its connection, or a closed log pipe, must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  hw::TCommandLine cl;
  try {
    cl = hw::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const hw::ECommandLineError& e) {
    std::cerr << e.what() << "\n" << hw::CommandLineUsage();
    return 2;
  }
  if (cl.Help) {
    std::cout << hw::CommandLineUsage();
    return 0;
  }
  if (cl.Locale) {
    auto settings = hw::FormatSettings::ForName(*cl.Locale);
    if (!settings) {
      std::cerr << "Unknown locale: " << *cl.Locale << "\n";
      return 2;
    }
    hw::SetDefaultFormatSettings(*settings);
  }

  std::filesystem::path appDir = cl.AppDir ? std::filesystem::absolute(*cl.AppDir) : ExecutableFolder();
  if (cl.Backup) return hw::RunBackup(appDir, *cl.Backup, std::cout, std::cerr);
  // The window where a display takes it; the console on a server, or when asked for.
  const bool windowed = !cl.Headless && hw::DisplayAvailable();
  // Declared before the form that is built on it, so the view is destroyed after the form.
  std::unique_ptr<hw::IServerView> view;
  if (windowed) view = std::make_unique<hw::TServerWindow>(&std::cout);
  else view = std::make_unique<hw::TServerConsole>(std::cout);
  hw::TFormCustom form(*view, appDir);
  try {
    form.FormCreate([&](hw::TIWServerController& controller) {
      if (cl.Port) controller.Port = *cl.Port;
      if (cl.SessionTimeoutSeconds) {
        // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0126 seconds gives 12.6
        // + 0.5 = 13.1, cut to 13.
        controller.SessionTimeOutOverride = std::chrono::milliseconds(
            static_cast<long long>(*cl.SessionTimeoutSeconds * 1000.0 + 0.5));
      }
      if (cl.Demo) {
        hw::PutDemoFirm(controller.Engine(), appDir.string(), hw::Now());
        view->AddLogLine("Example firm added: sign in as Anna, Ben, Carla or Dmitri (passwords in the README)");
      }
    });
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    if (windowed) view->ShowError(e.what());
    return 1;
  }
  if (cl.Minimize) view->Minimize();
  if (cl.LaunchBrowser) form.Image1Click();
  if (cl.LaunchBrowserSSL) {
    const std::string url = form.Controller()->SSLStartURL();
    if (url.empty()) view->AddLogLine("LaunchBrowserSSL: HTTPS is not configured in SSL.ini");
    else view->OpenBrowser(url);
  }

  view->Run(form);
  form.Close();
  return 0;
}
