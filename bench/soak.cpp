// Soak: the real hourwick on a temporary program folder and N simulated browsers doing a working
// day's mix for M minutes: start page with its style sheet, script and pictures, sign-in (now and
// then a wrong password first), picks of client, project and task, punches in and out with the
// page's refresh timer in between, reloads, sign-out, and again. Each browser speaks from its own
// loopback address (127.0.0.x), as browsers on a network would.
//
// Reported: requests, server errors (5xx, failed connections, alerts, sessions lost in the middle),
// busy answers to sign-ins, and every 10 s the server's resident memory and open descriptors; the
// last minute is compared with the second.
//
//   soak [users=200] [minutes=10] [hourwick=build/app/hourwick]    exit status 0: no server error

#include <Poco/JSON/Object.h>
#include <Poco/JSON/Parser.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "data/Schema.h"
#include "data/UserSessionUnit.h"
#include "engine/Engine.h"
#include "engine/Session.h"
#include "settings/SessionContext.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Shared by all browser threads and read by main's sampling loop while they run, hence atomic.
struct Counters {
  std::atomic<long> requests{0}, errors{0}, busy{0}, signIns{0}, punches{0}, wrongPasswords{0};
};
Counters counters;
// Guards errorKinds while browsers run. main reads the map without it, but only after joining
// them.
std::mutex errorMutex;
std::map<std::string, long> errorKinds;

// Counts a failure and files it under its text. Equal texts share one line of the final summary,
// so a kind should hold no detail that differs from request to request.
void error(const std::string& kind) {
  ++counters.errors;
  std::lock_guard<std::mutex> lock(errorMutex);
  ++errorKinds[kind];
}

struct Reply {
  int status = 0;
  std::string body;
  std::vector<std::string> cookies;
};

// One keep-alive connection from a chosen loopback address; reconnects when the server closed it.
class Client {
 public:
  // Opens nothing yet; the first request connects.
  Client(int port, std::string from) : port_(port), from_(std::move(from)) {}
  ~Client() { disconnect(); }

  // Sends one request and waits for its whole reply. A lost connection yields nullopt, while any
  // HTTP status comes back as a reply for the caller to judge. A repeated attempt does not count
  // as a second request.
  std::optional<Reply> request(const std::string& method, const std::string& path, const std::string& body = {},
                               const std::string& type = {}) {
    ++counters.requests;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (fd_ < 0 && !connect()) return std::nullopt;
      std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      if (!cookie_.empty()) req += "Cookie: " + cookie_ + "\r\n";
      // A POST states its length even when the body is empty, so the server knows where the
      // request ends.
      if (!body.empty() || method == "POST") {
        req += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
      }
      req += "\r\n" + body;
      // MSG_NOSIGNAL turns a write to a closed connection into an error return. Without it SIGPIPE
      // would end the whole process and every browser in it.
      if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        disconnect();
        continue;
      }
      auto reply = readReply();
      if (!reply) {
        // A keep-alive connection the server closed while idle: once more on a new one.
        disconnect();
        // Repeats only if not one byte of the reply came. After a partial reply the server has
        // evidently handled the request, and sending it again could punch twice.
        if (attempt == 0 && !readAny_) continue;
        return std::nullopt;
      }
      for (const auto& c : reply->cookies) {
        // Keeps the name and value and drops the attributes: "HWSID=abc; Path=/" becomes
        // "HWSID=abc". The cookie survives a reconnect, so the session goes on over a new
        // connection.
        if (c.rfind("HWSID=", 0) == 0) cookie_ = c.substr(0, c.find(';'));
      }
      return reply;
    }
    return std::nullopt;
  }
  // Makes the next request arrive without a session, though the connection may stay open.
  void forgetCookie() { cookie_.clear(); }

 private:
  // Binds the browser's own address with port 0, so the system picks the port, then connects to
  // the server on 127.0.0.1.
  bool connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      disconnect();
      return false;
    }
    // Bytes left from the previous connection would otherwise be read as the start of the next
    // reply.
    buffer_.clear();
    return true;
  }
  // Setting fd_ to -1 makes a second call harmless and tells request to reconnect.
  void disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Appends whatever has arrived to buffer_. Returns false on an error, a close by the server or
  // 60 s of silence; the limit applies to each wait, not to the reply as a whole.
  bool fill() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) return false;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    readAny_ = true;
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  // Reads up to the blank line, then as many body bytes as Content-Length says; without that
  // header the body is empty. nullopt means the connection gave out first, and request then closes
  // it.
  std::optional<Reply> readReply() {
    readAny_ = false;
    std::size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    Reply r;
    const std::string head = buffer_.substr(0, end);
    // Skips the nine characters of "HTTP/1.1 "; atoi stops at the space after the code.
    r.status = std::atoi(head.c_str() + 9);
    std::size_t length = 0;
    bool close = false;
    std::size_t pos = head.find("\r\n");
    // pos stands on the line break before each header, which also steps over the status line.
    while (pos != std::string::npos && pos < head.size()) {
      std::size_t next = head.find("\r\n", pos + 2);
      std::string line = head.substr(pos + 2, (next == std::string::npos ? head.size() : next) - pos - 2);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        // The value begins after the colon and one space: in "Content-Length: 42" the colon is at
        // 14 and the value at 16.
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "Content-Length") length = std::stoul(value);
        if (name == "Set-Cookie") r.cookies.push_back(value);
        if (name == "Connection" && value == "close") close = true;
      }
      pos = next;
    }
    // The 4 is the blank line's \r\n\r\n. With the head ending at 120 and a length of 42, the
    // reply is complete at 166 bytes.
    while (buffer_.size() < end + 4 + length) {
      if (!fill()) return std::nullopt;
    }
    r.body = buffer_.substr(end + 4, length);
    buffer_.erase(0, end + 4 + length);
    // Closes only once the body is out of the buffer; the next request then opens a new
    // connection.
    if (close) disconnect();
    return r;
  }

  int port_;
  std::string from_;
  int fd_ = -1;
  std::string buffer_;
  std::string cookie_;
  bool readAny_ = false;
};

