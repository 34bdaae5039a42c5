#pragma once
// The table of live sessions. Thread-safe: every member may be called from any thread. A session
// ends by idle time-out (checked by a sweeper thread and at every lookup), by terminate(), by
// end() or by endAllSessions(); ending waits for the session's current request to finish.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "web/Session.h"

namespace web {

class SessionManager {
 public:
  // Creates the session's user data and its first page (the system's new-session event).
  using Factory = std::function<void(Session&)>;
  // Runs around every piece of system code for a session: before with the session current on the
  // thread, after once the code returned (also after an exception).
  using Hook = std::function<void(Session&)>;
  using LogSink = std::function<void(const std::string&)>;

  struct Options {
    std::string appName = "Hourwick";
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
    std::size_t maxSessions = 4096;
    std::filesystem::path cacheRoot;  // empty: the system's temporary folder + "/hourwick-cache"
  };

  explicit SessionManager(Options options);
  ~SessionManager();  // ends every session
  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  void setFactory(Factory factory);
  void setRequestHooks(Hook before, Hook after);
  void setLogSink(LogSink sink);
  // Turns what an event handler throws into the alert text of sessions created from now on.
  using ErrorPresenter = std::function<std::string(const std::exception&)>;
  void setErrorPresenter(ErrorPresenter presenter);
  void setIdleTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds idleTimeout() const;

  // A new session with a fresh id and token, built by the factory. Throws std::runtime_error
  // when the table is full, and passes on what the factory throws (the session is then gone).
  // The cookies are those of the request that opens the session.
  std::shared_ptr<Session> create(bool secure = false,
                                  std::map<std::string, std::string, std::less<>> cookies = {});
  // The live session of this id, or null (unknown, ended or idle too long).
  std::shared_ptr<Session> find(const std::string& id);
  // Gives the session a new id and anti-forgery token; the old id no longer finds it. Call it
  // from the session's own request. Returns the new id.
  std::string renew(Session& session);
  void end(const std::string& id);
  void endAllSessions();
  std::size_t count() const;

  // Runs fn for the session under its request lock with the hooks and the current session set.
  template <class Fn>
  auto run(Session& session, Fn&& fn) -> decltype(fn()) {
    std::lock_guard<std::mutex> lock(session.requestMutex());
    Scope scope(*this, session);
    return fn();
  }

  // Ends sessions idle longer than the time-out; returns how many ended.
  std::size_t sweep();
  void log(const std::string& line) const;

 private:
  class Scope {
   public:
    Scope(SessionManager& manager, Session& session);
    ~Scope();

   private:
    SessionManager& manager_;
    Session& session_;
    CurrentSessionScope current_;  // outlives the after hook
  };
  void finish(const std::shared_ptr<Session>& session);
  void sweeperLoop();

  Options options_;
  mutable std::mutex mutex_;  // guards sessions_, options_.idleTimeout and the callbacks
  std::map<std::string, std::shared_ptr<Session>, std::less<>> sessions_;
  Factory factory_;
  Hook before_, after_;
  LogSink log_;
  ErrorPresenter presenter_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace web
