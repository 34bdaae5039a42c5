/*
 * Pins down helpers for time, date, number and delimited text, mostly through tables of input and
 * expected output. Many helpers take separators and designators from a FormatSettings argument, so
 * they run against kUS, kDE or a copy with altered fields, while the SQL texts use fixed
 * separators. Some tests chain helpers: normalized text goes on to the validity check, and a field
 * that was set is read back. Strict conversions report bad input by throwing EConvertError,
 * whereas lenient ones fall back to zero or empty text.
 */
#include "util/TimeFns.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace hw {
namespace {

const FormatSettings kUS = FormatSettings::EnUS();
const FormatSettings kDE = FormatSettings::DeDE();

// Both results belong to the same typed text, with the second argument of NormalizeTimeText false
// and then true. True appends a designator, which is AM unless the text asks for PM.
struct NormalizeCase {
  const char* typed;
  const char* flagOff;
  const char* flagOn;
};

TEST(TimeFnsTest, NormalizeTimeTextGroupsDigitsTwoByTwo) {
  // Digits are paired from the left, so "930" becomes 93:00:00 and "123" becomes 12:03:00, while a
  // separator closes a group early and "9:30" gives 09:30:00. Absent groups are filled with zeros
  // and a fourth group is dropped. Two rows are special: "24" turns into 00 only without the
  // designator, and "pm" alone yields one o'clock.
  const NormalizeCase cases[] = {
      {"", "00:00:00", "00:00:00 AM"},        {"9", "09:00:00", "09:00:00 AM"},
      {"0930", "09:30:00", "09:30:00 AM"},    {"9:30", "09:30:00", "09:30:00 AM"},
      {"9 30", "09:30:00", "09:30:00 AM"},    {"9:5", "09:05:00", "09:05:00 AM"},
      {"1:2:3", "01:02:03", "01:02:03 AM"},   {"123", "12:03:00", "12:03:00 AM"},
      {"930", "93:00:00", "93:00:00 AM"},     {"9:30 pm", "09:30:00", "09:30:00 PM"},
      {"7p", "07:00:00", "07:00:00 PM"},      {"12", "12:00:00", "12:00:00 AM"},
      {"24", "00:00:00", "24:00:00 AM"},      {"pm", "01:00:00", "01:00:00 PM"},
      {"7A", "07:00:00", "07:00:00 AM"},      {" 8:15", "08:15:00", "08:15:00 AM"},
      {"1:2:3:4", "01:02:03", "01:02:03 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeTimeText(c.typed, false, kUS), c.flagOff) << "typed '" << c.typed << "'";
    EXPECT_EQ(NormalizeTimeText(c.typed, true, kUS), c.flagOn) << "typed '" << c.typed << "'";
  }
}

TEST(TimeFnsTest, NormalizeTimeTextUsesLocaleSeparatorAndDesignators) {
  FormatSettings s = kUS;
  s.TimeSeparator = '.';
  s.TimeAMString = "vm";
  s.TimePMString = "nm";
  // One letter is enough to choose the designator: "n" selects "nm". The output uses the separator
  // from the settings, whatever stood between the typed digits.
  EXPECT_EQ(NormalizeTimeText("9.30 n", true, s), "09.30.00 nm");
  EXPECT_EQ(NormalizeTimeText("9:30", false, s), "09.30.00");  // ':' is no separator here
  EXPECT_EQ(NormalizeTimeText("", true, s), "00.00.00 vm");
}

TEST(TimeFnsTest, NormalizedInvalidTimeIsRejectedByConversion) {
  // Normalizing only arranges digits and does not check ranges. "930" comes out as 93:00:00, and
  // it takes the validity check to refuse hour 93, so typed text needs both steps.
  const std::string text = NormalizeTimeText("930", false, kUS);
  EXPECT_FALSE(IsValidTimeText(text, kUS));
  EXPECT_TRUE(IsValidTimeText(NormalizeTimeText("0930", false, kUS), kUS));
  EXPECT_TRUE(IsValidTimeText(NormalizeTimeText("7p", true, kUS), kUS));
}

TEST(TimeFnsTest, GetDelimitedFieldHonoursQuotes) {
  const std::string line = "a;\"b;c\";d";
  struct Case {
    std::string text;
    int index;
    std::string field;
  };
  // Indexes start at 0, and one past the last field reads as empty text. Quotes shield a
  // separator, a doubled quote inside them stands for one, and blanks, tabs and line ends around
  // an unquoted field are trimmed.
  const Case cases[] = {
      {line, 0, "a"},
      {line, 1, "b;c"},
      {line, 2, "d"},
      {line, 5, ""},
      {"\"x\"\"y\";z", 0, "x\"y"},
      {"p; a ;q", 1, "a"},
      {"p;\t a\r\n", 1, "a"},
      {";;;;", 2, ""},
      {"a;b", 2, ""},
      {"\"un;closed", 0, "\"un;closed"},  // no closing quote: nothing is dropped
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetDelimitedField(c.text, ';', c.index), c.field) << c.text << " #" << c.index;
}

TEST(TimeFnsTest, SetDelimitedFieldReplacesAndQuotes) {
  // A value is quoted only if it holds the separator or a quote, and inner quotes are doubled.
  // Fields that are not addressed keep their own quoting, and an index past the last field, such
  // as 3 in a line of three, returns the line unchanged.
  EXPECT_EQ(SetDelimitedField("a;b;c", "x", ';', 1), "a;x;c");
  EXPECT_EQ(SetDelimitedField("a;b;c", "x;y", ';', 2), "a;b;\"x;y\"");
  EXPECT_EQ(SetDelimitedField("a;b;c", "say \"hi\"", ';', 0), "\"say \"\"hi\"\"\";b;c");
  EXPECT_EQ(SetDelimitedField("a;b;c", "x", ';', 3), "a;b;c");
  EXPECT_EQ(SetDelimitedField("a;\"b;c\";d", "x", ';', 2), "a;\"b;c\";x");
  EXPECT_EQ(SetDelimitedField(";;;;;;;;;;", "7.5", ';', 3), ";;;7.5;;;;;;;");
}

TEST(TimeFnsTest, SetThenGetDelimitedFieldRoundTrips) {
  std::string line = ";;;;;;;;;;";
  const std::string values[] = {"Acme; Inc.", "He said \"no\"", "plain"};
  for (int i = 0; i < 3; ++i) line = SetDelimitedField(line, values[i], ';', i);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetDelimitedField(line, ';', i), values[i]);
  // Ten separators make eleven fields, so index 10 is the empty last field and 11 lies beyond the
  // line. Both read as empty text, so a caller cannot tell them apart.
  EXPECT_EQ(GetDelimitedField(line, ';', 10), "");
  EXPECT_EQ(GetDelimitedField(line, ';', 11), "");
}

TEST(TimeFnsTest, LeftAndRightTextCountCharacters) {
  EXPECT_EQ(LeftText("abcdef", 3), "abc");
  EXPECT_EQ(LeftText("ab", 30), "ab");
  EXPECT_EQ(LeftText("ab", 0), "");
  // Lengths count characters, not UTF-8 bytes: "Müll" is four characters but five bytes, and
  // cutting by bytes could split the ü.
  EXPECT_EQ(LeftText("Müller-Lüdenscheidt", 4), "Müll");
  EXPECT_EQ(RightText("abcdef", 2), "ef");
  EXPECT_EQ(RightText("ab", 5), "ab");
  EXPECT_EQ(RightText("größe", 3), "öße");
}

TEST(TimeFnsTest, LeadingIntegerFindsFirstInteger) {
  // A minus counts only directly before a digit, so "x-5y" gives -5 but "- 5" gives 5, and "3-4"
  // ends at the minus. Text without an integer gives 0. The smallest int is written as a
  // subtraction because the literal 2147483648 does not fit an int.
  const std::pair<const char*, int> cases[] = {
      {"12 items", 12}, {"x-5y", -5}, {"- 5", 5},  {"3-4", 3},
      {"abc", 0},       {"-", 0},     {"", 0},     {"--5", 0},
      {"v2.7", 2},      {"-2147483648", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(LeadingInteger(text), value) << text;
}

TEST(TimeFnsTest, LeadingIntegerOutOfRangeRaises) {
  // This is one above the largest int, so overflow has to throw, not wrap or clamp. The next text
  // exceeds even 64 bits.
  EXPECT_THROW(LeadingInteger("id 2147483648"), EConvertError);
  EXPECT_THROW(LeadingInteger("99999999999999999999"), EConvertError);
}

TEST(TimeFnsTest, LeadingNumberFindsFirstDecimalNumber) {
  const std::pair<const char*, double> cases[] = {
      {"7.5h", 7.5}, {"1.2.3", 1.2}, {"-.5", -0.5}, {"abc", 0},
      {"  12 ", 12}, {"x 3.", 3},    {"", 0},       {"5-3", 5},
  };
  for (const auto& [text, value] : cases) EXPECT_DOUBLE_EQ(LeadingNumber(text, kUS), value) << text;
  EXPECT_DOUBLE_EQ(LeadingNumber("7,5 Std", kDE), 7.5);
  // With the German settings the dot is not the decimal separator, so the number ends before it
  // and 7 remains.
  EXPECT_DOUBLE_EQ(LeadingNumber("7.5", kDE), 7);
}

TEST(TimeFnsTest, LeadingNumberOfLoneSignOrSeparatorRaises) {
  // These differ from "abc", which gives 0: here a sign or separator starts a number but no usable
  // digits follow. In "x." the dot is that start.
  for (const char* text : {"-", "x.", "-.", "a - b"})
    EXPECT_THROW(LeadingNumber(text, kUS), EConvertError) << text;
}

TEST(TimeFnsTest, FloatTextChecks) {
  EXPECT_TRUE(IsFloatText("7.5", kUS));
  EXPECT_FALSE(IsFloatText("7,5", kUS));
  EXPECT_TRUE(IsFloatText("7,5", kDE));
  // Empty text is not a number here, although LeadingNumber turns it into 0.
  EXPECT_FALSE(IsFloatText("", kUS));
  EXPECT_DOUBLE_EQ(FloatOrZero("2.25", kUS), 2.25);
  EXPECT_DOUBLE_EQ(FloatOrZero("two", kUS), 0);
  EXPECT_EQ(BoolText(true), "True");
  EXPECT_EQ(BoolText(false), "False");
}

// The test is for number characters in general, so Arabic-Indic digits, a superscript two and a
// Roman numeral pass. A true result therefore does not promise that an ordinary integer conversion
// will accept the text.
TEST(TimeFnsTest, IsDigitsOnlyAcceptsUnicodeNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"0123", true}, {"", false},     {"12a", false}, {"-1", false}, {"1.5", false},
      {"٣٤", true},   {"²", true},     {"Ⅻ", true},    {" 1", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsDigitsOnly(text), expected) << text;
}

TEST(TimeFnsTest, SqlTextsUseFixedSeparators) {
  const TDateTime t = EncodeDateTime(2018, 12, 29, 9, 30, 0, 0);
  EXPECT_EQ(SQLDateText(t), "2018-12-29");
  EXPECT_EQ(SQLTimestampText(t), "2018-12-29 09:30:00.000");
  EXPECT_EQ(SQLTimestampText(EncodeDateTime(2018, 12, 29, 23, 59, 59, 999)),
            "2018-12-29 23:59:59.999");
  // Day zero of TDateTime is 30 December 1899, so an unset value shows up as that date instead of
  // as empty text.
  EXPECT_EQ(SQLTimestampText(0), "1899-12-30 00:00:00.000");
}

TEST(TimeFnsTest, ParseSqlDateTimeReadsBackTimestamps) {
  // The comparison has no tolerance, so parsing must rebuild exactly the value that encoding gave,
  // down to one millisecond and on a leap day.
  for (TDateTime t : {EncodeDateTime(2018, 12, 29, 9, 30, 0, 0),
                      EncodeDateTime(2024, 2, 29, 23, 59, 59, 999),
                      EncodeDateTime(2000, 1, 1, 0, 0, 0, 1)})
    EXPECT_EQ(ParseSQLDateTime(SQLTimestampText(t)), t) << SQLTimestampText(t);
  // Parts left out count as zero: first the seconds, then the whole time.
  EXPECT_EQ(ParseSQLDateTime("2018-12-29 09:30"), EncodeDateTime(2018, 12, 29, 9, 30, 0, 0));
  EXPECT_EQ(ParseSQLDateTime("2018-12-29"), EncodeDate(2018, 12, 29));
}

TEST(TimeFnsTest, ParseSqlDateTimeRejectsOtherTexts) {
  // The rows cover empty text, another date order, month 13, 30 February, hour 25, trailing text
  // and a 'T' with no time after it.
  for (const char* text : {"", "12/29/2018", "2018-13-01", "2018-02-30", "2018-12-29 25:00",
                           "2018-12-29 09:30 x", "2018-12-29T"}) {
    // EXPECT_THROW would check only the type. Catching by hand allows the message, which quotes
    // the input unchanged, to be compared as well.
    try {
      ParseSQLDateTime(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date and time");
    }
  }
}

struct GuessCase {
  const char* reference;
  const char* typed;
  const char* result;
};

TEST(TimeFnsTest, GuessDayPeriodFollowsTheReference) {
  // The guess is the designator that puts the typed time at or after the reference: "3" after 5 PM
  // can only be 3 AM. It is appended without a blank and the typed digits are not reformatted. If
  // the reference has no designator, or the user typed one, the text comes back as it was.
  const GuessCase cases[] = {
      {"08:00:00 AM", "5:00", "5:00PM"},    // earlier hour after a morning start
      {"08:00:00 AM", "9:00", "9:00AM"},    // later in the morning
      {"08:00:00 AM", "12:30", "12:30PM"},  // noon after a morning start
      {"12:00:00 PM", "1:00", "1:00PM"},    // after noon
      {"05:00:00 PM", "3", "3AM"},          // earlier than an afternoon reference
      {"01:00:00 PM", "5", "5PM"},          // later than an afternoon reference
      {"05:00:00 PM", "5", "5PM"},          // same hour
      {"08:00:00 AM", "8", "8AM"},
      {"17:00:00", "5", "5"},               // reference without designator
      {"08:00:00 AM", "5 pm", "5 pm"},      // user gave a designator
      {"08:00:00 AM", "5a", "5a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GuessDayPeriod(c.reference, c.typed, kUS), c.result)
        << c.reference << " / " << c.typed;
}

TEST(TimeFnsTest, StartOfWeekDateGoesBackToFirstWeekday) {
  // Weekdays count from 1 for Sunday to 7 for Saturday. With Monday as the first day, this Sunday
  // closes its week and the start lies six days back.
  const TDateTime sunday = EncodeDate(2018, 12, 30);
  const TDateTime monday = EncodeDate(2018, 12, 31);
  EXPECT_EQ(StartOfWeekDate(2, sunday), sunday - 6);
  EXPECT_EQ(StartOfWeekDate(2, monday), monday);
  EXPECT_EQ(StartOfWeekDate(1, sunday), sunday);
  EXPECT_EQ(StartOfWeekDate(7, monday), monday - 2);
  // The time of day survives the step back, so noon on Monday becomes noon on Sunday, not
  // midnight.
  const TDateTime mondayNoon = monday + 0.5;
  EXPECT_EQ(StartOfWeekDate(1, mondayNoon), sunday + 0.5);
}

TEST(TimeFnsTest, DayNameTextCutsEnglishNames) {
  // 1 is Sunday and 7 is Saturday. Larger numbers are reduced by sevens, so 8 and 15 are Sunday
  // again, while 14 has no name, like 0 and negative numbers. A length beyond the name returns the
  // whole name.
  const std::tuple<int, int, const char*> cases[] = {
      {1, 2, "Su"}, {15, 3, "Sun"}, {0, 3, ""},     {14, 3, ""}, {7, 20, "Saturday"},
      {8, 9, "Sunday"}, {4, 3, "Wed"}, {-1, 3, ""}, {2, 0, ""},
  };
  for (const auto& [number, length, name] : cases)
    EXPECT_EQ(DayNameText(number, length), name) << number << "/" << length;
}

TEST(TimeFnsTest, ElapsedTextWrapsAtDayAndIsUnpadded) {
  // The value is in days, so 25.0 / 24 is 25 hours; the full day is dropped and one hour is left.
  EXPECT_EQ(ElapsedText(25.0 / 24), "1:0:0");
  EXPECT_EQ(NormalizeTimeText(ElapsedText(25.0 / 24), false, kUS), "01:00:00");
  // The 900 milliseconds are cut off, not rounded up to second 8.
  EXPECT_EQ(ElapsedText(EncodeTime(2, 5, 7, 900)), "2:5:7");
  EXPECT_EQ(NormalizeTimeText(ElapsedText(EncodeTime(13, 45, 10, 0)), false, kUS), "13:45:10");
}

TEST(TimeFnsTest, HoursToTimeTextRoundsMinutesHalfToEven) {
  // The fraction is turned into minutes and rounded by itself: 0.999 hours is 59.94 minutes and
  // gives "0:60", with no carry into the hour. Minutes are not padded, so 1.05 gives "1:3", and a
  // negative value shows its sign once in front.
  const std::pair<double, const char*> cases[] = {
      {1.5, "1:30"}, {1.05, "1:3"}, {0.999, "0:60"}, {0, "0:0"}, {7.75, "7:45"}, {-1.5, "-1:30"},
  };
  for (const auto& [hours, text] : cases) EXPECT_EQ(HoursToTimeText(hours, kUS), text) << hours;
  FormatSettings dotted = kUS;
  dotted.TimeSeparator = '.';
  EXPECT_EQ(HoursToTimeText(1.5, dotted), "1.30");
}

TEST(TimeFnsTest, TimeTextToHours) {
  EXPECT_DOUBLE_EQ(TimeTextToHours("2:30", kUS), 2.5);
  EXPECT_DOUBLE_EQ(TimeTextToHours("0:15", kUS), 0.25);
  EXPECT_DOUBLE_EQ(TimeTextToHours("10:0", kUS), 10);
  // Hours and minutes must both be present and numeric, with nothing after them. Anything else
  // throws instead of counting as zero.
  for (const char* text : {"2", "2:", ":30", "a:30", "2:3x", ""})
    EXPECT_THROW(TimeTextToHours(text, kUS), EConvertError) << text;
}

TEST(TimeFnsTest, RoundToIncrementUpOrHalfToEven) {
  struct Case {
    double increment, value, up, nearest;
  };
  // The value is rounded in units of the increment. 1.125 is 4.5 steps of 0.25, so up gives 5
  // steps (1.25) and nearest goes to the even 4 (1.0); 1.375 is 5.5 steps and goes to 6 (1.5). Up
  // means towards positive infinity, as -1.2 shows. The 0.1 rows make sure binary fractions do not
  // push an exact multiple one step too far, and an increment of 0 yields 0.
  const Case cases[] = {
      {0.25, 1.1, 1.25, 1.0},  {0.25, 1.125, 1.25, 1.0}, {0.25, 1.375, 1.5, 1.5},
      {0.25, 1.0, 1.0, 1.0},   {0.1, 1.1, 1.1, 1.1},     {0.1, 0.3, 0.3, 0.3},
      {0.1, 1.15, 1.2, 1.2},   {1, 2.5, 3, 2},           {1, 3.5, 4, 4},
      {0, 7.3, 0, 0},          {0.5, -1.2, -1.0, -1.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RoundToIncrement(true, c.increment, c.value), c.up)
        << c.value << " by " << c.increment << " up";
    EXPECT_DOUBLE_EQ(RoundToIncrement(false, c.increment, c.value), c.nearest)
        << c.value << " by " << c.increment << " nearest";
  }
}

TEST(TimeFnsTest, ScramblerPairIsReversible) {
  // The last text needs an explicit length, because a plain literal would end at its zero byte.
  // Size and content must survive for such bytes too.
  const std::string texts[] = {"", "secret", "pässwörd €", std::string("a\0b\n=", 5)};
  for (const std::string& text : texts) {
    for (std::uint16_t key : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0xFFFF}}) {
      const std::string scrambled = ScrambleSetting(text, key);
      EXPECT_EQ(scrambled.size(), text.size());
      EXPECT_EQ(UnscrambleSetting(scrambled, key), text);
    }
  }
  // The key walk makes equal characters scramble differently, and the key matters.
  const std::string scrambled = ScrambleSetting("aaaaaaaa", 0x1234);
  EXPECT_NE(scrambled, std::string(8, scrambled[0]));
  EXPECT_NE(ScrambleSetting("secret", 0x1234), ScrambleSetting("secret", 0x4321));
  // A wrong key is not reported as an error; it just produces different text.
  EXPECT_NE(UnscrambleSetting(ScrambleSetting("secret", 0x1234), 0x4321), "secret");
}

TEST(TimeFnsTest, LocaleUses24HourReadsTheSettings) {
  EXPECT_FALSE(LocaleUses24Hour(kUS));
  EXPECT_TRUE(LocaleUses24Hour(kDE));
}

}  // namespace
}  // namespace hw
