#pragma once
// The event protocol: decoding a browser event (JSON or form), encoding the answer and the start
// data as JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/Event.h"

namespace web::detail {

// A JSON string literal, quotes included. "<", ">" and "&" are escaped as well, so the text is
// safe inside an HTML <script type="application/json"> element.
std::string jsonString(std::string_view text);

struct DecodedEvent {
  std::string token;
  EventRequest request;
};
// nullopt when the body is not a well-formed event.
std::optional<DecodedEvent> decodeEvent(const std::string& body);
// The same event as a urlencoded form: token, page, source, kind, arg, and "v.<name>" per value.
std::optional<DecodedEvent> decodeFormEvent(const std::string& body);

std::string encodeResult(const EventResult& result);
std::string encodeScripts(const std::vector<ScriptCall>& scripts);
std::string encodeStrings(const std::vector<std::string>& texts);

}  // namespace web::detail
