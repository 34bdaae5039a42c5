/*
 * Runs a real web::Server on the loopback address with a temporary web root for each test, talks
 * to it over HTTP, HTTPS or raw sockets, and checks both the answers and the state left in the
 * server. A typical test adjusts options_, calls startServer, gets a cookie, token and page number
 * from open, and posts clicks with fire. Options must be set before startServer, which builds the
 * server from them, while a replacement session factory goes in after it, because startServer
 * installs its own. The server lives in the test process, so tests also read its sessions, pages
 * and log directly.
 */
#include <gtest/gtest.h>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "unit/web/RawClient.h"
#include "unit/web/TestPages.h"
#include "web/Server.h"
#include "web/detail/Random.h"

namespace fs = std::filesystem;
using webtest::SamplePage;

namespace {

// The parts of a response that the tests check. Here csp and location are empty when the header
// was absent, and setCookies keeps whole header values with their attributes.
struct Reply {
  int status = 0;
  std::string body;
  std::string contentType;
  std::vector<std::string> setCookies;
  std::string csp;
  std::string location;
};

// Makes one request on a connection of its own, which closes on return, so nothing carries over
// between calls. Cookies are sent only when the caller passes them, and redirects are not
// followed, so a 301, 302 or 308 reaches the test as it is.
Reply send(int port, const std::string& method, const std::string& path, const std::string& body = {},
           const std::string& cookie = {}, bool https = false, const std::string& type = "application/json") {
  std::unique_ptr<Poco::Net::HTTPClientSession> s;
  if (https) {
    // The HTTPS tests use a self-signed certificate, which verification against the usual
    // authorities would reject.
    Poco::Net::Context::Ptr ctx =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", Poco::Net::Context::VERIFY_NONE);
    s = std::make_unique<Poco::Net::HTTPSClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port), ctx);
  } else {
    s = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port));
  }
  Poco::Net::HTTPRequest req(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
  if (!cookie.empty()) req.set("Cookie", cookie);
  if (!body.empty()) {
    req.setContentType(type);
    req.setContentLength(static_cast<std::streamsize>(body.size()));
  }
  s->sendRequest(req) << body;
  Poco::Net::HTTPResponse res;
  // The stream belongs to the client session s, so the body has to be copied out before s is
  // destroyed at the end of the function.
  std::istream& in = s->receiveResponse(res);
  Reply r;
  Poco::StreamCopier::copyToString(in, r.body);
  r.status = res.getStatus();
  r.contentType = res.getContentType();
  r.csp = res.get("Content-Security-Policy", "");
  r.location = res.get("Location", "");
  // A response may repeat Set-Cookie. The header collection keeps equal names next to each other,
  // so walking on from the first match collects them all and stops at the first different name.
  for (auto it = res.find("Set-Cookie"); it != res.end() && it->first == "Set-Cookie"; ++it) {
    r.setCookies.push_back(it->second);
  }
  return r;
}

// A port that was free a moment ago.
int freePort() {
  // Port 0 makes the system pick a port. The socket closes on return, so that the caller can bind
  // the number itself.
  Poco::Net::ServerSocket s(Poco::Net::SocketAddress("127.0.0.1", 0));
  return s.address().port();
}

// Throws when the body is not JSON or its root is not an object, so a test that gets an HTML page
// instead of an event answer fails here.
Poco::JSON::Object::Ptr parse(const std::string& body) {
  return Poco::JSON::Parser().parse(body).extract<Poco::JSON::Object::Ptr>();
}

// What a client has to hold to post an event. It is a plain value, so tests copy one and swap a
// single field, such as the token, to make a mismatched client.
struct Browser {
  std::string cookie;  // "HWSID=..."
  std::string token;
  long page = 0;
};

