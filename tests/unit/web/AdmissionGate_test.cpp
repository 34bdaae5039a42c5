#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "web/detail/AdmissionGate.h"

using web::detail::AdmissionGate;
using namespace std::chrono_literals;

TEST(AdmissionGate, FullGateLetsTheCallerGoAheadWithoutASlotAfterItsBound) {
  AdmissionGate gate(1, 40ms);
  ASSERT_TRUE(gate.enter());
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(gate.enter());
  EXPECT_GE(std::chrono::steady_clock::now() - began, 40ms);
  gate.leave();
  EXPECT_TRUE(gate.enter());  // the slot given back is free again; the one never taken is not owed
  gate.leave();
}

TEST(AdmissionGate, WaiterTakesTheSlotAsSoonAsItIsGivenBack) {
  AdmissionGate gate(2, 10s);
  ASSERT_TRUE(gate.enter());
  ASSERT_TRUE(gate.enter());
  auto waiter = std::async(std::launch::async, [&] { return gate.enter(); });
  EXPECT_EQ(waiter.wait_for(30ms), std::future_status::timeout);
  gate.leave();
  EXPECT_TRUE(waiter.get());
}

TEST(AdmissionGate, PassHoldsItsSlotForItsLifetimeOnly) {
  AdmissionGate gate(1, 10s);
  {
    AdmissionGate::Pass pass(&gate);
    EXPECT_TRUE(pass.admitted());
  }
  {
    AdmissionGate::Pass again(&gate);  // would wait out the bound had the first kept its slot
    EXPECT_TRUE(again.admitted());
  }
  AdmissionGate::Pass none(nullptr);
  EXPECT_FALSE(none.admitted());
}
