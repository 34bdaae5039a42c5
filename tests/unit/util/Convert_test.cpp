/*
 * Checks the conversions between text and dates, times, numbers and money under several locale
 * settings. The parsers come in forms that throw EConvertError, return an empty optional or, for
 * numbers, fall back to a default; the tests compare these forms on the same bad input. Formatting
 * is checked against fixed texts and, for dates and times, by reading the result back with the
 * same settings. The settings objects are shared constants, so a test that needs a variant changes
 * a copy.
 */
#include "util/Convert.h"

#include <gtest/gtest.h>

#include <string>

namespace hw {
namespace {

const FormatSettings kUS = FormatSettings::EnUS();
const FormatSettings kGB = FormatSettings::EnGB();
const FormatSettings kDE = FormatSettings::DeDE();
const FormatSettings kFR = FormatSettings::FrFR();

FormatSettings IsoDates() {
  FormatSettings s = kUS;
  s.ShortDateFormat = "yyyy-MM-dd";
  s.DateSeparator = '-';
  return s;
}

// Returns the message of the conversion error. If nothing is thrown, the text "no error" makes the
// comparison fail visibly. It takes a plain function pointer, so the lambdas passed in cannot
// capture.
std::string ErrorOf(void (*call)()) {
  try {
    call();
  } catch (const EConvertError& e) {
    return e.what();
  }
  return "no error";
}

TEST(ConvertTest, StrToDateReadsInTheFormatsOrder) {
  const TDateTime christmas = EncodeDate(2026, 12, 25);
  const FormatSettings iso = IsoDates();
  struct Case {
    const FormatSettings* settings;
    const char* text;
  };
  // All of these mean the same day. The format fixes the order of day, month and year, but the
  // separator may differ from the locale's: 12-25-2026 is read under a slash format. Month names
  // are understood and a leading weekday name is skipped.
  const Case cases[] = {
      {&kUS, "12/25/2026"},   {&kUS, " 12/25/2026 "},        {&kUS, "12-25-2026"},
      {&kUS, "12/25/26"},     {&kUS, "Dec 25, 2026"},        {&kUS, "Friday, December 25, 2026"},
      {&kGB, "25/12/2026"},   {&kGB, "25 December 2026"},    {&kDE, "25.12.2026"},
      {&kDE, "25.12.26"},     {&iso, "2026-12-25"},          {&iso, "2026/12/25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToDate(c.text, *c.settings), christmas) << c.text << " as " << c.settings->Name;
}

TEST(ConvertTest, StrToDateWithoutYearTakesTheCurrentOne) {
  const int year = YearOf(Date());
  EXPECT_EQ(StrToDate("12/25", kUS), EncodeDate(year, 12, 25));
  // The separator left at the end, as German dates without a year are written, is accepted.
  EXPECT_EQ(StrToDate("25.12.", kDE), EncodeDate(year, 12, 25));
}

TEST(ConvertTest, TwoDigitYearsFallInAHundredYearWindow) {
  const int year = YearOf(Date());
  // The window runs from 50 years back to 49 years ahead. In 2026 the two digits 76 mean 1976 and
  // 75 means 2075, so neighbouring numbers land a century apart.
  const int past = (year - 50) % 100;
  const int future = (year + 49) % 100;
  EXPECT_EQ(YearOf(StrToDate("1/1/" + std::to_string(past), kUS)), year - 50);
  EXPECT_EQ(YearOf(StrToDate("1/1/" + std::to_string(future), kUS)), year + 49);
}

TEST(ConvertTest, StrToDateRejectsWithReadableMessage) {
  // Covers a month and a day out of range, leftover text, a fourth part, a lone number, two month
  // names and a five-digit year. The try form and the throwing form must agree on each.
  for (const char* text : {"", "13/25/2026", "2/30/2026", "abc", "12/25/2026 x", "12/25/2026/1",
                           "12", "Dec Jan 2026", "12/25/20266"}) {
    EXPECT_FALSE(TryStrToDate(text, kUS).has_value()) << text;
    try {
      StrToDate(text, kUS);
      // Reached only when StrToDate did not throw.
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date");
    }
  }
}

TEST(ConvertTest, DateTextRoundTripsInEveryPreset) {
  // One date with single-digit day and month, where padding differs between locales, one year end
  // in another century, and one leap day.
  const TDateTime dates[] = {EncodeDate(2026, 1, 5), EncodeDate(1999, 12, 31),
                             EncodeDate(2024, 2, 29)};
  for (const FormatSettings* s : {&kUS, &kGB, &kDE, &kFR})
    for (TDateTime d : dates) EXPECT_EQ(StrToDate(DateToStr(d, *s), *s), d) << s->Name;
  EXPECT_EQ(DateToStr(EncodeDate(2026, 1, 5), kUS), "1/5/2026");
  EXPECT_EQ(DateToStr(EncodeDate(2026, 1, 5), kDE), "05.01.2026");
  EXPECT_EQ(DateToStr(EncodeDate(2026, 1, 5), kGB), "05/01/2026");
}

TEST(ConvertTest, StrToTimeWithAndWithoutDesignators) {
  struct Case {
    const char* text;
    int h, n, s, z;
  };
  // Without a designator the hour is on the 24-hour clock. With one, 12 AM is hour 0, 12 PM stays
  // 12, and other PM hours gain 12. The designator may come first, follow without a space, or be a
  // single letter.
  const Case cases[] = {
      {"9:30", 9, 30, 0, 0},         {"9:30 PM", 21, 30, 0, 0},   {"9:30pm", 21, 30, 0, 0},
      {"12:00 AM", 0, 0, 0, 0},      {"12:15 PM", 12, 15, 0, 0},  {"09:30:15.250", 9, 30, 15, 250},
      {"21:05:00", 21, 5, 0, 0},     {"9 pm", 21, 0, 0, 0},       {"PM 9:30", 21, 30, 0, 0},
      {" 7:05:09 AM ", 7, 5, 9, 0},  {"0:00:00", 0, 0, 0, 0},     {"9:30:00 p", 21, 30, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrToTime(c.text, kUS), EncodeTime(c.h, c.n, c.s, c.z)) << c.text;
  EXPECT_EQ(StrToTime("21:30:00", kDE), EncodeTime(21, 30, 0, 0));
}

TEST(ConvertTest, StrToTimeRejectsWithReadableMessage) {
  // A bare 930 has no separator and is not guessed to be 9:30. 13:00 PM contradicts itself, and
  // the point in 9.30 is not the time separator.
  for (const char* text : {"930", "93:00:00", "13:00 PM", "9:60", "9:30:60", "", "9:", "abc",
                           "24:00:00", "9:30 XM", "9.30"}) {
    EXPECT_FALSE(TryStrToTime(text, kUS).has_value()) << text;
    try {
      StrToTime(text, kUS);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid time");
    }
  }
}

TEST(ConvertTest, TimeTextRoundTripsThroughLongTimeFormat) {
  for (int minutes = 0; minutes < 24 * 60; minutes += 7) {
    // The minute is used for the second as well: 427 gives 07:07:07. Steps of 7 minutes reach both
    // halves of the day, including the hours after midnight and noon.
    const TDateTime t = EncodeTime(minutes / 60, minutes % 60, minutes % 60, 0);
    for (const FormatSettings* s : {&kUS, &kDE})
      ASSERT_EQ(StrToTime(TimeToStr(t, *s), *s), t) << TimeToStr(t, *s);
  }
  EXPECT_EQ(TimeToStr(EncodeTime(21, 30, 0, 0), kUS), "9:30:00 PM");
  EXPECT_EQ(TimeToStr(EncodeTime(21, 30, 0, 0), kDE), "21:30:00");
}

TEST(ConvertTest, StrToDateTimeCombinesDateAndTime) {
  EXPECT_EQ(StrToDateTime("12/25/2026 9:30 PM", kUS), EncodeDateTime(2026, 12, 25, 21, 30, 0, 0));
  EXPECT_EQ(StrToDateTime("12/25 9:30", kUS),
            EncodeDateTime(YearOf(Date()), 12, 25, 9, 30, 0, 0));
  EXPECT_EQ(StrToDateTime("25.12.2026 21:30:15", kDE), EncodeDateTime(2026, 12, 25, 21, 30, 15, 0));
  // A date alone means midnight of that day.
  EXPECT_EQ(StrToDateTime("12/25/2026", kUS), EncodeDate(2026, 12, 25));
  const TDateTime t = EncodeDateTime(2026, 12, 25, 21, 30, 15, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(t, kUS), kUS), t);
  // The time part alone is wrong, but the message quotes the whole text.
  EXPECT_EQ(ErrorOf([] { StrToDateTime("12/25/2026 25:00", FormatSettings::EnUS()); }),
            "'12/25/2026 25:00' is not a valid date and time");
}

TEST(ConvertTest, StrToFloatUsesTheDecimalSeparator) {
  const std::pair<const char*, double> good[] = {
      {"7.5", 7.5}, {" -1.25 ", -1.25}, {"1e3", 1000}, {".5", 0.5},
      {"5.", 5},    {"+2", 2},          {"2.5E-1", 0.25},
  };
  for (const auto& [text, value] : good) EXPECT_DOUBLE_EQ(StrToFloat(text, kUS), value) << text;
  EXPECT_DOUBLE_EQ(StrToFloat("7,5", kDE), 7.5);
  // The comma is not the en-US decimal separator and grouping is not accepted. inf and nan, which
  // the C library would read, are refused, and 1e999 is beyond the range of a double.
  for (const char* text : {"", "-", ".", "1.2.3", "1,5", "abc", "1e", "inf", "nan", "1 000",
                           "1e999"})
    EXPECT_FALSE(TryStrToFloat(text, kUS).has_value()) << text;
  EXPECT_EQ(ErrorOf([] { StrToFloat("abc", FormatSettings::EnUS()); }),
            "'abc' is not a valid floating point value");
  EXPECT_DOUBLE_EQ(StrToFloatDef("x", 3, kUS), 3);
}

TEST(ConvertTest, StrToIntChecksTheRange) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt(" -7 "), -7);
  EXPECT_EQ(StrToInt("2147483647"), 2147483647);
  EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  // 2147483648 is one above the largest 32-bit value. The whole text must be decimal digits with
  // an optional sign, so 0x10 and 1.0 fail.
  for (const char* text : {"2147483648", "4x", "", "-", "1.0", "0x10"})
    EXPECT_FALSE(TryStrToInt(text).has_value()) << text;
  EXPECT_EQ(ErrorOf([] { StrToInt("4x"); }), "'4x' is not a valid integer value");
  EXPECT_EQ(StrToIntDef("x", -1), -1);
}

TEST(ConvertTest, FloatToStrGivesShortestTextOfFifteenDigits) {
  // In binary, 0.1 + 0.2 is 0.30000000000000004; cut to 15 significant digits it is 0.3. 1e15
  // would need 16 digits and switches to an exponent, while the 15-digit number next to it is
  // written out.
  const std::pair<double, const char*> cases[] = {
      {0.1 + 0.2, "0.3"},   {1.5, "1.5"},         {100, "100"},
      {-0.25, "-0.25"},     {1e20, "1E20"},       {1e-7, "1E-7"},
      {0.00001, "0.00001"}, {1e15, "1E15"},       {123456789012345.0, "123456789012345"},
      {0, "0"},             {2.0 / 3, "0.666666666666667"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value, kUS), text) << text;
  EXPECT_EQ(FloatToStr(7.5, kDE), "7,5");
}

// Up to three sections separated by semicolons serve positive, negative and zero values. A 0
// forces a digit, a # shows one only when needed, so # prints nothing for zero.
TEST(ConvertTest, FormatFloatPictures) {
  struct Case {
    const char* format;
    double value;
    const char* text;
  };
  // Halves round away from zero: 328.125 gives 328.13, where rounding to even would give 328.12. A
  // value that rounds to zero loses its minus sign, and rounding may add a digit, as 999.996
  // becomes 1000.00.
  const Case cases[] = {
      {"0.00", 328.125, "328.13"},          {"0.00", 109.375, "109.38"},
      {"0.00", 1.005, "1.01"},              {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"0.##", 2.5, "2.5"},                 {"0.##", 2, "2"},
      {"0", 2.5, "3"},                      {"0.00", -1.5, "-1.50"},
      {"0.00;(0.00)", -1.5, "(1.50)"},      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00 h", 7.5, "7.50 h"},            {"$#,##0.00", 1234.5, "$1,234.50"},
      {"0.00E+00", 12345, "1.23E+04"},      {"0.0E-00", 0.00012, "1.2E-04"},
      {"000", 7, "007"},                    {"0.00", -0.001, "0.00"},
      {"#", 0, ""},                         {"0.00", 999.996, "1000.00"},
      {"", 1.25, "1.25"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value, kUS), c.text) << c.format;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, kDE), "1.234,50");
}

