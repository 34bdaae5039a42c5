/*
 * Serves connections from one epoll thread and hands complete requests to a pool of workers. The
 * loop accepts, reads and writes; a connection with a whole request turns Busy and its job runs
 * the handler on a worker, which queues the serialized answer in completions_ and wakes the loop
 * through wakeFd_. Connection objects belong to the loop thread alone, and workers refer to them
 * by id; mutex_ guards what both sides touch: stopping_, inFlight_ and completions_. Closed
 * connections are marked Dead and erased at the end of the loop's turn. The worker pool also
 * limits how many jobs count as running, and lets long ones stop counting.
 */
#include "web/detail/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "web/Error.h"

namespace web::detail {

namespace {

using Clock = std::chrono::steady_clock;

// Connection ids travel in the same epoll field as these two tags, so an id must differ from both.
constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
// Also the timeout of epoll_wait, so time limits are checked on a quiet server too, roughly this
// much late at worst while the loop is not held up.
constexpr auto kSweepPeriod = std::chrono::milliseconds(100);
constexpr auto kLingerTime = std::chrono::seconds(2);
// Together with kLingerTime this bounds how long a closing connection goes on reading what its
// client still sends.
constexpr std::size_t kLingerBytes = 1 << 20;

std::string addressText(const sockaddr_storage& sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(sa).sin_addr, buf, sizeof buf);
  } else if (sa.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(sa);
    // An IPv4 client on an IPv6 socket is written in plain IPv4 form, from the last four of the 16
    // bytes, so it has the same key in the address table as on an IPv4 socket.
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
      inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[12], buf, sizeof buf);
    } else {
      inet_ntop(AF_INET6, &a6.sin6_addr, buf, sizeof buf);
    }
  }
  return buf;
}

// Asks the socket itself, so a socket bound to port 0 reports the port the system chose. Failure
// gives 0.
int boundPort(int fd) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  if (sa.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in&>(sa).sin_port);
  if (sa.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(sa).sin6_port);
  return 0;
}

}  // namespace

// ---- WorkerPool -------------------------------------------------------------------------------

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued, std::size_t running,
                       std::chrono::milliseconds stepAside)
    : maxThreads_(std::max<std::size_t>(1, threads)),
      maxQueued_(std::max<std::size_t>(1, maxQueued)),
      maxRunning_(running == 0 ? maxThreads_ : std::min(running, maxThreads_)),
      stepAside_(stepAside) {}

// Jobs already queued still run, as a worker leaves only when the queue is empty. threads_ is read
// without the lock because submit starts no thread once stopping_ is set.
WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

// Threads are started on demand, up to maxThreads_. On false the job is dropped unrun, and the
// caller has to undo whatever it counted for it.
bool WorkerPool::submit(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || queue_.size() >= maxQueued_) return false;
  queue_.push_back(std::move(job));
  if (idle_ == 0) {
    // A worker that cannot start the job yet still watches for a running one to step aside.
    if (threads_.size() < maxThreads_) threads_.emplace_back([this] { run(); });
  } else if (counted_ < maxRunning_ || watching_ == 0) {
    // Otherwise the next job to end, or the watcher at its deadline, starts it: waking another
    // worker now would only send it back to sleep.
    ready_.notify_one();
  }
  return true;
}

// Called with mutex_ held. A job that has run for stepAside_ goes on running but gives up its
// counted place, so a queued job can start beside it. With a limit of 50 ms and jobs at 60 and 20
// ms, the first is uncounted and the result lies 30 ms ahead. With no counted job left the result
// is time_point::max().
Clock::time_point WorkerPool::stepAsideOld() {
  const auto now = Clock::now();
  auto next = Clock::time_point::max();
  std::size_t freed = 0;
  for (Running* r : running_) {
    if (!r->counted) continue;
    if (now - r->since >= stepAside_) {
      r->counted = false;
      --counted_;
      ++freed;
    } else {
      next = std::min(next, r->since + stepAside_);
    }
  }
  if (freed > 1) ready_.notify_all();  // the caller takes one job; the others are for the rest
  return next;
}

