#include "web/Server.h"

#include <Poco/Crypto/EVPPKey.h>
#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "web/Html.h"
#include "web/detail/AdmissionGate.h"
#include "web/detail/Protocol.h"
#include "web/detail/Random.h"
#include "web/detail/StaticFiles.h"

namespace web {

namespace {

constexpr const char* kSessionCookie = "HWSID";
constexpr const char* kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

using Poco::Net::HTTPResponse;
using Poco::Net::HTTPServerRequest;
using Poco::Net::HTTPServerResponse;

void initializeTls() {
  static std::once_flag once;
  std::call_once(once, [] { Poco::Net::initializeSSL(); });
}

std::string sessionCookie(const std::string& id, bool secure, bool expire) {
  std::string c = std::string(kSessionCookie) + "=" + (expire ? "" : id) + "; Path=/; HttpOnly; SameSite=Strict";
  if (expire) c += "; Max-Age=0";
  if (secure) c += "; Secure";
  return c;
}

std::map<std::string, std::string, std::less<>> cookiesOf(const HTTPServerRequest& request) {
  Poco::Net::NameValueCollection nvc;
  request.getCookies(nvc);
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [name, value] : nvc) out.emplace(name, value);
  return out;
}

void sendText(HTTPServerResponse& response, HTTPResponse::HTTPStatus status, const std::string& type,
              const std::string& body) {
  response.setStatus(status);
  response.setContentType(type);
  response.setContentLength(static_cast<std::streamsize>(body.size()));
  response.send() << body;
}

}  // namespace

struct Server::Impl {
  Server& owner;
  ServerOptions& options;
  mutable std::mutex mutex;  // guards the listeners and ports against rebind() from another thread
  std::function<void(const std::string&)> log;
  Server::RequestObserver observer;
  std::unique_ptr<Poco::ThreadPool> pool;
  std::unique_ptr<Poco::ThreadPool> sslPool;
  std::unique_ptr<Poco::Net::HTTPServer> http;
  std::unique_ptr<Poco::Net::HTTPServer> https;
  int port = 0;
  int sslPort = 0;
  std::unique_ptr<detail::AdmissionGate> gate;  // null: events are not gated
  std::mutex refusalMutex;  // guards the two below
  std::size_t refusals = 0;
  std::chrono::steady_clock::time_point lastRefusalLog{};

  Impl(Server& s, ServerOptions& o) : owner(s), options(o) {
    std::size_t slots = options.eventGateSlots >= 0 ? static_cast<std::size_t>(options.eventGateSlots)
                                                    : 2 * std::max(1u, std::thread::hardware_concurrency());
    if (slots > 0) gate = std::make_unique<detail::AdmissionGate>(slots, options.eventGateWait);
  }

  void say(const std::string& line) const {
    if (log) log(line);
  }

  Poco::Net::HTTPServerParams::Ptr params() const {
    Poco::Net::HTTPServerParams::Ptr p = new Poco::Net::HTTPServerParams;
    p->setMaxThreads(options.maxThreads);
    p->setMaxQueued(options.maxThreads * 4);
    p->setKeepAlive(true);
    p->setKeepAliveTimeout(Poco::Timespan(options.keepAlive.count(), 0));
    p->setTimeout(Poco::Timespan(30, 0));
    p->setMaxKeepAliveRequests(1000);
    return p;
  }

  std::unique_ptr<Poco::Net::HTTPServer> listen(Poco::Net::ServerSocket socket, Poco::ThreadPool& threads, bool secure);

  void handle(HTTPServerRequest& request, HTTPServerResponse& response, bool secure);
  void start(HTTPServerRequest& request, HTTPServerResponse& response, bool secure);
  void refuseSession(HTTPServerResponse& response, const SessionLimitError& e);
  void page(HTTPServerRequest& request, HTTPServerResponse& response);
  void event(HTTPServerRequest& request, HTTPServerResponse& response, bool secure);
  void cache(HTTPServerRequest& request, HTTPServerResponse& response, std::string_view rawName);
  void file(HTTPServerRequest& request, HTTPServerResponse& response, std::string_view rawPath);
  std::shared_ptr<Session> sessionOf(const HTTPServerRequest& request) {
    auto cookies = cookiesOf(request);
    auto it = cookies.find(kSessionCookie);
    return it == cookies.end() ? nullptr : owner.sessions_.find(it->second);
  }
};

namespace {

class Dispatcher : public Poco::Net::HTTPRequestHandler {
 public:
  Dispatcher(Server::Impl& impl, bool secure) : impl_(impl), secure_(secure) {}
  void handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) override;

 private:
  Server::Impl& impl_;
  bool secure_;
};

