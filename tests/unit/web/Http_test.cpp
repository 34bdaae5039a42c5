/*
 * Checks how a byte stream becomes HTTP requests and how a response becomes bytes. The parse
 * helpers feed text to a RequestReader in pieces and ask for a request after each piece, so a test
 * can deliver the same bytes at once or one by one and demand the same outcome. A reader keeps
 * what it has received between calls, so a test that continues a half-sent request passes its own
 * reader in, while the others get a new one. The last test goes the other way and compares
 * serialized text.
 */
#include <gtest/gtest.h>

#include "web/detail/Http.h"

namespace {

using web::detail::HttpRequest;
using web::detail::HttpResponse;
using web::detail::ParseStatus;
using web::detail::RequestReader;

struct Parsed {
  ParseStatus status;
  int error = 0;
  HttpRequest request;
};

// Feeds the bytes in pieces of `step` (0: all at once) and asks for a request after each piece.
Parsed parse(RequestReader& reader, const std::string& bytes, std::size_t step = 0) {
  Parsed p{ParseStatus::Incomplete, 0, {}};
  // The step must not stay 0, or the loop would never advance. Empty input gets a step of 1 and,
  // through the i == 0 condition, still causes one append and one next().
  if (step == 0) step = bytes.size() ? bytes.size() : 1;
  for (std::size_t i = 0; i < bytes.size() || i == 0; i += step) {
    // substr shortens the last piece when fewer than step bytes remain.
    reader.append(std::string_view(bytes).substr(i, step));
    auto outcome = reader.next(p.request);
    p.status = outcome.status;
    p.error = outcome.errorStatus;
    // Stops at the first complete request or error, so later pieces are not fed. Bytes already
    // appended after that request stay with the reader.
    if (p.status != ParseStatus::Incomplete) break;
  }
  return p;
}

Parsed parse(const std::string& bytes, std::size_t step = 0) {
  RequestReader reader;
  return parse(reader, bytes, step);
}

TEST(HttpTest, AmbiguousOrMalformedRequestsAreRefusedWithTheirStatus) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const std::string host = "Host: h\r\n";
  // Some rows sit right at a border. Two Content-Length fields are refused even though both say 3.
  // 1048577 is one byte more than 1 MiB, and the twenty-digit length does not fit 64 bits yet must
  // give 413, not 400. The NUL row passes an explicit length of 12, because a plain literal would
  // end at the zero byte. In the row without a CRLF, the chunk announces 3 bytes, so the "d"
  // stands where the line end belongs.
  const Case cases[] = {
      {"two lengths", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"length and chunked", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunked and length", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
      {"two encodings", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"unknown coding", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"chunked on 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"signed length", "POST / HTTP/1.1\r\n" + host + "Content-Length: +3\r\n\r\nabc", 400},
      {"length list", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3, 3\r\n\r\nabc", 400},
      {"huge length", "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999\r\n\r\n", 413},
      {"body over limit", "POST / HTTP/1.1\r\n" + host + "Content-Length: 1048577\r\n\r\n", 413},
      {"space before colon", "GET / HTTP/1.1\r\n" + host + "Content-Length : 3\r\n\r\n", 400},
      {"folded field", "GET / HTTP/1.1\r\n" + host + "X-A: 1\r\n 2\r\n\r\n", 400},
      {"bare LF", "GET / HTTP/1.1\n" + host + "\r\n", 400},
      {"bare CR", "GET / HTTP/1.1\r\nX-A: 1\r2\r\n" + host + "\r\n", 400},
      {"NUL in a value", "GET / HTTP/1.1\r\n" + host + std::string("X-A: a\0b\r\n\r\n", 12), 400},
      {"no host on 1.1", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"version 2.0", "GET / HTTP/2.0\r\n" + host + "\r\n", 505},
      {"version 1.2", "GET / HTTP/1.2\r\n" + host + "\r\n", 505},
      {"version 0.9", "GET / HTTP/0.9\r\n\r\n", 505},
      {"no version", "GET /\r\n\r\n", 400},
      {"bad version", "GET / HTTX/1.1\r\n" + host + "\r\n", 400},
      {"double blank", "GET  / HTTP/1.1\r\n" + host + "\r\n", 400},
      {"bad target", "GET x HTTP/1.1\r\n" + host + "\r\n", 400},
      {"odd expectation", "POST / HTTP/1.1\r\n" + host + "Expect: 200-ok\r\nContent-Length: 1\r\n\r\nx", 417},
      {"bad chunk size", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"chunk without CRLF", "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n", 400},
      {"head too large", "GET / HTTP/1.1\r\n" + host + "X-A: " + std::string(17000, 'a') + "\r\n\r\n", 431},
      {"head never ends", "GET / HTTP/1.1\r\n" + host + "X-A: " + std::string(17000, 'a'), 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs whole and then byte by byte, since the verdict may not depend on how the
    // network cuts the data.
    for (std::size_t step : {std::size_t{0}, std::size_t{1}}) {
      Parsed p = parse(c.bytes, step);
      EXPECT_EQ(p.status, ParseStatus::Error);
      EXPECT_EQ(p.error, c.status);
    }
  }
}

TEST(HttpTest, BodiesAreReadToTheirEndSoTheNextRequestStartsAfterThem) {
  RequestReader reader;
  // A GET with a body whose bytes look like a request: they are the body, not a second request.
  const std::string smuggled = "GET /secret HTTP/1.1\r\nHost: h\r\n\r\n";
  // The first body is 33 bytes long, exactly one small request. The second is chunked: "3" with an
  // extension gives abc, hexadecimal A gives ten digits, and 0 ends it, followed by a trailer
  // field. An empty line stands before the third request and must be skipped.
  const std::string stream = "GET /a HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(smuggled.size()) +
                             "\r\n\r\n" + smuggled +
                             "POST /b HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n"
                             "3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n"
                             "\r\nGET /c HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
  // A step of 7 cuts through line ends and chunk heads; the last step delivers all three requests
  // in one append.
  for (std::size_t step : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE(step);
    RequestReader r;
    std::vector<HttpRequest> got;
    for (std::size_t i = 0; i < stream.size(); i += step) {
      r.append(std::string_view(stream).substr(i, step));
      HttpRequest req;
      // One append can finish several requests, so next() is called until it has no complete one
      // left. The same req is handed in again after the move, so next() has to set its fields
      // anew.
      for (auto o = r.next(req); o.status == ParseStatus::Complete; o = r.next(req)) got.push_back(std::move(req));
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].target, "/a");
    EXPECT_EQ(got[0].body, smuggled);
    EXPECT_TRUE(got[0].keepAlive);
    EXPECT_EQ(got[1].method, "POST");
    EXPECT_EQ(got[1].body, "abc0123456789");
    EXPECT_EQ(got[2].target, "/c");
    EXPECT_EQ(got[2].minorVersion, 0);
    EXPECT_TRUE(got[2].keepAlive);
    // Nothing may remain, neither the trailer nor the empty line between requests.
    EXPECT_EQ(r.buffered(), 0u);
  }
}

TEST(HttpTest, FieldsCookiesVersionsAndConnectionOptions) {
  // The absolute target must be cut down to its path and query. The field arrives as "host" and is
  // looked up as "HOST", and "close" must be found although it is second in its list.
  Parsed p = parse(
      "GET http://example.test/x/y?q=1 HTTP/1.1\r\nhost: example.test\r\nCookie: HWSID=abc; loginid=\"Ann\"\r\n"
      "Cookie: HWSID=later\r\nConnection: Upgrade, close\r\n\r\n");
  ASSERT_EQ(p.status, ParseStatus::Complete);
  EXPECT_EQ(p.request.target, "/x/y?q=1");
  EXPECT_EQ(p.request.path(), "/x/y");
  EXPECT_EQ(p.request.header("HOST").value_or(""), "example.test");
  EXPECT_FALSE(p.request.keepAlive);
  auto cookies = p.request.cookies();
  // When a cookie name comes twice, the first value counts: abc, not later.
  EXPECT_EQ(cookies["HWSID"], "abc");
  EXPECT_EQ(cookies["loginid"], "Ann");

  // Version 1.0 needs no Host field and closes unless keep-alive is asked for.
  p = parse("GET / HTTP/1.0\r\n\r\n");
  ASSERT_EQ(p.status, ParseStatus::Complete);
  EXPECT_FALSE(p.request.keepAlive);

  RequestReader reader;
  p = parse(reader, "POST / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
  EXPECT_EQ(p.status, ParseStatus::Incomplete);
  EXPECT_TRUE(reader.wantsContinue());
  // Only the two body bytes are sent now; the head comes from what this same reader took in
  // before.
  p = parse(reader, "ok");
  ASSERT_EQ(p.status, ParseStatus::Complete);
  EXPECT_EQ(p.request.body, "ok");
}

TEST(HttpTest, ResponsesCarryTheStandardReasonAndOneLength) {
  HttpResponse r;
  r.text(413, "text/plain", "too big");
  // The serializer must count the length itself: "too big" has 7 bytes, and the 999 may not show
  // up anywhere. The line break in the next field's value has to be dropped, so the text stays one
  // field.
  r.set("Content-Length", "999");
  r.add("X-Evil", "a\r\nSet-Cookie: x=1");
  std::string bytes = web::detail::serializeResponse(r, false, false);
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  EXPECT_EQ(bytes.rfind("HTTP/1.1 413 Content Too Large\r\n", 0), 0u);
  EXPECT_NE(bytes.find("\r\nContent-Length: 7\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("999"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nX-Evil: aSet-Cookie: x=1\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nConnection: close\r\n\r\ntoo big"), std::string::npos);
  EXPECT_EQ(web::detail::serializeResponse(r, true, true).find("too big"), std::string::npos);

  const std::pair<int, const char*> phrases[] = {{200, "OK"}, {400, "Bad Request"}, {405, "Method Not Allowed"},
                                                 {408, "Request Timeout"}, {431, "Request Header Fields Too Large"},
                                                 {503, "Service Unavailable"}, {505, "HTTP Version Not Supported"}};
  for (const auto& [code, phrase] : phrases) EXPECT_EQ(web::detail::reasonPhrase(code), phrase);
}

}  // namespace
