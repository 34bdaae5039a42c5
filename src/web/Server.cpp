/*
 * Runs the HTTP and optional HTTPS front end of the session-based pages. start() binds the sockets
 * and builds the worker pool and listeners, whose callback leads each request into serve() and on
 * to handle(), which routes it by path. The handlers find the session by its cookie, do the page
 * work inside sessions_.run(), and carry the results out in local variables to build the response.
 * The listeners and ports change under one mutex, while listeners are torn down outside it so that
 * requests in progress can finish.
 */
#include "web/Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "util/Cores.h"
#include "web/Html.h"
#include "web/detail/Http.h"
#include "web/detail/Listener.h"
#include "web/detail/Protocol.h"
#include "web/detail/Random.h"
#include "web/detail/StaticFiles.h"
#include "web/detail/Tls.h"

namespace web {

namespace {

constexpr const char* kSessionCookie = "HWSID";
// Inline styles are allowed because the pages place their frame with style attributes; scripts
// must come from the server itself.
constexpr const char* kCsp =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

using detail::HttpRequest;
using detail::HttpResponse;

// To remove the cookie, the same name and path are sent with an empty value and Max-Age=0, which
// makes the browser discard it.
std::string sessionCookie(const std::string& id, bool secure, bool expire) {
  std::string c = std::string(kSessionCookie) + "=" + (expire ? "" : id) + "; Path=/; HttpOnly; SameSite=Strict";
  if (expire) c += "; Max-Age=0";
  if (secure) c += "; Secure";
  return c;
}

// A listening TCP socket; throws web::Error naming the port and the cause.
int listenOn(const std::string& address, int port) {
  // Large enough for either address family; len later tells bind() how much of it is in use.
  sockaddr_storage sa{};
  socklen_t len = 0;
  int family = AF_INET;
  if (address.find(':') != std::string::npos) {
    auto& a6 = reinterpret_cast<sockaddr_in6&>(sa);
    a6.sin6_family = family = AF_INET6;
    a6.sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &a6.sin6_addr) != 1) throw Error("Bad listening address " + address);
    len = sizeof a6;
  } else {
    auto& a4 = reinterpret_cast<sockaddr_in&>(sa);
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a4.sin_addr) != 1) throw Error("Bad listening address " + address);
    len = sizeof a4;
  }
  // The 16-bit casts above wrap silently: 70000 would become 4464. The check stops such a value
  // before a socket is opened or bound.
  if (port < 0 || port > 65535) throw Error("Cannot listen on port " + std::to_string(port) + ": not a port number");
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw Error("Cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
  // Lets a restarted server bind the port while connections of the previous run are still winding
  // down.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(fd, 511) != 0) {
    // close() may overwrite errno, so the cause is saved first.
    const int err = errno;
    ::close(fd);
    throw Error("Cannot listen on port " + std::to_string(port) + ": " + std::strerror(err));
  }
  return fd;
}

// The host part of a Host field when it is a plain name or address, else nullopt.
std::optional<std::string> hostName(std::string_view host) {
  if (host.empty()) return std::nullopt;
  // An IPv6 host keeps its brackets, since its own colons would be taken for the port separator:
  // "[::1]:8080" gives "[::1]", while "example.org:8080" gives "example.org".
  if (host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(".-[]:", c)) return std::nullopt;
  }
  // A field such as ":8080" has nothing left once the port is cut off.
  if (host.empty()) return std::nullopt;
  return std::string(host);
}

bool readFile(const std::filesystem::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  // An empty file counts as read and gives an empty string; false means it could not be opened or
  // reading broke off.
  return !in.bad();
}

}  // namespace

struct Server::Impl {
  // Both references point into the Server that owns this object, so an Impl cannot outlive it.
  Server& owner;
  ServerOptions& options;
  mutable std::mutex mutex;  // guards the listeners and ports against rebind() from another thread
  std::function<void(const std::string&)> log;
  Server::RequestObserver observer;
  // Declared before the listeners, which are built on references to the pool and the address
  // table. Members are destroyed in reverse order, so the listeners go first.
  std::unique_ptr<detail::WorkerPool> workers;
  std::unique_ptr<detail::AddressTable> addresses;
  std::unique_ptr<detail::Listener> http;
  std::unique_ptr<detail::Listener> https;
  int port = 0;
  int sslPort = 0;
  std::mutex refusalMutex;  // guards the two below
  std::size_t refusals = 0;
  std::chrono::steady_clock::time_point lastRefusalLog{};