class DispatcherFactory : public Poco::Net::HTTPRequestHandlerFactory {
 public:
  DispatcherFactory(Server::Impl& impl, bool secure) : impl_(impl), secure_(secure) {}
  Poco::Net::HTTPRequestHandler* createRequestHandler(const HTTPServerRequest&) override {
    return new Dispatcher(impl_, secure_);
  }

 private:
  Server::Impl& impl_;
  bool secure_;
};

}  // namespace

std::unique_ptr<Poco::Net::HTTPServer> Server::Impl::listen(Poco::Net::ServerSocket socket, Poco::ThreadPool& threads,
                                                            bool secure) {
  return std::make_unique<Poco::Net::HTTPServer>(new DispatcherFactory(*this, secure), threads, socket, params());
}

void Dispatcher::handleRequest(HTTPServerRequest& request, HTTPServerResponse& response) {
  auto began = std::chrono::steady_clock::now();
  try {
    impl_.handle(request, response, secure_);
  } catch (const std::exception& e) {
    impl_.say(std::string("Request failed: ") + e.what());
    if (!response.sent()) sendText(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "text/plain", "Server error");
  }
  if (impl_.observer) {
    std::string uri = request.getURI();
    impl_.observer(std::string_view(uri).substr(0, uri.find('?')),
                   std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began));
  }
}

void Server::Impl::handle(HTTPServerRequest& request, HTTPServerResponse& response, bool secure) {
  response.set("Content-Security-Policy", kCsp);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "same-origin");
  response.set("X-Frame-Options", "DENY");
  if (secure) response.set("Strict-Transport-Security", "max-age=31536000");

  std::string uri = request.getURI();
  std::string_view path(uri);
  if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
  const std::string& method = request.getMethod();
  const bool get = method == "GET" || method == "HEAD";

  if (path == "/$/event") {
    if (method != "POST") return sendText(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "text/plain", "POST only");
    return event(request, response, secure);
  }
  if (!get) return sendText(response, HTTPResponse::HTTP_METHOD_NOT_ALLOWED, "text/plain", "Method not allowed");
  if (path == "/$/start") return start(request, response, secure);
  if (path == "/$/page") return page(request, response);
  if (path == "/" || path == "/$" || path == "/$/") {
    response.redirect("/$/start", HTTPResponse::HTTP_FOUND);
    return;
  }
  if (path.rfind("/$/cache/", 0) == 0) return cache(request, response, path.substr(9));
  file(request, response, path);
}

void Server::Impl::start(HTTPServerRequest& request, HTTPServerResponse& response, bool secure) {
  std::shared_ptr<Session> session;
  try {
    session = owner.sessions_.create(secure, cookiesOf(request), request.clientAddress().host().toString());
  } catch (const SessionLimitError& e) {
    return refuseSession(response, e);
  } catch (const std::exception& e) {
    say(std::string("New session failed: ") + e.what());
    return sendText(response, HTTPResponse::HTTP_SERVICE_UNAVAILABLE, "text/html; charset=utf-8",
                    "<!DOCTYPE html><title>Error</title><p>" + escapeHtml(e.what()) + "</p>");
  }
  std::string html;
  std::vector<std::string> cookies;
  owner.sessions_.run(*session, [&] {
    html = session->renderDocument();
    cookies = session->takeResponseCookies();
  });
  response.add("Set-Cookie", sessionCookie(session->id(), secure, false));
  for (const auto& c : cookies) response.add("Set-Cookie", c);
  response.set("Cache-Control", "no-store");
  if (session->isTerminated()) owner.sessions_.end(session->id());
  sendText(response, HTTPResponse::HTTP_OK, "text/html; charset=utf-8", html);
}

// A page a person can read: the server stays up and says when to come back.
void Server::Impl::refuseSession(HTTPServerResponse& response, const SessionLimitError& e) {
  const bool full = e.reason() == SessionLimitError::Reason::Full;
  {
    // A flood must not flood the log: one line at most every ten seconds.
    std::lock_guard<std::mutex> lock(refusalMutex);
    ++refusals;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRefusalLog >= std::chrono::seconds(10)) {
      say("New sessions refused (" + std::string(e.what()) + "): " + std::to_string(refusals));
      refusals = 0;
      lastRefusalLog = now;
    }
  }
  response.set("Retry-After", std::to_string(e.retryAfter().count()));
  response.set("Cache-Control", "no-store");
  const std::string title = full ? "The server is busy" : "Please wait a moment";
  const std::string text = full ? "Too many people are using " + options.appName +
                                      " right now. Please try again in a few minutes."
                                : "Too many new sessions were opened from your network. Please try again in a minute.";
  sendText(response, full ? HTTPResponse::HTTP_SERVICE_UNAVAILABLE : HTTPResponse::HTTP_TOO_MANY_REQUESTS,
           "text/html; charset=utf-8",
           "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>" + escapeHtml(title) +
               "</title><link rel=\"stylesheet\" href=\"/core-style.css\"></head><body><main class=\"hw-notice\" "
               "role=\"alert\"><h1>" + escapeHtml(title) + "</h1><p>" + escapeHtml(text) +
               "</p><p><a href=\"/$/start\">Try again</a></p></main></body></html>");
}