void WorkerPool::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    for (;;) {
      // The queue is looked at before stopping_, so accepted jobs are finished before the workers
      // leave.
      if (queue_.empty()) {
        if (stopping_) {
          --idle_;
          return;
        }
        ready_.wait(lock);
      } else if (counted_ < maxRunning_) {
        break;
      } else if (const auto next = stepAsideOld(); counted_ >= maxRunning_) {
        // No place came free, so this worker sleeps until the next job is due to step aside.
        // watching_ tells submit that someone will wake by then. Had a place come free, the loop
        // would go round and take the job.
        ++watching_;
        ready_.wait_until(lock, next);
        --watching_;
      }
    }
    --idle_;
    auto job = std::move(queue_.front());
    queue_.pop_front();
    // running_ holds a pointer to this local, so it has to be erased from there before the
    // iteration ends.
    Running self{Clock::now()};
    running_.push_back(&self);
    ++counted_;
    lock.unlock();
    job();  // jobs catch their own exceptions
    // Destroys what the job captured while the mutex is free; otherwise that would happen at the
    // end of the iteration, holding up the other workers.
    job = nullptr;
    lock.lock();
    // If stepAsideOld has already taken the place back, a second decrement would make counted_ too
    // low.
    if (self.counted) --counted_;
    std::erase(running_, &self);
    // This worker takes the next queued job itself; at the end the watchers may leave.
    if (stopping_ && queue_.empty()) ready_.notify_all();
  }
}

// ---- AddressTable -----------------------------------------------------------------------------

bool AddressTable::tryAdd(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The entry is created at 0 for a new address. A true result must be matched by one remove.
  auto& n = open_[address];
  if (n >= max_) return false;
  ++n;
  return true;
}

void AddressTable::remove(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(address);
  if (it == open_.end()) return;
  // Entries go at zero, so the table holds addresses with open connections instead of growing with
  // each visitor.
  if (--it->second == 0) open_.erase(it);
}

std::size_t AddressTable::count(const std::string& address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(address);
  return it == open_.end() ? 0 : it->second;
}

// ---- Listener ---------------------------------------------------------------------------------

struct Listener::Connection {
  // Handshake occurs with TLS only. The usual round is Reading, Busy, Writing and back to Reading,
  // or on to Closing; close makes it Dead from the other states. While Busy, a worker has the
  // request and the loop leaves the socket alone.
  enum class State { Handshake, Reading, Busy, Writing, Closing, Dead };

  std::uint64_t id = 0;
  int fd = -1;
  std::string address;
  SSL* ssl = nullptr;
  State state = State::Reading;
  RequestReader reader;
  std::string out;
  std::size_t outPos = 0;
  bool keepAliveAfterWrite = false;
  // True until the first dispatch. It keeps the connection from being treated as an idle
  // keep-alive one by sweep and evictIdle.
  bool firstRequest = true;
  // Bytes of the next request have arrived, so requestTimeout applies instead of keepAlive.
  bool requestStarted = false;
  bool sentContinue = false;
  Clock::time_point since;  // accept, start of the request, start of the answer or of closing
  int sslWant = 0;          // SSL_ERROR_WANT_READ or _WRITE from the last TLS call, else 0
  // registered and interest mirror what epoll knows about fd, so updateInterest can skip needless
  // system calls.
  bool registered = false;
  std::uint32_t interest = 0;
  std::size_t drained = 0;

  explicit Connection(ParseLimits limits) : reader(limits) {}
  // Also cleans up a connection that fails before it enters connections_. After close, ssl is null
  // and fd is -1, so nothing is released twice.
  ~Connection() {
    if (ssl) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }

  // > 0: bytes read; 0: nothing now; -1: closed or failed.
  long receive(char* buf, std::size_t n) {
    if (ssl) {
      // SSL_get_error also looks at the thread's error queue; an old entry would make a mere "try
      // again" look like a failure.
      ERR_clear_error();
      const int r = SSL_read(ssl, buf, static_cast<int>(n));
      if (r > 0) {
        sslWant = 0;
        return r;
      }
      const int err = SSL_get_error(ssl, r);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        // A TLS read may have to wait until the socket is writable, and a write until it is
        // readable; updateInterest picks the direction from this.
        sslWant = err;
        return 0;
      }
      return -1;
    }
    for (;;) {
      const ssize_t r = ::recv(fd, buf, n, 0);
      if (r > 0) return r;
      // Zero from recv is the client's orderly end, reported like a failure because 0 means
      // "nothing now" here.
      if (r == 0) return -1;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  // Same results as receive: bytes written, 0 when the socket takes nothing now, -1 on failure.
  // Fewer than n bytes may be taken.
  long send(const char* buf, std::size_t n) {
    if (ssl) {
      ERR_clear_error();
      // The length is an int here, so a larger answer is capped and goes out over several calls.
      const int w = SSL_write(ssl, buf, static_cast<int>(std::min<std::size_t>(n, 1 << 30)));
      if (w > 0) {
        sslWant = 0;
        return w;
      }
      const int err = SSL_get_error(ssl, w);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        sslWant = err;
        return 0;
      }
      return -1;
    }
    for (;;) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error; by default SIGPIPE would
      // end the process.
      const ssize_t w = ::send(fd, buf, n, MSG_NOSIGNAL);
      if (w >= 0) return w;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }
};

