#include "web/Html.h"

#include <Poco/URI.h>
#include <Poco/UTF8Encoding.h>
#include <Poco/UTF8String.h>

namespace web {

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string urlEncode(std::string_view text) {
  // Everything but the unreserved characters is escaped, so the result is one segment or value.
  std::string out;
  Poco::URI::encode(std::string(text), "!#$&'()*+,/:;=?@[]%\"<>\\^`{|} ", out);
  return out;
}

namespace {

// Length of the UTF-8 sequence that starts the text (1 for a stray byte).
std::size_t sequenceLength(std::string_view text) {
  static const Poco::UTF8Encoding utf8;
  const int n = utf8.sequenceLength(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  return n > 0 && static_cast<std::size_t>(n) <= text.size() ? static_cast<std::size_t>(n) : 1;
}

}  // namespace

Accelerator parseAccelerator(std::string_view caption) {
  Accelerator a;
  std::size_t i = 0;
  while (i < caption.size()) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      if (caption[i + 1] == '&') {
        a.text += '&';
        a.html += "&amp;";
        i += 2;
        continue;
      }
      // The marked character may be any letter, so the whole UTF-8 sequence is taken.
      const std::string_view letter = caption.substr(i + 1, sequenceLength(caption.substr(i + 1)));
      a.text += letter;
      if (a.key.empty()) {
        a.key = Poco::UTF8::toLower(std::string(letter));
        a.html += "<u>" + escapeHtml(letter) + "</u>";
      } else {
        a.html += escapeHtml(letter);
      }
      i += 1 + letter.size();
      continue;
    }
    a.text += caption[i];
    a.html += escapeHtml(caption.substr(i, 1));
    ++i;
  }
  return a;
}

}  // namespace web
