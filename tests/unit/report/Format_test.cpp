/*
 * Compares the formatting functions with fixed texts, mostly through tables of pattern, value and
 * expected result. Default FormatSettings give the English style; german() supplies other
 * separators, to show that the pattern's own comma and point are placeholders replaced from the
 * settings. Dates are plain day numbers whose fraction is the time of day.
 */
#include "report/Format.h"

#include <gtest/gtest.h>

namespace report {
namespace {

// Fields not set here keep their defaults.
FormatSettings german() {
  FormatSettings fs;
  fs.decimalSeparator = ',';
  fs.thousandSeparator = '.';
  fs.dateSeparator = '.';
  fs.shortDateFormat = "dd.MM.yyyy";
  fs.currencyString = "€";
  return fs;
}

// Sections split by semicolons serve positive, negative and zero values in that order; the
// negative section gets the value without its sign, so -3 gives ($3.00). Rounding comes before
// grouping: 999999.6 becomes 1000000 and gains a second separator.
TEST(FormatTest, FormatFloatPatterns) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  } cases[] = {
      {"#,##0.00", 1234.5, "1,234.50"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"#,##0.00", 0.0, "0.00"},
      {"0.00", 328.125, "328.13"},   // halves round away from zero, not to even
      {"0.00", 109.375, "109.38"},
      {"0.00", 1.005, "1.01"},       // decimal halves survive binary representation
      {"0.00", -0.001, "0.00"},      // no negative zero
      {"0.###", 2.5, "2.5"},
      {"#.##", 0.5, ".5"},
      {"000", 7, "007"},
      {"#,##0", 999999.6, "1,000,000"},
      {"$#,##0.00;($#,##0.00)", -3, "($3.00)"},
      {"0.00;-0.00;'nil'", 0, "nil"},
      {"0.0 'h'", 1.25, "1.3 h"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatFloat(c.pattern, c.value, FormatSettings{}), c.expected) << c.pattern << " " << c.value;
  EXPECT_EQ(formatFloat("#,##0.00", 1234.5, german()), "1.234,50");
}

TEST(FormatTest, FormatDateTimePatterns) {
  // The time is 50709 seconds, about 0.587 of a day.
  const double dt = encodeDate(2024, 3, 6) + (14 * 3600 + 5 * 60 + 9) / 86400.0;  // a Wednesday
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"M/d/yyyy", "3/6/2024"},          {"dd.mm.yyyy", "06.03.2024"},   {"yy-mm-dd", "24-03-06"},
      {"hh:nn:ss", "14:05:09"},          {"h:nn AMPM", "2:05 PM"},       {"h:mm am/pm", "2:05 pm"},
      {"dddd, mmmm d", "Wednesday, March 6"}, {"ddd mmm", "Wed Mar"},    {"'Week of' d", "Week of 6"},
      {"ddddd", "3/6/2024"},             {"c", "3/6/2024 2:05:09 PM"},
  };
  // The letters mm mean minutes after an hour and the month elsewhere, as "h:mm am/pm" and
  // "yy-mm-dd" show.
  for (const Case& c : cases) EXPECT_EQ(formatDateTime(c.pattern, dt, FormatSettings{}), c.expected) << c.pattern;
  EXPECT_EQ(dateToStr(dt, german()), "06.03.2024");
  // Days count from Sunday as 1, so Wednesday is 4.
  EXPECT_EQ(dayOfWeek(dt), 4);
  EXPECT_EQ(encodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(formatDateTime("yyyy-mm-dd", 1e300, FormatSettings{}), "1899-12-30");  // no date: no overflow
}

TEST(FormatTest, PercentStyleDisplayFormats) {
  struct Case {
    const char* pattern;
    Value value;
    const char* expected;
  } cases[] = {
      {"%2.2f", Value(3.14159), "3.14"},
      {"%2.2n", Value(1234567.891), "1,234,567.89"},
      {"%m", Value(-3), "-$3.00"},
      {"%d h", Value(7.9), "7 h"},
      {"%g", Value(0.5), "0.5"},
      {"%s!", Value("hi"), "hi!"},
      {"100%%", Value(1), "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatPercentStyle(c.pattern, c.value, FormatSettings{}), c.expected) << c.pattern;
  EXPECT_EQ(formatPercentStyle("%2.2n", Value(1234.5), german()), "1.234,50");
}

TEST(FormatTest, ValueTextAndNumberReading) {
  const FormatSettings fs;
  EXPECT_EQ(valueToText(Value(), fs), "");
  EXPECT_EQ(valueToText(Value(true), fs), "True");
  // The binary sum is slightly above 0.3; the text must not show that tail.
  EXPECT_EQ(valueToText(Value(0.1 + 0.2), fs), "0.3");
  EXPECT_EQ(valueToText(Value::dateTime(encodeDate(2024, 1, 2)), fs), "1/2/2024");
  // Day zero with a time prints the time alone, just as a whole day above prints no time.
  EXPECT_EQ(valueToText(Value::dateTime(0.5), fs), "12:00:00 PM");
  EXPECT_EQ(floatToStr(2.5, german()), "2,5");
  double d = 0;
  // No settings are passed, yet the comma is read as a decimal sign and outer blanks are ignored.
  EXPECT_TRUE(parseNumber(" 2,5 ", d));
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(parseNumber("12abc", d));
  EXPECT_FALSE(parseNumber("", d));
}

}  // namespace
}  // namespace report
