/*
 * Carries the behaviour of the server window without drawing anything: it owns the controller,
 * starts it, and turns clicks and the port box into controller calls whose outcome goes to the
 * view. FormCreate must run before the clicks have any effect on the server, and Close ends the
 * controller's life. The view is held by reference and must outlive the form.
 */
#include "server/CustomForm.h"

#include <charconv>
#include <climits>

#include "web/Server.h"

namespace hw {

TFormCustom::TFormCustom(IServerView& view, std::filesystem::path appPath)
    : view_(view), appPath_(std::move(appPath)) {}

TFormCustom::~TFormCustom() { Close(); }

void TFormCustom::FormCreate(const std::function<void(TIWServerController&)>& configure) {
  controller_ = std::make_unique<TIWServerController>(appPath_);
  // Has to come before Start, so that changed settings are in place when the listener opens.
  if (configure) configure(*controller_);
  controller_->Start([this](const std::string& line) { IWStandAloneServer1DebugLog(line); });
  view_.AddLogLine("Server started");
  view_.AddLogLine("Listening on port: " + std::to_string(controller_->Port));
  view_.AddLogLine("");
  const std::string ssl = controller_->SSLStartURL();
  view_.AddLogLine("Open " + controller_->StartURL() + (ssl.empty() ? "" : " or " + ssl) + " in a browser. " +
                   view_.StopHint());
}

void TFormCustom::Image1Click() {
  if (controller_) view_.OpenBrowser(controller_->StartURL());
}

void TFormCustom::Button1Click() {
  const auto port = ReadWholeNumber(Edit1);
  if (!port) {
    view_.ShowError("'" + Edit1 + "' is not a valid integer value");
    return;
  }
  if (!controller_) return;
  // Whole numbers outside the port range, such as 70000 or -1, get a log line; only text that is
  // no whole number gets the error message.
  if (*port < 0 || *port > 65535) {
    view_.AddLogLine("Cannot listen on port " + Edit1 + ": the port is out of range");
    return;
  }
  try {
    controller_->UpdatePort(*port);
  } catch (const web::Error& e) {
    view_.AddLogLine(e.what());
    return;
  }
  view_.AddLogLine("Port changed to: " + Edit1);
}

void TFormCustom::IWStandAloneServer1DebugLog(const std::string& line) { view_.AddLogLine(line); }

// Can be called repeatedly: the destructor calls it again, and resetting an empty pointer does
// nothing.
void TFormCustom::Close() { controller_.reset(); }

std::optional<int> ReadWholeNumber(const std::string& text) {
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return std::nullopt;
  std::size_t end = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + i;
  const char* last = text.data() + end;
  if (*first == '+') {
    ++first;
    // from_chars reads a minus sign itself, so without this test "+-5" would pass as -5.
    if (first == last || *first == '-') return std::nullopt;
  }
  long long value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // The wider type lets a value just outside the int range parse and then be refused here; a value
  // too big even for long long is reported through ec.
  if (ec != std::errc() || ptr != last || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace hw
