/*
 * Turns browser events into DecodedEvent values and results into JSON text. Both decoders fill the
 * same structure, one from a JSON body and one from a urlencoded form, and report a body they
 * cannot read as nullopt instead of throwing. The encoders build their JSON by plain
 * concatenation, so each text must pass through jsonString, which supplies the quotes and the
 * escapes. Nothing is kept between calls.
 */
#include "web/detail/Protocol.h"

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/UTF8String.h>

#include <algorithm>
#include <sstream>


namespace web::detail {

std::string jsonString(std::string_view text) {
  // Most texts (IDs, times, figures, plain captions) need no escape at all.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a byte such as 0xC3 would compare as negative; as unsigned it is 195,
    // fails the upper bound and sends the text down the escaping path.
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '/' && c != '<' && c != '>' && c != '&';
  });
  if (plain) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out.append(text);
    out += '"';
    return out;
  }
  const std::string escaped = Poco::UTF8::escape(std::string(text), true);
  // Markup characters as escapes too, so no text can close or open anything in the page.
  std::string out = "\"";
  out.reserve(escaped.size() + 2);
  // This pass must follow Poco's escaping: run before it, the backslash of each sequence added
  // here would itself be escaped.
  for (char c : escaped) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::optional<DecodedEvent> decodeEvent(const std::string& body) {
  try {
    Poco::JSON::Parser parser;
    // extract throws when the root is another JSON type, such as an array, and the handlers below
    // turn that into nullopt.
    auto root = parser.parse(body).extract<Poco::JSON::Object::Ptr>();
    if (!root) return std::nullopt;
    DecodedEvent e;
    e.token = root->optValue<std::string>("token", "");
    e.request.pageId = root->optValue<long>("page", 0);
    e.request.source = root->optValue<std::string>("source", "");
    // An unrecognised kind rejects the event, whereas an absent token, page, source or arg just
    // takes its default.
    auto kind = parseEventKind(root->optValue<std::string>("kind", ""));
    if (!kind) return std::nullopt;
    e.request.kind = *kind;
    e.request.argument = root->optValue<std::string>("arg", "");
    if (auto values = root->getObject("values")) {
      for (const auto& [name, value] : *values) {
        // Values are handed on as text, so the number 5 becomes "5"; a conversion that throws
        // rejects the whole event.
        if (value.isString()) e.request.values.emplace_back(name, value.extract<std::string>());
        else e.request.values.emplace_back(name, value.convert<std::string>());
      }
    }
    return e;
  } catch (const Poco::Exception&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<DecodedEvent> decodeFormEvent(const std::string& body) {
  try {
    // HTMLForm takes the method and content type from a request, so one is made up here to have
    // the body parsed as form fields.
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_POST, "/");
    request.setContentType("application/x-www-form-urlencoded");
    std::istringstream in(body);
    Poco::Net::HTMLForm form(request, in);
    DecodedEvent e;
    e.token = form.get("token", "");
    // stol throws standard exceptions, not Poco ones, on text without a number or out of range;
    // the second handler covers these.
    e.request.pageId = std::stol(form.get("page", "0"));
    e.request.source = form.get("source", "");
    auto kind = parseEventKind(form.get("kind", ""));
    if (!kind) return std::nullopt;
    e.request.kind = *kind;
    e.request.argument = form.get("arg", "");
    for (const auto& [name, value] : form) {
      // The prefix keeps control values apart from the protocol's own fields: "v.name=Ann" is
      // stored as name with value Ann.
      if (name.rfind("v.", 0) == 0) e.request.values.emplace_back(name.substr(2), value);
    }
    return e;
  } catch (const Poco::Exception&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string encodeStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    out += jsonString(texts[i]);
  }
  return out + "]";
}

std::string encodeScripts(const std::vector<ScriptCall>& scripts) {
  std::string out = "[";
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    if (i) out += ',';
    out += "{\"fn\":" + jsonString(scripts[i].function) + ",\"args\":" + encodeStrings(scripts[i].args) + "}";
  }
  return out + "]";
}

std::string encodeResult(const EventResult& r) {
  std::string out = "{\"updates\":[";
  for (std::size_t i = 0; i < r.updates.size(); ++i) {
    if (i) out += ',';
    out += "{\"id\":" + jsonString(r.updates[i].first) + ",\"html\":" + jsonString(r.updates[i].second) + "}";
  }
  out += "],\"messages\":" + encodeStrings(r.messages);
  out += ",\"scripts\":" + encodeScripts(r.scripts);
  // From here on a member is written only when set, so its absence tells the reader that nothing
  // changed there.
  if (r.alert) out += ",\"alert\":" + jsonString(*r.alert);
  if (r.title) out += ",\"title\":" + jsonString(*r.title);
  if (r.focus) out += ",\"focus\":" + jsonString(*r.focus);
  if (r.navigated) {
    out += ",\"navigate\":{\"page\":" + std::to_string(r.pageId) + ",\"title\":" + jsonString(r.pageTitle) +
           ",\"html\":" + jsonString(r.pageHtml) + "}";
  }
  if (r.ended) out += ",\"end\":" + jsonString(*r.ended) + ",\"again\":" + jsonString(r.signInAgain);
  if (r.token) out += ",\"token\":" + jsonString(*r.token);
  return out + "}";
}

}  // namespace web::detail