void Server::Impl::page(HTTPServerRequest& request, HTTPServerResponse& response) {
  auto session = sessionOf(request);
  if (!session) {
    response.redirect("/$/start", HTTPResponse::HTTP_FOUND);
    return;
  }
  std::string html;
  owner.sessions_.run(*session, [&] {
    session->setRequestCookies(cookiesOf(request));
    html = session->renderDocument();
  });
  response.set("Cache-Control", "no-store");
  sendText(response, HTTPResponse::HTTP_OK, "text/html; charset=utf-8", html);
}

void Server::Impl::event(HTTPServerRequest& request, HTTPServerResponse& response, bool secure) {
  response.set("Cache-Control", "no-store");
  const std::string json = "application/json";
  if (request.getContentLength() > static_cast<std::streamsize>(options.maxRequestBytes)) {
    return sendText(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, json, "{\"error\":\"too large\"}");
  }
  std::string body;
  {
    std::istream& in = request.stream();
    char buf[8192];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      body.append(buf, static_cast<std::size_t>(in.gcount()));
      if (body.size() > options.maxRequestBytes) {
        return sendText(response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, json, "{\"error\":\"too large\"}");
      }
    }
  }
  auto decoded = request.getContentType().rfind("application/x-www-form-urlencoded", 0) == 0
                     ? detail::decodeFormEvent(body)
                     : detail::decodeEvent(body);
  if (!decoded) return sendText(response, HTTPResponse::HTTP_BAD_REQUEST, json, "{\"error\":\"bad event\"}");
  auto session = sessionOf(request);
  if (!session) {
    EventResult gone;
    gone.ended = "Your session has ended.";
    // What the user just did was not done; a timer's tick is nobody's action.
    if (decoded->request.kind != EventKind::Timer) gone.messages.push_back("The action was not carried out.");
    return sendText(response, HTTPResponse::HTTP_OK, json, detail::encodeResult(gone));
  }
  if (!detail::constantTimeEquals(decoded->token, session->antiForgeryToken())) {
    return sendText(response, HTTPResponse::HTTP_FORBIDDEN, json, "{\"error\":\"forbidden\"}");
  }
  EventResult result;
  std::vector<std::string> cookies;
  owner.sessions_.run(*session, [&] {
    // Inside the session lock: a request never holds a slot while waiting for its session.
    detail::AdmissionGate::Pass pass(gate.get());
    session->setRequestCookies(cookiesOf(request));
    result = session->dispatch(decoded->request);
    cookies = session->takeResponseCookies();
  });
  for (const auto& c : cookies) response.add("Set-Cookie", c);
  if (session->isTerminated()) {
    owner.sessions_.end(session->id());
    response.add("Set-Cookie", sessionCookie("", secure, true));
  }
  sendText(response, HTTPResponse::HTTP_OK, json, detail::encodeResult(result));
}

void Server::Impl::cache(HTTPServerRequest& request, HTTPServerResponse& response, std::string_view rawName) {
  auto session = sessionOf(request);
  auto name = detail::decodePath(rawName);
  if (!session || !name || name->empty() || name->find_first_of("/\\") != std::string::npos || *name == "." ||
      *name == ".." || !session->hasCacheFolder()) {
    return sendText(response, HTTPResponse::HTTP_NOT_FOUND, "text/plain", "Not found");
  }
  std::filesystem::path file;
  owner.sessions_.run(*session, [&] { file = session->cacheFolder() / *name; });
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    return sendText(response, HTTPResponse::HTTP_NOT_FOUND, "text/plain", "Not found");
  }
  response.set("Cache-Control", "private, no-store");
  response.sendFile(file.string(), detail::contentTypeFor(file));
}

void Server::Impl::file(HTTPServerRequest&, HTTPServerResponse& response, std::string_view rawPath) {
  auto file = detail::resolveBelow(options.wwwroot, rawPath);
  if (!file) return sendText(response, HTTPResponse::HTTP_FORBIDDEN, "text/plain", "Forbidden");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*file, ec)) {
    return sendText(response, HTTPResponse::HTTP_NOT_FOUND, "text/plain", "Not found");
  }
  response.set("Cache-Control", "public, max-age=300");
  response.sendFile(file->string(), detail::contentTypeFor(*file));
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      sessions_(SessionManager::Options{options_.appName, options_.sessionTimeout, options_.maxSessions,
                                        options_.cacheRoot}),
      impl_(std::make_unique<Impl>(*this, options_)) {}

