// The real program under many signed-in users: `hourwick` on a copy of the one-million-charge
// database, a load client in its own process that signs in N users (each its own login), keeps
// each on the main clock page and sends the page's real events.
//
//   load_bench [sessions=1000] [events=20] [paced-events=15] [think-ms=1000] [flood=10000]
//
// One run, one server for the main figures:
//   1. sign in one user, then the others (the server's memory is read after the first and after
//      all of them, with its open file descriptors);
//   2. every session sends `events` events without think time (saturation);
//   3. every session sends `paced-events` events with `think-ms` between them;
//   4. every connection fetches a static file `events` times without pause (the ceiling);
// then a second server for the flood: one signed-in user sends events while `flood` start-page
// requests arrive from one address (this machine's first non-loopback address) within 10 s.
//
// Two servers on one PostgreSQL database:
//
//   load_bench --two-servers [sessions=200] [events=20] [rounds=3]
//
// copies the benchmark database with the load logins into PostgreSQL (a throw-away cluster, or
// the server that HOURWICK_BENCH_PG names), writes Server.ini [Database] Connection= into two
// program folders and, in every round, times the events without think time of the signed-in
// sessions on one server and then split over two servers (half each), always from two load
// clients; it reports the median events/s of both and their ratio. The SQLite run above is
// unchanged.
//
// Server time comes from the server itself (HOURWICK_REQUEST_TIMES: every request's duration on
// its serving thread); round trips, rates and failures from the client.
//
// The event cycle of a session follows a working day on the clock page: pick a client, a project
// and a task (each list change refills the next list), punch in (an insert), six timer ticks
// (running time and both totals), punch out (an update).

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/epoll.h>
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
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "data/DataFns.h"
#include "data_bench_db.h"
#include "data_bench_pg.h"
#include "util/Utf8.h"
#include "web/detail/Protocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "load-pass";
constexpr int kClientThreads = 2;

long long nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

using hwbench::Quantile;

std::string loadLogin(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "load%04d", i);
  return buf;
}

// ---- HTML and JSON of the page framework, as much as a browser needs -------------------------

std::string unescapeHtml(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto end = s.find(';', i);
    const auto entity = s.substr(i + 1, end - i - 1);
    if (entity == "amp") out += '&';
    else if (entity == "lt") out += '<';
    else if (entity == "gt") out += '>';
    else if (entity == "quot") out += '"';
    else if (entity == "#39" || entity == "#x27") out += '\'';
    else out += std::string(s.substr(i, end - i + 1));
    i = end;
  }
  return out;
}

std::string attribute(std::string_view tag, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const auto at = tag.find(key);
  if (at == std::string_view::npos) return {};
  const auto start = at + key.size();
  return unescapeHtml(tag.substr(start, tag.find('"', start) - start));
}

bool hasAttribute(std::string_view tag, const std::string& name) {
  return tag.find(" " + name + " ") != std::string_view::npos || tag.find(" " + name + ">") != std::string_view::npos ||
         tag.find(" " + name + "=") != std::string_view::npos;
}

// An input control of the page: what the browser would send for it.
struct Input {
  std::string value;
  bool sent = true;                  // enabled and editable
  std::vector<std::string> options;  // texts of a list's entries
};

// Reads the input controls (elements marked data-hw-input) of a piece of page HTML.
void scanInputs(const std::string& html, std::map<std::string, Input>& inputs) {
  for (std::size_t at = html.find(" data-hw-input"); at != std::string::npos; at = html.find(" data-hw-input", at + 1)) {
    const auto open = html.rfind('<', at);
    const auto close = html.find('>', at);
    const std::string_view tag(html.data() + open, close - open + 1);
    const std::string id = attribute(tag, "id");
    if (id.empty()) continue;
    Input in;
    in.sent = !hasAttribute(tag, "disabled") && !hasAttribute(tag, "readonly");
    if (tag.rfind("<select", 0) == 0) {
      const auto end = html.find("</select>", close);
      in.value = "-1";
      for (auto o = html.find("<option", close); o < end; o = html.find("<option", o + 1)) {
        const auto oc = html.find('>', o);
        const std::string_view otag(html.data() + o, oc - o + 1);
        if (hasAttribute(otag, "selected")) in.value = attribute(otag, "value");
        in.options.push_back(unescapeHtml(std::string_view(html).substr(oc + 1, html.find("</option>", oc) - oc - 1)));
      }
    } else if (tag.rfind("<input", 0) == 0) {
      in.value = attribute(tag, "value");
    } else {
      continue;  // check boxes and tabs are not on the clock page
    }
    inputs[id] = std::move(in);
  }
}

// The answers' JSON, read as a browser's runtime reads it: a generic tree of values. A small
// reader of its own keeps the client's share of the two cores near what a file costs it; a
// general-purpose parser building variant objects cost it more per event than the rest of its work.
struct Json {
  enum class Kind { null, boolean, number, string, array, object } kind = Kind::null;
  std::string text;  // a string's text, a number's digits, "true"/"false"
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> members;