// Takes over socketFd: it is closed on failure here, or by the loop when it stops.
Listener::Listener(int socketFd, TlsContext tls, ListenerLimits limits, WorkerPool& workers, AddressTable& addresses,
                   Handler handler, Log log)
    : listenFd_(socketFd),
      tls_(std::move(tls)),
      limits_(limits),
      workers_(workers),
      addresses_(addresses),
      handler_(std::move(handler)),
      log_(std::move(log)) {
  port_ = boundPort(listenFd_);
  ::fcntl(listenFd_, F_SETFL, ::fcntl(listenFd_, F_GETFL) | O_NONBLOCK);
  epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (epollFd_ < 0 || wakeFd_ < 0) {
    // The text is taken first because the close calls below may change errno.
    const std::string cause = std::strerror(errno);
    if (epollFd_ >= 0) ::close(epollFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (spareFd_ >= 0) ::close(spareFd_);
    ::close(listenFd_);
    throw Error("Cannot start the listener: " + cause);
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
  ev.data.u64 = kWakeTag;
  ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &ev);
  lastSweep_ = Clock::now();
  // The thread starts last, since loop uses the descriptors and lastSweep_ set above.
  thread_ = std::thread([this] { loop(); });
}

Listener::~Listener() {
  stop();
  ::close(epollFd_);
  ::close(wakeFd_);
  if (spareFd_ >= 0) ::close(spareFd_);
}

// Blocks until the jobs in flight have ended. A handler must not call it: the loop waits for
// inFlight_ to reach 0, and the handler's own job is counted there. The lock is released before
// the join because the loop needs it to finish.
void Listener::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
}

void Listener::loop() {
  epoll_event events[128];
  for (;;) {
    // An interrupted wait returns -1; the inner loop then does nothing and the rest of the turn
    // runs as usual.
    const int n = ::epoll_wait(epollFd_, events, 128, static_cast<int>(kSweepPeriod.count()));
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kListenTag) {
        acceptAll();
      } else if (tag == kWakeTag) {
        // Reading resets the counter; otherwise the descriptor would stay readable and wake the
        // loop endlessly. The answers themselves are taken below.
        std::uint64_t count;
        [[maybe_unused]] auto r = ::read(wakeFd_, &count, sizeof count);
      } else if (auto it = connections_.find(tag); it != connections_.end()) {
        // A connection closed earlier in this batch is still in the map as Dead, and onEvent
        // ignores it.
        onEvent(*it->second, events[i].events);
      }
    }
    takeCompletions();
    if (Clock::now() - lastSweep_ >= kSweepPeriod) sweep();

    bool stopping;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping = stopping_;
    }
    if (stopping) {
      if (listenFd_ >= 0) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, listenFd_, nullptr);
        ::close(listenFd_);
        listenFd_ = -1;
      }
      // close only marks entries, so the iteration stays valid. Busy ones wait for their
      // completion, which takeCompletions then closes.
      for (auto& [id, c] : connections_) {
        if (c->state != Connection::State::Busy) close(id);
      }
    }
    for (auto id : dead_) connections_.erase(id);
    dead_.clear();
    connectionCount_ = connections_.size();
    if (stopping) {
      std::lock_guard<std::mutex> lock(mutex_);
      // Jobs use this object's mutex, queue and wakeFd_, so the thread may end only when none is
      // left.
      if (inFlight_ == 0 && completions_.empty() && connections_.empty()) break;
    }
  }
}

