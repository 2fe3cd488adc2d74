/*
 * Checks how InsightsSummary condenses day records, a current instant and a calendar into totals,
 * streaks and a heat map of 20 weeks. Most cases build records with day(), construct a summary for
 * one zone and locale, and read its fields or flatten its grid with cellsOf(). The inputs sit
 * where day arithmetic is delicate: clock changes, different first weekdays, repeated or
 * unreadable keys, the ends of the Date range and counters at the integer limit. The derived rates
 * are tested apart from the records, by setting the word and speech totals on an empty summary.
 */
#include "core/insights/InsightsSummary.h"

#include <gtest/gtest.h>

#include "core/time/DayKey.h"
#include "tests/support/Dates.h"

namespace tovik {
namespace {

using tovik::testing::at;

// Sets just the counters most cases need. Words may stay 0 for streaks, which go by dictations.
InsightsDay day(std::string key, std::int64_t dictations, std::int64_t words = 0) {
  InsightsDay record(std::move(key));
  record.dictations = dictations;
  record.words = words;
  return record;
}

// Every cell of the grid, oldest first.
std::vector<InsightsSummary::Cell> cellsOf(const InsightsSummary& summary) {
  std::vector<InsightsSummary::Cell> cells;
  // Appending whole weeks in order makes neighbouring indexes neighbouring days, and puts the
  // current week in the last seven cells.
  for (const auto& week : summary.weeks) cells.insert(cells.end(), week.begin(), week.end());
  return cells;
}

// The zone decides where a day begins, the locale which weekday opens a grid column.
struct Place {
  const char* zone;
  const char* locale;
};
const Place berlin{"Europe/Berlin", "de_DE"};        // weeks start on Monday
const Place newYork{"America/New_York", "en_US"};    // weeks start on Sunday

TEST(InsightsSummaryTest, NoRecordsGiveZerosAndAnEmptyGrid) {
  DayCalendar calendar(berlin.zone, berlin.locale);
  InsightsSummary summary({}, at("2024-03-06T11:00:00Z"), calendar);
  EXPECT_EQ(summary.totalWords, 0);
  EXPECT_TRUE(summary.languages.empty());
  EXPECT_EQ(summary.hours, std::vector<std::int64_t>(24, 0));
  EXPECT_EQ(summary.currentStreak, 0);
  EXPECT_EQ(summary.longestStreak, 0);
  ASSERT_EQ(summary.weeks.size(), 20u);
  for (const auto& week : summary.weeks) ASSERT_EQ(week.size(), 7u);
  for (const auto& cell : cellsOf(summary)) EXPECT_EQ(cell.level, 0);
  EXPECT_TRUE(summary.isEmpty());
  EXPECT_FALSE(summary.wordsPerMinute());
  EXPECT_FALSE(summary.speedupOverTyping());
  EXPECT_EQ(summary.timeSavedSeconds(), 0);
  EXPECT_EQ(summary.pages(), 0);

  // A default summary has no grid at all, while one built from no records has 20 empty weeks.
  // Apart from that the two must be equal, so the weeks are cleared before comparing.
  InsightsSummary empty;
  EXPECT_TRUE(empty.weeks.empty());
  InsightsSummary withoutGrid = summary;
  withoutGrid.weeks.clear();
  EXPECT_EQ(empty, withoutGrid);
}

TEST(InsightsSummaryTest, Streaks) {
  struct Case {
    const char* name;
    Place place;
    const char* now;
    std::vector<InsightsDay> days;
    std::int64_t current;
    std::int64_t longest;
  };
  // A streak may end today or yesterday, so a day without a dictation so far does not break it:
  // records of 4 and 5 March still give 2 on the 6th, but the 4th alone gives 0. The walk must go
  // by calendar days. In New York 04:30 UTC on 11 March is 00:30 local time, and 24 hours earlier
  // it was 23:30 on the 9th, so a walk in steps of 24 hours would miss the 10th.
  const std::vector<Case> cases = {
      {"yesterday and the day before", berlin, "2024-03-06T11:00:00Z",
       {day("2024-03-05", 1), day("2024-03-04", 2)}, 2, 2},
      {"today too", berlin, "2024-03-06T11:00:00Z",
       {day("2024-03-04", 1), day("2024-03-05", 1), day("2024-03-06", 1)}, 3, 3},
      {"today only", berlin, "2024-03-06T11:00:00Z", {day("2024-03-06", 1)}, 1, 1},
      {"last active two days ago", berlin, "2024-03-06T11:00:00Z", {day("2024-03-04", 3)}, 0, 1},
      {"a record of today without dictations does not count", berlin, "2024-03-06T11:00:00Z",
       {day("2024-03-06", 0, 50), day("2024-03-05", 1)}, 1, 1},
      {"longest of two runs", berlin, "2024-03-20T11:00:00Z",
       {day("2024-03-01", 1), day("2024-03-02", 1), day("2024-03-03", 1), day("2024-03-05", 1), day("2024-03-06", 1),
        day("2024-03-07", 1), day("2024-03-08", 1), day("2024-03-09", 1)},
       0, 5},
      // 31 March 2024 has 23 hours in Berlin, 27 October 2023 is followed by a 25-hour day.
      {"across the spring change in Berlin", berlin, "2024-04-01T20:00:00Z",
       {day("2024-03-30", 1), day("2024-03-31", 1), day("2024-04-01", 1)}, 3, 3},
      {"across the autumn change in Berlin", berlin, "2023-10-30T06:00:00Z",
       {day("2023-10-28", 1), day("2023-10-29", 1), day("2023-10-30", 1)}, 3, 3},
      // Just after local midnight in New York, on the day the clocks went forward.
      {"across the spring change in New York", newYork, "2024-03-11T04:30:00Z",
       {day("2024-03-09", 1), day("2024-03-10", 1), day("2024-03-11", 1)}, 3, 3},
      {"keys in any order and unparsable keys", berlin, "2024-03-06T11:00:00Z",
       {day("2024-03-06", 1), day("garbage", 5), day("2024-03-04", 1), day("2024-03-05", 1)}, 3, 3},
  };
  for (const Case& c : cases) {
    DayCalendar calendar(c.place.zone, c.place.locale);
    InsightsSummary summary(c.days, at(c.now), calendar);
    EXPECT_EQ(summary.currentStreak, c.current) << c.name;
    EXPECT_EQ(summary.longestStreak, c.longest) << c.name;
  }
}

TEST(InsightsSummaryTest, ALongStreakIsWalkedToItsEnd) {
  DayCalendar calendar(berlin.zone, berlin.locale);
  const Date now = at("2024-03-06T11:00:00Z");
  std::vector<InsightsDay> days;
  // The keys come newest first and step back by calendar days, so they are unbroken across several
  // clock changes. 800 days reach far beyond the 140 of the grid, so a walk limited to the grid
  // would fall short.
  for (int back = 0; back < 800; ++back) {
    days.push_back(day(DayKey::string(calendar.addingDays(now, -back).value(), calendar), 1));
  }
  InsightsSummary summary(days, now, calendar);
  EXPECT_EQ(summary.currentStreak, 800);
  EXPECT_EQ(summary.longestStreak, 800);
}

TEST(InsightsSummaryTest, TheEdgesOfTheDateRangeEndTheWalks) {
  DayCalendar utc("UTC", "en_US");
  struct Case {
    Date now;
    std::int64_t streaks;
    std::size_t weeks;
  };
  // Near the lowest Date the start of today cannot be represented: no walk, no grid. Near the
  // highest the days after today lie beyond the range; the grid still has its 20 weeks.
  for (const Case& c : {Case{Date::min() + std::chrono::hours(1), 0, 0}, Case{Date::max() - std::chrono::hours(1), 1, 20}}) {
    // The key is made from the same instant that is passed as now, so the record is today's at
    // either end of the range.
    const std::string today = DayKey::string(c.now, utc);
    InsightsSummary summary({day(today, 1)}, c.now, utc);
    // Today's count must hold even at the lowest Date, where both streaks are 0 because no walk
    // can start.
    EXPECT_EQ(summary.todayDictations, 1) << today;
    EXPECT_EQ(summary.longestStreak, c.streaks) << today;
    EXPECT_EQ(summary.currentStreak, c.streaks) << today;
    EXPECT_EQ(summary.weeks.size(), c.weeks) << today;
  }
}

TEST(InsightsSummaryTest, TotalsFoldOlderCountersAndKeepTheLastRecordOfAKey) {
  DayCalendar calendar(berlin.zone, berlin.locale);
  InsightsDay older = day("2024-03-01", 3, 30);
  // This record has no language map, so its older counters stand in for one: ru 2 and en 1.
  older.russian = 2;
  older.english = 1;
  older.hours[9] = 3;
  older.hold = 3;
  InsightsDay mixedCounters = day("2024-03-02", 2, 20);
  mixedCounters.languages = {{"ru", 1}};
  // The map and the older counter add up here, 1 + 2 = 3, and with the 2 of the record before they
  // give the 5 expected for "ru". The russian total sums the older counters alone: 2 + 2 = 4.
  mixedCounters.russian = 2;
  mixedCounters.hours = {1, 2};  // shorter than 24: only its own entries count
  InsightsDay firstToday = day("2024-03-06", 4, 40);
  InsightsDay secondToday = day("2024-03-06", 1, 10);
  secondToday.handsFree = 1;
  secondToday.speechSeconds = 7.5;

  InsightsSummary summary({older, mixedCounters, firstToday, secondToday}, at("2024-03-06T11:00:00Z"), calendar);
  // Totals take in both records of 6 March: 3 + 2 + 4 + 1 = 10 dictations and 30 + 20 + 40 + 10 =
  // 100 words. Only what is shown for a single day picks the last record.
  EXPECT_EQ(summary.totalDictations, 10);
  EXPECT_EQ(summary.totalWords, 100);
  EXPECT_DOUBLE_EQ(summary.totalSpeechSeconds, 7.5);
  EXPECT_EQ(summary.hold, 3);
  EXPECT_EQ(summary.handsFree, 1);
  EXPECT_EQ(summary.russian, 4);
  EXPECT_EQ(summary.languages, (std::map<std::string, std::int64_t>{{"ru", 5}, {"en", 1}}));
  EXPECT_EQ(summary.hours[0], 1);
  EXPECT_EQ(summary.hours[1], 2);
  EXPECT_EQ(summary.hours[9], 3);
  EXPECT_EQ(summary.todayDictations, 1) << "the later record of a key wins for today";
  // 6 March 2024 is a Wednesday, third in a Monday week. Four days follow it in the grid, so its
  // cell is the fifth from the end.
  EXPECT_EQ(cellsOf(summary).at(cellsOf(summary).size() - 5).words, 10) << "and for the heat map";
}

TEST(InsightsSummaryTest, GridFollowsTheLocalesFirstWeekdayAndTheCalendarsDays) {
  struct Case {
    Place place;
    const char* now;
    const char* firstCell;
    std::size_t todayPosition;
  };
  // The grid starts 19 weeks before the current week does. For Wednesday 6 March the week starts
  // on Monday 4 March, and 133 days earlier is 23 October 2023. Positions count from 0, so that
  // Wednesday is 2.
  const std::vector<Case> cases = {
      // Wednesday 6 March 2024; the grid spans the autumn change of 29 October 2023.
      {berlin, "2024-03-06T11:00:00Z", "2023-10-23", 2},
      // Sunday 10 March 2024 in New York, the day its clocks went forward.
      {newYork, "2024-03-10T18:00:00Z", "2023-10-29", 0},
      // Sunday 31 March 2024 in Berlin, its own 23-hour day: the last position of a Monday week.
      {berlin, "2024-03-31T10:00:00Z", "2023-11-13", 6},
  };
  for (const Case& c : cases) {
    DayCalendar calendar(c.place.zone, c.place.locale);
    InsightsSummary summary({}, at(c.now), calendar);
    std::vector<InsightsSummary::Cell> cells = cellsOf(summary);
    ASSERT_EQ(cells.size(), 140u) << c.now;
    EXPECT_EQ(cells.front().date, c.firstCell) << c.now;
    const auto& lastWeek = summary.weeks.back();
    const std::string todayKey = DayKey::string(at(c.now), calendar);
    EXPECT_EQ(lastWeek[c.todayPosition].date, todayKey) << c.now;
    // The last week is always filled to seven days; those after today are there but flagged as
    // future.
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(lastWeek[i].isFuture, i > c.todayPosition) << c.now << " position " << i;
    }
    // Neighbours are compared in calendar days, so days of 23 or 25 hours count as 1 like the
    // others. A repeated or skipped date would show up as 0 or 2.
    for (std::size_t i = 1; i < cells.size(); ++i) {
      std::optional<Date> previous = DayKey::date(cells[i - 1].date, calendar);
      std::optional<Date> next = DayKey::date(cells[i].date, calendar);
      ASSERT_TRUE(previous && next);
      EXPECT_EQ(calendar.daysBetween(*previous, *next), 1) << cells[i - 1].date << " then " << cells[i].date;
    }
  }
}

TEST(InsightsSummaryTest, HeatMapLevels) {
  DayCalendar calendar(berlin.zone, berlin.locale);
  struct Case {
    const char* key;
    std::int64_t words;
    std::int64_t dictations;
    std::int64_t level;
  };
  // The busiest day has 1000 words, and the levels are quarters of that with the upper bound
  // included: 250 is level 1, 251 is 2, 750 is 3 and 751 is 4. A day with dictations but no words
  // still gets 1, and only a day with neither gets 0.
  const std::vector<Case> cases = {
      {"2024-02-01", 1, 1, 1},   {"2024-02-02", 250, 1, 1}, {"2024-02-03", 251, 1, 2}, {"2024-02-04", 500, 1, 2},
      {"2024-02-05", 750, 1, 3}, {"2024-02-06", 751, 1, 4}, {"2024-02-07", 1000, 1, 4}, {"2024-02-08", 0, 1, 1},
      {"2024-02-09", 0, 0, 0},
  };
  std::vector<InsightsDay> days;
  for (const Case& c : cases) days.push_back(day(c.key, c.dictations, c.words));
  InsightsSummary summary(days, at("2024-03-06T11:00:00Z"), calendar);
  std::map<std::string, std::int64_t> levels;
  for (const auto& cell : cellsOf(summary)) levels[cell.date] = cell.level;
  // at() throws for a date outside the grid, so the keys must lie within the 20 weeks before now.
  for (const Case& c : cases) EXPECT_EQ(levels.at(c.key), c.level) << c.key;

  // Dictations without words anywhere in the grid: every active day gets level 1.
  InsightsSummary wordless({day("2024-03-01", 2)}, at("2024-03-06T11:00:00Z"), calendar);
  for (const auto& cell : cellsOf(wordless)) EXPECT_EQ(cell.level, cell.date == "2024-03-01" ? 1 : 0);
}

TEST(InsightsSummaryTest, SpeedAndTimeSaved) {
  struct Case {
    std::int64_t words;
    double seconds;
    std::optional<std::int64_t> wordsPerMinute;
    std::optional<double> speedup;
    double saved;
    double pages;
  };
  // The numbers follow from typing at 40 words a minute and 250 words to a page. 1000 words in 480
  // s are 125 a minute, 125 / 40 = 3.125; typing them takes 1500 s, so 1020 s are saved. The
  // speed-up uses the rounded speed: 2.5 becomes 3, and 3 / 40 = 0.075. Below 20 s of speech, or
  // without words, there is no speed, yet 100 words in 19.9 s still save 150 - 19.9 = 130.1 s.
  const std::vector<Case> cases = {
      {1000, 480, 125, 3.125, 1020, 4.0},
      {5, 120, 3, 0.075, 0, 0.02},  // 2.5 words a minute rounds away from zero
      {100, 19.9, std::nullopt, std::nullopt, 130.1, 0.4},
      {100, 20, 300, 7.5, 130, 0.4},
      {0, 600, std::nullopt, std::nullopt, 0, 0},
      {10, 600, 1, 0.025, 0, 0.04},  // more speech than typing would take: nothing saved, never negative
  };
  for (const Case& c : cases) {
    InsightsSummary summary;
    summary.totalWords = c.words;
    summary.totalSpeechSeconds = c.seconds;
    EXPECT_EQ(summary.wordsPerMinute(), c.wordsPerMinute) << c.words << " / " << c.seconds;
    if (c.speedup) {
      ASSERT_TRUE(summary.speedupOverTyping());
      EXPECT_DOUBLE_EQ(*summary.speedupOverTyping(), *c.speedup);
    } else {
      EXPECT_FALSE(summary.speedupOverTyping());
    }
    // A tolerance is needed because 19.9 has no exact binary form, so the difference need not
    // equal 130.1 to the last bit.
    EXPECT_NEAR(summary.timeSavedSeconds(), c.saved, 1e-9) << c.words << " / " << c.seconds;
    EXPECT_DOUBLE_EQ(summary.pages(), c.pages);
  }
}

TEST(InsightsSummaryTest, HugeCountersSaturateInsteadOfOverflowing) {
  DayCalendar calendar(berlin.zone, berlin.locale);
  // Adding two such counters would be signed overflow, which is undefined in C++, so the sum has
  // to stop at INT64_MAX.
  InsightsSummary summary({day("2024-03-01", INT64_MAX, INT64_MAX), day("2024-03-02", INT64_MAX, INT64_MAX)},
                          at("2024-03-06T11:00:00Z"), calendar);
  EXPECT_EQ(summary.totalWords, INT64_MAX);
  EXPECT_EQ(summary.totalDictations, INT64_MAX);
}

}  // namespace
}  // namespace tovik