  const Json* get(std::string_view key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return &v;
    }
    return nullptr;
  }
  std::string string(std::string_view key) const {
    const Json* v = get(key);
    return v ? v->text : std::string();
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}
  // False when the text is not one JSON value.
  bool read(Json& out) {
    if (!value(out, 0)) return false;
    space();
    return at_ == s_.size();
  }

 private:
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t')) ++at_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool hex4(unsigned& code) {
    if (at_ + 4 > s_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = s_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') code |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') code |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') code |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    return true;
  }
  bool string(std::string& out) {
    if (at_ >= s_.size() || s_[at_] != '"') return false;
    ++at_;
    for (;;) {
      const std::size_t plain = s_.find_first_of("\"\\", at_);
      if (plain == std::string_view::npos) return false;
      out.append(s_.data() + at_, plain - at_);
      at_ = plain + 1;
      if (s_[plain] == '"') return true;
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned code;
          if (!hex4(code)) return false;
          if (code >= 0xd800 && code < 0xdc00) {
            unsigned low;
            if (!literal("\\u") || !hex4(low) || low < 0xdc00 || low >= 0xe000) return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
          }
          hw::AppendUtf8(out, static_cast<char32_t>(code));
          break;
        }
        default: return false;
      }
    }
  }
  bool value(Json& out, int depth) {
    if (depth > 64) return false;
    space();
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '"') {
      out.kind = Json::Kind::string;
      return string(out.text);
    }
    if (c == '{' || c == '[') {
      const bool object = c == '{';
      out.kind = object ? Json::Kind::object : Json::Kind::array;
      ++at_;
      space();
      if (at_ < s_.size() && s_[at_] == (object ? '}' : ']')) return ++at_, true;
      for (;;) {
        space();
        if (object) {
          std::string key;
          if (!string(key)) return false;
          space();
          if (at_ >= s_.size() || s_[at_++] != ':') return false;
          out.members.emplace_back(std::move(key), Json{});
          if (!value(out.members.back().second, depth + 1)) return false;
        } else {
          out.items.emplace_back();
          if (!value(out.items.back(), depth + 1)) return false;
        }
        space();
        if (at_ >= s_.size()) return false;
        const char next = s_[at_++];
        if (next == ',') continue;
        return next == (object ? '}' : ']');
      }
    }
    if (literal("null")) return true;
    for (const char* word : {"true", "false"}) {
      if (literal(word)) {
        out.kind = Json::Kind::boolean;
        out.text = word;
        return true;
      }
    }
    const std::size_t start = at_;
    while (at_ < s_.size() && std::strchr("+-.eE0123456789", s_[at_]) != nullptr) ++at_;
    if (at_ == start) return false;
    out.kind = Json::Kind::number;
    out.text = std::string(s_.substr(start, at_ - start));
    return true;
  }

  std::string_view s_;
  std::size_t at_ = 0;
};

// The browser's JSON texts are written as the server writes its own.
using web::detail::appendJsonString;
using web::detail::jsonString;

// ---- one browser: a keep-alive connection with the session's cookie, token and page ----------

enum class Step { none, start, signIn, event, file, flood };

struct Browser {
  int index = 0;
  std::string login;
  int fd = -1;
  std::string cookie, token;
  long page = 0;
  std::map<std::string, Input> inputs;
  bool onClock = false;
  int cycle = 0, step = 0;
  // The request in flight.
  Step kind = Step::none;
  std::string out;
  std::size_t outPos = 0;
  std::string in;
  bool waiting = false;
  long long sentAt = 0;
  Clock::time_point nextAt;
  int left = 0;
  bool closeAfter = false;
};

