/*
 * Takes HTTP/1.x requests off a connection's byte stream and turns responses into bytes. The
 * caller hands received bytes to append and calls next, which first parses the head into head_,
 * then waits for the body, and removes a message from buffer_ in one step once it is whole. Until
 * then the head's bytes stay at the front of buffer_, and body offsets count from there. An error
 * is final: the reader drops its buffer and repeats the same status on later calls. The helpers at
 * the top hold the character and comparison rules the parser relies on.
 */
#include "web/detail/Http.h"

#include <algorithm>
#include <cstring>

namespace web::detail {

namespace {

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, so one range covers both: 'G' (0x47)
  // becomes 'g' (0x67). Bytes above 127 stay above 'z' and fail.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // Zero is ruled out first because strchr also finds the terminator of its string and would
  // accept it.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// all_of is true for an empty range, so emptiness is tested separately; a header line that starts
// with ":" is refused through this.
bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// Field values: visible characters, blanks, tabs and bytes above 127; no other control characters.
bool isFieldValue(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    // Where char is signed, a byte such as 0xE9 would compare as negative and fail the range test
    // below.
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

// The result is a view into the caller's characters; a string of blanks gives an empty view.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls fn for every comma-separated element of a list field, blanks trimmed, empty ones skipped.
template <class Fn>
void forEachListElement(std::string_view value, Fn&& fn) {
  while (!value.empty()) {
    auto comma = value.find(',');
    // Without a further comma, find gives npos and substr takes the whole rest. "close, ,te" calls
    // fn with "close" and "te".
    auto element = trimBlanks(value.substr(0, comma));
    if (!element.empty()) fn(element);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

constexpr std::string_view kCrlf = "\r\n";

// The hexadecimal size of a chunk line (extensions after ";" are ignored); nullopt when malformed.
std::optional<std::size_t> chunkSize(std::string_view line) {
  auto digits = line.substr(0, line.find(';'));
  while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.remove_suffix(1);
  // Eight hexadecimal digits reach at most 0xFFFFFFFF, so the sum below cannot overflow. Longer
  // numbers count as malformed, even with leading zeros.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::size_t size = 0;
  for (char c : digits) {
    // "1A;x=1" leaves the digits "1A": 1, then 1 * 16 + 10 = 26.
    int v = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (v < 0) return std::nullopt;
    size = size * 16 + static_cast<std::size_t>(v);
  }
  // The extension is ignored but still has to be free of control characters, so the whole line is
  // checked.
  if (!isFieldValue(line)) return std::nullopt;
  return size;
}

}  // namespace

// The view points into headers and lasts as long as that field is left alone.
std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoreCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view HttpRequest::path() const {
  std::string_view p(target);
  // "/a/b?x=1" gives "/a/b"; without "?" or "#" the position is npos and the whole target is
  // returned.
  return p.substr(0, p.find_first_of("?#"));
}

// Collects the pairs of all Cookie fields into one map. For a=1; b="x y"; a=2 the result is a → 1
// and b → x y, because emplace leaves an existing key as it is.
std::map<std::string, std::string, std::less<>> HttpRequest::cookies() const {
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [key, value] : headers) {
    if (!equalsIgnoreCase(key, "Cookie")) continue;
    std::string_view rest(value);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      auto pair = trimBlanks(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      auto eq = pair.find('=');
      // Pieces without "=" or without a name are skipped; the rest of the field is still read.
      if (eq == std::string_view::npos || eq == 0) continue;
      auto name = trimBlanks(pair.substr(0, eq));
      auto val = trimBlanks(pair.substr(eq + 1));
      // One surrounding pair of quotes is removed. The length test keeps a lone quote from serving
      // as both ends.
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
      // The first of two cookies with one name is the one with the more specific path.
      out.emplace(std::string(name), std::string(val));
    }
  }
  return out;
}

void HttpResponse::set(std::string name, std::string value) {
  // The old fields go before the new one is appended, so the field moves to the end of the list.
  std::erase_if(headers, [&](const auto& h) { return equalsIgnoreCase(h.first, name); });
  headers.emplace_back(std::move(name), std::move(value));
}

void HttpResponse::add(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }

void HttpResponse::text(int statusCode, std::string contentType, std::string content) {
  // Fields other than Content-Type stay as they were; a caller that wants a clean answer starts
  // from a new HttpResponse.
  status = statusCode;
  set("Content-Type", std::move(contentType));
  body = std::move(content);
}

void HttpResponse::redirect(int statusCode, std::string location) {
  status = statusCode;
  set("Location", std::move(location));
  body.clear();
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly) {
  // Without CR and LF a value cannot start a line of its own: "a\r\nX: 1" is written as "aX: 1".
  // Tabs are dropped as well.
  auto clean = [](std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
    }
    return out;
  };
  std::string out;
  out.reserve(256 + response.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += reasonPhrase(response.status);
  out += kCrlf;
  for (const auto& [name, value] : response.headers) {
    // These three describe the framing, which is written below from the actual body and keepAlive.
    // A copy from the response could contradict it.
    if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Connection") ||
        equalsIgnoreCase(name, "Transfer-Encoding")) {
      continue;
    }
    out += clean(name);
    out += ": ";
    out += clean(value);
    out += kCrlf;
  }
  // The length is that of the body even with headOnly, so the answer to HEAD announces what GET
  // would send.
  out += "Content-Length: " + std::to_string(response.body.size());
  out += kCrlf;
  out += keepAlive ? "Connection: keep-alive" : "Connection: close";
  out += kCrlf;
  out += kCrlf;
  if (!headOnly) out += response.body;
  return out;
}

void RequestReader::append(std::string_view bytes) {
  if (!failed_) buffer_.append(bytes);
}

// This stays true from the end of the head until the message is complete, so the caller has to
// remember that it has already answered.
bool RequestReader::wantsContinue() const { return head_ && head_->expectContinue; }

// Views into buffer_ and references into head_ are dead after this call, so callers return its
// result at once.
ParseOutcome RequestReader::fail(int status) {
  failed_ = true;
  failStatus_ = status;
  buffer_.clear();
  head_.reset();
  return {ParseStatus::Error, status};
}

ParseOutcome RequestReader::next(HttpRequest& out) {
  if (failed_) return {ParseStatus::Error, failStatus_};
  if (!head_) {
    // Empty lines before a request line are tolerated, as some clients send one after a body.
    std::size_t skip = 0;
    while (buffer_.compare(skip, 2, kCrlf) == 0) skip += 2;
    if (skip > 0) {
      buffer_.erase(0, skip);
      scanned_ = 0;
    }
    // The four-byte terminator may straddle two appends, with up to three of its bytes already
    // searched. After 100 scanned bytes the search resumes at 97.
    const std::size_t from = scanned_ >= 3 ? scanned_ - 3 : 0;
    const std::size_t end = buffer_.find("\r\n\r\n", from);
    if (end == std::string::npos) {
      scanned_ = buffer_.size();
      if (buffer_.size() > limits_.maxHeadBytes) return fail(431);
      return {};
    }
    // A head that arrives whole in one append skips the check above, so its length is tested here
    // too.
    if (end + 4 > limits_.maxHeadBytes) return fail(431);
    std::string_view text(buffer_.data(), end);
    // A CR or LF that is not part of a CRLF pair would split lines differently elsewhere.
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return fail(400);
      if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return fail(400);
    }

    Head head;
    head.length = end + 4;
    HttpRequest& req = head.request;
    std::size_t lineEnd = text.find(kCrlf);
    std::string_view requestLine = text.substr(0, lineEnd);
    std::string_view fields = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 2);