Server::~Server() { stop(); }

void Server::setLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log = sink;
  sessions_.setLogSink(std::move(sink));
}

void Server::setRequestObserver(RequestObserver observer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

void Server::start() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->http) return;
  Poco::Net::ServerSocket plain;
  std::optional<Poco::Net::SecureServerSocket> secure;
  bool withTls = options_.sslPort > 0;
  try {
    plain.bind(Poco::Net::SocketAddress(options_.bindAddress, static_cast<Poco::UInt16>(options_.port)), true, false);
    plain.listen(256);
  } catch (const Poco::Exception& e) {
    throw Error("Cannot listen on port " + std::to_string(options_.port) + ": " + e.displayText());
  }
  if (withTls) {
    try {
      initializeTls();
      Poco::Net::Context::Params params;
      params.verificationMode = Poco::Net::Context::VERIFY_NONE;
      params.verificationDepth = 2;
      params.loadDefaultCAs = false;
      params.cipherList = "HIGH:!aNULL:!MD5:!RC4:!3DES";
      Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
      context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
      context->useCertificate(Poco::Crypto::X509Certificate(options_.certFile.string()));
      std::error_code ec;
      if (!options_.rootFile.empty() && std::filesystem::exists(options_.rootFile, ec)) {
        context->addChainCertificate(Poco::Crypto::X509Certificate(options_.rootFile.string()));
      }
      context->usePrivateKey(Poco::Crypto::EVPPKey("", options_.keyFile.string(), options_.keyPassword));
      secure.emplace(context);
      secure->bind(Poco::Net::SocketAddress(options_.bindAddress, static_cast<Poco::UInt16>(options_.sslPort)), true, false);
      secure->listen(256);
    } catch (const Poco::Exception& e) {
      throw Error("Cannot start HTTPS on port " + std::to_string(options_.sslPort) + ": " + e.displayText());
    } catch (const std::exception& e) {
      throw Error("Cannot start HTTPS on port " + std::to_string(options_.sslPort) + ": " + e.what());
    }
  }
  impl_->pool = std::make_unique<Poco::ThreadPool>(2, options_.maxThreads, 60);
  impl_->port = plain.address().port();
  impl_->http = impl_->listen(plain, *impl_->pool, false);
  impl_->http->start();
  if (withTls) {
    impl_->sslPool = std::make_unique<Poco::ThreadPool>(2, options_.maxThreads, 60);
    impl_->sslPort = secure->address().port();
    impl_->https = impl_->listen(*secure, *impl_->sslPool, true);
    impl_->https->start();
  }
  impl_->say(options_.appName + " web server");
  impl_->say("HTTP Port: " + std::to_string(impl_->port));
  if (impl_->https) impl_->say("HTTPS Port: " + std::to_string(impl_->sslPort));
  if (options_.port == 0) impl_->say("Warning: Port has been assigned by system.");
  impl_->say("---------------------");
}

void Server::stop() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->http) return;
  impl_->http->stopAll(true);
  if (impl_->https) impl_->https->stopAll(true);
  impl_->pool->joinAll();
  if (impl_->sslPool) impl_->sslPool->joinAll();
  impl_->http.reset();
  impl_->https.reset();
  impl_->pool.reset();
  impl_->sslPool.reset();
  impl_->port = impl_->sslPort = 0;
}

bool Server::isRunning() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->http != nullptr;
}

int Server::port() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->port;
}

int Server::sslPort() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->sslPort;
}

void Server::rebind(int newPort) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (!impl_->http) throw Error("The server is not running");
  if (newPort == impl_->port && newPort != 0) return;
  Poco::Net::ServerSocket socket;
  try {
    socket.bind(Poco::Net::SocketAddress(options_.bindAddress, static_cast<Poco::UInt16>(newPort)), true, false);
    socket.listen(256);
  } catch (const Poco::Exception& e) {
    throw Error("Cannot listen on port " + std::to_string(newPort) + ": " + e.displayText());
  }
  // The new socket is bound before the old listener goes, so a failure leaves the old one serving.
  impl_->http->stopAll(true);
  impl_->http.reset();
  impl_->http = impl_->listen(socket, *impl_->pool, false);
  impl_->http->start();
  impl_->port = socket.address().port();
  options_.port = newPort;
}

std::string Server::startUrl() const {
  int p = port();
  return "http://127.0.0.1" + (p == 80 ? std::string() : ":" + std::to_string(p)) + "/$/start";
}

}  // namespace web