  Impl(Server& s, ServerOptions& o) : owner(s), options(o) {}

  void say(const std::string& line) const {
    if (log) log(line);
  }

  detail::ListenerLimits limits() const {
    detail::ListenerLimits l;
    l.maxConnections = options.maxConnections;
    l.maxPerAddress = options.maxConnectionsPerAddress;
    l.requestTimeout = options.requestTimeout;
    l.keepAlive = std::chrono::duration_cast<std::chrono::milliseconds>(options.keepAlive);
    l.parse.maxBodyBytes = options.maxRequestBytes;
    return l;
  }

  std::unique_ptr<detail::Listener> listen(int fd, detail::TlsContext tls) {
    // Worked out before tls is moved away, and captured by value so that each listener's requests
    // carry their own flag.
    const bool secure = tls != nullptr;
    return std::make_unique<detail::Listener>(
        fd, std::move(tls), limits(), *workers, *addresses,
        [this, secure](HttpRequest& request, HttpResponse& response) { serve(request, response, secure); }, log);
  }

  void serve(HttpRequest& request, HttpResponse& response, bool secure);
  void handle(HttpRequest& request, HttpResponse& response, bool secure);
  void start(HttpRequest& request, HttpResponse& response, bool secure);
  void refuseSession(HttpResponse& response, const SessionLimitError& e);
  void page(HttpRequest& request, HttpResponse& response);
  void event(HttpRequest& request, HttpResponse& response, bool secure);
  void cache(HttpRequest& request, HttpResponse& response, std::string_view rawName);
  void file(HttpResponse& response, std::string_view rawPath);
  // Gives null without the cookie. The shared pointer keeps the session object alive for the
  // request even if the session is ended meanwhile.
  std::shared_ptr<Session> sessionOf(const std::map<std::string, std::string, std::less<>>& cookies) {
    auto it = cookies.find(kSessionCookie);
    return it == cookies.end() ? nullptr : owner.sessions_.find(it->second);
  }
};

void Server::Impl::serve(HttpRequest& request, HttpResponse& response, bool secure) {
  auto began = std::chrono::steady_clock::now();
  try {
    handle(request, response, secure);
  } catch (const std::exception& e) {
    say(std::string("Request failed: ") + e.what());
    // Starts again from an empty response, so headers and cookies set before the failure are not
    // sent. The cause goes to the log, and the client gets a fixed text.
    response = HttpResponse{};
    response.text(500, kPlainText, "Server error");
  }
  // Called for failed requests too, since the exception has been handled by now.
  if (observer) {
    observer(request.path(),
             std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began));
  }
}

void Server::Impl::handle(HttpRequest& request, HttpResponse& response, bool secure) {
  // Set before any routing, so that the early returns below carry these headers as well.
  response.set("Content-Security-Policy", kCsp);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "same-origin");
  response.set("X-Frame-Options", "DENY");
  if (secure) response.set("Strict-Transport-Security", "max-age=31536000");

  const std::string_view path = request.path();
  const std::string& method = request.method;
  const bool get = method == "GET" || method == "HEAD";

  if (!secure && options.redirectToHttps) {
    int target;
    {
      // Held only to copy the port, because start() and stop() write it from other threads.
      std::lock_guard<std::mutex> lock(mutex);
      target = sslPort;
    }
    // Zero means no HTTPS listener is running; the request is then served over plain HTTP.
    if (target > 0) {
      auto host = hostName(request.header("Host").value_or("127.0.0.1"));
      if (!host) return response.text(400, kPlainText, "Bad Request");
      // 308 keeps the method and body of an event; browsers treat both as permanent.
      return response.redirect(get ? 301 : 308, "https://" + *host + (target == 443 ? "" : ":" + std::to_string(target)) +
                                                    request.target);
    }
  }

  // Must come before the GET check, as this is the one path that takes POST.
  if (path == "/$/event") {
    if (method != "POST") return response.text(405, kPlainText, "POST only");
    return event(request, response, secure);
  }
  if (!get) return response.text(405, kPlainText, "Method not allowed");
  if (path == "/$/start") return start(request, response, secure);
  if (path == "/$/page") return page(request, response);
  if (path == "/" || path == "/$" || path == "/$/") return response.redirect(302, "/$/start");
  // The prefix is 9 characters long, so only the still encoded file name is passed on.
  if (path.rfind("/$/cache/", 0) == 0) return cache(request, response, path.substr(9));
  file(response, path);
}