int connectTo(const std::string& host, int port, const std::string& from = {}) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (!from.empty()) {
    // The port is chosen at connect(), knowing the server's end: a port picked at bind() may meet
    // the server's TIME_WAIT of an earlier connection and cost a second of SYN retransmission.
    int one = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

std::string httpRequest(const std::string& method, const std::string& path, const std::string& cookie,
                        const std::string& body = {}) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: hourwick\r\nConnection: keep-alive\r\n";
  if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
  if (!body.empty() || method == "POST") {
    r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return r + "\r\n" + body;
}

struct Response {
  int status = 0;
  std::string body, cookie;
  bool close = false;
};

// Length of the complete response at the front of `in`, 0 while incomplete.
// Where the header line that starts with `name` (lower case, with its colon) begins after its
// line break, whatever the case of the head; npos when there is none.
std::size_t headerAt(std::string_view head, std::string_view name) {
  for (auto i = head.find("\r\n"); i != std::string_view::npos; i = head.find("\r\n", i + 2)) {
    const auto line = head.substr(i + 2, name.size());
    if (line.size() == name.size() &&
        std::equal(line.begin(), line.end(), name.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return i + 2;
    }
  }
  return std::string_view::npos;
}

std::size_t takeResponse(const std::string& in, Response& r) {
  const auto end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  const std::string_view head(in.data(), end + 2);
  std::size_t length = 0;
  if (auto i = headerAt(head, "content-length:"); i != std::string::npos) length = std::strtoul(in.c_str() + i + 15, nullptr, 10);
  if (in.size() < end + 4 + length) return 0;
  r.status = std::atoi(in.c_str() + head.find(' ') + 1);
  r.body = in.substr(end + 4, length);
  if (auto i = headerAt(head, "connection:"); i != std::string::npos) {
    auto value = std::string(head.substr(i + 11, head.find("\r\n", i) - i - 11));
    for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.close = value.find("close") != std::string::npos;
  }
  if (auto i = head.find("Set-Cookie: HWSID="); i != std::string::npos) {
    i += 12;
    r.cookie = std::string(head.substr(i, head.find_first_of(";\r", i) - i));
  }
  return end + 4 + length;
}

// What a phase of the client counted.
struct Tally {
  long long t0 = 0, t1 = 0;
  long count = 0, failures = 0, messages = 0;
  std::map<int, long> statuses;
  std::vector<double> roundTrips;  // µs
  std::string firstFailure;
  void fail(const std::string& why) {
    ++failures;
    if (firstFailure.empty()) firstFailure = why;
  }
};

class Client {
 public:
  Client(int port, std::string host) : port_(port), host_(std::move(host)) {}

  // The event a browser on the clock page sends next, as its request body.
  std::string nextEvent(Browser& b) {
    std::string source, kind = "click";
    auto choose = [&](const char* list, int salt) {
      auto it = b.inputs.find(list);
      if (it == b.inputs.end() || it->second.options.size() < 2 || !it->second.sent) return false;
      const int n = static_cast<int>(it->second.options.size()) - 1;
      it->second.value = std::to_string(1 + (b.index + b.cycle + salt) % n);
      source = list;
      kind = "change";
      return true;
    };
    switch (b.step) {
      case 0: if (!choose("cboClient", 0)) source = "Timer1", kind = "timer"; break;
      case 1: if (!choose("cboProject", 1)) source = "Timer1", kind = "timer"; break;
      case 2: if (!choose("cboTask", 2)) source = "Timer1", kind = "timer"; break;
      case 3: source = "bitbtnIn"; break;
      case 10: source = "bitbtnOut"; break;
      default: source = "Timer1"; kind = "timer"; break;
    }
    b.step = (b.step + 1) % 11;
    if (b.step == 0) ++b.cycle;
    // Written in one string, as the page's script does: the client's own cost per event is kept
    // small beside the server's on the two cores they share.
    std::string body;
    body.reserve(512);
    body += "{\"token\":";
    appendJsonString(body, b.token);
    body += ",\"page\":" + std::to_string(b.page) + ",\"source\":";
    appendJsonString(body, source);
    body += ",\"kind\":\"" + kind + "\",\"arg\":\"\",\"values\":{";
    bool firstValue = true;
    for (const auto& [id, input] : b.inputs) {
      if (!input.sent) continue;
      if (!firstValue) body += ',';
      firstValue = false;
      appendJsonString(body, id);
      body += ':';
      appendJsonString(body, input.value);
    }
    return body + "}}";
  }

  std::string request(Browser& b) {
    switch (b.kind) {
      case Step::start:
      case Step::flood: return httpRequest("GET", "/$/start", b.kind == Step::flood ? "" : b.cookie);
      case Step::signIn: {
        const auto& logins = b.inputs["cboLogin"].options;
        const auto at = std::find(logins.begin(), logins.end(), b.login);
        const std::string index = at == logins.end() ? "-1" : std::to_string(at - logins.begin());
        const std::string body = "{\"token\":" + jsonString(b.token) + ",\"page\":" + std::to_string(b.page) +
                                 ",\"source\":\"btnOK\",\"kind\":\"click\",\"arg\":\"\",\"values\":{\"cboLogin\":\"" +
                                 index + "\",\"edtPassword\":" + jsonString(kPassword) + "}}";
        return httpRequest("POST", "/$/event", b.cookie, body);
      }
      case Step::event: return httpRequest("POST", "/$/event", b.cookie, nextEvent(b));
      case Step::file: return httpRequest("GET", "/favicon.ico", {});
      case Step::none: break;
    }
    return {};
  }

  // Applies an answer to the browser; false when it is a failure.
  bool apply(Browser& b, const Response& r, Tally& t) {
    ++t.statuses[r.status];
    if (!r.cookie.empty()) b.cookie = r.cookie;
    if (b.kind == Step::flood) return r.status == 200 || r.status == 429 || r.status == 503;
    if (r.status != 200) {
      t.fail("HTTP " + std::to_string(r.status) + " " + r.body.substr(0, 200));
      return false;
    }
    if (b.kind == Step::file) return true;
    if (b.kind == Step::start) {
      const auto at = r.body.find("id=\"hw-init\">");
      const auto end = r.body.find("</script>", at);
      if (at == std::string::npos || end == std::string::npos) {
        t.fail("start page without its init data");
        return false;
      }
      Json init;
      if (!JsonReader(std::string_view(r.body).substr(at + 13, end - at - 13)).read(init)) {
        t.fail("unreadable init data");
        return false;
      }
      b.token = init.string("token");
      b.page = std::atol(init.get("page") ? init.get("page")->text.c_str() : "0");
      b.inputs.clear();
      scanInputs(r.body, b.inputs);
      return true;
    }
    Json json;
    if (!JsonReader(r.body).read(json) || json.kind != Json::Kind::object) {
      t.fail("unreadable answer: " + r.body.substr(0, 200));
      return false;
    }
    if (json.get("token")) b.token = json.string("token");
    if (json.get("end")) {
      t.fail("session ended: " + json.string("end"));
      return false;
    }
    if (json.get("alert")) {
      t.fail("alert: " + json.string("alert"));
      return false;
    }
    if (const Json* messages = json.get("messages"); messages && !messages->items.empty()) ++t.messages;
    if (const Json* nav = json.get("navigate")) {
      b.page = std::atol(nav->get("page") ? nav->get("page")->text.c_str() : "0");
      b.inputs.clear();
      scanInputs(nav->string("html"), b.inputs);
      b.onClock = b.inputs.count("cboClient") > 0;
    }
    if (const Json* updates = json.get("updates")) {
      for (const Json& u : updates->items) scanInputs(u.string("html"), b.inputs);
    }
    if (b.kind == Step::signIn && !b.onClock) {
      t.fail("sign-in of " + b.login + " did not reach the clock page: " + r.body.substr(0, 300));
      return false;
    }
    return true;
  }

  bool reconnect(Browser& b, const std::string& from) {
    if (b.fd >= 0) ::close(b.fd);
    // Browsers of a firm come from many addresses: each user speaks from a loopback address of its
    // own (a few users share one), so the server's per-address connection cap is not what is timed.
    const std::string source =
        !from.empty() || host_ != "127.0.0.1" ? from : "127.0.0." + std::to_string(2 + b.index % 250);
    b.fd = connectTo(host_, port_, source);
    b.in.clear();
    return b.fd >= 0;
  }

  // Drives the browsers through `count` requests of `kind` each, at most `inFlight` at once
  // (0: all), with `thinkMs` between a browser's requests. One epoll set per call: a turn costs
  // what is ready, not a walk over every connection, so the client leaves the cores to the server.
  void drive(std::vector<Browser*>& browsers, Step kind, int count, int thinkMs, int inFlight, Tally& t,
             const std::string& from = {}) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll < 0) throw std::runtime_error("epoll_create1 failed");
    auto watch = [&](Browser& b, int op) {
      epoll_event e{};
      e.events = EPOLLIN | (b.waiting && b.outPos < b.out.size() ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
      e.data.ptr = &b;
      ::epoll_ctl(epoll, op, b.fd, &e);
    };
    auto now = Clock::now();
    // Browsers whose next request is due at nextAt, in that order: a think time is the same for
    // all, so a browser that finishes later is due later and joins at the back.
    std::deque<Browser*> due;
    // With think time the browsers start spread over one think time, as people do, rather than
    // all in the same instant (which would time a burst of every session at once, every second).
    for (std::size_t i = 0; i < browsers.size(); ++i) {
      Browser* b = browsers[i];
      b->left = count;
      b->waiting = false;
      b->nextAt = now + std::chrono::microseconds(static_cast<long long>(thinkMs) * 1000 *
                                                  static_cast<long long>(i) /
                                                  static_cast<long long>(browsers.size()));
      b->kind = kind;
      if (b->fd >= 0) watch(*b, EPOLL_CTL_ADD);
      if (count > 0) due.push_back(b);
    }
    auto sendMore = [&](Browser& b) {
      while (b.outPos < b.out.size()) {
        ssize_t n = ::send(b.fd, b.out.data() + b.outPos, b.out.size() - b.outPos, MSG_NOSIGNAL);
        if (n <= 0) break;
        b.outPos += static_cast<std::size_t>(n);
      }
    };
    auto connectAgain = [&](Browser& b) {
      if (!reconnect(b, from)) return false;
      watch(b, EPOLL_CTL_ADD);
      return true;
    };
    epoll_event ready[512];
    char buf[65536];
    int busy = 0;
    for (;;) {
      now = Clock::now();
      while (!due.empty() && due.front()->nextAt <= now && (inFlight == 0 || busy < inFlight)) {
        Browser& b = *due.front();
        due.pop_front();
        if ((b.fd < 0 || b.closeAfter) && !connectAgain(b)) {
          t.fail("cannot connect");
          b.left = 0;
          continue;
        }
        b.closeAfter = false;
        b.out = request(b);
        b.outPos = 0;
        b.sentAt = nowUs();
        b.waiting = true;
        ++busy;
        sendMore(b);
        if (b.outPos < b.out.size()) watch(b, EPOLL_CTL_MOD);
      }
      if (busy == 0 && due.empty()) break;
      int timeoutMs = -1;
      if (!due.empty() && (inFlight == 0 || busy < inFlight)) {
        timeoutMs = static_cast<int>(std::max<long long>(
            1, std::chrono::ceil<std::chrono::milliseconds>(due.front()->nextAt - now).count()));
      }
      const int n = ::epoll_wait(epoll, ready, static_cast<int>(std::size(ready)), timeoutMs);
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        Browser& b = *static_cast<Browser*>(ready[i].data.ptr);
        if (!b.waiting) {
          // An idle keep-alive connection the server closed: the next request connects anew.
          const ssize_t got = ::recv(b.fd, buf, sizeof buf, 0);
          if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(b.fd);
            b.fd = -1;
          }
          continue;
        }
        if (ready[i].events & EPOLLOUT) {
          sendMore(b);
          if (b.outPos >= b.out.size()) watch(b, EPOLL_CTL_MOD);
        }
        bool broken = false;
        if (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
          for (;;) {
            ssize_t got = ::recv(b.fd, buf, sizeof buf, 0);
            if (got > 0) {
              b.in.append(buf, static_cast<std::size_t>(got));
              continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) broken = true;
            break;
          }
        }
        Response r;
        if (std::size_t used = takeResponse(b.in, r)) {
          b.in.erase(0, used);
          b.waiting = false;
          --busy;
          --b.left;
          ++t.count;
          t.roundTrips.push_back(static_cast<double>(nowUs() - b.sentAt));
          b.nextAt = Clock::now() + std::chrono::milliseconds(thinkMs);
          b.closeAfter = r.close || broken;
          if (!apply(b, r, t)) b.left = std::min(b.left, b.kind == Step::flood ? b.left : 0);
          if (b.left > 0) due.push_back(&b);
          continue;
        }
        if (broken) {
          // The server closed an idle keep-alive connection just as the request went out: once more.
          b.waiting = false;
          --busy;
          if (!b.in.empty() || !connectAgain(b)) {
            t.fail("connection lost");
            b.left = 0;
            continue;
          }
          b.nextAt = Clock::now();
          due.push_front(&b);
        }
      }
    }
    ::close(epoll);
  }

  // Runs `work` on the browsers split over the client threads.
  Tally phase(std::vector<Browser>& all, const std::function<void(std::vector<Browser*>&, Tally&)>& work) {
    std::vector<std::vector<Browser*>> groups(kClientThreads);
    for (std::size_t i = 0; i < all.size(); ++i) groups[i % kClientThreads].push_back(&all[i]);
    std::vector<Tally> tallies(kClientThreads);
    Tally total;
    total.t0 = nowUs();
    std::vector<std::thread> threads;
    for (int g = 0; g < kClientThreads; ++g) threads.emplace_back([&, g] { work(groups[g], tallies[g]); });
    for (auto& th : threads) th.join();
    total.t1 = nowUs();
    for (auto& t : tallies) {
      total.count += t.count;
      total.failures += t.failures;
      total.messages += t.messages;
      for (auto [status, n] : t.statuses) total.statuses[status] += n;
      total.roundTrips.insert(total.roundTrips.end(), t.roundTrips.begin(), t.roundTrips.end());
      if (total.firstFailure.empty()) total.firstFailure = t.firstFailure;
    }
    return total;
  }

  Tally signIn(std::vector<Browser>& browsers, int inFlight) {
    return phase(browsers, [&](std::vector<Browser*>& group, Tally& t) {
      drive(group, Step::start, 1, 0, inFlight, t);
      drive(group, Step::signIn, 1, 0, inFlight, t);
    });
  }

 private:
  int port_;
  std::string host_;
};