// Owns the folders, options, server and captured log of one test. The log sink writes log_ under
// logMutex_, so a test takes the same lock to read it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix gives each test its own root, so tests running side by side do not share
    // files.
    root_ = fs::temp_directory_path() / ("hw-web-test-" + web::detail::randomHex(6));
    fs::create_directories(root_ / "wwwroot" / "sub");
    // Lies beside wwwroot, not in it. Its text is the marker the static file test looks for to see
    // whether anything outside the root was served.
    std::ofstream(root_ / "secret.txt") << "outside";
    std::ofstream(root_ / "wwwroot" / "core-style.css") << "body{}";
    std::ofstream(root_ / "wwwroot" / "logo.gif") << "GIF89a";
    std::ofstream(root_ / "wwwroot" / "favicon.ico") << "ico";
    std::ofstream(root_ / "wwwroot" / "sub" / "help page.html") << "<p>help</p>";
    std::ofstream(root_ / "wwwroot" / "hw-runtime.js") << "// runtime";
    // The link's own path is inside wwwroot and has no dots in it, so only its target shows that
    // it leads outside.
    fs::create_symlink(root_ / "secret.txt", root_ / "wwwroot" / "link.txt");
    options_.bindAddress = "127.0.0.1";
    // The system assigns the port. Tests ask server_->port() for the real number.
    options_.port = 0;
    options_.wwwroot = root_ / "wwwroot";
    options_.cacheRoot = root_ / "cache";
  }

  void TearDown() override {
    // The sink uses logMutex_ and log_, which are declared after server_ and so would be destroyed
    // before it. Resetting here ends the server while both still exist and before its folders are
    // removed.
    server_.reset();
    std::error_code ec;
    // The overload with an error code does not throw for a file system error, so a failed cleanup
    // does not fail the test.
    fs::remove_all(root_, ec);
  }

  // The sink is set before start so that the port messages logged while starting are caught. A
  // factory set later by a test applies to the sessions opened after that.
  void startServer() {
    server_ = std::make_unique<web::Server>(options_);
    server_->setLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    });
    server_->sessions().setFactory([](web::Session& s) { s.createPage<SamplePage>()->show(); });
    server_->start();
  }

  // Opens a new session: no cookie is sent, so two calls give two separate clients.
  Browser open(bool https = false) {
    Reply r = send(https ? server_->sslPort() : server_->port(), "GET", "/$/start", {}, {}, https);
    EXPECT_EQ(r.status, 200);
    Browser b;
    for (const auto& c : r.setCookies) {
      // Keeps only the name and value: "HWSID=ab; HttpOnly" becomes "HWSID=ab", the form a Cookie
      // header needs.
      if (c.rfind("HWSID=", 0) == 0) b.cookie = c.substr(0, c.find(';'));
    }
    // The start page carries its first state as a JSON object inside a script element. The text
    // from the opening brace up to the closing script tag is that object, and this search relies
    // on token being its first key.
    auto start = r.body.find("{\"token\":\"");
    EXPECT_NE(start, std::string::npos);
    auto init = parse(r.body.substr(start, r.body.find("</script>", start) - start));
    b.token = init->getValue<std::string>("token");
    b.page = init->getValue<long>("page");
    return b;
  }

  // Posts a click on the control named by source, over plain HTTP. valuesJson goes into the body
  // unquoted, so it must be a JSON object already. An empty token stands for the client's own, so
  // a test can pass another one but not an empty one.
  Reply fire(const Browser& b, const std::string& source, const std::string& valuesJson = "{}",
             const std::string& token = {}) {
    std::string body = "{\"token\":\"" + (token.empty() ? b.token : token) + "\",\"page\":" + std::to_string(b.page) +
                       ",\"source\":\"" + source + "\",\"kind\":\"click\",\"values\":" + valuesJson + "}";
    return send(server_->port(), "POST", "/$/event", body, b.cookie);
  }

  // Skips the 6 characters of "HWSID=" to get the session id. The result is null when the session
  // is gone or shows a page of another type. The pointer does not own the page, so use it only
  // while the session lives.
  SamplePage* pageOf(const Browser& b) {
    auto s = server_->sessions().find(b.cookie.substr(6));
    return s ? dynamic_cast<SamplePage*>(s->activePage()) : nullptr;
  }

  fs::path root_;
  web::ServerOptions options_;
  std::unique_ptr<web::Server> server_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, StartPageSetsAStrictHttpOnlySessionCookieAndAPolicy) {
  startServer();
  Reply r = send(server_->port(), "GET", "/$/start");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
  EXPECT_NE(r.body.find("id=\"btnEcho\""), std::string::npos);
  ASSERT_EQ(r.setCookies.size(), 1u);
  const std::string& c = r.setCookies[0];
  EXPECT_EQ(c.rfind("HWSID=", 0), 0u);
  // The name and equals sign take 6 characters and 32 bytes in hex take 64, so the first semicolon
  // is at position 70 or later.
  EXPECT_GE(c.find(';'), 6u + 64u);  // 256 random bits in hex
  EXPECT_NE(c.find("HttpOnly"), std::string::npos);
  EXPECT_NE(c.find("SameSite=Strict"), std::string::npos);
  // This answer went over plain HTTP, where a Secure cookie would not fit. The HTTPS test expects
  // the attribute.
  EXPECT_EQ(c.find("Secure"), std::string::npos);
  EXPECT_NE(r.csp.find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(server_->sessions().count(), 1u);
}

TEST_F(ServerTest, EventUpdatesOnlyTheChangedControlAndIgnoresForbiddenValues) {
  startServer();
  Browser b = open();
  Reply r = fire(b, "btnEcho",
                 R"({"edtName":"Ann","cboPick":"9","edtLocked":"hacked","chkFlag":"1"})");
  ASSERT_EQ(r.status, 200);
  auto json = parse(r.body);
  auto updates = json->getArray("updates");
  // The name and the check box changed too, but their values came from the browser, so only the
  // label the handler wrote is sent back.
  ASSERT_EQ(updates->size(), 1u);
  EXPECT_EQ(updates->getObject(0)->getValue<std::string>("id"), "lblInfo");
  // The label shows name, picked item and flag with bars between them. The middle is empty because
  // index 9 was not accepted, which leaves itemIndex at -1.
  EXPECT_NE(updates->getObject(0)->getValue<std::string>("html").find(">Ann||on</span>"), std::string::npos);
  SamplePage* page = pageOf(b);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->edtLocked->text(), "locked");
  EXPECT_EQ(page->cboPick->itemIndex(), -1);
}

