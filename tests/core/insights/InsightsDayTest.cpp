/*
 * Covers the daily statistics record and the language and calendar rules around it. The first
 * tests decode InsightsDay from JSON, tolerant of absent or null fields but strict about wrong
 * types, and write it back. The next ones sort text into languages in two ways that differ on
 * purpose in their fallbacks. The rest check day keys and DayCalendar, using instants in UTC close
 * to local midnight and to clock changes, where counting in blocks of 24 hours would go wrong.
 */
#include "core/insights/InsightsDay.h"

#include <gtest/gtest.h>

#include "core/error/Error.h"
#include "core/time/DayKey.h"
#include "core/support/JsonCoding.h"
#include "tests/support/Dates.h"

namespace tovik {
namespace {

using Json = nlohmann::json;

using tovik::testing::at;

// Pads with zeros up to 24 entries, one for each hour of the day.
std::vector<std::int64_t> hoursWith(std::vector<std::int64_t> first) {
  first.resize(24, 0);
  return first;
}

TEST(InsightsDayTest, DecodingRules) {
  InsightsDay onlyDate("2024-03-05");
  EXPECT_EQ(Json::parse(R"({"date":"2024-03-05"})").get<InsightsDay>(), onlyDate);
  EXPECT_EQ(onlyDate.hours.size(), 24u);

  struct Case {
    const char* json;
    std::vector<std::int64_t> hours;
  };
  // A short list is padded and a long one cut to 24, so the hours always end up with the same
  // length. Null counts as absent, and 3.0 is accepted because it is a whole number.
  for (const Case& c : std::vector<Case>{
           {R"({"date":"d","hours":[1,2]})", hoursWith({1, 2})},
           {R"({"date":"d","hours":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30]})",
            {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
           {R"({"date":"d","hours":null})", hoursWith({})},
           {R"({"date":"d","hours":[3.0]})", hoursWith({3})},
       }) {
    EXPECT_EQ(Json::parse(c.json).get<InsightsDay>().hours, c.hours) << c.json;
  }

  // A null counter reads as 0, and the unknown key "extra" is ignored.
  InsightsDay full = Json::parse(R"({"date":"2024-03-05","dictations":3,"words":40,"speechSeconds":12.5,
      "hold":2,"handsFree":1,"russian":4,"english":5,"mixed":null,"languages":{"ru":3,"mixed":1},"extra":true})")
                         .get<InsightsDay>();
  EXPECT_EQ(full.dictations, 3);
  EXPECT_EQ(full.words, 40);
  EXPECT_DOUBLE_EQ(full.speechSeconds, 12.5);
  EXPECT_EQ(full.mixed, 0);
  EXPECT_EQ(full.languages, (std::map<std::string, std::int64_t>{{"ru", 3}, {"mixed", 1}}));

  // Only the date is required. Null is refused inside the hours array although it is allowed in
  // place of the array, and 9223372036854775808 is one more than a signed 64-bit integer can hold.
  for (const char* bad : {R"({"words":1})", R"({"date":null})", R"({"date":5})", R"({"date":"d","words":"12"})",
                          R"({"date":"d","words":1.5})", R"({"date":"d","hours":{"0":1}})",
                          R"({"date":"d","hours":[1,null]})", R"({"date":"d","languages":{"ru":"1"}})",
                          R"({"date":"d","speechSeconds":"1"})", R"({"date":"d","dictations":9223372036854775808})",
                          R"([])"}) {
    EXPECT_THROW(Json::parse(bad).get<InsightsDay>(), DecodingError) << bad;
  }
}

TEST(InsightsDayTest, RoundTripWritesEveryKey) {
  InsightsDay day("2024-03-05");
  day.dictations = 7;
  day.words = 123;
  day.speechSeconds = 45.25;
  day.hold = 5;
  day.handsFree = 2;
  day.russian = 1;
  day.languages = {{"ru", 4}, {"en", 3}};
  day.hours[9] = 7;
  Json json = day;
  // Eleven keys are expected, so counters still at zero, such as english and mixed here, are
  // written too.
  EXPECT_EQ(json.size(), 11u);
  EXPECT_EQ(Json::parse(json.dump()).get<InsightsDay>(), day);
}

TEST(InsightsLanguageTest, Classification) {
  using enum InsightsLanguage;
  struct Case {
    const char* text;
    std::optional<std::string> detected;
    InsightsLanguage expected;
  };
  // Letters decide first: Cyrillic and Latin together are mixed, even within one word. The
  // detected language counts only when neither script has letters, and then "en" in either case
  // gives english and anything else gives russian.
  for (const Case& c : std::vector<Case>{
           {"Привет мир", std::nullopt, russian},
           {"hello world", std::nullopt, english},
           {"café", std::nullopt, english},
           {"Привет world", std::nullopt, mixed},
           {"Приwет", std::nullopt, mixed},
           {"Привет\u2028world", std::nullopt, mixed},
           {"12 345", "EN", english},
           {"12 345", "de", russian},
           {"12 345", std::nullopt, russian},
           {"", std::nullopt, russian},
           {"\u0482 42", "en", english},  // the Cyrillic thousands sign is not a letter
           {"日本語", "en", english},
           {"× ÷", std::nullopt, russian},  // symbols inside the Latin range are not letters
       }) {
    EXPECT_EQ(InsightsLanguages::classify(c.text, c.detected), c.expected) << c.text;
  }
  EXPECT_EQ(InsightsLanguages::fromRawValue("mixed"), mixed);
  EXPECT_FALSE(InsightsLanguages::fromRawValue("Mixed"));
}

TEST(InsightsLanguageTest, BucketCodes) {
  struct Case {
    const char* text;
    std::optional<std::string> detected;
    const char* expected;
  };
  // Here the detected language outranks the script, so Cyrillic text detected as "ja" goes to
  // "other"; only text in both scripts stays "mixed" regardless. An empty detected value acts like
  // none. The fallback also differs from classify: the thousands sign alone is enough for "ru",
  // and text with no letters gives "en", not russian.
  for (const Case& c : std::vector<Case>{
           {"hello", std::nullopt, "en"},
           {"Привет", std::nullopt, "ru"},
           {"Привет", "RU", "ru"},
           {"hello", "Es", "es"},
           {"hello", "auto", "other"},
           {"Привет", "ja", "other"},
           {"Привет world", "en", "mixed"},
           {"Привет", "", "ru"},
           {"hello \u0482", std::nullopt, "ru"},
           {"42", std::nullopt, "en"},
       }) {
    EXPECT_EQ(InsightsLanguages::code(c.text, c.detected), c.expected) << c.text << " / " << c.detected.value_or("-");
  }
}

TEST(DayKeyTest, KeysFollowTheCalendarsTimeZone) {
  DayCalendar berlin("Europe/Berlin", "de_DE");
  DayCalendar newYork("America/New_York", "en_US");
  EXPECT_EQ(DayKey::string(at("2024-03-05T12:00:00Z"), berlin), "2024-03-05");
  // Berlin is one hour ahead of UTC in March, so this is already 00:30 on the next day. The same
  // instant is 18:30 in New York, still on the 5th.
  EXPECT_EQ(DayKey::string(at("2024-03-05T23:30:00Z"), berlin), "2024-03-06");
  EXPECT_EQ(DayKey::string(at("2024-03-05T23:30:00Z"), newYork), "2024-03-05");
  // The year is padded to four digits, which keeps keys in date order when they are compared as
  // text.
  EXPECT_EQ(DayKey::format(987, 3, 5), "0987-03-05");
}

TEST(DayKeyTest, KeysBackToTheStartOfTheirDay) {
  DayCalendar berlin("Europe/Berlin", "de_DE");
  const Date start = at("2024-03-04T23:00:00Z");
  // Empty and non-numeric parts are skipped, so "2024-x-03-05" still leaves the three numbers a
  // key needs. Two or four numbers, or one that is too large, give no date in the loop below.
  for (const char* key : {"2024-03-05", "2024-3-5", "2024--03-05", "2024-x-03-05", "+2024-03-05"}) {
    EXPECT_EQ(DayKey::date(key, berlin), start) << key;
  }
  for (const char* key : {"2024-03", "2024-03-05-01", "", "99999999999999999999-03-05", "2024-03-99999999999"}) {
    EXPECT_FALSE(DayKey::date(key, berlin)) << key;
  }
  // The day after the spring clock change starts 23 hours after the day before it.
  EXPECT_EQ(DayKey::date("2024-03-31", berlin), at("2024-03-30T23:00:00Z"));
  EXPECT_EQ(DayKey::date("2024-04-01", berlin), at("2024-03-31T22:00:00Z"));
}

TEST(DayCalendarTest, DayArithmeticAcrossClockChangesAndWeekRules) {
  DayCalendar berlin("Europe/Berlin", "de_DE");
  const Date spring = at("2024-03-30T23:00:00Z");  // midnight starting the 23-hour day
  // One calendar day is 23 hours here. Adding 86400 seconds would land at 01:00 on 1 April instead
  // of midnight.
  EXPECT_EQ(berlin.addingDays(spring, 1), at("2024-03-31T22:00:00Z"));
  EXPECT_EQ(berlin.daysBetween(spring, at("2024-03-31T22:00:00Z")), 1);
  EXPECT_EQ(berlin.daysBetween(at("2023-10-28T22:00:00Z"), at("2023-10-29T23:00:00Z")), 1) << "25-hour day";
  EXPECT_EQ(berlin.startOfDay(at("2024-03-31T20:00:00Z")), spring);
  EXPECT_EQ(berlin.hourOf(at("2024-03-31T20:00:00Z")), 22);
  EXPECT_EQ(berlin.weekday(spring), 1) << "31 March 2024 is a Sunday";
  // Weekdays count from Sunday as 1, so 2 means that the German week starts on Monday.
  EXPECT_EQ(berlin.firstWeekday(), 2);
  EXPECT_EQ(DayCalendar("America/New_York", "en_US").firstWeekday(), 1);
  EXPECT_EQ(berlin.timeZoneId(), "Europe/Berlin");
  EXPECT_THROW(DayCalendar("Mars/Olympus", "en_US"), Error);
}

TEST(DayCalendarTest, WalksAndDayNumbersStepOneCalendarDayAtATime) {
  DayCalendar berlin("Europe/Berlin", "de_DE");
  std::vector<std::string> forward;
  // The start is 00:30 on 30 March in Berlin, so the walk begins on the local date and not on the
  // UTC one. Returning true asks for the next day.
  berlin.forEachDay(at("2024-03-29T23:30:00Z"), 4, 1, [&](const DayCalendar::Day& day) {
    forward.push_back(DayKey::format(day.year, day.month, day.day));
    return true;
  });
  EXPECT_EQ(forward, (std::vector<std::string>{"2024-03-30", "2024-03-31", "2024-04-01", "2024-04-02"}));

  std::vector<std::string> backward;
  berlin.forEachDay(at("2023-10-30T12:00:00Z"), 10, -1, [&](const DayCalendar::Day& day) {
    backward.push_back(DayKey::format(day.year, day.month, day.day));
    // Returning false on the third day ends the walk, although up to ten were allowed.
    return backward.size() < 3;
  });
  EXPECT_EQ(backward, (std::vector<std::string>{"2023-10-30", "2023-10-29", "2023-10-28"}));

  EXPECT_EQ(berlin.dayNumber(2024, 4, 1).value() - berlin.dayNumber(2024, 3, 31).value(), 1);
  // 2024 is a leap year, so 29 February lies between these two dates.
  EXPECT_EQ(berlin.dayNumber(2024, 3, 1).value() - berlin.dayNumber(2024, 2, 28).value(), 2);
  EXPECT_EQ(berlin.dayNumber(2024, 2, 30), berlin.dayNumber(2024, 3, 1)) << "rolls over like date()";
  EXPECT_FALSE(berlin.dayNumber(987, 3, 5)) << "outside the range of Date";
}

}  // namespace
}  // namespace tovik