// One line to the orchestrator: the phase's figures.
void report(const std::string& name, const Tally& t) {
  std::string statuses;
  for (auto [status, n] : t.statuses) statuses += " " + std::to_string(status) + ":" + std::to_string(n);
  std::printf("PHASE %s %lld %lld %ld %ld %ld %.1f %.1f%s |%s\n", name.c_str(), t.t0, t.t1, t.count, t.failures,
              t.messages, Quantile(t.roundTrips, 0.5), Quantile(t.roundTrips, 0.99), statuses.c_str(),
              t.firstFailure.substr(0, 300).c_str());
  std::fflush(stdout);
}

void awaitGo() {
  std::string line;
  std::getline(std::cin, line);
}

std::vector<Browser> browsersFor(int count) {
  std::vector<Browser> browsers(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    browsers[static_cast<std::size_t>(i)].index = i;
    browsers[static_cast<std::size_t>(i)].login = loadLogin(i);
  }
  return browsers;
}

int runClient(int port, int sessions, int events, int pacedEvents, int thinkMs) {
  Client client(port, "127.0.0.1");
  std::vector<Browser> all = browsersFor(sessions);
  std::vector<Browser> first(all.begin(), all.begin() + 1);
  std::vector<Browser> rest(all.begin() + 1, all.end());
  report("signin-first", client.signIn(first, 1));
  awaitGo();
  report("signin-all", client.signIn(rest, 4));
  all.clear();
  all.push_back(std::move(first[0]));
  for (auto& b : rest) all.push_back(std::move(b));
  awaitGo();
  report("saturated", client.phase(all, [&](std::vector<Browser*>& g, Tally& t) { client.drive(g, Step::event, events, 0, 0, t); }));
  awaitGo();
  report("paced", client.phase(all, [&](std::vector<Browser*>& g, Tally& t) { client.drive(g, Step::event, pacedEvents, thinkMs, 0, t); }));
  awaitGo();
  report("static", client.phase(all, [&](std::vector<Browser*>& g, Tally& t) { client.drive(g, Step::file, events, 0, 0, t); }));
  return 0;
}

