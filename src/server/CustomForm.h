#pragma once
// The server window: its log, the port box with its Update button, and the picture that opens
// the browser. What the window looks like lives behind IServerView, so the desktop window and the
// console share the behaviour here.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "server/ServerController.h"

namespace hw {

class TFormCustom;

class IServerView {
 public:
  virtual ~IServerView() = default;
  // Appends a line to the log. Called from any thread; the view hands the line to its own thread
  // and keeps the order of the calls.
  virtual void AddLogLine(const std::string& line) = 0;
  // The desktop's standard error message.
  virtual void ShowError(const std::string& message) = 0;
  // Opens the user's browser at the address.
  virtual void OpenBrowser(const std::string& url) = 0;
  virtual void Minimize() {}
  // How the operator stops the server from this view, for the start-up hint.
  virtual std::string StopHint() const { return "Stop it with Ctrl+C."; }
  // Serves the view's controls until the user or a termination signal stops the server. A view
  // without controls returns at once.
  virtual void Run(TFormCustom& /*form*/) {}
};

class TFormCustom {
 public:
  static constexpr const char* kCaption = "Brindlemoor Application Server";

  // The controller is created by FormCreate, which the caller runs once the view is ready.
  TFormCustom(IServerView& view, std::filesystem::path appPath);
  ~TFormCustom();
  TFormCustom(const TFormCustom&) = delete;
  TFormCustom& operator=(const TFormCustom&) = delete;

  // The port box; Button1Click reads it.
  std::string Edit1;

  // Creates the controller, starts the server and logs the banner, "Server started",
  // "Listening on port: N", an empty line, and a hint with the address to open and how to stop.
  // Throws what the controller or the listener throws.
  // `configure` may change the controller's settings before the listener starts.
  void FormCreate(const std::function<void(TIWServerController&)>& configure = {});
  // Opens the plain start address in the browser.
  void Image1Click();
  // Applies the port box: a text that is not a whole number gives an error and changes nothing;
  // a port that cannot be bound is logged and changes nothing; otherwise the listener moves, all
  // sessions end and "Port changed to: " + the text is logged.
  void Button1Click();
  // A line from the web server.
  void IWStandAloneServer1DebugLog(const std::string& line);
  // Stops the server and the engine.
  void Close();

  TIWServerController* Controller() { return controller_.get(); }

 private:
  IServerView& view_;
  std::filesystem::path appPath_;
  std::unique_ptr<TIWServerController> controller_;
};

// The whole-number reading of the port box: optional blanks, an optional sign, decimal digits, in
// the range of a 32-bit integer. Nothing for any other text.
std::optional<int> ReadWholeNumber(const std::string& text);

}  // namespace hw
