/*
 * Keeps the live sessions in one map by id, admits new ones within a budget per client address and
 * a size limit, and removes them when they idle too long or are ended. One mutex guards the map,
 * the budgets and the callbacks. Work for a session goes through run(), whose Scope marks it busy
 * and calls the hooks. Removal takes two steps: the entry leaves the map under the mutex, then
 * retire() closes the session without it, because closing may wait for a running request and
 * itself needs the mutex for the hooks.
 */
#include "web/SessionManager.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "web/detail/Random.h"

namespace web {

namespace {

// Once the budget table holds this many entries, spend() prunes it before each lookup.
constexpr std::size_t kMaxBudgets = 65536;

// The budget key of a client address: an IPv4 address as it is (also when mapped into IPv6), an
// IPv6 address by its /64 network, which one subscriber usually holds whole. Empty for loopback.
std::string addressKey(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127 ? std::string() : text;
  }
  in6_addr v6{};
  // Text that is no IP address still gets a budget, keyed by the text itself.
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return text;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, v6.s6_addr + 12, buf, sizeof buf);
    return addressKey(buf);
  }
  static const char* hex = "0123456789abcdef";
  std::string key = "v6:";
  // The first eight bytes are the /64 prefix: 2001:db8:1:2::7 gives v6:20010db800010002, like
  // every other host of that network.
  for (int i = 0; i < 8; ++i) {
    key += hex[v6.s6_addr[i] >> 4];
    key += hex[v6.s6_addr[i] & 15];
  }
  return key;
}

}  // namespace

SessionLimitError::SessionLimitError(Reason reason, std::chrono::seconds retryAfter)
    : std::runtime_error(reason == Reason::Full ? "Too many sessions" : "Too many new sessions from one address"),
      reason_(reason),
      retryAfter_(retryAfter) {}

SessionManager::Scope::Scope(SessionManager& manager, Session& session)
    : manager_(manager), session_(session), current_(&session) {
  session_.touch();
  session_.setBusy(true);
  // The hook is copied out and called without mutex_, so it may call manager methods that lock it.
  // The session is already current by then, through the initializer list.
  Hook before;
  {
    std::lock_guard<std::mutex> lock(manager_.mutex_);
    before = manager_.before_;
  }
  if (before) before(session_);
}

SessionManager::Scope::~Scope() {
  // Idle time counts from the end of the last request: a long request, or a session that took
  // long to create, is not idle.
  session_.touch();
  // Cleared only after touch(): in the other order a sweep in between could see a session that is
  // not busy and still carries the start time of a long request.
  session_.setBusy(false);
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
  // Started in the body, when all members the loop uses are constructed.
  sweeper_ = std::thread([this] { sweeperLoop(); });
}

// The sweeper is joined before the remaining sessions end, so no sweep runs beside
// endAllSessions() or touches members being destroyed. Setting the flag under the mutex means the
// sweeper either sees it before it waits or is already waiting when notified.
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

// A request in progress reads after_ only when it ends, so replacing the pair midway gives it the
// new after hook although the old before hook ran.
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

void SessionManager::setTranslator(Translator translator) {
  std::lock_guard<std::mutex> lock(mutex_);
  translator_ = std::move(translator);
}

// Without a translator the text comes back unchanged. The translator runs on a copy, outside the
// lock.
std::string SessionManager::translated(const std::string& text) const {
  Translator translator;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    translator = translator_;
  }
  return translator ? translator(text) : text;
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
  // Wakes the sweeper so that it works out its period from the new time-out instead of waiting out
  // the old one.
  wake_.notify_all();
}

std::chrono::milliseconds SessionManager::idleTimeout() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return options_.idleTimeout;
}

// The caller holds mutex_, which guards the time-out. With limits of 5 and 2 minutes, a session
// idle for 3 minutes has expired if it never signed in and lives on if it did.
bool SessionManager::expired(const Session& session, std::chrono::steady_clock::time_point now) const {
  if (session.isBusy()) return false;
  auto limit = options_.idleTimeout;
  if (!session.isSignedIn()) limit = std::min(limit, options_.anonymousTimeout);
  return now - session.lastAccess() > limit;
}

// Takes one new session from the address's budget, which refills at a steady rate up to the burst.
void SessionManager::spend(std::string_view clientAddress, std::chrono::steady_clock::time_point now) {
  if (clientAddress.empty()) return;
  std::string key = addressKey(clientAddress);
  if (key.empty()) {
    // When loopback is budgeted, all its addresses, IPv4 and IPv6, share this one key.
    if (!options_.budgetLoopback) return;
    key = "loopback";
  }
  const double perSecond = options_.newSessionsPerMinute / 60.0;
  if (budgets_.size() >= kMaxBudgets) pruneBudgets(now);
  auto [it, added] = budgets_.try_emplace(std::move(key), Budget{options_.newSessionBurst, now});
  Budget& b = it->second;
  // A new entry starts with the full burst; a known one is first credited for the time since its
  // last refill, capped at the burst.
  if (!added) {
    b.tokens = std::min(options_.newSessionBurst,
                        b.tokens + std::chrono::duration<double>(now - b.refilled).count() * perSecond);
    b.refilled = now;
  }
  if (b.tokens < 1) {
    // The wait until one whole token is there, rounded up: at 30 per minute the rate is 0.5 per
    // second, so 0.2 tokens give 0.8 / 0.5 = 1.6 and the caller is told 2 seconds. With no refill
    // the answer is a fixed 60.
    const double wait = perSecond > 0 ? (1 - b.tokens) / perSecond : 60;
    throw SessionLimitError(SessionLimitError::Reason::AddressBudget,
                            std::chrono::seconds(static_cast<long long>(std::ceil(wait))));
  }
  b.tokens -= 1;
}