// The load client of a two-server run: signs in `count` users from login `first` on, then (on
// "go") sends `events` events from each without think time.
int runPartClient(int port, int first, int count, int events) {
  Client client(port, "127.0.0.1");
  std::vector<Browser> all = browsersFor(count);
  for (int i = 0; i < count; ++i) {
    all[static_cast<std::size_t>(i)].index = first + i;
    all[static_cast<std::size_t>(i)].login = loadLogin(first + i);
  }
  Tally signin = client.signIn(all, 4);
  // A server that hashes as many passwords as it has room for answers "busy" (two servers on two
  // cores do so sooner); such a user tries again a moment later, as a person would.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<std::size_t> left;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!all[i].onClock) left.push_back(i);
    }
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<Browser> again(left.size());
    for (std::size_t k = 0; k < left.size(); ++k) {
      again[k].index = all[left[k]].index;
      again[k].login = all[left[k]].login;
      if (all[left[k]].fd >= 0) ::close(all[left[k]].fd);
    }
    signin.count += client.signIn(again, 4).count;
    for (std::size_t k = 0; k < left.size(); ++k) all[left[k]] = std::move(again[k]);
  }
  signin.t1 = nowUs();
  signin.failures = std::count_if(all.begin(), all.end(), [](const Browser& b) { return !b.onClock; });
  if (signin.failures == 0) signin.firstFailure.clear();
  report("signin-all", signin);
  awaitGo();
  report("saturated", client.phase(all, [&](std::vector<Browser*>& g, Tally& t) { client.drive(g, Step::event, events, 0, 0, t); }));
  return 0;
}

// One user sends events every 50 ms while other connections, bound to `from`, ask for the start
// page `flood` times within ten seconds.
int runFlood(int port, int flood, const std::string& from) {
  Client client(port, "127.0.0.1");
  std::vector<Browser> user = browsersFor(1);
  report("flood-signin", client.signIn(user, 1));
  constexpr int kConnections = 8;
  std::vector<Browser> flooders(kConnections);
  std::vector<Browser*> floodPtrs;
  for (auto& f : flooders) floodPtrs.push_back(&f);
  Client floodClient(port, from);
  Tally floodTally, userTally;
  floodTally.t0 = userTally.t0 = nowUs();
  std::atomic<bool> done{false};
  std::thread floodThread([&] {
    // Each connection paces itself so that all of them together send `flood` requests in 10 s.
    const int perConnection = flood / kConnections;
    floodClient.drive(floodPtrs, Step::flood, perConnection, 10000 * kConnections / std::max(1, flood), 0, floodTally, from);
    floodTally.t1 = nowUs();
    done = true;
  });
  std::vector<Browser*> userPtrs{&user[0]};
  while (!done) client.drive(userPtrs, Step::event, 20, 50, 0, userTally);
  userTally.t1 = nowUs();
  floodThread.join();
  report("flood", floodTally);
  report("flood-user", userTally);
  return 0;
}

// ---- the orchestrator: database, server, client, measurements ------------------------------

struct Process {
  pid_t pid = -1;
  int in = -1, out = -1;  // our ends: its standard input and output
};

Process spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int toChild[2], fromChild[2];
  if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
  Process p;
  p.pid = ::fork();
  if (p.pid == 0) {
    ::dup2(toChild[0], STDIN_FILENO);
    ::dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  p.in = toChild[1];
  p.out = fromChild[0];
  return p;
}

// Lines of a child's output, read on a thread of their own so the child never blocks on a full pipe.
class LineReader {
 public:
  explicit LineReader(int fd) : thread_([this, fd] {
    std::string pending;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      pending.append(buf, static_cast<std::size_t>(n));
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(pending.substr(0, nl));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }) {}
  ~LineReader() { thread_.join(); }

  // The next line that starts with `prefix` (earlier other lines are dropped), or "" when the
  // child closed its output first.
  std::string waitFor(const std::string& prefix) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        while (next_ < lines_.size()) {
          const std::string& line = lines_[next_++];
          if (line.rfind(prefix, 0) == 0) return line;
        }
        if (closed_) return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

long rssKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// User and system CPU time the process has used so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces, start after its closing parenthesis.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stod(field);   // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Descriptors {
  int sockets = 0, database = 0, other = 0;
};

Descriptors descriptors(pid_t pid) {
  Descriptors d;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:", 0) == 0) ++d.sockets;
    else if (target.find(".hwdb") != std::string::npos || target.find(".hwcfg") != std::string::npos) ++d.database;
    else ++d.other;
  }
  return d;
}

// This machine's first IPv4 address that is not loopback, or "".
std::string outsideAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
    if (std::string(buf).rfind("127.", 0) != 0) found = buf;
  }
  freeifaddrs(list);
  return found;
}

struct Phase {
  std::string name;
  long long t0 = 0, t1 = 0;
  long count = 0, failures = 0, messages = 0;
  double rt50 = 0, rt99 = 0;
  std::string statuses, firstFailure;
  double seconds() const { return static_cast<double>(t1 - t0) / 1e6; }
};

Phase parsePhase(const std::string& line) {
  Phase p;
  std::istringstream in(line.substr(6));
  in >> p.name >> p.t0 >> p.t1 >> p.count >> p.failures >> p.messages >> p.rt50 >> p.rt99;
  std::string rest;
  std::getline(in, rest);
  const auto bar = rest.find('|');
  p.statuses = rest.substr(0, bar);
  if (bar != std::string::npos) p.firstFailure = rest.substr(bar + 1);
  return p;
}

// Server times in µs of the requests of one route that ended within the window.
std::vector<double> serverTimes(const std::string& file, char route, long long t0, long long t1) {
  std::vector<double> out;
  std::ifstream in(file);
  long long end, elapsed;
  char r;
  while (in >> end >> elapsed >> r) {
    if (r == route && end >= t0 && end <= t1) out.push_back(static_cast<double>(elapsed));
  }
  return out;
}

// The program folder: the installed files of the build, and a fresh copy of the benchmark data
// with the load logins added (password "load-pass", assignments of an existing login).
// The program under test: this build's, or another build's named by HOURWICK_BENCH_SERVER, so that
// two builds can take turns on the same machine in one session.
std::string serverProgram() {
  const char* other = std::getenv("HOURWICK_BENCH_SERVER");
  return other && *other ? other : HOURWICK_BIN;
}

