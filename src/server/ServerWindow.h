#pragma once
// The server window on an X display: the title, the picture that opens the browser, the log and
// the port box with its Update button. The window and its controls belong to the thread that
// creates it (the main thread); AddLogLine may be called from any thread and queues the line,
// which the main thread moves into the log when FLTK wakes it.

#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

#include "server/CustomForm.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Input;
class Fl_RGB_Image;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;

namespace hw {

class TServerWindow : public IServerView {
 public:
  static constexpr int kClientWidth = 425;
  static constexpr int kClientHeight = 345;
  // The log keeps this many of its newest lines, so a server that runs for months stays small.
  static constexpr int kMaxLogLines = 10000;

  // Builds the window without showing it. Needs a display (DisplayAvailable). Every log line also
  // goes to `echo` when it is given, in call order.
  explicit TServerWindow(std::ostream* echo = nullptr);
  ~TServerWindow() override;
  TServerWindow(const TServerWindow&) = delete;
  TServerWindow& operator=(const TServerWindow&) = delete;

  void AddLogLine(const std::string& line) override;
  // A modal message box; returns once the user closed it.
  void ShowError(const std::string& message) override;
  void OpenBrowser(const std::string& url) override;
  // Shows the window minimised (before Show) or minimises it (after).
  void Minimize() override;
  std::string StopHint() const override { return "Close this window to stop it."; }
  // Binds the controls to `form`, shows the window and runs the event loop until the window is
  // closed or a termination signal arrives (the signals must be blocked, BlockTerminationSignals).
  // The display's loss ends the loop too. The caller stops the server afterwards.
  void Run(TFormCustom& form) override;

  // Run's steps, for callers that run the event loop themselves.
  void Bind(TFormCustom& form);
  void Show();
  // Moves the queued log lines into memoLog. Main thread only.
  void FlushLog();

  // The controls, named as on the form; owned by Form.
  Fl_Double_Window* Form = nullptr;
  Fl_Box* Label1 = nullptr;
  Fl_Button* Image1 = nullptr;
  Fl_Text_Display* memoLog = nullptr;
  Fl_Box* Label2 = nullptr;
  Fl_Input* Edit1 = nullptr;
  Fl_Button* Button1 = nullptr;

 private:
  struct LogQueue;

  static void Image1Click(Fl_Widget*, void* self);
  static void Button1Click(Fl_Widget*, void* self);
  static void FormClose(Fl_Widget* form, void*);
  static void LogAwake(void* queue);

  std::shared_ptr<LogQueue> queue_;
  std::unique_ptr<Fl_Text_Buffer> logBuffer_;
  std::unique_ptr<Fl_RGB_Image> picture_;
  std::unique_ptr<Fl_RGB_Image> icon_;
  TFormCustom* form_ = nullptr;
  std::thread::id mainThread_;
  int logLines_ = 0;
  bool minimize_ = false;
};

}  // namespace hw
