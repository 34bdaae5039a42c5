// What a session costs before its user signs in: a budget per address, a shorter time-out, and
// room made in a full table.

#include "web/SessionManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Reason = web::SessionLimitError::Reason;

web::SessionManager::Options options() {
  web::SessionManager::Options o;
  o.cacheRoot = std::filesystem::temp_directory_path() / "hw-session-manager-test";
  return o;
}

// The reason a new session from `address` is refused, or nothing.
std::optional<Reason> refusal(web::SessionManager& m, const std::string& address) {
  try {
    m.create(false, {}, address);
  } catch (const web::SessionLimitError& e) {
    return e.reason();
  }
  return std::nullopt;
}

// Polls until the condition holds or two seconds passed.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(SessionManagerTest, NewSessionsFromOneAddressFollowABudget) {
  auto o = options();
  o.newSessionBurst = 3;
  o.newSessionsPerMinute = 600;  // one every 100 ms
  web::SessionManager m(o);
  struct Case {
    std::string first, second;
    bool shareBudget;
  };
  const Case cases[] = {
      {"203.0.113.5", "203.0.113.5", true},
      {"203.0.113.6", "::ffff:203.0.113.6", true},           // the same address mapped into IPv6
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true},     // one /64 network
      {"2001:db8:1:3::1", "2001:db8:1:4::1", false},
      {"198.51.100.1", "198.51.100.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(refusal(m, c.first), std::nullopt);
    EXPECT_EQ(refusal(m, c.second), c.shareBudget ? std::optional(Reason::AddressBudget) : std::nullopt);
  }
  try {
    m.create(false, {}, "203.0.113.5");
    ADD_FAILURE() << "budget exceeded yet a session was made";
  } catch (const web::SessionLimitError& e) {
    EXPECT_GE(e.retryAfter(), 1s);
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(refusal(m, "127.0.0.1"), std::nullopt);  // loopback is not budgeted
    EXPECT_EQ(refusal(m, "::1"), std::nullopt);
  }
  EXPECT_TRUE(eventually([&] { return !refusal(m, "203.0.113.5"); }));  // the budget refills
}

TEST(SessionManagerTest, SessionsThatNeverSignedInEndSooner) {
  auto o = options();
  o.idleTimeout = 1min;
  o.anonymousTimeout = 100ms;
  web::SessionManager m(o);
  auto visitor = m.create();
  auto user = m.create();
  user->markSignedIn();
  const std::string visitorId = visitor->id(), userId = user->id();
  visitor.reset();
  user.reset();
  EXPECT_TRUE(eventually([&] { return m.count() == 1; }));
  EXPECT_EQ(m.find(visitorId), nullptr);
  EXPECT_NE(m.find(userId), nullptr);
}

TEST(SessionManagerTest, AFullTableMakesRoomOnlyByPushingOutAnIdleVisitor) {
  auto o = options();
  o.maxSessions = 2;
  o.reclaimAfter = 100ms;
  web::SessionManager m(o);
  auto user = m.create();
  user->markSignedIn();
  auto visitor = m.create();
  EXPECT_EQ(refusal(m, ""), Reason::Full);  // the visitor was active a moment ago

  std::this_thread::sleep_for(150ms);
  user->touch();
  auto newcomer = m.create();
  EXPECT_EQ(m.find(visitor->id()), nullptr);
  EXPECT_NE(m.find(user->id()), nullptr);
  EXPECT_NE(m.find(newcomer->id()), nullptr);

  newcomer->markSignedIn();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(refusal(m, ""), Reason::Full);  // signed-in users are never pushed out
  EXPECT_EQ(m.count(), 2u);
}

// Idle time counts from the end of the last request: a session busy for longer than its time-out
// (a slow start, a long report) is not ended under its own request.
TEST(SessionManagerTest, ASessionIsNotIdleWhileItsRequestRuns) {
  auto o = options();
  o.idleTimeout = 100ms;
  web::SessionManager m(o);
  m.setFactory([](web::Session&) { std::this_thread::sleep_for(400ms); });
  auto s = m.create();
  EXPECT_NE(m.find(s->id()), nullptr);
  EXPECT_TRUE(eventually([&] { return m.count() == 0; }));  // idle afterwards, it ends
}

}  // namespace