void Listener::acceptAll() {
  for (;;) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Logged once per shortage; the next successful accept arms the message again.
        if (!loggedFull_ && log_) log_("The server has run out of file descriptors; connections are refused");
        loggedFull_ = true;
        if (evictIdle()) {
          // The descriptor comes free once the loop reaps the evicted connection.
          return;
        }
        // Accept and drop one connection through a descriptor kept in reserve, so the pending
        // connection does not wake the loop again and again.
        if (spareFd_ >= 0) {
          ::close(spareFd_);
          int dropped = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (dropped >= 0) ::close(dropped);
          spareFd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        return;
      }
      return;  // EAGAIN or a transient failure: wait for the next readiness
    }
    loggedFull_ = false;
    std::string address = addressText(sa);
    // Evicted entries count in size() until the end of the turn, so further clients accepted in
    // this turn evict one more each.
    if (connections_.size() >= limits_.maxConnections && !evictIdle()) {
      ::close(fd);
      continue;
    }
    // The last of the refusals, because from here on the address is counted and has to be given
    // back, by close or by the failure branch below.
    if (!addresses_.tryAdd(address)) {
      ::close(fd);
      continue;
    }
    // Without this, Nagle's algorithm could hold back the last small piece of an answer until
    // earlier data is acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>(limits_.parse);
    // Ids count upwards, while the system reuses descriptor numbers, so a late event or answer
    // cannot reach a newer connection.
    c->id = nextId_++;
    c->fd = fd;
    c->address = std::move(address);
    c->since = Clock::now();
    if (tls_) {
      c->ssl = SSL_new(tls_.get());
      if (!c->ssl || SSL_set_fd(c->ssl, fd) != 1) {
        // The destructor of c frees the TLS object and the descriptor, but the address count has
        // to be returned by hand.
        addresses_.remove(c->address);
        continue;
      }
      SSL_set_accept_state(c->ssl);
      c->state = Connection::State::Handshake;
    }
    Connection& ref = *c;
    connections_.emplace(c->id, std::move(c));
    updateInterest(ref);
  }
}

void Listener::updateInterest(Connection& c) {
  using State = Connection::State;
  std::uint32_t ev = 0;
  switch (c.state) {
    case State::Handshake:
    case State::Reading: ev = c.sslWant == SSL_ERROR_WANT_WRITE ? EPOLLOUT : EPOLLIN; break;
    case State::Writing: ev = c.sslWant == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT; break;
    case State::Closing: ev = EPOLLIN; break;
    case State::Busy:
    case State::Dead:
      // Taken out of epoll altogether: readiness is level-triggered, so unread bytes or a hang-up
      // would wake the loop over and over while the worker is busy.
      if (c.registered) ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, c.fd, nullptr);
      c.registered = false;
      return;
  }
  if (c.registered && ev == c.interest) return;
  epoll_event e{};
  e.events = ev;
  e.data.u64 = c.id;
  ::epoll_ctl(epollFd_, c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &e);
  c.registered = true;
  c.interest = ev;
}

// The event bits are not needed: an error or hang-up shows in the result of the next read or
// write.
void Listener::onEvent(Connection& c, std::uint32_t) {
  using State = Connection::State;
  switch (c.state) {
    case State::Handshake: handshake(c); break;
    case State::Reading: readRequests(c); break;
    case State::Writing: writePending(c); break;
    case State::Closing: drain(c); break;
    case State::Busy:
    case State::Dead: break;
  }
}

void Listener::handshake(Connection& c) {
  ERR_clear_error();
  const int r = SSL_accept(c.ssl);
  if (r == 1) {
    c.sslWant = 0;
    c.state = Connection::State::Reading;
    // Bytes of the first request may already sit inside the TLS object, where epoll cannot report
    // them.
    readRequests(c);
    return;
  }
  const int err = SSL_get_error(c.ssl, r);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    c.sslWant = err;
    updateInterest(c);
    return;
  }
  ERR_clear_error();
  close(c.id);
}

