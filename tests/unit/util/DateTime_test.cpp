/*
 * Checks the date-time value, a double whose whole part counts days from 1899-12-30 and whose
 * fraction is the time of day. Encoding and decoding are compared with known day numbers and then
 * swept over wide ranges to prove that they undo each other. Further tests cover values before day
 * zero, rounding at midnight, Unix time and the format letters. Whole milliseconds must survive
 * exactly, so most checks use plain equality on doubles.
 */
#include "util/DateTime.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "util/Convert.h"

namespace hw {
namespace {

const FormatSettings kUS = FormatSettings::EnUS();

TEST(DateTimeTest, KnownDatesHaveTheirDayNumbers) {
  struct Case {
    int year, month, day;
    double value;
    int weekday;
  };
  // Weekdays run from 1 for Sunday to 7 for Saturday, so day 0, a Saturday, gives 7.
  const Case cases[] = {
      {1899, 12, 30, 0, 7},     {1900, 1, 1, 2, 2},      {1970, 1, 1, 25569, 5},
      {2000, 2, 29, 36585, 3},  {2018, 12, 29, 43463, 7}, {2026, 12, 25, 46381, 6},
      {1899, 12, 29, -1, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.value) << c.year << "-" << c.month;
    const DateParts d = DecodeDate(c.value);
    EXPECT_EQ(d.Year, c.year);
    EXPECT_EQ(d.Month, c.month);
    EXPECT_EQ(d.Day, c.day);
    EXPECT_EQ(DayOfWeek(c.value), c.weekday) << c.value;
  }
}

TEST(DateTimeTest, EveryDayRoundTripsThroughCalendarFields) {
  // 0001-01-01 to 9999-12-31.
  for (std::int64_t day = -693593; day <= 2958465; day += 13) {
    const DateParts d = DecodeDate(static_cast<double>(day));
    ASSERT_TRUE(IsValidDate(d.Year, d.Month, d.Day)) << day;
    ASSERT_EQ(EncodeDate(d.Year, d.Month, d.Day), static_cast<double>(day));
  }
}

TEST(DateTimeTest, TimesAreExactToTheMillisecond) {
  const TDateTime date = EncodeDate(2026, 3, 29);
  // 997 does not divide a second evenly, so the milliseconds change from step to step along with
  // the larger fields.
  for (std::int64_t ms = 0; ms < MSecsPerDay; ms += 997) {
    const int h = static_cast<int>(ms / 3600000), n = static_cast<int>(ms / 60000 % 60),
              s = static_cast<int>(ms / 1000 % 60), z = static_cast<int>(ms % 1000);
    const TDateTime value = CombineDateTime(date, EncodeTime(h, n, s, z));
    const TimeParts t = DecodeTime(value);
    ASSERT_EQ(t.Hour * 3600000LL + t.Minute * 60000LL + t.Second * 1000LL + t.MilliSecond, ms);
    ASSERT_EQ(DateOf(value), date);
    // 46110 is the day number of 2026-03-29.
    ASSERT_EQ(DateTimeToMilliSeconds(value), 46110 * MSecsPerDay + ms);
    ASSERT_EQ(MilliSecondsToDateTime(DateTimeToMilliSeconds(value)), value);
  }
}

TEST(DateTimeTest, NegativeValuesCountTheirFractionForward) {
  // The fraction counts forward from the start of the day even below zero: -1.25 is day -1,
  // 1899-12-29, plus a quarter day, so 06:00. It is not a quarter day before day -1.
  const DateParts d = DecodeDate(-1.25);
  EXPECT_EQ(d.Day, 29);
  EXPECT_EQ(HourOf(-1.25), 6);
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(IncDay(0.25, -1), -1.25);
  EXPECT_EQ(IncHour(-1.25, 24), 0.25);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
  // The numbers differ by 1.5, but both stand for 06:00 on adjacent days, so the distance is one
  // day. Plain subtraction of such values would be wrong.
  EXPECT_EQ(MilliSecondsBetween(-1.25, 0.25), MSecsPerDay);
}

TEST(DateTimeTest, FieldChecksAndEncodeErrors) {
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  // 1900 is divisible by 100 but not by 400 and has no leap day; 2000 has one.
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 4, 31));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(9, 60, 0, 0));
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(25, 0, 0, 0), EConvertError);
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000).has_value());
}

TEST(DateTimeTest, RoundingToMillisecondCarriesIntoNextDay) {
  // 0.2 ms before midnight rounds up to a full day. Date and hour must both follow that carry, or
  // the result would be hour 0 of the old day.
  const TDateTime almost = EncodeDate(2026, 1, 1) + (MSecsPerDay - 0.2) / MSecsPerDay;
  EXPECT_EQ(DecodeDate(almost).Day, 2);
  EXPECT_EQ(HourOf(almost), 0);
}

TEST(DateTimeTest, UnixTimeConversions) {
  EXPECT_EQ(UnixToDateTime(0), EncodeDate(1970, 1, 1));
  // 1546075800 is 17894 days and 34200 seconds. Day 25569 plus 17894 is 43463, which is
  // 2018-12-29, and 34200 seconds are 09:30.
  EXPECT_EQ(UnixToDateTime(1546075800), EncodeDateTime(2018, 12, 29, 9, 30, 0, 0));
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2018, 12, 29, 9, 30, 0, 0)), 1546075800);
}

TEST(DateTimeTest, NowIsTodayWithATimeOfDay) {
  const TDateTime now = Now();
  EXPECT_GT(now, EncodeDate(2020, 1, 1));
  // Now and Date read the clock separately, so midnight may fall between them.
  EXPECT_EQ(DateOf(now), Date()) << "unless run across midnight";
  EXPECT_LT(Time(), 1.0);
}

TEST(DateTimeTest, FormatDateTimeLetters) {
  const TDateTime t = EncodeDateTime(2026, 3, 5, 21, 7, 9, 45);
  struct Case {
    const char* format;
    const char* text;
  };
  // The letter m means minutes right after an hour and months elsewhere; n is minutes in both
  // places. A designator switches h to the 12-hour clock, and its own spelling decides between PM,
  // pm and P. Quoted text is copied as it is.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2026-03-05 21:07:09.045"},
      {"M/d/yyyy", "3/5/2026"},
      {"MM/dd/yy", "03/05/26"},
      {"h:nn:ss AMPM", "9:07:09 PM"},
      {"hh:mm", "21:07"},
      {"h:mm am/pm", "9:07 pm"},
      {"h A/P", "9 P"},
      {"dddd, mmmm d", "Thursday, March 5"},
      {"ddd d mmm", "Thu 5 Mar"},
      {"'day' d \"of\" m", "day 5 of 3"},
      {"c", "3/5/2026 9:07:09 PM"},
      {"ddddd", "3/5/2026"},
      {"t", "9:07 PM"},
      {"z", "45"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t, kUS), c.text) << c.format;
  // At midnight exactly, c leaves out the time.
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2026, 3, 5), kUS), "3/5/2026");
  EXPECT_EQ(FormatDateTime("h:nn AMPM", EncodeTime(0, 5, 0, 0), kUS), "12:05 AM");
  EXPECT_EQ(FormatDateTime("h:nn AMPM", EncodeTime(12, 5, 0, 0), kUS), "12:05 PM");
  FormatSettings de = FormatSettings::DeDE();
  // The slash stands for the locale's date separator, so it prints as a point in German.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", t, de), "05.03.2026 21:07");
}

}  // namespace
}  // namespace hw