void prepareProgramFolder(const fs::path& app, const fs::path& pristine, int logins) {
  fs::remove_all(app);
  fs::create_directories(app);
  const fs::path installed = fs::path(serverProgram()).parent_path();
  fs::copy(installed / "wwwroot", app / "wwwroot", fs::copy_options::recursive);
  if (fs::exists(installed / "Installed")) fs::copy(installed / "Installed", app / "Installed", fs::copy_options::recursive);
  fs::copy(pristine / "Data", app / "Data", fs::copy_options::recursive);
  fs::remove(app / "Data" / "bench-db-ready");

  sqlite3* db = nullptr;
  if (sqlite3_open((app / "Data" / "HW.hwdb").c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the copy");
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in " + sql);
    }
  };
  const std::string hash = hw::HashPassword(kPassword);
  exec("BEGIN");
  for (int i = 0; i < logins; ++i) {
    const std::string login = loadLogin(i), source = hwbench::BenchLogin(1 + i % 49);
    exec("INSERT INTO Security (LoginID, Password, Level) VALUES ('" + login + "', '" + hash + "', 'U')");
    for (const char* t : {"Client", "Project", "Task"}) {
      exec(std::string("INSERT INTO User") + t + "s (LoginID, " + t + "ID) SELECT '" + login + "', " + t +
           "ID FROM User" + t + "s WHERE LoginID = '" + source + "'");
    }
  }
  exec("COMMIT");
  sqlite3_close(db);
}

struct Server {
  Process process;
  std::unique_ptr<LineReader> output;
  int port = 0;
  std::string timesFile;
};

Server startServer(const fs::path& app, const std::string& timesFile, const fs::path& common) {
  Server s;
  s.timesFile = timesFile;
  s.process = spawn({serverProgram(), "--app-dir", app.string(), "--port", "0"},
                    {"HOURWICK_REQUEST_TIMES=" + timesFile, "HOURWICK_COMMON_DIR=" + common.string()});
  s.output = std::make_unique<LineReader>(s.process.out);
  const std::string line = s.output->waitFor("Listening on port: ");
  if (line.empty()) throw std::runtime_error("the server did not start");
  s.port = std::atoi(line.c_str() + 19);
  return s;
}

