/*
 * Feeds hw::TLoginThrottle computed time points, so waits of many seconds are checked without
 * sleeping. Failed and Succeeded change what is remembered for an address, and Remaining tells the
 * wait left at the given moment.
 */
#include "server/LoginThrottle.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

TEST(LoginThrottleTest, FailuresBeyondTheFreeOnesDoubleTheWaitUpToTheCeiling) {
  hw::TLoginThrottle throttle(hw::TLoginThrottle::Policy{3, seconds(1), seconds(5), seconds(600), 100});
  auto t = hw::TLoginThrottle::Clock::time_point{} + seconds(1000);
  struct Step {
    int failures;  // after this many failures in a row
    long wait;     // seconds to wait
  };
  // Three failures are free, the fourth costs 1 second, and the wait then doubles to 2 and 4; the
  // next doubling, 8, is cut to the ceiling of 5.
  const Step steps[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {6, 4}, {7, 5}, {8, 5}};
  int failed = 0;
  for (const auto& s : steps) {
    while (failed < s.failures) {
      // Lets the current wait run out first, so each failure comes at a moment when a login is
      // allowed.
      t += throttle.Remaining("10.0.0.1", t);
      throttle.Failed("10.0.0.1", t);
      ++failed;
    }
    EXPECT_EQ(throttle.Remaining("10.0.0.1", t).count(), s.wait) << s.failures << " failures";
  }
  EXPECT_EQ(throttle.Remaining("10.0.0.2", t).count(), 0);
  EXPECT_EQ(throttle.Remaining("10.0.0.1", t + seconds(5)).count(), 0);

  // A success, or a long quiet time, starts the count afresh.
  throttle.Succeeded("10.0.0.1");
  throttle.Failed("10.0.0.1", t);
  EXPECT_EQ(throttle.Remaining("10.0.0.1", t).count(), 0);
  for (int i = 0; i < 5; ++i) throttle.Failed("10.0.0.3", t);
  throttle.Failed("10.0.0.3", t + seconds(601));
  EXPECT_EQ(throttle.Remaining("10.0.0.3", t + seconds(601)).count(), 0);

  // Without an address there is nothing to slow down.
  for (int i = 0; i < 10; ++i) throttle.Failed("", t);
  EXPECT_EQ(throttle.Remaining("", t).count(), 0);
}

TEST(LoginThrottleTest, TheTableStaysBounded) {
  hw::TLoginThrottle throttle(hw::TLoginThrottle::Policy{0, seconds(30), seconds(30), seconds(600), 3});
  auto t = hw::TLoginThrottle::Clock::time_point{} + seconds(1000);
  // At t+10 even the oldest failure would have 20 of its 30 seconds left, so an address without a
  // wait was dropped, not expired.
  for (int i = 0; i < 10; ++i) throttle.Failed("10.0.0." + std::to_string(i), t + seconds(i));
  int remembered = 0;
  for (int i = 0; i < 10; ++i) remembered += throttle.Remaining("10.0.0." + std::to_string(i), t + seconds(10)).count() > 0;
  EXPECT_EQ(remembered, 3);
  EXPECT_GT(throttle.Remaining("10.0.0.9", t + seconds(10)).count(), 0);
}

}  // namespace