TEST_F(ServerTest, EventsMayComeAsForms) {
  startServer();
  Browser b = open();
  // Control values carry the prefix "v." in a form. The ampersand in A&B is written %26, since a
  // bare one would start the next field.
  std::string form = "token=" + b.token + "&page=" + std::to_string(b.page) +
                     "&source=btnEcho&kind=click&v.edtName=A%26B&v.cboPick=1&v.edtLocked=x";
  Reply r = send(server_->port(), "POST", "/$/event", form, b.cookie, false, "application/x-www-form-urlencoded");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(pageOf(b)->lblInfo->caption(), "A&B|Alpha|off");
  EXPECT_EQ(pageOf(b)->edtLocked->text(), "locked");
  std::string forged = "token=x&page=" + std::to_string(b.page) + "&source=btnBye&kind=click";
  EXPECT_EQ(send(server_->port(), "POST", "/$/event", forged, b.cookie, false, "application/x-www-form-urlencoded").status,
            403);
}

TEST_F(ServerTest, WrongAntiForgeryTokenIsRefused) {
  startServer();
  Browser b = open();
  Browser other = open();
  // The token is a real one, but from another session: it has to match the session the cookie
  // names, not just exist.
  Reply r = fire(b, "btnEcho", R"({"edtName":"Eve"})", other.token);
  EXPECT_EQ(r.status, 403);
  // The label still has its first text, so the handler did not run.
  EXPECT_EQ(pageOf(b)->lblInfo->caption(), "ready");
  // Malformed events are refused before any session is looked at.
  for (const char* body : {"not json", "{\"token\":\"t\",\"kind\":\"explode\"}", "[1,2]"}) {
    // The bodies are no JSON at all, an unknown kind, and an array where an object belongs. The
    // answer is 400 and not the 403 of a wrong token, although "t" is no valid token either.
    EXPECT_EQ(send(server_->port(), "POST", "/$/event", body, b.cookie).status, 400) << body;
  }
  // Without the session cookie there is no session to act on.
  Browser noCookie = b;
  noCookie.cookie.clear();
  EXPECT_EQ(parse(fire(noCookie, "btnBye").body)->getValue<std::string>("end"), "Your session has ended.");
  // Both sessions are still there: the click on btnBye without a cookie ended neither of them and
  // opened no new one.
  EXPECT_EQ(server_->sessions().count(), 2u);
}

