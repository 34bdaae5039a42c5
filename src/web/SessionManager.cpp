#include "web/SessionManager.h"

#include <stdexcept>
#include <vector>

#include "web/detail/Random.h"

namespace web {

SessionManager::Scope::Scope(SessionManager& manager, Session& session)
    : manager_(manager), session_(session), current_(&session) {
  session_.touch();
  Hook before;
  {
    std::lock_guard<std::mutex> lock(manager_.mutex_);
    before = manager_.before_;
  }
  if (before) before(session_);
}

SessionManager::Scope::~Scope() {
  Hook after;
  {
    std::lock_guard<std::mutex> lock(manager_.mutex_);
    after = manager_.after_;
  }
  if (!after) return;
  try {
    after(session_);
  } catch (...) {
    // A failing clean-up hook must not take the server thread down.
  }
}

SessionManager::SessionManager(Options options) : options_(std::move(options)) {
  sweeper_ = std::thread([this] { sweeperLoop(); });
}

SessionManager::~SessionManager() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  sweeper_.join();
  endAllSessions();
}

void SessionManager::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  factory_ = std::move(factory);
}

void SessionManager::setRequestHooks(Hook before, Hook after) {
  std::lock_guard<std::mutex> lock(mutex_);
  before_ = std::move(before);
  after_ = std::move(after);
}

void SessionManager::setLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_ = std::move(sink);
}

void SessionManager::setErrorPresenter(ErrorPresenter presenter) {
  std::lock_guard<std::mutex> lock(mutex_);
  presenter_ = std::move(presenter);
}

void SessionManager::log(const std::string& line) const {
  LogSink sink;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sink = log_;
  }
  if (sink) sink(line);
}

void SessionManager::setIdleTimeout(std::chrono::milliseconds timeout) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    options_.idleTimeout = timeout;
  }
  wake_.notify_all();
}

std::chrono::milliseconds SessionManager::idleTimeout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.idleTimeout;
}

std::shared_ptr<Session> SessionManager::create(bool secure,
                                                std::map<std::string, std::string, std::less<>> cookies) {
  SessionSettings settings;
  Factory factory;
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sessions_.size() >= options_.maxSessions) throw std::runtime_error("Too many sessions");
    settings.appName = options_.appName;
    settings.cacheRoot = options_.cacheRoot;
    settings.secure = secure;
    settings.presentError = presenter_;
    factory = factory_;
    std::string id;
    do {
      id = detail::randomHex(32);
    } while (sessions_.count(id));
    session = std::make_shared<Session>(id, settings);
    sessions_.emplace(id, session);
  }
  session->setRequestCookies(std::move(cookies));
  try {
    run(*session, [&] {
      if (factory) factory(*session);
    });
  } catch (...) {
    finish(session);
    throw;
  }
  return session;
}

std::shared_ptr<Session> SessionManager::find(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    session = it->second;
    if (std::chrono::steady_clock::now() - session->lastAccess() <= options_.idleTimeout) {
      session->touch();
      return session;
    }
  }
  finish(session);
  return nullptr;
}

std::string SessionManager::renew(Session& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session.id());
  if (it == sessions_.end() || it->second.get() != &session) return session.id();
  std::string id;
  do {
    id = detail::randomHex(32);
  } while (sessions_.count(id));
  auto node = sessions_.extract(it);
  session.reissue(id, detail::randomHex(24));
  node.key() = id;
  sessions_.insert(std::move(node));
  return id;
}

void SessionManager::end(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    session = it->second;
  }
  finish(session);
}

void SessionManager::endAllSessions() {
  std::vector<std::shared_ptr<Session>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, s] : sessions_) all.push_back(s);
  }
  for (auto& s : all) finish(s);
}

std::size_t SessionManager::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_.size();
}

void SessionManager::finish(const std::shared_ptr<Session>& session) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session->id());
    if (it == sessions_.end() || it->second != session) return;
    sessions_.erase(it);
  }
  if (CurrentSession() == session.get()) {
    // Ended from its own request (its lock is held on this thread): the request ends it, and the
    // last reference closes it.
    if (!session->isTerminated()) session->terminate("Your session has ended.");
    return;
  }
  // Waits for a running request; the system's objects go with the session current.
  run(*session, [&] { session->close(); });
}

std::size_t SessionManager::sweep() {
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    for (auto& [id, s] : sessions_) {
      if (now - s->lastAccess() > options_.idleTimeout) idle.push_back(s);
    }
  }
  for (auto& s : idle) finish(s);
  return idle.size();
}

void SessionManager::sweeperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    auto period = std::clamp(options_.idleTimeout / 4, std::chrono::milliseconds(20), std::chrono::milliseconds(10000));
    wake_.wait_for(lock, period);
    if (stopping_) break;
    lock.unlock();
    sweep();
    lock.lock();
  }
}

}  // namespace web
