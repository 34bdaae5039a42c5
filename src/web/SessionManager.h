#pragma once
// The table of live sessions. Thread-safe: every member may be called from any thread. A session
// ends by idle time-out (checked by a sweeper thread and at every lookup), by terminate(), by
// end() or by endAllSessions(); ending waits for the session's current request to finish.
//
// A session that never signed in costs the server as much as any other, so such sessions end
// after a shorter idle time, each client address may open only so many new sessions in a while,
// and when the table is full the one that never signed in and has been idle the longest makes
// room. Sessions of signed-in users are never pushed out.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "web/Session.h"

namespace web {

// A new session refused: the client address used up its budget of new sessions, or the table is
// full of sessions that may not be pushed out.
class SessionLimitError : public std::runtime_error {
 public:
  enum class Reason { AddressBudget, Full };
  SessionLimitError(Reason reason, std::chrono::seconds retryAfter);
  Reason reason() const { return reason_; }
  std::chrono::seconds retryAfter() const { return retryAfter_; }

 private:
  Reason reason_;
  std::chrono::seconds retryAfter_;
};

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
    // Idle time-out of a session that never signed in (the shorter of this and idleTimeout).
    std::chrono::milliseconds anonymousTimeout = std::chrono::minutes(2);
    // New sessions per client address (an IPv6 address counts by its /64 network): a burst, then
    // a steady rate. Loopback is exempt unless budgetLoopback: a reverse proxy on this machine
    // would otherwise share one budget among all its users.
    double newSessionBurst = 40;
    double newSessionsPerMinute = 30;
    bool budgetLoopback = false;
    // A full table ends the longest-idle session that never signed in, once it was idle this long.
    std::chrono::milliseconds reclaimAfter = std::chrono::seconds(15);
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
  // Translates the kit's own texts (the end page, the answer to an event without a session);
  // new sessions take it too.
  using Translator = std::function<std::string(const std::string&)>;
  void setTranslator(Translator translator);
  std::string translated(const std::string& text) const;
  void setIdleTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds idleTimeout() const;

  // A new session with a fresh id and token, built by the factory. Throws SessionLimitError when
  // the client's address has no budget left or the table is full, and passes on what the factory
  // throws (the session is then gone). The cookies are those of the request that opens the
  // session; an empty address is not budgeted.
  std::shared_ptr<Session> create(bool secure = false,
                                  std::map<std::string, std::string, std::less<>> cookies = {},
                                  std::string_view clientAddress = {});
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
  struct Budget {
    double tokens;
    std::chrono::steady_clock::time_point refilled;
  };
  void finish(const std::shared_ptr<Session>& session);
  void retire(const std::shared_ptr<Session>& session);  // after it left the table
  void sweeperLoop();
  bool expired(const Session& session, std::chrono::steady_clock::time_point now) const;
  void spend(std::string_view clientAddress, std::chrono::steady_clock::time_point now);
  std::shared_ptr<Session> reclaimable(std::chrono::steady_clock::time_point now) const;
  void pruneBudgets(std::chrono::steady_clock::time_point now);

  Options options_;
  mutable std::mutex mutex_;  // guards sessions_, budgets_, options_.idleTimeout and the callbacks
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;  // by session id
  std::unordered_map<std::string, Budget> budgets_;  // by address key
  Factory factory_;
  Hook before_, after_;
  LogSink log_;
  ErrorPresenter presenter_;
  Translator translator_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace web