void Server::Impl::start(HttpRequest& request, HttpResponse& response, bool secure) {
  std::shared_ptr<Session> session;
  try {
    // The limit error is caught ahead of the general handler because handlers are tried in order,
    // and it has an answer of its own.
    session = owner.sessions_.create(secure, request.cookies(), request.clientAddress);
  } catch (const SessionLimitError& e) {
    return refuseSession(response, e);
  } catch (const std::exception& e) {
    // The cause may name files and engine internals: it goes to the server log only.
    say(std::string("New session failed: ") + e.what());
    response.set("Retry-After", "5");
    return response.text(503, "text/html; charset=utf-8",
                         "<!DOCTYPE html><title>Hourwick</title><p>The server cannot open a new session at the "
                         "moment. Please try again later.</p>");
  }
  std::string html;
  std::vector<std::string> cookies;
  // The document and cookies are taken out through locals, so the response can be built after
  // run() has returned.
  owner.sessions_.run(*session, [&] {
    session->setClientAddress(request.clientAddress);
    html = session->renderDocument();
    cookies = session->takeResponseCookies();
  });
  // Added rather than set, because a response may carry several Set-Cookie fields and those of the
  // page follow.
  response.add("Set-Cookie", sessionCookie(session->id(), secure, false));
  for (const auto& c : cookies) response.add("Set-Cookie", c);
  response.set("Cache-Control", "no-store");
  // Drawing the first page may already have ended the session. The finished document is still
  // sent.
  if (session->isTerminated()) owner.sessions_.end(session->id());
  response.text(200, "text/html; charset=utf-8", std::move(html));
}

// A page a person can read: the server stays up and says when to come back.
void Server::Impl::refuseSession(HttpResponse& response, const SessionLimitError& e) {
  // A full server answers 503, too many sessions from one network 429; the wording follows the
  // same choice.
  const bool full = e.reason() == SessionLimitError::Reason::Full;
  {
    // A flood must not flood the log: one line at most every ten seconds.
    std::lock_guard<std::mutex> lock(refusalMutex);
    ++refusals;
    const auto now = std::chrono::steady_clock::now();
    // The counter includes refusals that were not logged. After a line at 0 s, refusals at 3, 7
    // and 12 s produce one more line, at 12 s, reporting 3.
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
  response.text(full ? 503 : 429, "text/html; charset=utf-8",
                "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                "content=\"width=device-width, initial-scale=1\"><title>" + escapeHtml(title) +
                    "</title><link rel=\"stylesheet\" href=\"/core-style.css\"></head><body><main class=\"hw-notice\" "
                    "role=\"alert\"><h1>" + escapeHtml(title) + "</h1><p>" + escapeHtml(text) +
                    "</p><p><a href=\"/$/start\">Try again</a></p></main></body></html>");
}

void Server::Impl::page(HttpRequest& request, HttpResponse& response) {
  auto cookies = request.cookies();
  // Looked up before the cookies are moved into the session below.
  auto session = sessionOf(cookies);
  if (!session) return response.redirect(302, "/$/start");
  std::string html;
  owner.sessions_.run(*session, [&] {
    session->setClientAddress(request.clientAddress);
    session->setRequestCookies(std::move(cookies));
    html = session->renderDocument();
  });
  response.set("Cache-Control", "no-store");
  response.text(200, "text/html; charset=utf-8", std::move(html));
}

void Server::Impl::event(HttpRequest& request, HttpResponse& response, bool secure) {
  response.set("Cache-Control", "no-store");
  const std::string json = "application/json";
  const std::string& body = request.body;
  // Only the start of the field is compared, because a charset parameter may follow. Both decoders
  // give the same kind of result, so the rest does not depend on the format.
  auto decoded = request.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0) == 0
                     ? detail::decodeFormEvent(body)
                     : detail::decodeEvent(body);
  if (!decoded) return response.text(400, json, "{\"error\":\"bad event\"}");
  auto cookies = request.cookies();
  auto session = sessionOf(cookies);
  if (!session) {
    // A missing session is answered as an ordinary result with status 200, so the notice travels
    // in the same JSON form as any other event's answer.
    EventResult gone;
    gone.ended = "Your session has ended.";
    gone.signInAgain = owner.sessions_.translated("Sign in again");
    // What the user just did was not done; a timer's tick is nobody's action.
    if (decoded->request.kind != EventKind::Timer) {
      gone.messages.push_back(owner.sessions_.translated("The action was not carried out."));
    }
    return response.text(200, json, detail::encodeResult(gone));
  }
  // The session cookie alone is not enough: the event must also carry the session's token. The
  // check comes before dispatch, so a refused event changes nothing, and the comparison's duration
  // does not tell how much of the token matched.
  if (!detail::constantTimeEquals(decoded->token, session->antiForgeryToken())) {
    return response.text(403, json, "{\"error\":\"forbidden\"}");
  }
  EventResult result;
  std::vector<std::string> responseCookies;
  std::optional<std::string> renewedId;
  owner.sessions_.run(*session, [&] {
    session->setClientAddress(request.clientAddress);
    // Given to the session before dispatch, so the event's code sees this request's cookies.
    session->setRequestCookies(std::move(cookies));
    result = session->dispatch(decoded->request);
    responseCookies = session->takeResponseCookies();
    // The request is taken first, so it is used up even when the session has ended and no renewal
    // follows.
    if (session->takeRenewalRequest() && !session->isTerminated()) {
      renewedId = owner.sessions_.renew(*session);
      // Read after the renewal and written after dispatch, which assigns the whole result and
      // would overwrite it.
      result.token = session->antiForgeryToken();
    }
  });
  for (const auto& c : responseCookies) response.add("Set-Cookie", c);
  // Ending takes precedence over a renewed id, so the browser is told to drop the cookie rather
  // than given a new one.
  if (session->isTerminated()) {
    owner.sessions_.end(session->id());
    response.add("Set-Cookie", sessionCookie("", secure, true));
  } else if (renewedId) {
    response.add("Set-Cookie", sessionCookie(*renewedId, secure, false));
  }
  response.text(200, json, detail::encodeResult(result));
}

