// Load client for the page framework on loopback: N sessions send async events concurrently.
// Reports server time per event (median, p99), round trips, throughput against a small static
// file, memory per idle session and the time from construction to listening.
//
//   web_event_bench [sessions=200] [events-per-session=50] [think-ms=0] [client=process|threads]
//                   [limit=both|on|off] [rounds=3]
//
// think-ms is the pause of each simulated browser between its events; 0 keeps every session's
// next event in flight at once (saturation on this machine's cores).
// client=process runs the load in a child process with two threads driving all keep-alive
// connections through poll(), so the client adds two runnable threads next to the server instead
// of one per session; client=threads keeps one blocking client thread per session in the server's
// process. limit=both measures the server without and with its limit of requests running at once
// (one per hardware thread), taking turns over the rounds of the same run; figures pool all rounds
// of a configuration.

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "web/Controls.h"
#include "web/Page.h"
#include "web/Server.h"

namespace {

using Clock = std::chrono::steady_clock;

// About the size of the main clock page: a menu, a dozen lists and boxes, toolbar buttons.
class BenchPage : public web::Page {
 public:
  // The load uses only a few of these controls: a click on btnIn with values for edt0 and cbo1,
  // answered through lblTime. The names must match those in eventBody() and in the clients' reply
  // checks.
  explicit BenchPage(web::Session& s) : Page(s, "Hourwick", 800, 600) {
    auto* file = mainMenu().add("File1", "&File");
    file->add("Exit1", "&Exit");
    auto* clock = mainMenu().add("Clock1", "&Clock");
    for (int i = 0; i < 10; ++i) clock->add("ClockItem" + std::to_string(i), "Item &" + std::to_string(i));
    for (int i = 0; i < 4; ++i) {
      auto* cbo = add<web::ComboBox>("cbo" + std::to_string(i));
      cbo->setItems({"", "ACME", "Globex", "Initech", "Umbrella", "Hooli"});
      cbo->setBounds(100, 100 + i * 56, 200, 28);
      add<web::Label>("lbl" + std::to_string(i), "Label " + std::to_string(i))->setBounds(100, 84 + i * 56, 200, 16);
    }
    for (int i = 0; i < 8; ++i) add<web::Edit>("edt" + std::to_string(i))->setBounds(320, 100 + i * 40, 120, 28);
    for (int i = 0; i < 6; ++i) add<web::ImageButton>("img" + std::to_string(i), "/x.gif", "Hint")->setBounds(8 + i * 40, 8, 32, 32);
    lblTime = add<web::Label>("lblTime", "");
    auto* btn = add<web::Button>("btnIn", "In");
    // The growing count gives the label a new caption on each click, even when the text of edt0 is
    // the same as before. Both load clients count an event reply without "lblTime" in it as a
    // failure.
    btn->onClick = [this] { lblTime->setCaption(get<web::Edit>("edt0")->text() + " " + std::to_string(++count)); };
    add<web::Timer>("Timer1", 1000)->onAsyncTimer = [this] { lblTime->setCaption(std::to_string(++count)); };
  }
  web::Label* lblTime;
  long count = 0;
};

// The cookie holds only the name=value pair, ready to be sent back as a Cookie header. It stays
// empty when the response sets none.
struct Reply {
  int status;
  std::string body;
  std::string cookie;
};

// One blocking exchange on a keep-alive connection. The body is read to its end before returning,
// so the same session object can carry the next request.
Reply request(Poco::Net::HTTPClientSession& s, const std::string& method, const std::string& path,
              const std::string& body, const std::string& cookie) {
  Poco::Net::HTTPRequest req(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
  req.setKeepAlive(true);
  if (!cookie.empty()) req.set("Cookie", cookie);
  if (!body.empty()) {
    req.setContentType("application/json");
    req.setContentLength(static_cast<std::streamsize>(body.size()));
  }
  s.sendRequest(req) << body;
  Poco::Net::HTTPResponse res;
  Reply r;
  Poco::StreamCopier::copyToString(s.receiveResponse(res), r.body);
  r.status = res.getStatus();
  if (res.has("Set-Cookie")) {
    std::string c = res.get("Set-Cookie");
    // Cuts the attributes off: "HWSID=abc; Path=/" becomes "HWSID=abc". Without a semicolon find()
    // gives npos and the whole value is kept.
    r.cookie = c.substr(0, c.find(';'));
  }
  return r;
}

// Text between the first `a` and the next `b` after it: for `,"page":7,` with a = `,"page":` and b
// = `,` the result is "7". A missing `a` gives an empty string; a missing `b` gives the rest of
// `s`, because substr() clamps the length.
std::string between(const std::string& s, const std::string& a, const std::string& b) {
  auto i = s.find(a);
  if (i == std::string::npos) return {};
  i += a.size();
  return s.substr(i, s.find(b, i) - i);
}

// Resident memory of this process in kB, from the Linux status file. For a line such as "VmRSS:
// 5120 kB", stol skips the blanks and stops at the unit, giving 5120. The result is 0 when there
// is no such line.
long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

using hwbench::Quantile;


// The page value goes in without quotes, exactly as it was cut from the start reply. The event
// number makes the text of edt0 differ from one event to the next: v0, v1, v2.
std::string eventBody(const std::string& token, const std::string& page, int e) {
  return "{\"token\":\"" + token + "\",\"page\":" + page +
         ",\"source\":\"btnIn\",\"kind\":\"click\",\"values\":{\"edt0\":\"v" + std::to_string(e) +
         "\",\"cbo1\":\"2\"}}";
}

// What a load client reports to the server's process.
struct LoadResult {
  int failures = 0;
  // Wall time of the whole phase over all sessions, think pauses included; it is not the sum of
  // the round trips.
  double eventSeconds = 0;
  double staticSeconds = 0;
  std::vector<double> roundTrips;  // µs per event
};

// ---- Load in a child process: few threads, non-blocking keep-alive connections under poll(). ----

enum class Phase { start, event, file };

// State of one connection with at most one request in flight. `waiting` is true from queueing a
// request until its complete response or a failure; `out` from outPos on is still unsent, and `in`
// collects bytes until completeResponse() accepts them. `left` counts the requests still to be
// answered in this phase, and `sent` numbers them.
struct Conn {
  int fd = -1;
  std::string cookie, token, page;
  std::string out;
  std::size_t outPos = 0;
  std::string in;
  bool waiting = false;
  int left = 0;
  int sent = 0;
  Clock::time_point sentAt, nextAt;
};

// Connects while the socket is still blocking, so the result is known on return, and only then
// makes it non-blocking for drive(). Returns -1 on failure; otherwise the caller must close the
// descriptor.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  // TCP_NODELAY sends small requests at once instead of letting Nagle's algorithm hold them back,
  // which would distort the round trips.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Writes what is pending; false when the connection failed.
bool flush(Conn& c) {
  while (c.outPos < c.out.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole client.
    ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
    // A full socket buffer is not a failure: outPos keeps the place, and drive() calls again when
    // poll() reports POLLOUT.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.outPos += static_cast<std::size_t>(n);
  }
  return true;
}

// Length of the complete response at the front of `in`, 0 while it is still incomplete.
std::size_t completeResponse(const std::string& in, int& status, std::string& body, std::string& cookie) {
  auto end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  // Keeping two bytes of the blank line leaves the last header with its own line end, so the
  // searches below treat it like the others.
  std::string head = in.substr(0, end + 2);
  // The lower-case copy has the same offsets as `head`, so a position found in it is valid in
  // both. The search text is 17 characters long, which is the step to the number; strtoul skips
  // the blank before it.
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  std::size_t length = 0;
  if (auto i = lower.find("\r\ncontent-length:"); i != std::string::npos) length = std::strtoul(head.c_str() + i + 17, nullptr, 10);
  // Without a Content-Length header the length stays 0 and the response counts as complete after
  // its headers. With the headers ending at 96 and a length of 50, 150 bytes are needed; 149 still
  // return 0 and leave the output arguments untouched.
  if (in.size() < end + 4 + length) return 0;
  status = std::atoi(head.c_str() + head.find(' ') + 1);
  body = in.substr(end + 4, length);
  if (auto i = head.find("Set-Cookie: HWSID="); i != std::string::npos) {
    // Skips the 12 characters of "Set-Cookie: ", so the cookie keeps its name; it ends at the
    // first attribute or at the line end.
    i += 12;
    cookie = head.substr(i, head.find_first_of(";\r", i) - i);
  }
  return end + 4 + length;
}

// Overwrites the output buffer, so it may be called only when no request of this connection is
// pending. `sent` is raised after the body is built, which makes the first event of a phase number
// 0.
void queueRequest(Conn& c, Phase phase) {
  std::string body = phase == Phase::event ? eventBody(c.token, c.page, c.sent) : std::string();
  const char* line = phase == Phase::start ? "GET /$/start" : phase == Phase::event ? "POST /$/event" : "GET /x.gif";
  c.out = std::string(line) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n";
  if (!c.cookie.empty()) c.out += "Cookie: " + c.cookie + "\r\n";
  if (!body.empty()) c.out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  c.out += "\r\n" + body;
  c.outPos = 0;
  ++c.sent;
}

// Drives the connections through `count` requests each; appends event round trips in µs.
int drive(std::vector<Conn*>& conns, Phase phase, int count, int thinkMs, std::vector<double>& roundTrips) {
  int failures = 0;
  auto now = Clock::now();
  for (Conn* c : conns) {
    // A connection that never opened gets no requests here; processClient() has already counted it
    // as a failure.
    c->left = c->fd < 0 ? 0 : count;
    c->sent = 0;
    c->waiting = false;
    c->nextAt = now;
  }
  std::vector<pollfd> fds;
  std::vector<Conn*> polled;
  char buf[16384];
  for (;;) {
    now = Clock::now();
    bool any = false;
    // -1 lets poll() wait without limit, which is right while no connection is pausing: only a
    // response or an error can then bring work.
    int timeoutMs = -1;
    fds.clear();
    polled.clear();
    for (Conn* c : conns) {
      if (!c->waiting && c->left > 0 && c->nextAt <= now) {
        queueRequest(*c, phase);
        // Taken after the request text is built, so the round trip covers sending and waiting but
        // not the client's own preparation.
        c->sentAt = Clock::now();
        c->waiting = true;
        if (!flush(*c)) {
          ++failures;
          c->left = 0;
          c->waiting = false;
        }
      }
      if (c->waiting) {
        // POLLOUT is asked for only while bytes are unsent. A socket is writable most of the time,
        // so asking for it permanently would make poll() return at once and spin.
        fds.push_back({c->fd, static_cast<short>(POLLIN | (c->outPos < c->out.size() ? POLLOUT : 0)), 0});
        polled.push_back(c);
        any = true;
      } else if (c->left > 0) {
        any = true;
        // Rounded up so that poll() does not wake before the request is due: 2.3 ms left gives 3.
        // Rounding down would end in timeouts of 0 and a busy loop during the last fraction.
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(c->nextAt - now).count());
        timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
      }
    }
    if (!any) break;
    // An interrupted poll() is harmless: revents was set to 0 above, so the loop below finds
    // nothing and the next pass polls again. Another error ends this thread's phase with one more
    // failure.
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return failures + 1;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      Conn& c = *polled[i];
      // A failed write is turned into POLLERR so that it ends in the same failure branch as a
      // broken connection.
      if (fds[i].revents & POLLOUT && !flush(c)) fds[i].revents |= POLLERR;
      if (fds[i].revents & POLLIN) {
        // Reads until the socket is empty, as one response may arrive in several pieces or exceed
        // the buffer.
        for (;;) {
          ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
          if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            continue;
          }
          // The end of the connection is only noted here. If the buffer already holds a complete
          // response, it is still handled below, and its `continue` passes over the failure
          // branch.
          if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) fds[i].revents |= POLLERR;
          break;
        }
        int status = 0;
        std::string body, cookie;
        if (std::size_t used = completeResponse(c.in, status, body, cookie)) {
          auto done = Clock::now();
          c.in.erase(0, used);
          c.waiting = false;
          --c.left;
          // The think pause starts when the response is complete, so a slow server delays the next
          // event instead of letting events pile up.
          c.nextAt = done + std::chrono::milliseconds(thinkMs);
          if (phase == Phase::event) {
            roundTrips.push_back(std::chrono::duration<double, std::micro>(done - c.sentAt).count());
          }
          if (phase == Phase::start) {
            c.cookie = cookie;
            c.token = between(body, "{\"token\":\"", "\"");
            c.page = between(body, ",\"page\":", ",");
          }
          // A wrong answer counts as one failure but keeps the connection in use, unlike the
          // transport errors below.
          if (status != 200 || (phase == Phase::event && body.find("lblTime") == std::string::npos)) ++failures;
          continue;
        }
      }
      // A lost connection counts once and gives up its remaining requests, so the loop can end.
      // The descriptor stays open until processClient() closes it.
      if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        ++failures;
        c.waiting = false;
        c.left = 0;
      }
    }
  }
  return failures;
}

