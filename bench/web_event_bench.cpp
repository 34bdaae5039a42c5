// Load client for the page framework on loopback: N sessions send async events concurrently.
// Reports server time per event (median, p99), round trips, throughput against a small static
// file, memory per idle session and the time from construction to listening.
//
//   web_event_bench [sessions=200] [events-per-session=50] [think-ms=0]
//
// think-ms is the pause of each simulated browser between its events; 0 keeps every session's
// next event in flight at once (saturation on this machine's cores).

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/StreamCopier.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/Controls.h"
#include "web/Page.h"
#include "web/Server.h"

namespace {

using Clock = std::chrono::steady_clock;

// About the size of the main clock page: a menu, a dozen lists and boxes, toolbar buttons.
class BenchPage : public web::Page {
 public:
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
    btn->onClick = [this] { lblTime->setCaption(get<web::Edit>("edt0")->text() + " " + std::to_string(++count)); };
    add<web::Timer>("Timer1", 1000)->onAsyncTimer = [this] { lblTime->setCaption(std::to_string(++count)); };
  }
  web::Label* lblTime;
  long count = 0;
};

struct Reply {
  int status;
  std::string body;
  std::string cookie;
};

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
    r.cookie = c.substr(0, c.find(';'));
  }
  return r;
}

std::string between(const std::string& s, const std::string& a, const std::string& b) {
  auto i = s.find(a);
  if (i == std::string::npos) return {};
  i += a.size();
  return s.substr(i, s.find(b, i) - i);
}

long rssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int sessions = argc > 1 ? std::atoi(argv[1]) : 200;
  const int events = argc > 2 ? std::atoi(argv[2]) : 50;
  const int thinkMs = argc > 3 ? std::atoi(argv[3]) : 0;
  namespace fs = std::filesystem;
  fs::path www = fs::temp_directory_path() / "hw-web-bench-www";
  fs::create_directories(www);
  std::ofstream(www / "x.gif") << std::string(400, 'g');

  web::ServerOptions options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;
  options.wwwroot = www;
  options.cacheRoot = fs::temp_directory_path() / "hw-web-bench-cache";
  options.maxThreads = sessions + 16;

  // Server time per event: from reading the request to the answer written, on the serving thread.
  std::mutex timesMutex;
  std::vector<double> serverTimes;
  bool recording = false;
  auto observer = [&](std::string_view path, std::chrono::microseconds elapsed) {
    if (path != "/$/event") return;
    std::lock_guard<std::mutex> lock(timesMutex);
    if (recording) serverTimes.push_back(static_cast<double>(elapsed.count()));
  };

  auto t0 = Clock::now();
  web::Server server(options);
  server.setRequestObserver(observer);
  server.start();
  double startupMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  server.sessions().setFactory([](web::Session& s) { s.createPage<BenchPage>()->show(); });

  struct Client {
    std::unique_ptr<Poco::Net::HTTPClientSession> http;
    std::string cookie, token, page;
  };
  std::vector<Client> clients(sessions);
  for (auto& c : clients) {
    c.http = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(server.port()));
    c.http->setKeepAlive(true);
    Reply r = request(*c.http, "GET", "/$/start", {}, {});
    c.cookie = r.cookie;
    c.token = between(r.body, "{\"token\":\"", "\"");
    c.page = between(r.body, ",\"page\":", ",");
  }
  {
    std::lock_guard<std::mutex> lock(timesMutex);
    recording = true;
  }

  std::vector<double> roundTrips;
  std::mutex rtMutex;
  std::atomic<int> failures{0};
  auto run = [&](bool staticFile) {
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int i = 0; i < sessions; ++i) {
      threads.emplace_back([&, i] {
        Client& c = clients[i];
        std::vector<double> mine;
        for (int e = 0; e < events; ++e) {
          auto a = Clock::now();
          Reply r = staticFile ? request(*c.http, "GET", "/x.gif", {}, {})
                               : request(*c.http, "POST", "/$/event",
                                         "{\"token\":\"" + c.token + "\",\"page\":" + c.page +
                                             ",\"source\":\"btnIn\",\"kind\":\"click\",\"values\":{\"edt0\":\"v" +
                                             std::to_string(e) + "\",\"cbo1\":\"2\"}}",
                                         c.cookie);
          if (r.status != 200 || (!staticFile && r.body.find("lblTime") == std::string::npos)) ++failures;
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

  double eventSeconds = run(false);
  double staticSeconds = run(true);
  double total = static_cast<double>(sessions) * events;

  // Idle sessions: memory of many more sessions held by the manager, pages built, nothing sent.
  const int idle = 2000;
  long before = rssKb();
  std::vector<std::shared_ptr<web::Session>> held;
  for (int i = 0; i < idle; ++i) held.push_back(server.sessions().create());
  long after = rssKb();

  std::printf("sessions %d, events per session %d, think time %d ms, failures %d\n", sessions, events, thinkMs,
              failures.load());
  std::printf("start-up to listening: %.1f ms\n", startupMs);
  std::printf("server time per event: median %.3f ms, p99 %.3f ms\n", percentile(serverTimes, 0.5) / 1000,
              percentile(serverTimes, 0.99) / 1000);
  std::printf("round trip per event:  median %.3f ms, p99 %.3f ms\n", percentile(roundTrips, 0.5) / 1000,
              percentile(roundTrips, 0.99) / 1000);
  std::printf("throughput: events %.0f/s, static file %.0f/s (events/static = %.2f)\n", total / eventSeconds,
              total / staticSeconds, staticSeconds / eventSeconds);
  std::printf("memory per idle session: %.1f KB (%d sessions)\n", static_cast<double>(after - before) / idle, idle);
  held.clear();
  server.stop();
  fs::remove_all(www);
  return failures.load() == 0 ? 0 : 1;
}