void Listener::readRequests(Connection& c) {
  char buf[16384];
  for (;;) {
    HttpRequest request;
    // The buffer is parsed before the socket is read, as a request already received brings no new
    // event.
    const ParseOutcome outcome = c.reader.next(request);
    // One request at a time: the next stays buffered until this answer is written, which keeps
    // answers in request order.
    if (outcome.status == ParseStatus::Complete) return dispatch(c, std::move(request));
    if (outcome.status == ParseStatus::Error) return answerAndClose(c, outcome.errorStatus);
    if (c.reader.wantsContinue() && !c.sentContinue) {
      // A client that waits for this before its body; a partial write only delays it.
      static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      c.sentContinue = true;
      c.send(kContinue, sizeof kContinue - 1);
    }
    const long n = c.receive(buf, sizeof buf);
    if (n < 0) return close(c.id);
    if (n == 0) return updateInterest(c);
    if (!c.requestStarted) {
      // since is set at the first bytes and not moved by later ones, so a slow trickle does not
      // extend requestTimeout.
      c.requestStarted = true;
      // The first request's time counts from the connection's start, handshake included.
      if (!c.firstRequest) c.since = Clock::now();
    }
    c.reader.append(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

void Listener::dispatch(Connection& c, HttpRequest request) {
  c.state = Connection::State::Busy;
  c.firstRequest = false;
  c.requestStarted = false;
  c.sentContinue = false;
  updateInterest(c);
  request.clientAddress = c.address;
  request.secure = tls_ != nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before submit, since the job may finish before submit returns.
    ++inFlight_;
  }
  const bool taken = workers_.submit([this, id = c.id, request = std::move(request)]() mutable {
    HttpResponse response;
    try {
      handler_(request, response);
    } catch (const std::exception& e) {
      if (log_) log_(std::string("Request failed: ") + e.what());
      // Whatever the handler had filled in before it threw is discarded.
      response = HttpResponse{};
      response.text(500, "text/plain; charset=utf-8", "Server error");
    } catch (...) {
      response = HttpResponse{};
      response.text(500, "text/plain; charset=utf-8", "Server error");
    }
    const bool keepAlive = request.keepAlive && !response.close;
    // Serialized on the worker, so the loop has nothing left to do but send the bytes.
    std::string bytes = serializeResponse(response, keepAlive, request.method == "HEAD");
    std::lock_guard<std::mutex> lock(mutex_);
    // One wake-up for all the answers that pile up before the loop takes them.
    if (completions_.empty()) {
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    // The answer is queued and inFlight_ lowered under one lock, so a stopping loop sees at least
    // one of the two and does not leave early.
    completions_.push_back({id, std::move(bytes), keepAlive});
    --inFlight_;
  });
  if (!taken) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The job will not run and lower the count itself; left as it is, stop would wait forever.
      --inFlight_;
    }
    HttpResponse busy;
    busy.text(503, "text/plain; charset=utf-8", "The server is busy. Please try again in a moment.");
    busy.set("Retry-After", "2");
    startWriting(c, serializeResponse(busy, false, false), false);
  }
}

void Listener::takeCompletions() {
  std::vector<Completion> done;
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the whole batch in one short lock. Leaving completions_ empty also makes the next
    // answer write to wakeFd_ again.
    done.swap(completions_);
    stopping = stopping_;
  }
  for (auto& d : done) {
    auto it = connections_.find(d.id);
    if (it == connections_.end() || it->second->state != Connection::State::Busy) continue;
    // While stopping, finished answers are discarded and their connections closed.
    if (stopping) {
      close(d.id);
      continue;
    }
    startWriting(*it->second, std::move(d.bytes), d.keepAlive);
  }
}

void Listener::startWriting(Connection& c, std::string bytes, bool keepAlive) {
  c.out = std::move(bytes);
  c.outPos = 0;
  c.keepAliveAfterWrite = keepAlive;
  c.state = Connection::State::Writing;
  // Set once per answer, so writeTimeout covers the whole answer and not each partial write.
  c.since = Clock::now();
  writePending(c);
}

void Listener::writePending(Connection& c) {
  while (c.outPos < c.out.size()) {
    const long n = c.send(c.out.data() + c.outPos, c.out.size() - c.outPos);
    if (n < 0) return close(c.id);
    // If the socket takes 16,000 of 40,000 bytes and then no more, outPos stays at 16,000 and the
    // next event sends the other 24,000.
    if (n == 0) return updateInterest(c);
    c.outPos += static_cast<std::size_t>(n);
  }
  // Swapping with an empty string frees the memory; clear would leave a large answer's buffer with
  // an idle connection.
  std::string().swap(c.out);
  c.outPos = 0;
  if (!c.keepAliveAfterWrite) return beginClosing(c);
  c.state = Connection::State::Reading;
  c.since = Clock::now();
  // Bytes left over from the last read already belong to the next request, so the connection is
  // not idle and evictIdle passes it over.
  c.requestStarted = c.reader.buffered() > 0;
  updateInterest(c);
  readRequests(c);  // a request may already wait in the buffer
}