// One simulated browser.
class User {
 public:
  User(int index, int port, Clock::time_point end)
      : index_(index), client_(port, "127.0.0." + std::to_string(2 + index)), end_(end), rng_(index * 7919u) {}

  // The end time is checked between days here and between rounds in day, so a browser finishes
  // what it began and may run past it. The pause after a failed day keeps a dead server from being
  // flooded.
  void run() {
    std::this_thread::sleep_for(std::chrono::milliseconds(rng_() % 60000));  // the morning arrives over a minute
    while (Clock::now() < end_) {
      if (!day()) std::this_thread::sleep_for(2s);
    }
  }

 private:
  // Both bounds are included: 300 and 1500 give 300 plus a remainder of 0 to 1200.
  void think(int minMs, int maxMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(minMs + static_cast<int>(rng_() % (maxMs - minMs + 1))));
  }

  // Posts one page event and takes over the token and page number from the answer, so the next
  // event must wait for this one. Failures are counted here, and callers only need to stop on
  // nullopt. The values argument must already be JSON.
  std::optional<Poco::JSON::Object::Ptr> event(const std::string& source, const std::string& kind,
                                               const std::string& values = "{}") {
    const std::string body = "{\"token\":\"" + token_ + "\",\"page\":" + std::to_string(page_) + ",\"source\":\"" +
                             source + "\",\"kind\":\"" + kind + "\",\"values\":" + values + "}";
    auto r = client_.request("POST", "/$/event", body, "application/json");
    if (!r) {
      error("connection failed");
      return std::nullopt;
    }
    if (r->status != 200) {
      error("event status " + std::to_string(r->status));
      return std::nullopt;
    }
    auto json = Poco::JSON::Parser().parse(r->body).extract<Poco::JSON::Object::Ptr>();
    if (json->has("alert")) {
      error("alert: " + json->getValue<std::string>("alert"));
      return std::nullopt;
    }
    // An ended session is expected after the exit button alone; anywhere else it counts as an
    // error.
    if (json->has("end") && source != "imgExit") {
      error("session ended: " + json->getValue<std::string>("end"));
      return std::nullopt;
    }
    if (json->has("token")) token_ = json->getValue<std::string>("token");
    if (json->has("navigate")) page_ = json->getObject("navigate")->getValue<long>("page");
    return json;
  }

  // Returns an empty string when the answer holds no messages.
  static std::string firstMessage(const Poco::JSON::Object::Ptr& json) {
    auto messages = json->getArray("messages");
    return messages && messages->size() > 0 ? messages->getElement<std::string>(0) : std::string();
  }

  // Takes the token and page number out of the page's HTML: {"token":"3fa9","page":12 sets "3fa9"
  // and 12. If the text is missing, both keep their old values.
  bool readInit(const std::string& html) {
    static const std::regex init(R"re(\{"token":"([0-9a-f]+)","page":(\d+))re");
    std::smatch m;
    if (!std::regex_search(html, m, init)) return false;
    token_ = m[1];
    page_ = std::stol(m[2]);
    return true;
  }

  bool get(const std::string& path, int expected = 200) {
    auto r = client_.request("GET", path);
    if (!r) {
      error("connection failed");
      return false;
    }
    if (r->status != expected) {
      // The query is cut off so that failures of one path add up under a single kind.
      error("GET " + path.substr(0, path.find('?')) + " status " + std::to_string(r->status));
      return false;
    }
    last_ = std::move(r->body);
    return true;
  }

  // Expects the start page in last_. The browser sends the option's value, not the login name, so
  // it first looks up the option whose text is its login.
  bool signIn() {
    // Adding 1000 and dropping the first digit pads to three places: index 7 gives 1007, then
    // "u007". prepare builds the same names, and both must change together.
    const std::string login = "u" + std::to_string(1000 + index_).substr(1);
    static const std::regex option(R"re(<option value="(\d+)"[^>]*>([^<]*)</option>)re");
    std::string index;
    for (std::sregex_iterator it(last_.begin(), last_.end(), option), none; it != none; ++it) {
      if ((*it)[2] == login) index = (*it)[1];
    }
    if (index.empty()) {
      error("login missing from the list");
      return false;
    }
    // About one sign-in in twenty. An unexpected answer is counted, but the correct password is
    // tried all the same.
    if (rng_() % 20 == 0) {
      auto wrong = event("btnOK", "click", "{\"cboLogin\":\"" + index + "\",\"edtPassword\":\"nope\"}");
      if (!wrong) return false;
      ++counters.wrongPasswords;
      if (firstMessage(*wrong) != "Invalid password") error("wrong password answered: " + firstMessage(*wrong));
      think(1000, 3000);
    }
    // Only a busy answer leads to another try, after 1 to 3 s. An answer with "navigate" means
    // success, and any other message ends the day as an error.
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto r = event("btnOK", "click", "{\"cboLogin\":\"" + index + "\",\"edtPassword\":\"pw" + login + "\"}");
      if (!r) return false;
      if ((*r)->has("navigate")) {
        ++counters.signIns;
        return true;
      }
      const std::string message = firstMessage(*r);
      if (message.rfind("The server is busy", 0) != 0) {
        error("sign-in answered: " + message);
        return false;
      }
      ++counters.busy;
      think(1000, 3000);
    }
    error("sign-in busy 20 times");
    return false;
  }

  // One session from start page to sign-out. The first failed step ends it with false, except for
  // the style sheet, script and icon, whose failures get counts without stopping the day.
  bool day() {
    client_.forgetCookie();
    if (!get("/$/start")) return false;
    const std::string start = last_;
    if (!readInit(start)) {
      error("start page without its data");
      return false;
    }
    for (const char* file : {"/core-style.css", "/hw-runtime.js", "/favicon.ico"}) get(file);
    // The files just fetched have overwritten last_, and signIn needs the login list of the start
    // page.
    last_ = start;
    think(1000, 4000);
    if (!signIn()) return false;
    for (const char* list : {"cboClient", "cboProject", "cboTask"}) {
      if (!event(list, "change", std::string("{\"") + list + "\":\"1\"}")) return false;
      think(300, 1500);
    }
    const int rounds = 2 + static_cast<int>(rng_() % 4);
    // The time is checked only before a punch in, so a started round still gets its punch out
    // unless a request fails.
    for (int i = 0; i < rounds && Clock::now() < end_; ++i) {
      auto in = event("bitbtnIn", "click");
      if (!in) return false;
      ++counters.punches;
      const int ticks = 1 + static_cast<int>(rng_() % 4);
      for (int k = 0; k < ticks; ++k) {
        think(2000, 6000);
        if (!event("Timer1", "timer")) return false;
        // About every tenth tick reloads the page. readInit must follow, since the next event has
        // to carry the token and page number of the reloaded page.
        if (rng_() % 10 == 0 && (!get("/$/page") || !readInit(last_))) return false;
      }
      auto out = event("bitbtnOut", "click");
      if (!out) return false;
      ++counters.punches;
      think(1000, 5000);
    }
    auto bye = event("imgExit", "click");
    if (!bye) return false;
    if (!(*bye)->has("end")) error("sign-out did not end the session");
    think(2000, 8000);
    return true;
  }

  int index_;
  Client client_;
  Clock::time_point end_;
  std::mt19937 rng_;
  std::string token_;
  long page_ = 0;
  // Body of the last successful get; a failed one leaves it unchanged.
  std::string last_;
};