constexpr int kClientThreads = 2;

// Connecting happens before a phase is timed. `conns` must not be resized after the groups are
// built, because they hold pointers into it.
LoadResult processClient(int port, int sessions, int events, int thinkMs) {
  std::vector<Conn> conns(static_cast<std::size_t>(sessions));
  LoadResult result;
  for (auto& c : conns) {
    c.fd = connectTo(port);
    if (c.fd < 0) ++result.failures;
  }
  std::vector<std::vector<Conn*>> groups(kClientThreads);
  // Deals the connections out in turn: with two threads, 0, 2, 4 go to the first and 1, 3, 5 to
  // the second. No connection is shared, so drive() needs no lock.
  for (std::size_t i = 0; i < conns.size(); ++i) groups[i % kClientThreads].push_back(&conns[i]);
  std::vector<double> roundTrips;
  std::mutex mutex;
  auto phase = [&](Phase p, int count, int think) {
    std::vector<std::thread> threads;
    auto began = Clock::now();
    for (auto& g : groups) {
      threads.emplace_back([&, p, count, think] {
        // Each thread collects its own times and merges them once at the end, so the lock does not
        // disturb the measured requests.
        std::vector<double> mine;
        int failed = drive(g, p, count, think, mine);
        std::lock_guard<std::mutex> lock(mutex);
        result.failures += failed;
        roundTrips.insert(roundTrips.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - began).count();
  };
  // Fetches the cookie, token and page that the event bodies need; its duration is not part of the
  // result.
  phase(Phase::start, 1, 0);
  result.eventSeconds = phase(Phase::event, events, thinkMs);
  result.staticSeconds = phase(Phase::file, events, thinkMs);
  result.roundTrips = std::move(roundTrips);
  for (auto& c : conns) {
    if (c.fd >= 0) ::close(c.fd);
  }
  return result;
}

// Runs this program as the load client in a child process and reads its one-line report.
LoadResult childClient(int port, int sessions, int events, int thinkMs) {
  // /proc/self/exe starts this same program again. These six arguments must match the argc check
  // and the order of reading at the top of main().
  std::vector<std::string> args = {"/proc/self/exe", "--load-client", std::to_string(port), std::to_string(sessions),
                                   std::to_string(events), std::to_string(thinkMs)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  LoadResult r;
  // Assumes failure until a report is read: a failed pipe() or fork(), or a child that prints
  // nothing, leaves the 1 in place.
  r.failures = 1;
  if (::pipe(pipeFds) != 0) return r;
  // The server's threads are running, and after fork() only the calling thread exists in the
  // child. It therefore makes only async-signal-safe calls, with the arguments prepared
  // beforehand; _exit() also avoids flushing output buffers copied from the parent.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buf[4096];
  // Reads to the end of the pipe before waiting for the child. A long report can exceed the pipe's
  // capacity, and the child would then block in its write while the parent waited for its exit.
  // The end is seen only because the parent closed its own write end above.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::istringstream in(text);
  std::size_t count = 0;
  if (pid < 0 || !(in >> r.failures >> r.eventSeconds >> r.staticSeconds >> count)) return r;
  r.roundTrips.resize(count);
  for (auto& rt : r.roundTrips) in >> rt;
  // A report cut off in the middle of its round trips counts as a failure even when the client
  // itself reported none.
  if (!in) r.failures = std::max(r.failures, 1);
  return r;
}

// ---- Load from one blocking client thread per session, in the server's process. ----

LoadResult threadClient(int port, int sessions, int events, int thinkMs) {
  struct Client {
    std::unique_ptr<Poco::Net::HTTPClientSession> http;
    std::string cookie, token, page;
  };
  std::vector<Client> clients(static_cast<std::size_t>(sessions));
  // Sessions are opened one after another, before the timed runs, so their start-up is in neither
  // duration.
  for (auto& c : clients) {
    c.http = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port));
    c.http->setKeepAlive(true);
    Reply r = request(*c.http, "GET", "/$/start", {}, {});
    c.cookie = r.cookie;
    c.token = between(r.body, "{\"token\":\"", "\"");
    c.page = between(r.body, ",\"page\":", ",");
  }
  std::vector<double> roundTrips;
  std::mutex rtMutex;
  std::atomic<int> failures{0};
  auto run = [&](bool staticFile) {
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int i = 0; i < sessions; ++i) {
      // `i` is captured by value because the loop changes it while threads start. Each thread uses
      // only its own client, so only the failure counter and the merged times are shared.
      threads.emplace_back([&, i] {
        Client& c = clients[static_cast<std::size_t>(i)];
        std::vector<double> mine;
        for (int e = 0; e < events; ++e) {
          auto a = Clock::now();
          Reply r = staticFile ? request(*c.http, "GET", "/x.gif", {}, {})
                               : request(*c.http, "POST", "/$/event", eventBody(c.token, c.page, e), c.cookie);
          if (r.status != 200 || (!staticFile && r.body.find("lblTime") == std::string::npos)) ++failures;
          // Taken before the pause, so think time is not in the round trip, though it is in the
          // duration of the whole run.
          mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
          if (thinkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(thinkMs));
        }
        std::lock_guard<std::mutex> lock(rtMutex);
        if (!staticFile) roundTrips.insert(roundTrips.end(), mine.begin(), mine.end());
      });
    }
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  LoadResult r;
  r.eventSeconds = run(false);
  r.staticSeconds = run(true);
  r.failures = failures.load();
  r.roundTrips = std::move(roundTrips);
  return r;
}

// What one server configuration gathered over all rounds.
struct Tally {
  int failures = 0;
  // From the first round only; the durations and time lists below gather over all rounds.
  double startupMs = 0;
  double eventSeconds = 0;
  double staticSeconds = 0;
  std::vector<double> serverTimes;  // µs
  std::vector<double> roundTrips;   // µs
};

}  // namespace

int main(int argc, char** argv) {
  // The child's side of childClient(): the report is one line with failures, both durations, the
  // number of round trips and then the round trips. The parent parses standard output from its
  // first character, so nothing else may be printed before it.
  if (argc == 6 && std::strcmp(argv[1], "--load-client") == 0) {
    LoadResult r = processClient(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    std::string out = std::to_string(r.failures) + " " + std::to_string(r.eventSeconds) + " " +
                      std::to_string(r.staticSeconds) + " " + std::to_string(r.roundTrips.size());
    for (double rt : r.roundTrips) out += " " + std::to_string(rt);
    std::printf("%s\n", out.c_str());
    return 0;
  }
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
  const int events = argc > 2 ? std::atoi(argv[2]) : 50;
  const int thinkMs = argc > 3 ? std::atoi(argv[3]) : 0;
  const std::string clientMode = argc > 4 ? argv[4] : "process";
  const std::string limitMode = argc > 5 ? argv[5] : "both";
  const int rounds = std::max(1, argc > 6 ? std::atoi(argv[6]) : 3);
  const bool inProcess = clientMode == "threads";
  namespace fs = std::filesystem;
  fs::path www = fs::temp_directory_path() / "hw-web-bench-www";
  fs::create_directories(www);
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // server can be asked for it.
  std::ofstream(www / "x.gif") << std::string(400, 'g');

  // "both" yields {false, true}, "on" only {true} and "off" only {false}. The comparison at the
  // end relies on the unlimited configuration coming first.
  std::vector<bool> limits;
  if (limitMode != "on") limits.push_back(false);
  if (limitMode != "off") limits.push_back(true);
  std::vector<Tally> tallies(limits.size());
  long idleKb = 0;
  const int idle = 2000;

  // The configurations take turns round by round, so a change in the machine's load between
  // rounds falls on both alike.
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t g = 0; g < limits.size(); ++g) {
      web::ServerOptions options;
      options.bindAddress = "127.0.0.1";
      // Port 0 lets the system pick a free port; the clients get the real one from server.port().
      options.port = 0;
      options.wwwroot = www;
      options.cacheRoot = fs::temp_directory_path() / "hw-web-bench-cache";
      // Room for one thread per keep-alive connection plus some spare: 200 sessions give 216.
      options.maxThreads = sessions + 16;
      // Every simulated browser speaks from 127.0.0.1.
      options.maxConnectionsPerAddress = static_cast<std::size_t>(sessions) * 2 + 16;
      if (!limits[g]) options.runningRequests = 0;
      Tally& tally = tallies[g];

      // Server time per event: from reading the request to the answer written, on the serving thread.
      std::mutex timesMutex;
      // Declared before the server, as is the mutex, so both outlive it: the observer holds
      // references to them.
      std::vector<double> serverTimes;
      // Space for all expected events, 10000 with the defaults, so that growing the vector does
      // not copy it while serving threads wait for the lock.
      serverTimes.reserve(static_cast<std::size_t>(sessions) * static_cast<std::size_t>(events));
      // Runs on the serving threads, several at a time, hence the lock. Start requests and the
      // static file are left out.
      auto observer = [&](std::string_view path, std::chrono::microseconds elapsed) {
        if (path != "/$/event") return;
        std::lock_guard<std::mutex> lock(timesMutex);
        serverTimes.push_back(static_cast<double>(elapsed.count()));
      };

      auto t0 = Clock::now();
      web::Server server(options);
      server.setRequestObserver(observer);
      server.start();
      if (round == 0) tally.startupMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      // Set after the start-up time is taken but before a client connects, so that each new
      // session gets its page.
      server.sessions().setFactory([](web::Session& s) { s.createPage<BenchPage>()->show(); });

      LoadResult r = inProcess ? threadClient(server.port(), sessions, events, thinkMs)
                               : childClient(server.port(), sessions, events, thinkMs);
      tally.failures += r.failures;
      tally.eventSeconds += r.eventSeconds;
      tally.staticSeconds += r.staticSeconds;
      tally.roundTrips.insert(tally.roundTrips.end(), r.roundTrips.begin(), r.roundTrips.end());
      {
        // The server is still running here, so the lock is still needed to read the list.
        std::lock_guard<std::mutex> lock(timesMutex);
        tally.serverTimes.insert(tally.serverTimes.end(), serverTimes.begin(), serverTimes.end());
      }

      // Measured once, in the first server of the run, after its load has finished. The shared
      // pointers keep the sessions alive until the second reading.
      if (round == 0 && g == 0) {
        // Idle sessions: memory of many more sessions held by the manager, pages built, nothing sent.
        long before = rssKb();
        std::vector<std::shared_ptr<web::Session>> held;
        for (int i = 0; i < idle; ++i) held.push_back(server.sessions().create());
        idleKb = rssKb() - before;
        held.clear();
      }
      server.stop();
    }
  }

  std::printf("sessions %d, events per session %d, think time %d ms, %d round(s), client %s\n", sessions, events,
              thinkMs, rounds,
              inProcess ? "threads in the server's process (one per session)" : "child process (2 threads, poll)");
  // Matches the durations summed over the rounds: 200 sessions, 50 events and 3 rounds make 30000
  // requests, so 6 seconds in total would be 5000 per second.
  const double total = static_cast<double>(sessions) * events * rounds;
  int failures = 0;
  for (std::size_t g = 0; g < limits.size(); ++g) {
    const Tally& t = tallies[g];
    failures += t.failures;
    std::printf("\nrunning requests %s, failures %d\n",
                limits[g] ? "limited (one per hardware thread, 20 ms step-aside)" : "unlimited", t.failures);
    std::printf("start-up to listening: %.1f ms\n", t.startupMs);
    std::printf("server time per event: median %.3f ms, p99 %.3f ms\n", Quantile(t.serverTimes, 0.5) / 1000,
                Quantile(t.serverTimes, 0.99) / 1000);
    std::printf("round trip per event:  median %.3f ms, p99 %.3f ms\n", Quantile(t.roundTrips, 0.5) / 1000,
                Quantile(t.roundTrips, 0.99) / 1000);
    // Both phases send the same number of requests, so the ratio of the rates is the inverse ratio
    // of the durations.
    std::printf("throughput: events %.0f/s, static file %.0f/s (events/static = %.2f)\n", total / t.eventSeconds,
                total / t.staticSeconds, t.staticSeconds / t.eventSeconds);
  }
  std::printf("memory per idle session: %.1f KB (%d sessions)\n", static_cast<double>(idleKb) / idle, idle);
  if (limits.size() == 2) {
    // Gives 0 instead of dividing by zero when a configuration has no times. For events per second
    // the durations go in as unlimited over limited, because a shorter duration means a higher
    // rate: 6 s against 5 s gives 1.20.
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const Tally& off = tallies[0];
    const Tally& on = tallies[1];
    std::printf("\nlimited / unlimited: server median %.2f, server p99 %.2f, round trip p99 %.2f, events/s %.2f\n",
                ratio(Quantile(on.serverTimes, 0.5), Quantile(off.serverTimes, 0.5)),
                ratio(Quantile(on.serverTimes, 0.99), Quantile(off.serverTimes, 0.99)),
                ratio(Quantile(on.roundTrips, 0.99), Quantile(off.roundTrips, 0.99)),
                ratio(off.eventSeconds, on.eventSeconds));
  }
  fs::remove_all(www);
  // One failure in any round or configuration makes the exit status 1, so a script can tell that
  // the figures come from a faulty run.
  return failures == 0 ? 0 : 1;
}