TEST_F(ServerTest, TheEndsLinkAndTheRefusedActionComeThroughTheTranslator) {
  startServer();
  // The brackets mark each text that went through the translator, so the bare "Goodbye!" below
  // shows that the page's own farewell did not.
  server_->sessions().setTranslator([](const std::string& text) { return "<" + text + ">"; });
  Browser b = open();
  auto json = parse(fire(b, "btnBye").body);
  EXPECT_EQ(json->getValue<std::string>("end"), "Goodbye!");
  EXPECT_EQ(json->getValue<std::string>("again"), "<Sign in again>");
  // The session ended with the click before, so this event finds none and its answer also says
  // that the action was refused.
  json = parse(fire(b, "btnEcho").body);
  EXPECT_EQ(json->getValue<std::string>("again"), "<Sign in again>");
  EXPECT_EQ(json->getArray("messages")->getElement<std::string>(0), "<The action was not carried out.>");
}

TEST_F(ServerTest, HandlerErrorIsAnAlertAndTheSessionGoesOn) {
  startServer();
  Browser b = open();
  auto json = parse(fire(b, "btnFail").body);
  EXPECT_EQ(json->getValue<std::string>("alert"), "Something <broke>");
  // A normal answer to the next click shows that the handler's exception did not end the session.
  json = parse(fire(b, "btnTalk").body);
  EXPECT_EQ(json->getArray("messages")->getElement<std::string>(0), "Invalid login");
  EXPECT_EQ(json->getArray("scripts")->getObject(0)->getValue<std::string>("fn"), "NewWindow");
}

TEST_F(ServerTest, TerminateSaysGoodbyeAndEndsTheSession) {
  startServer();
  Browser b = open();
  Reply r = fire(b, "btnBye");
  EXPECT_EQ(parse(r.body)->getValue<std::string>("end"), "Goodbye!");
  ASSERT_FALSE(r.setCookies.empty());
  // Max-Age=0 makes the browser drop the cookie at once.
  EXPECT_NE(r.setCookies.back().find("Max-Age=0"), std::string::npos);
  EXPECT_EQ(server_->sessions().count(), 0u);
  // The test still sends the old cookie, as a second tab might, and gets the ended message instead
  // of a new session.
  EXPECT_EQ(parse(fire(b, "btnEcho").body)->getValue<std::string>("end"), "Your session has ended.");
}

TEST_F(ServerTest, NavigationSendsTheNewPage) {
  startServer();
  Browser b = open();
  // The new page travels inside the answer to the event, so the browser can swap the content
  // without another request.
  auto nav = parse(fire(b, "btnNext").body)->getObject("navigate");
  ASSERT_TRUE(nav);
  EXPECT_EQ(nav->getValue<std::string>("title"), "Other");
  EXPECT_NE(nav->getValue<std::string>("html").find("Second page"), std::string::npos);
  // The page can be fetched again, as after a browser reload.
  Reply again = send(server_->port(), "GET", "/$/page", {}, b.cookie);
  EXPECT_NE(again.body.find("Second page"), std::string::npos);
}