void Server::Impl::cache(HttpRequest& request, HttpResponse& response, std::string_view rawName) {
  auto session = sessionOf(request.cookies());
  auto name = detail::decodePath(rawName);
  // The name is checked after decoding, so an encoded slash counts: "a%2Fb" is refused like "a/b".
  // Only a single file name directly in the session's cache folder gets through, and every refusal
  // looks the same as a missing file.
  if (!session || !name || name->empty() || name->find_first_of("/\\") != std::string::npos || *name == "." ||
      *name == ".." || !session->hasCacheFolder()) {
    return response.text(404, kPlainText, "Not found");
  }
  std::filesystem::path file;
  // Only the path is fetched inside run(); the file is read afterwards, so a large one does not
  // keep the session occupied.
  owner.sessions_.run(*session, [&] { file = session->cacheFolder() / *name; });
  std::error_code ec;
  std::string content;
  if (!std::filesystem::is_regular_file(file, ec) || !readFile(file, content)) {
    return response.text(404, kPlainText, "Not found");
  }
  response.set("Cache-Control", "private, no-store");
  response.text(200, detail::contentTypeFor(file), std::move(content));
}

void Server::Impl::file(HttpResponse& response, std::string_view rawPath) {
  // An empty result means that the path was not resolved below wwwroot, which gives 403; a
  // resolved path without a readable regular file gives 404.
  auto file = detail::resolveBelow(options.wwwroot, rawPath);
  if (!file) return response.text(403, kPlainText, "Forbidden");
  std::error_code ec;
  std::string content;
  if (!std::filesystem::is_regular_file(*file, ec) || !readFile(*file, content)) {
    return response.text(404, kPlainText, "Not found");
  }
  // These files do not depend on a session, so shared caches may keep them, for five minutes.
  response.set("Cache-Control", "public, max-age=300");
  response.text(200, detail::contentTypeFor(*file), std::move(content));
}

Server::Server(ServerOptions options)
    : options_(std::move(options)),
      sessions_(SessionManager::Options{options_.appName, options_.sessionTimeout, options_.maxSessions,
                                        options_.cacheRoot}),
      impl_(std::make_unique<Impl>(*this, options_)) {}

Server::~Server() { stop(); }

void Server::setLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Copied here first, because the move in the next line empties the parameter.
  impl_->log = sink;
  sessions_.setLogSink(std::move(sink));
}

