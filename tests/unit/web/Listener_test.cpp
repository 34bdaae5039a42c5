/*
 * Runs a real listener on a loopback port and talks to it over raw sockets or an OpenSSL client.
 * The fixture's start() builds a worker pool, an address table and then the listener that refers
 * to both; each request runs the test's optional handler and is answered with an echo of method,
 * target and body, so a reply shows which request it belongs to. Limits must therefore be changed
 * before start(). The pool tests use WorkerPool alone and control its jobs with promises. The TLS
 * tests add a certificate and encrypted key made once for the whole suite.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "unit/web/RawClient.h"
#include "web/Error.h"
#include "web/detail/Listener.h"
#include "web/detail/Random.h"
#include "web/detail/Tls.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using web::detail::AddressTable;
using web::detail::HttpRequest;
using web::detail::HttpResponse;
using web::detail::Listener;
using web::detail::ListenerLimits;
using web::detail::WorkerPool;
using webtest::count;
using webtest::Raw;

namespace {

// Binds to port 0, so the kernel picks a free port and parallel test runs do not collide; tests
// ask the listener for the number. A failed socket() gives -1, which makes bind fail and ends in
// the same abort. The caller takes over the descriptor.
int listeningSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 512) != 0) std::abort();
  return fd;
}

const std::string kGet = "GET /x HTTP/1.1\r\nHost: t\r\n\r\n";

class ListenerTest : public ::testing::Test {
 protected:
  // The pool and the table come first because the listener receives references to them. Tests fill
  // limits_ beforehand, since the address cap is read from it right here.
  void start(std::size_t threads = 4, std::size_t queued = 16, web::detail::TlsContext tls = nullptr) {
    pool_ = std::make_unique<WorkerPool>(threads, queued);
    addresses_ = std::make_unique<AddressTable>(limits_.maxPerAddress);
    listener_ = std::make_unique<Listener>(
        listeningSocket(), std::move(tls), limits_, *pool_, *addresses_,
        [this](HttpRequest& req, HttpResponse& res) {
          // Runs before the answer is written, so a handler that blocks keeps its worker busy and
          // delays the reply.
          if (handler_) handler_(req);
          res.text(200, "text/plain", req.method + " " + req.target + " [" + req.body + "]");
        },
        nullptr);
  }
  // The listener has to go before the pool it hands requests to.
  void TearDown() override {
    listener_.reset();
    pool_.reset();
  }

  ListenerLimits limits_;
  std::function<void(HttpRequest&)> handler_;
  std::unique_ptr<WorkerPool> pool_;
  std::unique_ptr<AddressTable> addresses_;
  std::unique_ptr<Listener> listener_;
};

TEST_F(ListenerTest, IdleAndSlowConnectionsHoldNoWorker) {
  // With two workers and 40 open connections, a connection that occupied a worker while waiting
  // would leave none for the last client. Every odd one, 20 in all, has sent part of a head. All
  // 41 come from one address, so the default cap must allow that many.
  start(2);
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<Raw>(listener_->port()));
    if (i % 2) idle.back()->send("GET /slow HTTP/1.1\r\nHost: t\r\n");  // a head that never ends
  }
  Raw client(listener_->port());
  ASSERT_TRUE(client.send(kGet));
  std::string reply = client.read();
  EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("GET /x []"), std::string::npos);
}

TEST_F(ListenerTest, TheRequestDeadlineCountsAllReadsTogether) {
  // The deadline of 400 ms is due after about four drips of 100 ms. Without a total deadline the
  // loop would run its 40 rounds, about four seconds, and the check on sent would fail.
  limits_.requestTimeout = 400ms;
  start();
  Raw slow(listener_->port());
  ASSERT_TRUE(slow.send("GET /x HTTP/1.1\r\nHost: t\r\n"));
  int sent = 0;
  std::string reply;
  // One field every 100 ms keeps every single read short; the whole head may not take longer.
  for (; sent < 40 && !slow.closedByServer(); ++sent) {
    if (!slow.send("X-Drip: " + std::to_string(sent) + "\r\n")) break;
    reply += slow.read(100ms);
  }
  // The loop can end on a failed send before the answer was read, so the rest is collected here.
  reply += slow.read(1000ms);
  EXPECT_LT(sent, 40);
  EXPECT_EQ(reply.rfind("HTTP/1.1 408 Request Timeout\r\n", 0), 0u) << reply;
  EXPECT_TRUE(slow.closedByServer());
}

TEST_F(ListenerTest, ConnectionsPerAddressAreCapped) {
  limits_.maxPerAddress = 3;
  start();
  std::vector<std::unique_ptr<Raw>> open;
  for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<Raw>(listener_->port()));
  Raw refused(listener_->port());
  // The result is ignored because the server may have closed the connection already. A connection
  // over the cap gets no HTTP answer at all, just the close.
  refused.send(kGet);
  EXPECT_EQ(refused.read(2000ms), "");
  EXPECT_TRUE(refused.closedByServer());

  ASSERT_TRUE(open[0]->send(kGet));
  EXPECT_EQ(count(open[0]->read(), "HTTP/1.1 200 OK"), 1u);
  open.pop_back();
  // The server notices the closed connection on its own time, so the test polls for up to 50 times
  // 20 ms, one second, before it tries the freed place.
  for (int i = 0; i < 50 && addresses_->count("127.0.0.1") > 2; ++i) std::this_thread::sleep_for(20ms);
  Raw next(listener_->port());
  ASSERT_TRUE(next.send(kGet));
  EXPECT_EQ(count(next.read(), "HTTP/1.1 200 OK"), 1u);
}

TEST_F(ListenerTest, PipelinedRequestsAreAnsweredInOrderAndAnErrorEndsTheConnection) {
  start();
  Raw c(listener_->port());
  // A GET with a body: the body is read and dropped with its request, never parsed as the next one.
  const std::string smuggled = "GET /smuggled HTTP/1.1\r\nHost: t\r\n\r\n";
  // Both requests go out in one send, so the second is already waiting while the first is handled.
  ASSERT_TRUE(c.send("GET /a HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" +
                     smuggled + "POST /b HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nhi"));
  std::string reply = c.read();
  EXPECT_EQ(count(reply, "HTTP/1.1 200 OK"), 2u) << reply;
  EXPECT_LT(reply.find("GET /a [GET /smuggled"), reply.find("POST /b [hi]"));
  // The echo of /a contains the body text, so "GET /smuggled" alone does appear in the reply. Only
  // with " [" after it would it be the echo of a request of its own.
  EXPECT_EQ(reply.find("GET /smuggled ["), std::string::npos);
  EXPECT_FALSE(c.closedByServer());

  // The two lengths disagree, so the end of this body is unknown. The valid request behind it may
  // not be answered, which is why exactly one status line is expected.
  ASSERT_TRUE(c.send("POST /c HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\nContent-Length: 40\r\n\r\nx" + kGet));
  reply = c.read(2000ms);
  EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("Connection: close"), std::string::npos);
  EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u);
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(ListenerTest, ATooLargeBodyIsRefusedAndTheConnectionCloses) {
  start();
  Raw c(listener_->port());
  ASSERT_TRUE(c.send("POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: 2000000\r\n\r\n"));
  // The body is sent from a second thread while this one reads, so a full socket buffer cannot
  // block the test. The client must still get the 413: a TCP close with unread input can reset the
  // connection and lose an answer on its way.
  std::thread sender([&] { c.send(std::string(200000, 'a') + kGet); });
  std::string reply = c.read(2000ms);
  sender.join();
  EXPECT_EQ(reply.rfind("HTTP/1.1 413 Content Too Large\r\n", 0), 0u) << reply;
  EXPECT_EQ(count(reply, "HTTP/1.1 "), 1u);
}

TEST_F(ListenerTest, AFullQueueIsAnsweredAtOnceWithBusy) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  handler_ = [&](HttpRequest&) {
    ++entered;
    // The time limit keeps a failing test from hanging. The shared future stays ready once
    // released, so the second request passes without waiting.
    released.wait_for(10s);
  };
  // One worker and one queue place: the first request takes the worker, the second the place, and
  // the third must be turned away.
  start(1, 1);
  Raw first(listener_->port()), second(listener_->port()), third(listener_->port());
  first.send(kGet);
  // The second request may be sent only when the worker is surely busy, otherwise the order of the
  // three would be open.
  for (int i = 0; i < 200 && entered == 0; ++i) std::this_thread::sleep_for(10ms);
  second.send(kGet);  // waits in the queue
  // Nothing signals that a request was queued, so a short pause gives the second one time to get
  // there before the third.
  std::this_thread::sleep_for(50ms);
  third.send(kGet);
  std::string busy = third.read(2000ms);
  // Released only after the busy answer was read, which shows that it came while the worker was
  // still blocked.
  release.set_value();
  EXPECT_EQ(busy.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << busy;
  EXPECT_EQ(count(first.read(), "200 OK"), 1u);
  EXPECT_EQ(count(second.read(), "200 OK"), 1u);
}

// ---- Worker pool --------------------------------------------------------------------------------

TEST(WorkerPool, NoMoreJobsRunAtOnceThanTheLimitAndTheOthersStartInArrivalOrder) {
  std::mutex m;
  std::vector<int> started;
  std::atomic<int> inside{0}, most{0}, done{0};
  {
    // Eight threads but at most two jobs at once. The step-aside time of 10 s is far above the 160
    // ms that four rounds of 40 ms take, so it cannot raise the count here.
    WorkerPool pool(8, 64, 2, 10s);
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(pool.submit([&, i] {
        const int now = ++inside;
        // Raises the maximum without a lock: when another thread changed it in between, the failed
        // exchange loads the new value into seen and the comparison is made again.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        {
          std::lock_guard<std::mutex> lock(m);
          started.push_back(i);
        }
        std::this_thread::sleep_for(40ms);
        --inside;
        ++done;
      }));
    }
  }  // the destructor finishes the queued jobs
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(most.load(), 2);
  // Jobs start two at a time, which of a pair first is up to the threads.
  ASSERT_EQ(started.size(), 8u);
  // Sorting inside each pair removes the one permitted freedom: 1, 0, 3, 2 becomes 0, 1, 2, 3,
  // while a job that started a round too early would still be out of place.
  for (auto pair = started.begin(); pair != started.end(); pair += 2) std::sort(pair, pair + 2);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(WorkerPool, AJobRunningPastItsStepAsideNoLongerHoldsTheOthersBack) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::chrono::steady_clock::time_point> quickRan;
  std::atomic<bool> slowDone{false};
  // Declared after the promises and flags its jobs use, so it is destroyed first, while they still
  // exist. The limit is one job, and a job steps aside after 40 ms.
  WorkerPool pool(4, 16, 1, 40ms);
  // Taken before the slow job is submitted, so the 40 ms measured from here can only be longer
  // than the slow job's own turn.
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(pool.submit([&] {
    released.wait_for(10s);
    slowDone = true;
  }));
  ASSERT_TRUE(pool.submit([&] { quickRan.set_value(std::chrono::steady_clock::now()); }));
  auto quick = quickRan.get_future();
  const bool ran = quick.wait_for(5s) == std::future_status::ready;
  const bool slowStillRunning = !slowDone;
  // Must come before the first ASSERT: a failed one leaves the test, and the pool's destructor
  // would then wait for the blocked job.
  release.set_value();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(slowStillRunning);
  // Not before the slow job had its turn for the whole step-aside time.
  EXPECT_GE(quick.get() - began, 40ms);
}

TEST(WorkerPool, WorkersLeftIdleByEarlierJobsAlsoWatchForTheStepAside) {
  WorkerPool pool(4, 16, 1, 40ms);
  // Submits a job and returns a future for its end. The promise is shared because the job outlives
  // this call and std::function needs something copyable.
  auto run = [&](std::function<void()> job) {
    auto done = std::make_shared<std::promise<void>>();
    EXPECT_TRUE(pool.submit([job, done] {
      job();
      done->set_value();
    }));
    return done->get_future();
  };
  // A slow and a quick job leave two workers idle once both have ended.
  std::promise<void> releaseFirst;
  std::shared_future<void> firstReleased = releaseFirst.get_future().share();
  auto first = run([firstReleased] { firstReleased.wait_for(10s); });
  // The quick job can finish here only on a second thread, after the first job has stepped aside;
  // that is how two workers come to exist.
  ASSERT_EQ(run([] {}).wait_for(5s), std::future_status::ready);
  releaseFirst.set_value();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(50ms);  // both workers back asleep with nothing queued

  std::promise<void> releaseSlow;
  std::shared_future<void> slowReleased = releaseSlow.get_future().share();
  std::promise<void> slowStarted;
  auto slow = run([&slowStarted, slowReleased] {
    slowStarted.set_value();
    slowReleased.wait_for(10s);
  });
  // Makes sure the slow job holds the single turn before the quick one is queued.
  slowStarted.get_future().wait();
  auto quick = run([] {});
  const bool quickRan = quick.wait_for(5s) == std::future_status::ready;
  releaseSlow.set_value();
  EXPECT_TRUE(quickRan);
  // slowStarted was declared after the pool and is destroyed before it, so the job that refers to
  // it has to be over by then.
  slow.wait();
}

// ---- TLS ----------------------------------------------------------------------------------------

class TlsListenerTest : public ListenerTest {
 protected:
  // Runs once for all TLS tests, as creating an RSA key takes time. It needs the openssl command
  // on the path.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("hw-tls-test-" + web::detail::randomHex(6)));
    fs::create_directories(*dir_);
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -days 1 -subj /CN=127.0.0.1 -passout pass:pw123 -keyout '" +
                      (*dir_ / "key.pem").string() + "' -out '" + (*dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports trouble without throwing, so cleaning up cannot fail
    // the suite.
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }
  // The default password fits the generated key; tests pass another to provoke an error.
  web::detail::TlsFiles files(std::string password = "pw123") const {
    return {*dir_ / "cert.pem", *dir_ / "key.pem", {}, std::move(password)};
  }

  struct Handshake {
    bool ok = false;
    std::string cipher;
    std::string reply;
  };
  // A TLS client limited to one protocol range and cipher list; sends one request when connected.
  Handshake connect(int maxVersion, const char* ciphers) const {
    Handshake h;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    // Level 0 lets the client offer old protocols and suites itself, so that a refused handshake
    // tells something about the server. Verification is left at OpenSSL's client default, which
    // accepts the self-signed certificate.
    SSL_CTX_set_security_level(ctx.get(), 0);
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx.get(), maxVersion);
    // This list covers versions up to TLS 1.2; TLS 1.3 suites are configured separately.
    SSL_CTX_set_cipher_list(ctx.get(), ciphers);
    Raw raw(listener_->port());
    // Limits each receive to five seconds, so a silent server makes the handshake fail instead of
    // hanging the test.
    timeval tv{5, 0};
    ::setsockopt(raw.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // SSL_set_fd does not take over the socket. The SSL object is declared after raw and so is
    // freed before it closes.
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), raw.fd());
    h.ok = SSL_connect(ssl.get()) == 1;
    if (!h.ok) return h;
    h.cipher = SSL_get_cipher_name(ssl.get());
    SSL_write(ssl.get(), kGet.data(), static_cast<int>(kGet.size()));
    char buf[4096];
    // A single read may bring just a part of the reply; callers compare only its beginning.
    int n = SSL_read(ssl.get(), buf, sizeof buf);
    if (n > 0) h.reply.assign(buf, static_cast<std::size_t>(n));
    return h;
  }

  static fs::path* dir_;
};
fs::path* TlsListenerTest::dir_ = nullptr;

TEST_F(TlsListenerTest, OnlyForwardSecretAeadSuitesInTheServersOrder) {
  start(2, 16, web::detail::makeServerContext(files()));
  Handshake modern = connect(TLS1_3_VERSION, "DEFAULT");
  EXPECT_TRUE(modern.ok);
  EXPECT_EQ(modern.reply.rfind("HTTP/1.1 200 OK", 0), 0u);

  // The client puts AES256 first and the server has to choose AES128, so the server's order
  // decides.
  Handshake preferred = connect(TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_TRUE(preferred.ok);
  EXPECT_EQ(preferred.cipher, "ECDHE-RSA-AES128-GCM-SHA256");
  EXPECT_TRUE(connect(TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305").ok);

  // The first two use CBC with a separate MAC, the third has no ephemeral key exchange. The DHE
  // suite is both AEAD and forward secret, yet it is outside the accepted set too.
  for (const char* weak : {"ECDHE-RSA-AES128-SHA256", "ECDHE-RSA-AES128-SHA", "AES128-GCM-SHA256",
                           "DHE-RSA-AES128-GCM-SHA256"}) {
    SCOPED_TRACE(weak);
    EXPECT_FALSE(connect(TLS1_2_VERSION, weak).ok);
  }
  EXPECT_FALSE(connect(TLS1_1_VERSION, "ALL:@SECLEVEL=0").ok);
}

TEST_F(TlsListenerTest, IdleHandshakesDoNotBlockOthers) {
  start(1, 16, web::detail::makeServerContext(files()));
  std::vector<std::unique_ptr<Raw>> idle;
  for (int i = 0; i < 30; ++i) idle.push_back(std::make_unique<Raw>(listener_->port()));
  // The explicit length is needed because the text contains a zero byte.
  idle[0]->send(std::string("\x16\x03\x01\x00\x10", 5));  // the start of a ClientHello, never finished
  Handshake h = connect(TLS1_3_VERSION, "DEFAULT");
  EXPECT_TRUE(h.ok);
  EXPECT_EQ(h.reply.rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(TlsListenerTest, KeyProblemsNameTheFileAndTheCause) {
  auto messageOf = [](const web::detail::TlsFiles& f) -> std::string {
    try {
      web::detail::makeServerContext(f);
    } catch (const web::Error& e) {
      return e.what();
    }
    return "no error";
  };
  const std::string key = (*dir_ / "key.pem").string();
  const std::string cert = (*dir_ / "cert.pem").string();
  std::string m = messageOf(files("wrong"));
  EXPECT_NE(m.find(key), std::string::npos) << m;
  EXPECT_NE(m.find("wrong password"), std::string::npos) << m;
  // About one wrong password in 256 decrypts to bytes with valid padding, which then fail as a
  // malformed key rather than as "bad decrypt": the message still names the password.
  std::string lucky;
  for (int i = 0; i < 5000 && lucky.empty(); ++i) {
    const std::string candidate = "wrong" + std::to_string(i);
    // Clears older entries, since ERR_peek_error returns the earliest one and would otherwise
    // report a previous attempt.
    ERR_clear_error();
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(key.c_str(), "r"), std::fclose);
    ASSERT_TRUE(f);
    // Without a callback, OpenSSL takes the last argument as the password itself. The key must
    // never load with a wrong one.
    EVP_PKEY* read = PEM_read_PrivateKey(f.get(), nullptr, nullptr, const_cast<char*>(candidate.c_str()));
    ASSERT_EQ(read, nullptr) << candidate;
    char reason[256] = "";
    ERR_error_string_n(ERR_peek_error(), reason, sizeof reason);
    if (std::string(reason).find("bad decrypt") == std::string::npos) lucky = candidate;
  }
  ASSERT_FALSE(lucky.empty());
  m = messageOf(files(lucky));
  EXPECT_NE(m.find("wrong password"), std::string::npos) << lucky << ": " << m;
  m = messageOf(files(""));
  EXPECT_NE(m.find("encrypted and no password"), std::string::npos) << m;

  auto swapped = files();
  // A certificate is valid PEM but holds no key, so the message has to name that file and say what
  // is lacking.
  swapped.privateKey = swapped.certificate;
  m = messageOf(swapped);
  EXPECT_NE(m.find(cert), std::string::npos) << m;
  EXPECT_NE(m.find("no usable PEM private key"), std::string::npos) << m;

  auto missing = files();
  missing.certificate = *dir_ / "none.pem";
  m = messageOf(missing);
  EXPECT_NE(m.find("none.pem: No such file"), std::string::npos) << m;
}

}  // namespace
