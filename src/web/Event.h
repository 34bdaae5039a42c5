#pragma once
// One browser event as the dispatcher sees it, and what goes back to the browser.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "web/Control.h"

namespace web {

struct EventRequest {
  long pageId = 0;      // the page the browser shows; an event for another page is not run
  std::string source;   // name of the control (or menu item) that raised the event
  EventKind kind = EventKind::Click;
  std::string argument;  // item id of a tree click, key of a key-up
  std::vector<std::pair<std::string, std::string>> values;  // input control name -> value
};

// A call of a client runtime function, passed as data (no script text reaches the browser).
struct ScriptCall {
  std::string function;
  std::vector<std::string> args;
};

struct EventResult {
  std::vector<std::pair<std::string, std::string>> updates;  // control name -> outer HTML
  std::vector<std::string> messages;
  std::vector<ScriptCall> scripts;
  std::optional<std::string> alert;  // text of an exception raised by the handler
  std::optional<std::string> title;  // the page's title, when the handler changed it
  std::optional<std::string> focus;  // the control to focus once the message boxes are closed
  bool navigated = false;            // another page became active: pageHtml replaces the page
  long pageId = 0;
  std::string pageTitle;
  std::string pageHtml;
  std::optional<std::string> ended;  // the session ended with this text
  std::string signInAgain;           // with ended: the caption of the link back to the sign-in
  std::optional<std::string> token;  // the session's new anti-forgery token after a renewal
};

std::optional<EventKind> parseEventKind(std::string_view text);
const char* eventKindName(EventKind kind);

}  // namespace web