void Server::setRequestObserver(RequestObserver observer) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->observer = std::move(observer);
}

void Server::start() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A second call while running does nothing.
  if (impl_->http) return;
  const bool withTls = options_.sslPort > 0;
  detail::TlsContext tls;
  // The certificate files are loaded before any socket is opened, so an error in them leaves
  // nothing to close.
  if (withTls) {
    if (options_.sslPort > 65535) {
      throw Error("Cannot start HTTPS on port " + std::to_string(options_.sslPort) + ": not a port number");
    }
    tls = detail::makeServerContext(
        {options_.certFile, options_.keyFile, options_.rootFile, options_.keyPassword});
  }
  int plain = listenOn(options_.bindAddress, options_.port);
  int secure = -1;
  if (withTls) {
    // Starting is all or nothing: if the HTTPS port cannot be bound, the plain socket is closed
    // again before the error goes on.
    try {
      secure = listenOn(options_.bindAddress, options_.sslPort);
    } catch (const Error& e) {
      ::close(plain);
      throw Error(std::string("Cannot start HTTPS: ") + e.what());
    }
  }
  // At least one thread is used, whatever the option says. With maxThreads 8 the queue below takes
  // 40 requests.
  const auto threads = static_cast<std::size_t>(std::max(1, options_.maxThreads));
  // A negative option means one running request per usable core; zero is passed on as given.
  std::size_t running = options_.runningRequests >= 0 ? static_cast<std::size_t>(options_.runningRequests)
                                                      : hw::UsableCores();
  // Requests that wait for their turn stay in the queue rather than on threads: it holds as many
  // as were in flight in all (running and queued) before "busy" when every thread started one.
  impl_->workers = std::make_unique<detail::WorkerPool>(threads, threads * 5, running, options_.stepAside);
  // Both listeners share this table, so the limit per address covers HTTP and HTTPS together. It
  // must exist before listen(), which dereferences it.
  impl_->addresses = std::make_unique<detail::AddressTable>(options_.maxConnectionsPerAddress);
  impl_->http = impl_->listen(plain, nullptr);
  // Asked of the listener, because with port 0 the system picks the number.
  impl_->port = impl_->http->port();
  if (withTls) {
    impl_->https = impl_->listen(secure, tls);
    impl_->sslPort = impl_->https->port();
  }
  impl_->say(options_.appName + " web server");
  impl_->say("HTTP Port: " + std::to_string(impl_->port));
  if (impl_->https) impl_->say("HTTPS Port: " + std::to_string(impl_->sslPort));
  if (options_.port == 0) impl_->say("Warning: Port has been assigned by system.");
  impl_->say("---------------------");
}

void Server::stop() {
  std::unique_ptr<detail::Listener> http, https;
  std::unique_ptr<detail::WorkerPool> workers;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Makes repeated calls harmless, including the one from the destructor after an explicit stop.
    if (!impl_->http) return;
    http = std::move(impl_->http);
    https = std::move(impl_->https);
    workers = std::move(impl_->workers);
    // Zero is what port() and sslPort() report while the server is stopped.
    impl_->port = impl_->sslPort = 0;
  }
  // Outside the lock: a request being served may ask for the ports while the listeners wait for it.
  http.reset();
  // Both listeners must be gone before the pool, to which they hold references.
  https.reset();
  workers.reset();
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
  std::unique_ptr<detail::Listener> old;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (!impl_->http) throw Error("The server is not running");
    // Binding the port again while the old listener holds it would fail. Port 0 always goes on and
    // asks the system for a new one.
    if (newPort == impl_->port && newPort != 0) return;
    // The new socket is bound before the old listener goes, so a failure leaves the old one serving.
    int fd = listenOn(options_.bindAddress, newPort);
    // Only the plain listener is replaced; HTTPS keeps running, and the pool and address table are
    // reused.
    old = std::move(impl_->http);
    impl_->http = impl_->listen(fd, nullptr);
    impl_->port = impl_->http->port();
    options_.port = newPort;
  }
  // Destroyed after the lock is released, for the same reason as in stop().
  old.reset();
}

std::string Server::startUrl() const {
  int p = port();
  return "http://127.0.0.1" + (p == 80 ? std::string() : ":" + std::to_string(p)) + "/$/start";
}

}  // namespace web
