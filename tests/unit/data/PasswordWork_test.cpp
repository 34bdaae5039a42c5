/*
 * Tests a limiter that lets a set number of callers run at once, keeps a set number waiting for a
 * limited time and refuses others with EServerBusy; a Slot holds its place until it is destroyed.
 */
#include "data/PasswordWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(PasswordWorkTest, AtMostTheSlotsRunAndCallersBeyondTheQueueAreTurnedAway) {
  hw::TPasswordWork work(2, 2, 2000ms);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> inside{0}, most{0}, busy{0}, done{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      try {
        hw::TPasswordWork::Slot slot(work);
        int now = ++inside;
        // A failed exchange reloads m with the current peak, so the loop ends once this count is
        // stored or one at least as high is there.
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        released.wait();
        --inside;
        ++done;
      } catch (const hw::EServerBusy&) {
        ++busy;
      }
    });
  }
  // Two hold their slots and two wait: the other four are refused at once, before any slot frees.
  for (int i = 0; i < 500 && busy < 4; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(busy.load(), 4);
  EXPECT_EQ(work.Running(), 2u);
  release.set_value();
  for (auto& t : callers) t.join();
  EXPECT_EQ(most.load(), 2);
  EXPECT_EQ(done.load(), 4);
  EXPECT_EQ(work.Running(), 0u);
}

TEST(PasswordWorkTest, AWaitThatRunsOutIsBusy) {
  hw::TPasswordWork work(1, 1, 50ms);
  hw::TPasswordWork::Slot held(work);
  // The first slot is held by this same thread, so nothing can free it during the 50 ms wait.
  EXPECT_THROW({ hw::TPasswordWork::Slot again(work); }, hw::EServerBusy);
  EXPECT_EQ(work.Running(), 1u);
}

}  // namespace
