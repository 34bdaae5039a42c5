#pragma once
// The HTTP (and optionally HTTPS) listener with its routes:
//   GET  /$/start        a new session and its start page
//   GET  /$/page         the session's active page again (browser reload)
//   POST /$/event        one browser event (JSON), answered with JSON
//   GET  /$/cache/<file> a generated file of the requesting session only
//   anything else        a static file below the wwwroot folder
// start(), stop() and rebind() are called from one controlling thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "web/Error.h"
#include "web/SessionManager.h"

namespace web {

struct ServerOptions {
  std::string appName = "Hourwick";
  std::string bindAddress = "0.0.0.0";
  int port = 8888;  // 0: the system assigns one; port() reports it after start()
  int sslPort = 0;  // > 0: HTTPS listener too (TLS 1.2 or later); plain HTTP stays served
  std::filesystem::path certFile;  // cert.pem
  std::filesystem::path keyFile;   // key.pem
  std::filesystem::path rootFile;  // root.pem (chain), optional
  std::string keyPassword;         // never logged
  std::filesystem::path wwwroot;
  std::filesystem::path cacheRoot;
  std::chrono::milliseconds sessionTimeout = std::chrono::minutes(5);
  std::size_t maxSessions = 4096;
  // Threads serving requests. Connections hold no thread while they wait or send slowly.
  int maxThreads = 256;
  // Requests running at once; more wait unstarted in arrival order. A request still running after
  // stepAside stops counting, so slow ones never hold quick ones up for longer. -1: one per
  // hardware thread; 0: maxThreads.
  int runningRequests = -1;
  std::chrono::milliseconds stepAside{20};
  std::size_t maxConnections = 4096;            // per listener
  std::size_t maxConnectionsPerAddress = 64;    // per client address, plain and HTTPS together
  std::chrono::milliseconds requestTimeout{15000};  // a request's head and body, all reads together
  std::chrono::seconds keepAlive{5};
  std::size_t maxRequestBytes = 1 << 20;
  bool redirectToHttps = false;  // plain HTTP answers with a redirect to the HTTPS listener
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();  // stops
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  SessionManager& sessions() { return sessions_; }
  // Receives the banner lines and request failures, on the calling or a serving thread; it must
  // be thread-safe. Set before start().
  void setLogSink(std::function<void(const std::string&)> sink);
  // Called on the serving thread after every request with its path and the time spent on it
  // (reading, dispatching, answering). Set before start().
  using RequestObserver = std::function<void(std::string_view path, std::chrono::microseconds elapsed)>;
  void setRequestObserver(RequestObserver observer);

  // Binds and starts the listeners; logs the banner lines. Throws web::Error when a port cannot
  // be bound or a key file cannot be read.
  void start();
  void stop();
  bool isRunning() const;
  int port() const;     // the bound plain port
  int sslPort() const;  // the bound HTTPS port, 0 when none

  // Moves the plain listener to another port. On failure throws web::Error and the old
  // listener stays as it was.
  void rebind(int newPort);

  // http://127.0.0.1[:port]/$/start
  std::string startUrl() const;

  struct Impl;  // the listeners and the request dispatcher (Server.cpp)

 private:
  ServerOptions options_;
  SessionManager sessions_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