// Finds the line that begins with key, colon included. From "VmRSS:   51200 kB" atol skips the
// blanks and stops at the unit, giving 51200. A process that is gone gives -1.
long readStatusKb(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

// Each entry of the folder is one open descriptor. With the error code in place of exceptions, a
// vanished process gives a low count or 0 and the soak goes on.
long countFds(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Builds the program folder and fills its database within this process. The engine and module are
// locals, so both are gone before main starts the server on the same folder.
void prepare(const fs::path& app, const fs::path& built, int users) {
  fs::create_directories(app / "Data");
  fs::copy(built / "wwwroot", app / "wwwroot", fs::copy_options::recursive);
  if (fs::exists(built / "Installed")) fs::copy(built / "Installed", app / "Installed", fs::copy_options::recursive);
  engine::Engine e;
  e.setConfigPath((app / "Data").string() + "/");
  e.setSessionPassword("KorvanStep");
  e.setDatabaseCreator("HW", hw::CreateDatabaseHW);
  e.start();
  hw::TIWUserSession module(e, app.string());
  hw::SetCurrentSessionContext(&module);
  // The three rows hang together: task T1 belongs to project P1 and that to client C1, so the
  // browsers' picks have something to choose at each level.
  module.Db->Execute("INSERT INTO Clients (ClientID,Name,Active) VALUES('C1','Acme',True)");
  module.Db->Execute("INSERT INTO Projects (ProjectID,Description,ClientID,Active) VALUES('P1','Build','C1',True)");
  module.Db->Execute("INSERT INTO Tasks (TaskID,Description,ProjectID,Active) VALUES('T1','Walls','P1',True)");
  for (int i = 0; i < users; ++i) {
    const std::string login = "u" + std::to_string(1000 + i).substr(1);
    // Plain passwords, as a legacy table holds them: the first sign-in stores the hash.
    module.Db->Execute("INSERT INTO Security (LoginID,Password,Level) VALUES('" + login + "','pw" + login + "','U')");
  }
  // The module is destroyed on return, so the context must not go on pointing at it.
  hw::SetCurrentSessionContext(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const int users = argc > 1 ? std::atoi(argv[1]) : 200;
  const double minutes = argc > 2 ? std::atof(argv[2]) : 10;
  const fs::path bin = fs::absolute(argc > 3 ? fs::path(argv[3]) : fs::path("build/app/hourwick"));
  // The upper limit keeps the last part of the browsers' addresses, 2 plus the index, within one
  // byte. A count that is not a number reads as 0 and is refused as well.
  if (users < 1 || users > 250 || !fs::exists(bin)) {
    std::cerr << "usage: soak [users=200 (at most 250)] [minutes=10] [path of hourwick]\n";
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("hw-soak-" + std::to_string(::getpid()));
  const fs::path app = root / "app";
  fs::create_directories(root / "common");
  ::setenv("HOURWICK_COMMON_DIR", (root / "common").c_str(), 1);
  // The common folder's variable is set before this call and before the fork, so this process and
  // the server it starts both see it.
  prepare(app, bin.parent_path(), users);

  int out[2];
  if (::pipe(out) != 0) return 2;
  const pid_t server = ::fork();
  if (server == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(bin.c_str(), bin.c_str(), "--app-dir", app.c_str(), "--port", "0", nullptr);
    // Reached only if the program could not be started. _Exit skips the exit handlers and buffers
    // the child copied from the parent.
    std::_Exit(127);
  }
  ::close(out[1]);
  FILE* log = ::fdopen(out[0], "r");
  int port = 0;
  char line[4096];
  // Port 0 lets the system choose a free port, so the number has to be read from the server's
  // output. The loop also ends when the output closes, leaving port at 0.
  while (port == 0 && std::fgets(line, sizeof line, log)) {
    if (std::sscanf(line, "Listening on port: %d", &port) == 1) break;
  }
  if (port == 0) {
    std::cerr << "the server did not start\n";
    return 2;
  }
  // The server log is kept; its error lines count.
  std::atomic<long> logErrors{0};
  // Someone must keep reading the pipe, or the server would block once it is full. From here on
  // line and log belong to this thread alone.
  std::thread logReader([&] {
    std::ofstream keep(root / "server.log");
    while (std::fgets(line, sizeof line, log)) {
      keep << line;
      if (std::strstr(line, "failed") || std::strstr(line, "Error")) ++logErrors;
    }
  });

  std::cout << "soak: " << users << " browsers for " << minutes << " minutes against port " << port << "\n";
  const auto began = Clock::now();
  const auto end = began + std::chrono::milliseconds(static_cast<long>(minutes * 60000));
  std::vector<std::thread> browsers;
  for (int i = 0; i < users; ++i) {
    browsers.emplace_back([i, port, end] { User(i, port, end).run(); });
  }
  // The measured fields are all long, so that window can pick any of them through one kind of
  // member pointer.
  struct Sample {
    double minute;
    long rssKb, fds, requests, errors;
  };
  std::vector<Sample> samples;
  while (Clock::now() < end) {
    std::this_thread::sleep_for(10s);
    const double minute = std::chrono::duration<double>(Clock::now() - began).count() / 60;
    samples.push_back({minute, readStatusKb(server, "VmRSS:"), countFds(server), counters.requests.load(),
                       counters.errors.load()});
    const auto& s = samples.back();
    std::printf("%5.1f min  rss %6ld kB  fds %4ld  requests %7ld  errors %ld\n", s.minute, s.rssKb, s.fds, s.requests,
                s.errors);
    std::fflush(stdout);
  }
  // Browsers finish before the server gets its signal; otherwise the shutdown itself would show up
  // as failed connections.
  for (auto& b : browsers) b.join();
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  // The reader stops at the end of the pipe, which comes once the server has exited and its write
  // end is closed.
  logReader.join();

  // Median of one field over the samples from "from" up to but not including "to". With an even
  // number it takes the upper middle one, v[3] of six; with no samples it gives 0.
  auto window = [&](double from, double to, long Sample::*field) {
    std::vector<long> v;
    for (const auto& s : samples) {
      if (s.minute >= from && s.minute < to) v.push_back(s.*field);
    }
    if (v.empty()) return 0L;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::cout << "requests: " << counters.requests << ", sign-ins: " << counters.signIns
            << ", punches: " << counters.punches << ", wrong passwords: " << counters.wrongPasswords
            << ", busy answers to sign-ins: " << counters.busy << "\n";
  std::cout << "server errors: " << counters.errors << ", error lines in the server log: " << logErrors << "\n";
  for (const auto& [kind, n] : errorKinds) std::cout << "  " << n << " x " << kind << "\n";
  // Browsers start spread over the first minute, so the second is the earliest with all of them
  // under way. The last window reaches past the end because the final sample can fall up to about
  // 10 s after it.
  std::cout << "median rss kB, minute 1-2: " << window(1, 2, &Sample::rssKb)
            << ", last minute: " << window(minutes - 1, minutes + 1, &Sample::rssKb) << "\n";
  std::cout << "median fds, minute 1-2: " << window(1, 2, &Sample::fds)
            << ", last minute: " << window(minutes - 1, minutes + 1, &Sample::fds) << "\n";
  std::cout << "folder: " << root << "\n";
  // Only errors seen by the browsers decide the exit status; error lines in the server log are
  // just printed.
  return counters.errors == 0 ? 0 : 1;
}
