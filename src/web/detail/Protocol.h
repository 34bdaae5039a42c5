#pragma once
// The event protocol: decoding a browser event (JSON or form), encoding the answer and the start
// data as JSON.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/Event.h"

namespace web::detail {

// A JSON string literal, quotes included, read back by any JSON parser as the same text. "<", ">"
// and "&" are escaped as well, so the text is safe inside an HTML <script type="application/json">
// element. Other characters are written as UTF-8; a byte sequence that is not UTF-8 is written as
// U+FFFD, one per maximal ill-formed part (as browsers decode such bytes).
std::string jsonString(std::string_view text);
// The same literal, appended to `out`.
void appendJsonString(std::string& out, std::string_view text);

struct DecodedEvent {
  std::string token;
  EventRequest request;
};
// nullopt when the body is not a well-formed event. The body must be one JSON object, read
// strictly (RFC 8259, UTF-8, at most 128 levels deep): "kind" names an event kind; "token",
// "source" and "arg" default to "", "page" to 0; "values" is an object whose members keep their
// order, a repeated name holding its last value in its first place. Numbers and true/false where
// a text belongs become their texts ("12", "1.5", "true"); null there is the default, except in
// "values", where it refuses the event, as an object or array does in place of any text. An
// integer must fit 64 bits and any number a double. Other members are checked and ignored. No
// input makes it throw (short of memory running out).
std::optional<DecodedEvent> decodeEvent(std::string_view body);
// The same event as a urlencoded form: token, page, source, kind, arg, and "v.<name>" per value.
std::optional<DecodedEvent> decodeFormEvent(const std::string& body);

std::string encodeResult(const EventResult& result);
std::string encodeScripts(const std::vector<ScriptCall>& scripts);
std::string encodeStrings(const std::vector<std::string>& texts);

}  // namespace web::detail