bool stopServer(Server& s) {
  ::kill(s.process.pid, SIGTERM);
  int status = 0;
  ::waitpid(s.process.pid, &status, 0);
  ::close(s.process.in);
  s.output.reset();
  ::close(s.process.out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void printPhase(const Phase& p, const std::vector<double>& times) {
  std::printf("  %-12s %7ld requests in %6.2f s = %8.0f/s; server median %.3f ms, p99 %.3f ms; "
              "round trip median %.1f ms, p99 %.1f ms; failures %ld, answers with a message %ld;%s\n",
              p.name.c_str(), p.count, p.seconds(), p.count / std::max(1e-9, p.seconds()),
              Quantile(times, 0.5) / 1000, Quantile(times, 0.99) / 1000, p.rt50 / 1000, p.rt99 / 1000,
              p.failures, p.messages, p.statuses.c_str());
  if (!p.firstFailure.empty()) std::printf("    first failure: %s\n", p.firstFailure.c_str());
}

// ---- two servers on one PostgreSQL database --------------------------------------------------

// A program folder of a server on PostgreSQL: the installed files and the engine configuration of
// `app`, and Server.ini naming the database.
void preparePgProgramFolder(const fs::path& folder, const fs::path& app, const std::string& connection) {
  fs::remove_all(folder);
  fs::create_directories(folder / "Data");
  for (const char* part : {"wwwroot", "Installed"}) {
    if (fs::exists(app / part)) fs::copy(app / part, folder / part, fs::copy_options::recursive);
  }
  for (const auto& entry : fs::directory_iterator(app / "Data")) {
    if (entry.path().filename().string().rfind("HW.hwdb", 0) == 0 || !entry.is_regular_file()) continue;
    fs::copy_file(entry.path(), folder / "Data" / entry.path().filename());
  }
  std::ofstream(folder / "Server.ini") << "[Database]\nConnection=" << connection << "\n";
}

struct SplitRun {
  long events = 0, failures = 0;
  double seconds = 0;
  std::vector<double> serverTimes;
  std::string firstFailure;
  double rate() const { return static_cast<double>(events) / std::max(1e-9, seconds); }
};

// The signed-in sessions split over two load clients; client k uses server k % servers. Times the
// events without think time from the first client's start to the last one's end.
SplitRun runSplit(const std::vector<fs::path>& folders, int servers, int sessions, int events,
                  const fs::path& benchData, const fs::path& common) {
  std::vector<Server> running;
  for (int k = 0; k < servers; ++k) {
    const std::string times = (benchData / ("hw-load-pg-times-" + std::to_string(k) + ".txt")).string();
    fs::remove(times);
    running.push_back(startServer(folders[static_cast<std::size_t>(k)], times, common));
  }
  std::vector<Process> clients;
  std::vector<std::unique_ptr<LineReader>> outputs;
  const int half = sessions / 2;
  for (int c = 0; c < 2; ++c) {
    const int first = c == 0 ? 0 : half, count = c == 0 ? half : sessions - half;
    clients.push_back(spawn({"/proc/self/exe", "--part-client", std::to_string(running[static_cast<std::size_t>(c % servers)].port),
                             std::to_string(first), std::to_string(count), std::to_string(events)},
                            {}));
    outputs.push_back(std::make_unique<LineReader>(clients.back().out));
  }
  SplitRun run;
  for (auto& out : outputs) {
    const Phase signin = parsePhase(out->waitFor("PHASE signin-all"));
    run.failures += signin.failures;
    if (run.firstFailure.empty()) run.firstFailure = signin.firstFailure;
  }
  for (auto& c : clients) (void)!::write(c.in, "go\n", 3);
  long long t0 = 0, t1 = 0;
  for (auto& out : outputs) {
    const std::string line = out->waitFor("PHASE saturated");
    if (line.empty()) throw std::runtime_error("a load client stopped before its events");
    const Phase p = parsePhase(line);
    t0 = t0 == 0 ? p.t0 : std::min(t0, p.t0);
    t1 = std::max(t1, p.t1);
    run.events += p.count;
    run.failures += p.failures;
    if (run.firstFailure.empty()) run.firstFailure = p.firstFailure;
  }
  run.seconds = static_cast<double>(t1 - t0) / 1e6;
  for (std::size_t c = 0; c < clients.size(); ++c) {
    ::waitpid(clients[c].pid, nullptr, 0);
    ::close(clients[c].in);
    outputs[c].reset();
    ::close(clients[c].out);
  }
  // A server writes its request times out when it stops.
  for (auto& s : running) {
    if (!stopServer(s)) {
      ++run.failures;
      if (run.firstFailure.empty()) run.firstFailure = "a server did not stop cleanly";
    }
    const auto times = serverTimes(s.timesFile, 'e', t0, t1);
    run.serverTimes.insert(run.serverTimes.end(), times.begin(), times.end());
  }
  return run;
}

double loadAverage() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

// The benchmark's folders: the program folder with one login per session on a copy of the
// one-million-charge database, and an empty shared folder.
struct LoadFolders {
  fs::path benchData, app, common;
};

LoadFolders prepareLoadFolders(int sessions) {
  const fs::path benchData = fs::path(HOURWICK_SOURCE_DIR) / "bench" / "data";
  const fs::path pristine = benchData / "hw-1m";
  const LoadFolders f{benchData, benchData / "hw-load", benchData / "hw-load-common"};
  hwbench::EnsureBenchDatabase(pristine.string());
  std::fprintf(stderr, "preparing %d logins...\n", sessions);
  prepareProgramFolder(f.app, pristine, sessions);
  fs::remove_all(f.common);
  fs::create_directories(f.common);
  return f;
}

int runTwoServers(int sessions, int events, int rounds) {
  const LoadFolders load = prepareLoadFolders(sessions);
  const fs::path& benchData = load.benchData;
  const fs::path& app = load.app;
  const fs::path& common = load.common;
  std::unique_ptr<hwbench::PgBenchCluster> cluster;
  const std::string server = hwbench::BenchPgServer(cluster);
  const std::string connection = hwbench::LoadIntoPostgres((app / "Data" / "HW.hwdb").string(), server, "hw_load",
                                                           (benchData / "hw-pg-scratch").string());
  const std::vector<fs::path> folders = {benchData / "hw-load-pg-a", benchData / "hw-load-pg-b"};
  for (const auto& f : folders) preparePgProgramFolder(f, app, connection);

  std::vector<double> one, two, oneServer, twoServer;
  long failures = 0;
  const double loadBefore = loadAverage();
  for (int r = 0; r < rounds; ++r) {
    for (int servers : {1, 2}) {
      std::fprintf(stderr, "round %d: %d server(s), %d sessions...\n", r + 1, servers, sessions);
      const SplitRun run = runSplit(folders, servers, sessions, events, benchData, common);
      std::printf("  round %d, %d server(s): %ld events in %.2f s = %.0f/s; server median %.3f ms, p99 %.3f ms; "
                  "failures %ld%s%s\n",
                  r + 1, servers, run.events, run.seconds, run.rate(), Quantile(run.serverTimes, 0.5) / 1000,
                  Quantile(run.serverTimes, 0.99) / 1000, run.failures, run.firstFailure.empty() ? "" : "; first: ",
                  run.firstFailure.c_str());
      std::fflush(stdout);
      (servers == 1 ? one : two).push_back(run.rate());
      (servers == 1 ? oneServer : twoServer).push_back(Quantile(run.serverTimes, 0.5) / 1000);
      failures += run.failures;
    }
  }
  const double oneRate = Quantile(one, 0.5), twoRate = Quantile(two, 0.5);
  std::printf("PostgreSQL, %d signed-in sessions, %d events each without think time, two load clients, %d rounds "
              "(load average %.1f before, %.1f after):\n",
              sessions, events, rounds, loadBefore, loadAverage());
  std::printf("  one server:  median %.0f events/s (server median %.3f ms)\n", oneRate, Quantile(oneServer, 0.5));
  std::printf("  two servers: median %.0f events/s combined (server median %.3f ms)\n", twoRate,
              Quantile(twoServer, 0.5));
  std::printf("  two servers / one server: %.2f\n", twoRate / std::max(1e-9, oneRate));
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--part-client") == 0 && argc == 6) {
    return runPartClient(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  }
  if (argc >= 2 && std::strcmp(argv[1], "--two-servers") == 0) {
    ::signal(SIGPIPE, SIG_IGN);
    try {
      return runTwoServers(argc > 2 ? std::max(2, std::atoi(argv[2])) : 200, argc > 3 ? std::atoi(argv[3]) : 20,
                           argc > 4 ? std::max(1, std::atoi(argv[4])) : 3);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "load_bench: %s\n", e.what());
      return 1;
    }
  }
  if (argc >= 2 && std::strcmp(argv[1], "--client") == 0 && argc == 7) {
    return runClient(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  }
  if (argc >= 2 && std::strcmp(argv[1], "--flood") == 0 && argc == 5) {
    return runFlood(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
  }
  ::signal(SIGPIPE, SIG_IGN);
  const int sessions = argc > 1 ? std::max(2, std::atoi(argv[1])) : 1000;
  const int events = argc > 2 ? std::atoi(argv[2]) : 20;
  const int pacedEvents = argc > 3 ? std::atoi(argv[3]) : 15;
  const int thinkMs = argc > 4 ? std::atoi(argv[4]) : 1000;
  const int flood = argc > 5 ? std::atoi(argv[5]) : 10000;

  const LoadFolders load = prepareLoadFolders(sessions);
  const fs::path& benchData = load.benchData;
  const fs::path& app = load.app;
  const fs::path& common = load.common;

  // The main run.
  Server server = startServer(app, (benchData / "hw-load-times.txt").string(), common);
  const long rssIdle = rssKb(server.process.pid);
  Process client = spawn({"/proc/self/exe", "--client", std::to_string(server.port), std::to_string(sessions),
                          std::to_string(events), std::to_string(pacedEvents), std::to_string(thinkMs)},
                         {});
  LineReader fromClient(client.out);
  auto go = [&] { (void)!::write(client.in, "go\n", 3); };
  std::vector<Phase> phases;
  auto next = [&](const char* what) {
    std::fprintf(stderr, "%s...\n", what);
    const std::string line = fromClient.waitFor("PHASE ");
    if (line.empty()) throw std::runtime_error(std::string("the load client stopped before ") + what);
    phases.push_back(parsePhase(line));
    return phases.back();
  };
  next("signing in the first user");
  const long rssOne = rssKb(server.process.pid);
  go();
  next("signing in the others");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long rssAll = rssKb(server.process.pid);
  const Descriptors fdsAll = descriptors(server.process.pid);
  // CPU time of the server and of the load client per phase: steadier than a rate on a machine
  // whose speed moves between runs.
  struct Cpu {
    double server = 0, client = 0;
  };
  auto cpuNow = [&] { return Cpu{cpuSeconds(server.process.pid), cpuSeconds(client.pid)}; };
  const Cpu beforeSaturated = cpuNow();
  go();
  next("events without think time");
  const Cpu afterSaturated = cpuNow();
  const Descriptors fdsBusy = descriptors(server.process.pid);
  go();
  next("events with think time");
  const Cpu beforeStatic = cpuNow();
  go();
  next("static file");
  const Cpu afterStatic = cpuNow();
  int clientStatus = 0;
  ::waitpid(client.pid, &clientStatus, 0);
  ::close(client.in);
  const long rssEnd = rssKb(server.process.pid);
  const bool cleanStop = stopServer(server);
  ::close(client.out);

  // The flood, on a server of its own.
  const std::string from = outsideAddress();
  Phase floodPhase, floodUser;
  std::vector<double> floodUserTimes;
  long rssFloodBefore = 0, rssFloodMax = 0;
  bool floodServerUp = false;
  if (from.empty() || flood <= 0) {
    std::fprintf(stderr, "%s\n", flood <= 0 ? "no flood asked for" : "no non-loopback address: the flood is skipped");
  } else {
    std::fprintf(stderr, "flood of %d start-page requests from %s...\n", flood, from.c_str());
    Server second = startServer(app, (benchData / "hw-load-flood-times.txt").string(), common);
    rssFloodBefore = rssKb(second.process.pid);
    Process flooder = spawn({"/proc/self/exe", "--flood", std::to_string(second.port), std::to_string(flood), from}, {});
    LineReader floodOut(flooder.out);
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
      while (sampling) {
        rssFloodMax = std::max(rssFloodMax, rssKb(second.process.pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    parsePhase(floodOut.waitFor("PHASE flood-signin"));
    floodPhase = parsePhase(floodOut.waitFor("PHASE flood "));
    floodUser = parsePhase(floodOut.waitFor("PHASE flood-user"));
    sampling = false;
    sampler.join();
    ::waitpid(flooder.pid, nullptr, 0);
    ::close(flooder.in);
    floodServerUp = ::kill(second.process.pid, 0) == 0;
    stopServer(second);
    ::close(flooder.out);
    floodUserTimes = serverTimes(second.timesFile, 'e', floodUser.t0, floodUser.t1);
  }

  // Figures.
  const Phase& all = phases[1];
  const Phase& saturated = phases[2];
  const Phase& paced = phases[3];
  const Phase& staticFile = phases[4];
  const auto satTimes = serverTimes(server.timesFile, 'e', saturated.t0, saturated.t1);
  const auto pacedTimes = serverTimes(server.timesFile, 'e', paced.t0, paced.t1);
  const auto staticTimes = serverTimes(server.timesFile, 'f', staticFile.t0, staticFile.t1);
  std::printf("hourwick on the 1,000,000-charge database: %d signed-in sessions, %d events each without think "
              "time, %d with %d ms think time; load client in its own process (%d threads, epoll)\n",
              sessions, events, pacedEvents, thinkMs, kClientThreads);
  std::printf("sign-in: %ld of %d users reached the clock page in %.1f s (failures %ld)%s%s\n",
              all.count / 2 + 1, sessions, all.seconds(), all.failures + phases[0].failures,
              all.firstFailure.empty() ? "" : "; first failure: ", all.firstFailure.c_str());
  std::printf("memory: idle %.1f MB, one session %.1f MB, all sessions %.1f MB, after the run %.1f MB; "
              "per session beyond the first: %.1f KB\n",
              rssIdle / 1024.0, rssOne / 1024.0, rssAll / 1024.0, rssEnd / 1024.0,
              static_cast<double>(rssAll - rssOne) / (sessions - 1));
  std::printf("open descriptors with all sessions signed in: %d sockets, %d of the database, %d other; "
              "under load: %d sockets, %d database, %d other\n",
              fdsAll.sockets, fdsAll.database, fdsAll.other, fdsBusy.sockets, fdsBusy.database, fdsBusy.other);
  printPhase(saturated, satTimes);
  printPhase(paced, pacedTimes);
  printPhase(staticFile, staticTimes);
  const double satRate = saturated.count / std::max(1e-9, saturated.seconds());
  const double staticRate = staticFile.count / std::max(1e-9, staticFile.seconds());
  std::printf("events/s without think time / static files/s: %.2f\n", satRate / std::max(1.0, staticRate));
  auto perRequest = [](double seconds, const Phase& p) { return seconds * 1e6 / std::max<long>(1, p.count); };
  std::printf("CPU per request (server / load client): event %.0f / %.0f us, static file %.0f / %.0f us\n",
              perRequest(afterSaturated.server - beforeSaturated.server, saturated),
              perRequest(afterSaturated.client - beforeSaturated.client, saturated),
              perRequest(afterStatic.server - beforeStatic.server, staticFile),
              perRequest(afterStatic.client - beforeStatic.client, staticFile));
  if (!from.empty() && flood > 0) {
    std::printf("flood: %ld start-page requests from %s in %.1f s:%s; server up afterwards: %s; memory %.1f MB "
                "before, at most %.1f MB\n",
                floodPhase.count, from.c_str(), floodPhase.seconds(), floodPhase.statuses.c_str(),
                floodServerUp ? "yes" : "NO", rssFloodBefore / 1024.0, rssFloodMax / 1024.0);
    printPhase(floodUser, floodUserTimes);
  }
  std::printf("server stopped cleanly: %s\n", cleanStop ? "yes" : "NO");
  const long failures = saturated.failures + paced.failures + staticFile.failures + all.failures + floodUser.failures;
  return failures == 0 && cleanStop ? 0 : 1;
}