    const auto sp1 = requestLine.find(' ');
    // Further spaces end up in the version, whose length test then refuses the line.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return fail(400);
    std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = requestLine.substr(sp2 + 1);
    if (!isToken(method) || target.empty()) return fail(400);
    for (char c : target) {
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return fail(400);
    }
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9') {
      return fail(400);
    }
    // A well-formed version other than 1.0 and 1.1 gets 505; a malformed one has already got 400.
    if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) return fail(505);
    req.minorVersion = version[7] - '0';
    if (target.front() != '/') {
      // The absolute form names this server; only its path is used.
      std::string_view rest;
      if (target.substr(0, 7) == "http://") rest = target.substr(7);
      else if (target.substr(0, 8) == "https://") rest = target.substr(8);
      else if (target != "*" || method != "OPTIONS") return fail(400);
      if (target != "*") {
        auto slash = rest.find('/');
        target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
      }
    }
    // These are copies. The views point into buffer_, which may be reallocated by the next append
    // while the body is awaited.
    req.method = method;
    req.target = target;

    int contentLengths = 0, transferEncodings = 0, hosts = 0;
    bool close = false, keepAlive = false;
    std::string_view lengthText, encoding;
    while (!fields.empty()) {
      auto eol = fields.find(kCrlf);
      std::string_view line = fields.substr(0, eol);
      fields = eol == std::string_view::npos ? std::string_view() : fields.substr(eol + 2);
      if (line.empty() || line.front() == ' ' || line.front() == '\t') return fail(400);  // folded line
      auto colon = line.find(':');
      if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return fail(400);
      std::string_view name = line.substr(0, colon);
      std::string_view value = trimBlanks(line.substr(colon + 1));
      if (!isFieldValue(value)) return fail(400);
      // The count is tested before the field is added, so a head with exactly maxHeaders fields
      // passes.
      if (req.headers.size() >= limits_.maxHeaders) return fail(431);
      if (equalsIgnoreCase(name, "Content-Length")) {
        ++contentLengths;
        lengthText = value;
      } else if (equalsIgnoreCase(name, "Transfer-Encoding")) {
        ++transferEncodings;
        encoding = value;
      } else if (equalsIgnoreCase(name, "Host")) {
        ++hosts;
      } else if (equalsIgnoreCase(name, "Connection")) {
        forEachListElement(value, [&](std::string_view option) {
          if (equalsIgnoreCase(option, "close")) close = true;
          if (equalsIgnoreCase(option, "keep-alive")) keepAlive = true;
        });
      } else if (equalsIgnoreCase(name, "Expect")) {
        if (!equalsIgnoreCase(value, "100-continue")) return fail(417);
        // HTTP/1.0 clients do not know the interim answer, so their expectation is accepted
        // without effect.
        head.expectContinue = req.minorVersion == 1;
      }
      req.headers.emplace_back(name, value);
    }
    // HTTP/1.1 needs exactly one Host field; HTTP/1.0 may leave it out.
    if (hosts > 1 || (hosts == 0 && req.minorVersion == 1)) return fail(400);
    if (contentLengths > 1 || transferEncodings > 1) return fail(400);
    if (transferEncodings == 1) {
      if (contentLengths > 0 || req.minorVersion == 0) return fail(400);
      // Chunked is the one coding decoded here; a list such as "gzip, chunked" is answered with
      // 501.
      if (!equalsIgnoreCase(encoding, "chunked")) return fail(501);
      head.chunked = true;
    } else if (contentLengths == 1) {
      // Eighteen digits stay below 10^18 and fit a 64-bit size_t, so the sum cannot wrap before it
      // is compared with the limit.
      if (lengthText.empty() || lengthText.size() > 18) return fail(lengthText.empty() ? 400 : 413);
      std::size_t n = 0;
      for (char c : lengthText) {
        if (c < '0' || c > '9') return fail(400);
        n = n * 10 + static_cast<std::size_t>(c - '0');
      }
      if (n > limits_.maxBodyBytes) return fail(413);
      head.contentLength = n;
    }
    // HTTP/1.1 stays open unless told "close"; HTTP/1.0 closes unless told "keep-alive". With both
    // options, "close" wins.
    req.keepAlive = !close && (req.minorVersion == 1 || keepAlive);
    head_ = std::move(head);
  }

  Head& head = *head_;
  if (!head.chunked) {
    // The head is still in buffer_, so the difference cannot go below zero.
    if (buffer_.size() - head.length < head.contentLength) return {};
    out = std::move(head.request);
    out.body.assign(buffer_, head.length, head.contentLength);
    buffer_.erase(0, head.length + head.contentLength);
  } else {
    // Chunk framing may at most triple the data (one-byte chunks): beyond that the body is too large.
    if (buffer_.size() - head.length > 3 * limits_.maxBodyBytes + limits_.maxHeadBytes) return fail(413);
    // Decoding starts over from the first chunk on each call; an early return for missing bytes
    // therefore has no position to save, and buffer_ must stay untouched until the end.
    std::string body;
    std::size_t pos = head.length;
    for (;;) {
      const auto eol = buffer_.find(kCrlf, pos);
      if (eol == std::string::npos) {
        // A size line still unfinished after 1024 bytes is treated as malformed instead of being
        // awaited further.
        if (buffer_.size() - pos > 1024) return fail(400);
        return {};
      }
      auto size = chunkSize(std::string_view(buffer_).substr(pos, eol - pos));
      if (!size) return fail(400);
      pos = eol + 2;
      if (*size == 0) break;
      if (body.size() + *size > limits_.maxBodyBytes) return fail(413);
      // The chunk counts as arrived when its closing CRLF is there too, which also keeps the
      // comparison below inside the buffer.
      if (buffer_.size() - pos < *size + 2) return {};
      if (buffer_.compare(pos + *size, 2, kCrlf) != 0) return fail(400);
      body.append(buffer_, pos, *size);
      pos += *size + 2;
    }
    // Trailer fields are read and dropped, up to the blank line that ends the message.
    for (std::size_t trailers = 0;; ++trailers) {
      const auto eol = buffer_.find(kCrlf, pos);
      if (eol == std::string::npos) {
        if (buffer_.size() - pos > limits_.maxHeadBytes) return fail(431);
        return {};
      }
      std::string_view line = std::string_view(buffer_).substr(pos, eol - pos);
      pos = eol + 2;
      if (line.empty()) break;
      auto colon = line.find(':');
      if (colon == std::string_view::npos || !isToken(line.substr(0, colon)) ||
          !isFieldValue(line.substr(colon + 1)) || trailers >= limits_.maxHeaders) {
        return fail(400);
      }
    }
    out = std::move(head.request);
    out.body = std::move(body);
    // What follows pos belongs to the next request and stays for the next call.
    buffer_.erase(0, pos);
  }
  // The buffer now starts at a new message, so the old head and search position no longer apply.
  head_.reset();
  scanned_ = 0;
  return {ParseStatus::Complete, 0};
}

}  // namespace web::detail
