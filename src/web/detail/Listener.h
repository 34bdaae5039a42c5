#pragma once
// The connection side of the web server. One thread per listener waits on all its sockets with
// epoll: it accepts, runs TLS handshakes, reads requests and writes answers without blocking, so
// an idle or slow connection costs a socket and a few bytes, never a thread. A complete request
// goes to the shared worker pool; its answer comes back to the listener's thread to be written.
//
// Limits that keep one client from starving the others: connections per client address and in
// all, a total deadline for each request's head and body (not per read), a deadline for writing an
// answer, and a bounded queue of requests waiting for a worker (beyond it: 503 at once).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/detail/Http.h"
#include "web/detail/Tls.h"

namespace web::detail {

struct ListenerLimits {
  std::size_t maxConnections = 4096;  // per listener
  std::size_t maxPerAddress = 64;     // per client address, over every listener sharing the table
  std::chrono::milliseconds requestTimeout{15000};  // a request's head and body, from its first byte
  std::chrono::milliseconds keepAlive{5000};        // idle time between requests
  std::chrono::milliseconds writeTimeout{60000};    // one whole answer
  ParseLimits parse;
};

// A set of threads, started on demand, serving a bounded queue. At most `running` jobs run at
// once: under saturation requests wait unstarted in the queue, in arrival order, instead of
// sharing the cores by the hundred, so each one runs from start to end without being preempted by
// all the others. A job still running after `stepAside` (a report of several seconds, a request
// waiting for its session) no longer counts against that limit, so slow jobs never hold the quick
// ones up for longer than that.
class WorkerPool {
 public:
  // `running` 0: as many as `threads`.
  WorkerPool(std::size_t threads, std::size_t maxQueued, std::size_t running = 0,
             std::chrono::milliseconds stepAside = std::chrono::milliseconds(20));
  ~WorkerPool();  // finishes queued jobs, joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the queue is full (the job is not taken).
  bool submit(std::function<void()> job);

 private:
  struct Running {
    std::chrono::steady_clock::time_point since;
    bool counted = true;
  };
  void run();
  // Lets the counted jobs that have run for `stepAside` go uncounted; the earliest time another
  // one will, or max() when no job counts.
  std::chrono::steady_clock::time_point stepAsideOld();

  std::size_t maxThreads_;
  std::size_t maxQueued_;
  std::size_t maxRunning_;
  std::chrono::milliseconds stepAside_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::vector<Running*> running_;  // the jobs running now, on their workers' stacks
  std::size_t counted_ = 0;        // of them, those that count against maxRunning_
  std::size_t idle_ = 0;
  std::size_t watching_ = 0;  // idle workers waiting for a running job to step aside
  bool stopping_ = false;
};

// Open connections per client address, shared by the plain and the TLS listener.
class AddressTable {
 public:
  explicit AddressTable(std::size_t maxPerAddress) : max_(maxPerAddress) {}
  bool tryAdd(const std::string& address);  // false when the address is at its limit
  void remove(const std::string& address);
  std::size_t count(const std::string& address) const;

 private:
  std::size_t max_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> open_;
};

class Listener {
 public:
  using Handler = std::function<void(HttpRequest&, HttpResponse&)>;
  using Log = std::function<void(const std::string&)>;

  // Takes ownership of `socketFd` (bound and listening). `tls` null: plain HTTP.
  Listener(int socketFd, TlsContext tls, ListenerLimits limits, WorkerPool& workers, AddressTable& addresses,
           Handler handler, Log log);
  ~Listener();  // stop()
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // Closes the socket and every connection; waits for the requests that workers are serving.
  void stop();
  std::size_t connectionCount() const { return connectionCount_.load(); }

  struct Connection;

 private:
  struct Completion {
    std::uint64_t id;
    std::string bytes;
    bool keepAlive;
  };

  void loop();
  void acceptAll();
  void onEvent(Connection& c, std::uint32_t events);
  void handshake(Connection& c);
  void readRequests(Connection& c);
  void dispatch(Connection& c, HttpRequest request);
  void startWriting(Connection& c, std::string bytes, bool keepAlive);
  void writePending(Connection& c);
  void answerAndClose(Connection& c, int status);
  void beginClosing(Connection& c);
  void drain(Connection& c);
  void close(std::uint64_t id);
  void updateInterest(Connection& c);
  void sweep();
  void takeCompletions();
  bool evictIdle();

  int listenFd_;
  int epollFd_ = -1;
  int wakeFd_ = -1;
  int spareFd_ = -1;  // given up to accept and drop a connection when descriptors run out
  int port_ = 0;
  TlsContext tls_;
  ListenerLimits limits_;
  WorkerPool& workers_;
  AddressTable& addresses_;
  Handler handler_;
  Log log_;

  std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;  // loop thread only
  std::vector<std::uint64_t> dead_;  // closed in this turn of the loop, erased at its end
  std::uint64_t nextId_ = 2;  // 0 and 1 tag the listening socket and the wake-up
  std::atomic<std::size_t> connectionCount_{0};
  std::chrono::steady_clock::time_point lastSweep_;
  bool loggedFull_ = false;

  std::mutex mutex_;  // guards completions_, inFlight_, stopping_
  std::condition_variable idle_;
  std::vector<Completion> completions_;
  std::size_t inFlight_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace web::detail
