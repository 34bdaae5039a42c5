#pragma once
// The one escaping helper for every text that goes into HTML or into an attribute.

#include <string>
#include <string_view>

namespace web {

// Escapes &, <, >, " and ' so the result is safe as element text and as a quoted attribute value.
std::string escapeHtml(std::string_view text);

// Percent-encodes a text for use as one URL path segment or query value.
std::string urlEncode(std::string_view text);

// Splits a caption with an "&" accelerator: "&File" gives "F" as the key and marks it in the
// HTML as <u>F</u>; "&&" stands for a literal "&". The HTML is escaped.
struct Accelerator {
  std::string html;  // escaped caption with the accelerator underlined
  std::string text;  // caption without the "&" markers
  std::string key;   // lower-case accelerator key (one UTF-8 character), empty when none
};
Accelerator parseAccelerator(std::string_view caption);

}  // namespace web
