#pragma once
// HTTP/1.0 and HTTP/1.1 messages: reading requests off a byte stream and writing responses.
// The reader is strict about framing, so that the server and anything in front of it agree on
// where one request ends: a body is always read to its end before the next request, and every
// ambiguous form (two Content-Length fields, Transfer-Encoding beside Content-Length, folded or
// malformed header lines, bare CR or LF) is an error that closes the connection.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web::detail {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query, still percent-encoded
  int minorVersion = 1;  // HTTP/1.minorVersion
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keepAlive = true;
  std::string clientAddress;  // filled by the listener
  bool secure = false;        // filled by the listener

  // The first field of that name (ASCII case-insensitive), or nullopt.
  std::optional<std::string_view> header(std::string_view name) const;
  std::string_view path() const;  // the target up to "?" or "#"
  std::map<std::string, std::string, std::less<>> cookies() const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;  // end the connection after this response

  // Replaces every field of that name.
  void set(std::string name, std::string value);
  void add(std::string name, std::string value);
  void text(int statusCode, std::string contentType, std::string content);
  void redirect(int statusCode, std::string location);
};

// The standard reason phrase of a status code ("Unknown" for codes without one).
std::string_view reasonPhrase(int status);

// "HTTP/1.1 <status> <reason>", the fields, Content-Length and Connection, the blank line, and
// the body unless `headOnly`. Control characters in field names and values are dropped.
std::string serializeResponse(const HttpResponse& response, bool keepAlive, bool headOnly);

struct ParseLimits {
  std::size_t maxHeadBytes = 16 * 1024;  // request line and fields
  std::size_t maxHeaders = 100;
  std::size_t maxBodyBytes = 1 << 20;
};

enum class ParseStatus { Incomplete, Complete, Error };

struct ParseOutcome {
  ParseStatus status = ParseStatus::Incomplete;
  int errorStatus = 0;  // with Error: 400, 408, 411, 413, 417, 431, 501 or 505
};

// Accumulates the bytes of one connection and takes complete requests off its front.
class RequestReader {
 public:
  explicit RequestReader(ParseLimits limits = {}) : limits_(limits) {}

  void append(std::string_view bytes);
  // Complete: `out` holds the next request (method, target, version, fields, body, keepAlive)
  // and its bytes are gone from the buffer. Error: the connection must answer errorStatus and close.
  ParseOutcome next(HttpRequest& out);

  std::size_t buffered() const { return buffer_.size(); }
  // The head of the next request is complete and it announced "Expect: 100-continue".
  bool wantsContinue() const;

 private:
  struct Head {
    HttpRequest request;
    std::size_t length = 0;  // bytes up to and including the blank line
    bool chunked = false;
    std::size_t contentLength = 0;
    bool expectContinue = false;
  };
  ParseOutcome fail(int status);

  ParseLimits limits_;
  std::string buffer_;
  std::size_t scanned_ = 0;  // where the search for the end of the head resumes
  std::optional<Head> head_;
  bool failed_ = false;
  int failStatus_ = 0;
};

}  // namespace web::detail
