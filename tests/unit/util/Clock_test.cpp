/*
 * Checks that a clock override replaces the time seen by Now, Date and Time, and that leaving its
 * scope brings back the previous source.
 */
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ClockTest, OverrideSetsNowDateAndTimeAndNestedOnesRestore) {
  const double wall = hw::Now();
  {
    hw::TClockOverride clock(hw::EncodeDateTime(2026, 3, 2, 23, 59, 30, 0));
    EXPECT_EQ(hw::Now(), hw::EncodeDateTime(2026, 3, 2, 23, 59, 30, 0));
    // 23:59:30 plus 45 seconds crosses midnight and gives 00:00:15 on March 3.
    clock.AdvanceSeconds(45);
    EXPECT_EQ(hw::Date(), hw::EncodeDate(2026, 3, 3));
    EXPECT_EQ(hw::MilliSecondsBetween(hw::Time(), hw::EncodeTime(0, 0, 15, 0)), 0);
    {
      hw::TClockOverride inner(hw::EncodeDate(2000, 1, 1));
      EXPECT_EQ(hw::Date(), hw::EncodeDate(2000, 1, 1));
    }
    EXPECT_EQ(hw::Date(), hw::EncodeDate(2026, 3, 3));

    int ran = 0;
    // The callback is used up by the first read, so the second Now leaves the count at 1.
    clock.OnNextRead([&] { ++ran; });
    hw::Now();
    hw::Now();
    EXPECT_EQ(ran, 1);
  }
  // Back on the wall clock.
  EXPECT_LT(std::abs(hw::MilliSecondsBetween(wall, hw::Now())), 60 * 1000);
}

}  // namespace