TEST(ConvertTest, MoneyRoundsHalfAwayFromZeroOnDecimalText) {
  // Plain binary arithmetic would miss some of these: 1.005 * 100 is just below 100.5 and would
  // round to 100, and 0.29 * 100 is just below 29 and would truncate to 28. Rounding the decimal
  // text gives 101 and 29.
  const std::pair<double, std::int64_t> cents[] = {
      {328.125, 32813}, {109.375, 10938}, {-2.675, -268}, {0.29, 29}, {1.005, 101}, {0, 0},
  };
  for (const auto& [value, expected] : cents) EXPECT_EQ(MoneyToCents(value), expected) << value;
  EXPECT_DOUBLE_EQ(RoundMoney(328.125), 328.13);
  EXPECT_DOUBLE_EQ(RoundMoney(2.5, 0), 3);
  EXPECT_DOUBLE_EQ(RoundMoney(-2.5, 0), -3);
}

TEST(ConvertTest, CurrencyTexts) {
  // A digit count of -1 takes the number of decimals from the settings, which is 2 here; 0 or more
  // overrides it.
  EXPECT_EQ(CurrToStrF(1234.5, -1, kUS), "$1,234.50");
  EXPECT_EQ(CurrToStrF(-3, -1, kUS), "-$3.00");
  EXPECT_EQ(CurrToStrF(328.125, 2, kUS), "$328.13");
  EXPECT_EQ(CurrToStrF(1234.5, -1, kDE), "1.234,50 €");
  EXPECT_EQ(CurrToStrF(-3, -1, kDE), "-3,00 €");
  // The French thousands separator is the narrow no-break space U+202F, not an ordinary space.
  EXPECT_EQ(CurrToStrF(1234.5, -1, kFR), "1\u202f234,50 €");
  FormatSettings parens = kUS;
  // Format 0 marks a negative amount with parentheses around symbol and number instead of a minus
  // sign.
  parens.NegCurrFormat = 0;
  EXPECT_EQ(CurrToStrF(-3, 0, parens), "($3)");
  // CurrToStr adds no symbol and no grouping and keeps at most four decimals.
  EXPECT_EQ(CurrToStr(1234.5, kUS), "1234.5");
  EXPECT_EQ(CurrToStr(0.123456, kUS), "0.1235");
  EXPECT_EQ(FormatCurr("0.00", 109.375, kUS), "109.38");
}

}  // namespace
}  // namespace hw