TEST_F(ServerTest, IdleSessionsEndAfterTheTimeOut) {
  options_.sessionTimeout = std::chrono::milliseconds(150);
  startServer();
  Browser b = open();
  EXPECT_EQ(server_->sessions().count(), 1u);
  // Polls for up to 100 times 20 ms, about 2 seconds, so the test ends soon after the 150 ms
  // time-out but tolerates a slow machine.
  for (int i = 0; i < 100 && server_->sessions().count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(server_->sessions().count(), 0u);
  EXPECT_EQ(parse(fire(b, "btnEcho").body)->getValue<std::string>("end"), "Your session has ended.");
}

TEST_F(ServerTest, EndAllSessionsEndsEverySession) {
  startServer();
  Browser a = open();
  Browser b = open();
  // Also from inside a request of one of them.
  pageOf(a)->btnEcho->onClick = [this] { server_->sessions().endAllSessions(); };
  // The handler ended the very session it was running in, and the request still gets a proper
  // answer.
  EXPECT_EQ(parse(fire(a, "btnEcho").body)->getValue<std::string>("end"), "Your session has ended.");
  EXPECT_EQ(server_->sessions().count(), 0u);
  EXPECT_EQ(parse(fire(a, "btnEcho").body)->getValue<std::string>("end"), "Your session has ended.");
  EXPECT_EQ(parse(fire(b, "btnEcho").body)->getValue<std::string>("end"), "Your session has ended.");
}

TEST_F(ServerTest, CacheFilesAreServedToTheirOwnSessionOnly) {
  startServer();
  Browser a = open();
  Browser b = open();
  auto sa = server_->sessions().find(a.cookie.substr(6));
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before it is requested.
  server_->sessions().run(*sa, [&] { std::ofstream(sa->cacheFolder() / "report 1.pdf") << "%PDF-1.4"; });
  std::string url = sa->cacheUrl("report 1.pdf");

  Reply mine = send(server_->port(), "GET", url, {}, a.cookie);
  EXPECT_EQ(mine.status, 200);
  EXPECT_EQ(mine.contentType, "application/pdf");
  EXPECT_EQ(mine.body, "%PDF-1.4");
  // Another session and a client without a cookie get the same 404 as for a missing file, so the
  // answer does not tell that the file exists.
  EXPECT_EQ(send(server_->port(), "GET", url, {}, b.cookie).status, 404);
  EXPECT_EQ(send(server_->port(), "GET", url).status, 404);
  EXPECT_EQ(send(server_->port(), "GET", "/$/cache/..%2F..%2Fsecret.txt", {}, a.cookie).status, 404);
}

// A case with a null type checks only the status and that the marker text is absent. The paths go
// out exactly as written, because the client does not resolve dots or escapes.
TEST_F(ServerTest, StaticFilesHaveTheirTypesAndNothingOutsideIsServed) {
  startServer();
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  // The refused paths climb out with plain dots, escaped dots and slashes, backslashes (%5C) and a
  // double escape, where %252e decodes to %2e and only then to a dot. The others hold a null byte,
  // broken escapes (%zz and a cut-off %4) or the link. Leaving the root gives 403, while a missing
  // file or a bare folder gives 404.
  const Case cases[] = {
      {"/core-style.css", 200, "text/css; charset=utf-8"},
      {"/logo.gif", 200, "image/gif"},
      {"/favicon.ico", 200, "image/x-icon"},
      {"/hw-runtime.js", 200, "text/javascript; charset=utf-8"},
      {"/sub/help%20page.html", 200, "text/html; charset=utf-8"},
      {"/missing.png", 404, nullptr},
      {"/", 302, nullptr},
      {"/sub", 404, nullptr},
      {"/../secret.txt", 403, nullptr},
      {"/sub/../../secret.txt", 403, nullptr},
      {"/%2e%2e/secret.txt", 403, nullptr},
      {"/%2E%2E%2Fsecret.txt", 403, nullptr},
      {"/sub/..%5C..%5Csecret.txt", 403, nullptr},
      {"/%252e%252e/secret.txt", 403, nullptr},
      {"/logo.gif%00.html", 403, nullptr},
      {"/logo%zz.gif", 403, nullptr},
      {"/logo.gif%4", 403, nullptr},
      {"/link.txt", 403, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Reply r = send(server_->port(), "GET", c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.find("outside"), std::string::npos);
    if (c.type) {
      EXPECT_EQ(r.contentType, c.type);
    }
  }
  EXPECT_EQ(send(server_->port(), "POST", "/logo.gif", "x").status, 405);
}

TEST_F(ServerTest, FailingSessionFactoryIsReportedAndLeavesNoSession) {
  startServer();
  server_->sessions().setFactory([](web::Session&) { throw std::runtime_error("Engine <down>"); });
  Reply r = send(server_->port(), "GET", "/$/start");
  EXPECT_EQ(r.status, 503);
  // The browser gets a plain message; the cause, which may name files, goes to the log only.
  EXPECT_EQ(r.body.find("Engine"), std::string::npos);
  EXPECT_NE(r.body.find("try again"), std::string::npos);
  // No cookie goes out, so the browser does not keep an id for a session that was never set up.
  EXPECT_TRUE(r.setCookies.empty());
  EXPECT_EQ(server_->sessions().count(), 0u);
  std::lock_guard<std::mutex> lock(logMutex_);
  EXPECT_NE(std::find(log_.begin(), log_.end(), "New session failed: Engine <down>"), log_.end());
}

TEST_F(ServerTest, RequestsOfOneSessionRunOneAtATime) {
  startServer();
  // inside counts the handlers running now and most keeps the highest count seen. Two overlapping
  // requests would raise most to 2.
  std::atomic<int> inside{0}, most{0};
  server_->sessions().setFactory([&](web::Session& s) {
    auto* page = s.createPage<webtest::OtherPage>();
    page->add<web::Button>("btnSlow")->onClick = [&] {
      int now = ++inside;
      most = std::max(most.load(), now);
      // Holds the handler long enough for the other three requests to arrive while it runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --inside;
    };
    page->show();
  });
  Browser b = open();
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { fire(b, "btnSlow"); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(inside.load(), 0);
  // The handler refers to the local counters, and the fixture's server would outlive them, so it
  // is ended here.
  server_.reset();
}

TEST_F(ServerTest, ASlowHandlerHoldsOtherSessionsEventsBackNoLongerThanItsStepAside) {
  // With one running request allowed, the held handler occupies the only turn. The quick event can
  // be answered only once the slow one has stepped aside after 50 ms.
  options_.runningRequests = 1;
  options_.stepAside = std::chrono::milliseconds(50);
  startServer();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  server_->sessions().setFactory([&](web::Session& s) {
    auto* page = s.createPage<webtest::OtherPage>();
    page->add<web::Button>("btnHold")->onClick = [&] {
      holding = true;
      // The wait has a limit, so a failure elsewhere cannot hang the test for good.
      released.wait_for(std::chrono::seconds(10));
      holding = false;
    };
    page->add<web::Button>("btnQuick")->onClick = [] {};
    page->show();
  });
  Browser slow = open();
  Browser quick = open();
  std::thread holder([&] { fire(slow, "btnHold"); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holding && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  const bool held = holding;
  // Sent only if the slow handler really started. Otherwise the status stays 0 and the ASSERT
  // below reports the cause.
  const int quickStatus = held ? fire(quick, "btnQuick").status : 0;
  const bool stillHeld = holding;  // answered while the slow handler still runs in the only turn
  // Release and join come before the checks: a failed ASSERT returns at once, and destroying a
  // thread that was not joined would terminate the whole program.
  release.set_value();
  holder.join();
  ASSERT_TRUE(held);
  EXPECT_EQ(quickStatus, 200);
  EXPECT_TRUE(stillHeld);
}

TEST_F(ServerTest, RequestHooksSurroundSystemCodeWithTheSessionCurrent) {
  startServer();
  std::atomic<int> before{0}, after{0}, wrong{0};
  server_->sessions().setRequestHooks(
      [&](web::Session& s) {
        ++before;
        if (web::CurrentSession() != &s) ++wrong;
      },
      [&](web::Session& s) {
        ++after;
        if (web::CurrentSession() != &s) ++wrong;
      });
  Browser b = open();
  // This handler throws, so equal counts below show that the second hook runs after a failure as
  // well.
  fire(b, "btnFail");
  // Opening the session and firing the event each count at least once.
  EXPECT_GE(before.load(), 2);
  EXPECT_EQ(before.load(), after.load());
  EXPECT_EQ(wrong.load(), 0);
  server_.reset();  // the hooks see the counters, which go with this scope
}

TEST_F(ServerTest, PortZeroIsReportedAndRebindMovesTheListener) {
  startServer();
  int first = server_->port();
  ASSERT_GT(first, 0);
  {
    // The block gives the lock back before the calls below. The sink takes the same mutex, so a
    // log line written during rebind would otherwise wait on the test.
    std::lock_guard<std::mutex> lock(logMutex_);
    EXPECT_NE(std::find(log_.begin(), log_.end(), "Warning: Port has been assigned by system."), log_.end());
    EXPECT_NE(std::find(log_.begin(), log_.end(), "HTTP Port: " + std::to_string(first)), log_.end());
  }
  EXPECT_EQ(server_->startUrl(), "http://127.0.0.1:" + std::to_string(first) + "/$/start");

  // A port in use: the old listener stays.
  Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("127.0.0.1", 0));
  EXPECT_THROW(server_->rebind(taken.address().port()), web::Error);
  EXPECT_EQ(server_->port(), first);
  EXPECT_EQ(send(first, "GET", "/logo.gif").status, 200);

  int next = freePort();
  server_->rebind(next);
  EXPECT_EQ(server_->port(), next);
  EXPECT_EQ(send(next, "GET", "/logo.gif").status, 200);
  // The old port no longer accepts connections, so the client throws instead of getting a status.
  EXPECT_THROW(send(first, "GET", "/logo.gif"), Poco::Net::NetException);
}

// Makes a one-day certificate with an encrypted key and enters both in the options, so it must run
// before startServer. It returns void because ASSERT_EQ can only be used in such a function.
void makeCertificate(const fs::path& dir, web::ServerOptions& options) {
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -days 1 -subj /CN=127.0.0.1 -passout pass:pw123 "
                    "-keyout '" + (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // A self-signed certificate is its own issuer, so a copy serves as the root file.
  fs::copy_file(dir / "cert.pem", dir / "root.pem");
  options.sslPort = freePort();
  options.certFile = dir / "cert.pem";
  options.keyFile = dir / "key.pem";
  options.rootFile = dir / "root.pem";
  options.keyPassword = "pw123";
}

TEST_F(ServerTest, HttpsServesTheSamePagesWhilePlainHttpStillAnswers) {
  makeCertificate(root_, options_);
  startServer();
  EXPECT_EQ(server_->sslPort(), options_.sslPort);

  Reply secure = send(server_->sslPort(), "GET", "/$/start", {}, {}, true);
  EXPECT_EQ(secure.status, 200);
  EXPECT_NE(secure.body.find("id=\"btnEcho\""), std::string::npos);
  ASSERT_FALSE(secure.setCookies.empty());
  EXPECT_NE(secure.setCookies[0].find("; Secure"), std::string::npos);
  EXPECT_EQ(send(server_->port(), "GET", "/$/start").status, 200);

  // A wrong key password makes the start fail.
  server_.reset();
  options_.keyPassword = "wrong";
  // A new port keeps the number used a moment ago from being the reason for the failure.
  options_.sslPort = freePort();
  EXPECT_THROW(startServer(), web::Error);
}

TEST_F(ServerTest, PlainHttpCanRedirectToHttps) {
  makeCertificate(root_, options_);
  options_.redirectToHttps = true;
  startServer();
  const std::string https = "https://127.0.0.1:" + std::to_string(server_->sslPort());
  Reply r = send(server_->port(), "GET", "/$/start?x=1");
  EXPECT_EQ(r.status, 301);
  // The redirect keeps the path and the query and changes only scheme and port.
  EXPECT_EQ(r.location, https + "/$/start?x=1");
  // The redirected request opened no session; that is left to the HTTPS request that follows.
  EXPECT_EQ(server_->sessions().count(), 0u);
  r = send(server_->port(), "POST", "/$/event", "{}");
  // A 308 makes the client repeat the POST with its body, while after a 301 clients may switch to
  // GET.
  EXPECT_EQ(r.status, 308);
  EXPECT_EQ(r.location, https + "/$/event");
  EXPECT_EQ(send(server_->sslPort(), "GET", "/$/start", {}, {}, true).status, 200);
}

TEST_F(ServerTest, ARenewedSessionHasANewIdAndTokenAndTheOldOnesStopWorking) {
  startServer();
  server_->sessions().setFactory([](web::Session& s) {
    auto* page = s.createPage<webtest::OtherPage>();
    page->add<web::Button>("btnSignIn")->onClick = [&s] { s.renewIdentity(); };
    page->add<web::Button>("btnQuick")->onClick = [] {};
    page->show();
  });
  Browser before = open();
  Reply r = fire(before, "btnSignIn");
  ASSERT_EQ(r.status, 200);
  Browser after = before;
  // If no new cookie came, after keeps the old one and the comparison below fails.
  for (const auto& c : r.setCookies) {
    if (c.rfind("HWSID=", 0) == 0) after.cookie = c.substr(0, c.find(';'));
  }
  after.token = parse(r.body)->optValue<std::string>("token", "");
  EXPECT_NE(after.cookie, before.cookie);
  EXPECT_FALSE(after.token.empty());
  EXPECT_NE(after.token, before.token);
  // Still one session: it was given a new identity, not replaced by a second one beside it.
  EXPECT_EQ(server_->sessions().count(), 1u);

  EXPECT_EQ(parse(fire(before, "btnQuick").body)->getValue<std::string>("end"), "Your session has ended.");
  // The new cookie with the old token finds the session but is refused with 403, while the old
  // cookie above finds no session at all.
  Browser mixed = after;
  mixed.token = before.token;
  EXPECT_EQ(fire(mixed, "btnQuick").status, 403);
  Reply ok = fire(after, "btnQuick");
  EXPECT_EQ(ok.status, 200);
  EXPECT_FALSE(parse(ok.body)->has("end"));
}

TEST_F(ServerTest, SlowAndAmbiguousClientsNeitherStarveNorConfuseTheServer) {
  using namespace std::chrono_literals;
  options_.maxThreads = 4;
  startServer();
  // Connections that never finish their request hold no thread: more of them than threads.
  std::vector<std::unique_ptr<webtest::Raw>> slow;
  // Each request lacks the blank line that ends the headers. With 4 threads, 12 such connections
  // would use them all up if each held one.
  for (int i = 0; i < 12; ++i) {
    slow.push_back(std::make_unique<webtest::Raw>(server_->port()));
    slow.back()->send("GET /logo.gif HTTP/1.1\r\nHost: x\r\n");
  }
  webtest::Raw c(server_->port());
  ASSERT_TRUE(c.send("GET /logo.gif HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string reply = c.read();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;

  // Two lengths: refused, and the rest of the bytes are never read as a request.
  ASSERT_TRUE(c.send("POST /$/event HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 30\r\n\r\n"
                     "GET /core-style.css HTTP/1.1\r\n\r\n"));
  // The longer limit gives the server time to close. The read returns as soon as it does.
  reply = c.read(2000ms);
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
  // A single status line means the GET sent behind the refused request was not answered.
  EXPECT_EQ(webtest::count(reply, "HTTP/1.1 "), 1u);
  EXPECT_TRUE(c.closedByServer());

  // A refused body (405) is read to its end: the next request on the connection is the real next one.
  webtest::Raw d(server_->port());
  // This is the body of the POST, written to look like a request. Its exact size is announced, so
  // the favicon request starts right after it.
  const std::string smuggled = "GET /secret.txt HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(d.send("POST /logo.gif HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) +
                     "\r\n\r\n" + smuggled + "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"));
  reply = d.read();
  EXPECT_EQ(reply.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u) << reply;
  // One answer for the POST and one for the favicon. A third would mean the body had been taken
  // for a request.
  EXPECT_EQ(webtest::count(reply, "HTTP/1.1 "), 2u);
  EXPECT_NE(reply.find("\r\n\r\nico"), std::string::npos);
  // The 12 unfinished connections are still open here, and a new client is served all the same.
  EXPECT_EQ(send(server_->port(), "GET", "/logo.gif").status, 200);
}

// A full session table answers new visitors with a page that says so, while the users already
// signed in keep working.
TEST_F(ServerTest, AFullSessionTableAnswersAClearPageAndSignedInUsersGoOn) {
  options_.maxSessions = 1;
  startServer();
  Browser user = open();
  server_->sessions().find(user.cookie.substr(6))->markSignedIn();
  Reply refused = send(server_->port(), "GET", "/$/start");
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("The server is busy"), std::string::npos);
  EXPECT_NE(refused.body.find("href=\"/$/start\""), std::string::npos);
  // The refused visitor gets no cookie, so the link on the page starts afresh.
  EXPECT_TRUE(refused.setCookies.empty());
  Reply event = fire(user, "btnEcho", "{\"edtName\":\"still\"}");
  EXPECT_EQ(event.status, 200);
  EXPECT_NE(event.body.find("still"), std::string::npos);
  EXPECT_EQ(server_->sessions().count(), 1u);
}

}  // namespace
