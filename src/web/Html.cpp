#include "web/Html.h"

#include <cctype>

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
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

Accelerator parseAccelerator(std::string_view caption) {
  Accelerator a;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    char c = caption[i];
    if (c == '&' && i + 1 < caption.size()) {
      char next = caption[++i];
      if (next == '&') {
        a.text += '&';
        a.html += "&amp;";
      } else if (a.key == 0) {
        a.key = static_cast<char>(std::tolower(static_cast<unsigned char>(next)));
        a.text += next;
        a.html += "<u>" + escapeHtml(std::string_view(&caption[i], 1)) + "</u>";
      } else {
        a.text += next;
        a.html += escapeHtml(std::string_view(&caption[i], 1));
      }
      continue;
    }
    a.text += c;
    a.html += escapeHtml(std::string_view(&caption[i], 1));
  }
  return a;
}

}  // namespace web