// Used for malformed requests and for 408 from sweep; the stream position can no longer be relied
// on, so the connection is not reused.
void Listener::answerAndClose(Connection& c, int status) {
  HttpResponse response;
  response.text(status, "text/plain; charset=utf-8", std::string(reasonPhrase(status)));
  startWriting(c, serializeResponse(response, false, false), false);
}

void Listener::beginClosing(Connection& c) {
  // Closing while the client still sends would reset the connection and could destroy the answer
  // in flight; the write side is shut and what arrives is read and dropped for a short while.
  if (c.ssl) {
    ERR_clear_error();
    SSL_shutdown(c.ssl);
    ERR_clear_error();
  }
  ::shutdown(c.fd, SHUT_WR);
  c.state = Connection::State::Closing;
  c.since = Clock::now();
  // Closing reads the plain socket, so a direction wanted by TLS no longer matters.
  c.sslWant = 0;
  updateInterest(c);
  drain(c);
}

void Listener::drain(Connection& c) {
  char buf[16384];
  for (;;) {
    // Read past the TLS layer on purpose: the bytes are thrown away, so they need no decryption.
    const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
    if (r > 0) {
      c.drained += static_cast<std::size_t>(r);
      if (c.drained > kLingerBytes) return close(c.id);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // The client has not finished; the next event continues here, or sweep ends it after
    // kLingerTime.
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return close(c.id);
  }
}

void Listener::close(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  // A second call does nothing, so the address is given back just once.
  if (c.state == Connection::State::Dead) return;
  c.state = Connection::State::Dead;
  // Deregistered while the descriptor is still open, because epoll_ctl needs a valid one.
  updateInterest(c);
  if (c.ssl) {
    SSL_free(c.ssl);
    c.ssl = nullptr;
  }
  ::close(c.fd);
  c.fd = -1;
  addresses_.remove(c.address);
  // The entry goes at the end of the loop's turn, so callers up the stack never see it freed.
  dead_.push_back(id);
}

// Closes the keep-alive connection that has been idle longest. Clients still sending a request, or
// yet to send their first, are spared; false means there was nobody to evict.
bool Listener::evictIdle() {
  Connection* oldest = nullptr;
  for (auto& [id, c] : connections_) {
    if (c->state == Connection::State::Reading && !c->firstRequest && !c->requestStarted &&
        (!oldest || c->since < oldest->since)) {
      oldest = c.get();
    }
  }
  if (!oldest) return false;
  close(oldest->id);
  return true;
}

void Listener::sweep() {
  using State = Connection::State;
  const auto now = Clock::now();
  lastSweep_ = now;
  std::vector<std::uint64_t> expired, late;
  for (auto& [id, c] : connections_) {
    switch (c->state) {
      case State::Handshake:
      case State::Reading:
        // An idle keep-alive connection is closed without an answer. Otherwise requestTimeout
        // applies, and a connection with part of a request in its buffer is told 408 first.
        if (!c->requestStarted && !c->firstRequest) {
          if (now - c->since > limits_.keepAlive) expired.push_back(id);
        } else if (now - c->since > limits_.requestTimeout) {
          (c->state == State::Reading && c->reader.buffered() > 0 ? late : expired).push_back(id);
        }
        break;
      case State::Writing:
        if (now - c->since > limits_.writeTimeout) expired.push_back(id);
        break;
      case State::Closing:
        if (now - c->since > kLingerTime) expired.push_back(id);
        break;
      case State::Busy:
      case State::Dead: break;
    }
  }
  for (auto id : expired) close(id);
  for (auto id : late) {
    // Answering may finish at once and go on to closing, which is why it happens after the walk
    // over the map.
    if (auto it = connections_.find(id); it != connections_.end()) answerAndClose(*it->second, 408);
  }
}

}  // namespace web::detail