// Budgets that have refilled completely carry no information.
void SessionManager::pruneBudgets(std::chrono::steady_clock::time_point now) {
  // Dropping a full budget changes nothing, since spend() would recreate it with the same full
  // burst. With the defaults, an entry left at 10 tokens reaches 40 after 60 seconds and goes.
  const double perSecond = options_.newSessionsPerMinute / 60.0;
  for (auto it = budgets_.begin(); it != budgets_.end();) {
    const double tokens = it->second.tokens + std::chrono::duration<double>(now - it->second.refilled).count() * perSecond;
    it = tokens >= options_.newSessionBurst ? budgets_.erase(it) : std::next(it);
  }
}

// Scans the whole table under the caller's lock; null means that no session may be pushed out.
std::shared_ptr<Session> SessionManager::reclaimable(std::chrono::steady_clock::time_point now) const {
  std::shared_ptr<Session> oldest;
  for (const auto& [id, s] : sessions_) {
    if (s->isSignedIn() || now - s->lastAccess() < options_.reclaimAfter) continue;
    if (!oldest || s->lastAccess() < oldest->lastAccess()) oldest = s;
  }
  return oldest;
}

std::shared_ptr<Session> SessionManager::create(bool secure,
                                                std::map<std::string, std::string, std::less<>> cookies,
                                                std::string_view clientAddress) {
  SessionSettings settings;
  Factory factory;
  std::shared_ptr<Session> session;
  std::shared_ptr<Session> pushedOut;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // The token is spent before the size check, so an attempt refused because the table is full
    // also counts against the address.
    spend(clientAddress, now);
    if (sessions_.size() >= options_.maxSessions) {
      pushedOut = reclaimable(now);
      if (!pushedOut) throw SessionLimitError(SessionLimitError::Reason::Full, std::chrono::seconds(60));
      // Erased directly because finish() would lock mutex_ a second time; the local pointer keeps
      // the session alive until it is retired below.
      sessions_.erase(pushedOut->id());
    }
    settings.appName = options_.appName;
    settings.cacheRoot = options_.cacheRoot;
    settings.secure = secure;
    settings.presentError = presenter_;
    settings.translate = translator_;
    factory = factory_;
    std::string id;
    do {
      id = detail::randomHex(32);
    } while (sessions_.count(id));
    session = std::make_shared<Session>(id, settings);
    sessions_.emplace(id, session);
  }
  // Only now, with mutex_ released: retiring may wait for that session's running request, and its
  // hooks need the mutex.
  if (pushedOut) retire(pushedOut);
  // Set before the factory runs, so the first page can already read them.
  session->setRequestCookies(std::move(cookies));
  try {
    run(*session, [&] {
      if (factory) factory(*session);
    });
  } catch (...) {
    // run() has released the request lock by now, so retiring the half-built session can take it
    // again.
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
    // Judged and touched under one lock, so a sweep cannot expire the session between the check
    // and the touch.
    if (!expired(*session, std::chrono::steady_clock::now())) {
      session->touch();
      return session;
    }
  }
  // finish() locks mutex_ itself, so it has to come after the block.
  finish(session);
  return nullptr;
}

std::string SessionManager::renew(Session& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(session.id());
  // A session that has left the table, or whose id belongs to another object, keeps its id.
  if (it == sessions_.end() || it->second.get() != &session) return session.id();
  std::string id;
  do {
    id = detail::randomHex(32);
  } while (sessions_.count(id));
  // The map's key and the session's own id must change together, because finish() looks the
  // session up by its own id. Moving the node changes the key without copying or releasing the
  // session.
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
  // Works on a snapshot, because finish() locks the mutex and erases from the map being walked.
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
    // When several threads end the same session, the first one erases the entry and the others
    // return here, so it is retired once.
    if (it == sessions_.end() || it->second != session) return;
    sessions_.erase(it);
  }
  retire(session);
}

void SessionManager::retire(const std::shared_ptr<Session>& session) {
  // Going through run() here would lock a request mutex this thread already holds.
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
  // Collected under the lock and finished after it, so a session that is slow to close does not
  // block lookups of the others.
  std::vector<std::shared_ptr<Session>> idle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    for (auto& [id, s] : sessions_) {
      if (expired(*s, now)) idle.push_back(s);
    }
    pruneBudgets(now);
  }
  for (auto& s : idle) finish(s);
  return idle.size();
}

void SessionManager::sweeperLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // A quarter of the shorter time-out, held between 20 ms and 10 s: 2 minutes would give 30 s
    // and is cut to 10 s.
    auto period = std::clamp(std::min(options_.idleTimeout, options_.anonymousTimeout) / 4, std::chrono::milliseconds(20),
                             std::chrono::milliseconds(10000));
    wake_.wait_for(lock, period);
    if (stopping_) break;
    // sweep() locks mutex_ itself; the lock is taken again before stopping_ and the options are
    // read.
    lock.unlock();
    sweep();
    lock.lock();
  }
}

}  // namespace web
