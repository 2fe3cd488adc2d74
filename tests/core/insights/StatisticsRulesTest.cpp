/*
 * Checks the rules that turn statistics into what the screen shows: the sentences on the tiles,
 * the activity grid's cell size, labels and tooltips, and the charts for languages, modes and
 * hours. Each rule is called with plain values and its result compared directly, so no window is
 * needed. Wording passes through a Translate function given as an argument. Called with russian, a
 * rule returns its source text; called with marked, it returns brackets that show which texts were
 * looked up and how the lookups nest.
 */
#include <gtest/gtest.h>

#include "core/insights/ActivityRules.h"
#include "core/insights/BreakdownRules.h"
#include "core/time/DayKey.h"
#include "core/insights/StatTileTexts.h"

namespace tovik {
namespace {

using BreakdownRules::ChartColor;
using BreakdownRules::Segment;

// The source texts are themselves Russian, so no catalogue is needed to get the Russian wording.
// The locale argument is separate and governs numbers and units only.
const Translate russian = untranslated;
// A stand-in catalogue that shows what went through the lookup.
const Translate marked = [](const TextKey& text) { return "[" + untranslated(text) + "]"; };


TEST(StatTileTexts, SpeedDetailByRoundedWordsPerMinute) {
  struct Case {
    std::int64_t words;
    double seconds;
    const char* expected;
  };
  // The speed is rounded to whole words a minute and divided by 40. 44 gives 1.1 and is worth
  // naming, 43 gives 1.075 and gets the sentence about the average, 120 gives 3.0. Too little
  // speech or no words at all leaves no speed-up, and a third sentence appears.
  const Case cases[] = {
      {44, 60, "≈ в 1,1 раза быстрее, чем печатать"},  // speed-up exactly 1.1
      {43, 60, "Средняя по всем записям"},
      {120, 60, "≈ в 3,0 раза быстрее, чем печатать"},
      {44, 19.9, "Появится после нескольких диктовок"},  // under 20 s of speech
      {0, 600, "Появится после нескольких диктовок"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    InsightsSummary summary;
    summary.totalWords = c.words;
    summary.totalSpeechSeconds = c.seconds;
    EXPECT_EQ(StatTileTexts::speedDetail(summary.speedupOverTyping(), "ru", russian), c.expected);
  }
  InsightsSummary summary;
  summary.totalWords = 1'234'567;
  // Sixty seconds make the speed equal to the word count, so the expected value shows the grouping
  // directly.
  summary.totalSpeechSeconds = 60;
  EXPECT_EQ(StatTileTexts::speedValue(summary, "en"), "1,234,567");
  // Without a speed the tile shows a dash, not a zero.
  EXPECT_EQ(StatTileTexts::speedValue(InsightsSummary(), "ru"), "—");
  EXPECT_EQ(StatTileTexts::speedDetail(1.5, "en", marked), "[≈ в 1.5 раза быстрее, чем печатать]");
}

TEST(StatTileTexts, PagesRoundHalfAwayFromZero) {
  // A page is 250 words. 124 words are 0.496 pages, round to 0 and get the sentence for less than
  // a page; 125 are exactly 0.5 and round up to 1. Likewise 374 gives 1 and 375 gives 2. The page
  // count is not grouped: 4000 has no separator.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "Пока меньше страницы текста"},   {124, "Пока меньше страницы текста"},
      {125, "≈ 1 страниц текста"},          {374, "≈ 1 страниц текста"},
      {375, "≈ 2 страниц текста"},          {1'000'000, "≈ 4000 страниц текста"},
  };
  for (const auto& [words, expected] : cases) EXPECT_EQ(StatTileTexts::pagesDetail(words, russian), expected) << words;
}

TEST(StatTileTexts, TimeSavedSwitchesUnitsAtAMinuteAndADay) {
  // Below 60 s a fixed text is used, up to a day hours and minutes, from 86400 s on days and
  // hours. Seconds are cut, not rounded: 86399 s stay at 23 h 59 min. 90000 s are 25 hours, so 1
  // day and 1 hour.
  const std::pair<double, const char*> cases[] = {
      {0, "< 1 мин"},        {59.9, "< 1 мин"},         {60, "1 мин"},  {3900, "1 ч 5 мин"},
      {86399, "23 ч 59 мин"}, {86400, "1 д."},          {90000, "1 д. 1 ч"},
  };
  for (const auto& [seconds, expected] : cases) EXPECT_EQ(StatTileTexts::timeSaved(seconds, "ru", russian), expected) << seconds;
  // The units follow the locale, not the catalogue, so they are English even with the Russian
  // texts. The fixed text for less than a minute does go through the lookup, hence the brackets in
  // the next check.
  EXPECT_EQ(StatTileTexts::timeSaved(3900, "en", russian), "1h 5m");
  EXPECT_EQ(StatTileTexts::timeSaved(30, "en", marked), "[< 1 мин]");
  EXPECT_EQ(StatTileTexts::typingEstimate(russian), "Оценка: если бы вы печатали со скоростью 40 слов/мин");
  EXPECT_EQ(StatTileTexts::todayDetail(1500, "ru", russian), "Сегодня: 1\u00a0500");
}

TEST(ActivityRules, CellSizeFollowsTheMeasuredWidth) {
  struct Case {
    double width;
    std::size_t columns;
    double size;
  };
  // The sizes fit this sum: take 28 off the width and 4 for each gap between columns, divide by
  // the columns, round down, keep within 9 to 20. For 400 and 20 columns that is (400 - 28 - 76) /
  // 20 = 14.8, so 14. A width of zero or less gives 20, and zero columns count as one: 40 - 28 =
  // 12.
  const Case cases[] = {{0, 20, 20},  {-5, 20, 20},  {400, 20, 14}, {504, 20, 20}, {700, 20, 20},
                        {304, 20, 10}, {300, 20, 9}, {250, 20, 9},  {100, 0, 20},  {40, 0, 12}};
  for (const Case& c : cases) {
    EXPECT_EQ(ActivityRules::cellSize(c.width, c.columns), c.size) << c.width << " " << c.columns;
  }
}

// Builds whole columns of seven consecutive days with empty counters, as the month labels need
// only the dates. Stepping by calendar days keeps the keys unbroken over clock changes.
std::vector<std::vector<InsightsSummary::Cell>> weeksFrom(const char* firstKey, int columns, const DayCalendar& calendar) {
  std::vector<std::vector<InsightsSummary::Cell>> weeks;
  Date day = DayKey::date(firstKey, calendar).value();
  for (int c = 0; c < columns; ++c) {
    std::vector<InsightsSummary::Cell> week;
    for (int d = 0; d < 7; ++d) {
      week.push_back({DayKey::string(day, calendar), 0, 0, 0, false});
      day = calendar.addingDays(day, 1).value();
    }
    weeks.push_back(week);
  }
  return weeks;
}

TEST(ActivityRules, MonthStartsLabelTheFirstColumnOfEachMonth) {
  // A column belongs to the month of its first day. From 1 January the column at index 4 starts on
  // the 29th and contains 1 February, yet the label goes to index 5, which starts on 5 February.
  const DayCalendar berlin("Europe/Berlin", "de_DE");
  // Mondays from 2024-01-01: the leftmost column starts on the 1st and gets its label.
  EXPECT_EQ(ActivityRules::monthStarts(weeksFrom("2024-01-01", 6, berlin), berlin, "ru"),
            (std::vector<ActivityRules::MonthStart>{{0, "янв."}, {5, "февр."}}));
  // From Monday 2024-01-08 the leftmost column starts on the 8th: January gets no label.
  EXPECT_EQ(ActivityRules::monthStarts(weeksFrom("2024-01-08", 5, berlin), berlin, "en"),
            (std::vector<ActivityRules::MonthStart>{{4, "Feb"}}));
  // Unreadable and empty columns are skipped and keep the previous month.
  auto weeks = weeksFrom("2024-01-29", 3, berlin);
  // The columns now start with 29 January, nothing, an unreadable date in place of 5 February, and
  // 12 February. The first one readable as February is at index 3, so the label moves there.
  weeks.insert(weeks.begin() + 1, std::vector<InsightsSummary::Cell>{});
  weeks[2].front().date = "2024-13-40";
  EXPECT_EQ(ActivityRules::monthStarts(weeks, berlin, "en"),
            (std::vector<ActivityRules::MonthStart>{{3, "Feb"}}));
  EXPECT_TRUE(ActivityRules::monthStarts({}, berlin, "ru").empty());
}

TEST(ActivityRules, WeekdayLabelsFromTheFirstWeekday) {
  using Rows = std::array<std::string, 7>;
  // The first argument counts weekdays from 1 for Sunday, so 2 is Monday. Every second row has a
  // label, starting with the first, and the rows between hold empty strings to keep seven entries.
  EXPECT_EQ(ActivityRules::weekdayLabels(2, "ru"), (Rows{"Пн", "", "Ср", "", "Пт", "", "Вс"}));
  EXPECT_EQ(ActivityRules::weekdayLabels(1, "ru"), (Rows{"Вс", "", "Вт", "", "Чт", "", "Сб"}));
  EXPECT_EQ(ActivityRules::weekdayLabels(2, "en"), (Rows{"Mon", "", "Wed", "", "Fri", "", "Sun"}));
  EXPECT_EQ(ActivityRules::weekdayLabels(1, "en"), (Rows{"Sun", "", "Tue", "", "Thu", "", "Sat"}));
}

TEST(ActivityRules, TooltipFormsDependOnTheDictationCount) {
  const DayCalendar berlin("Europe/Berlin", "de_DE");
  // After the date a cell lists words, dictations and level. The dictation count picks the form:
  // 40 words with 0 dictations still read as a day without any. An unreadable key is shown as it
  // stands.
  EXPECT_EQ(ActivityRules::tooltip({"2025-01-05", 120, 3, 2, false}, berlin, "ru", russian), "5 янв.: 120 слов, 3 диктовок");
  EXPECT_EQ(ActivityRules::tooltip({"2025-01-05", 0, 1, 1, false}, berlin, "ru", russian), "5 янв.: 0 слов, 1 диктовок");
  EXPECT_EQ(ActivityRules::tooltip({"2025-01-05", 40, 0, 0, false}, berlin, "ru", russian), "5 янв.: без диктовок");
  EXPECT_EQ(ActivityRules::tooltip({"2024-13-40", 0, 0, 0, false}, berlin, "en", russian), "2024-13-40: без диктовок");
  // Each counted text goes through the catalogue on its own.
  EXPECT_EQ(ActivityRules::tooltip({"2025-01-05", 7, 2, 1, false}, berlin, "en", marked), "[Jan 5: [7 слов], [2 диктовок]]");
  EXPECT_EQ(ActivityRules::streakValue(0, russian), "0 дней");
}

TEST(ActivityRules, LevelsMapToHeatShades) {
  using ActivityRules::HeatShade;
  // Levels outside 0 to 4 fall back to heat0 on both sides; 5 is not held at heat4.
  const std::pair<std::int64_t, HeatShade> cases[] = {{-1, HeatShade::heat0}, {0, HeatShade::heat0}, {1, HeatShade::heat1},
                                                      {2, HeatShade::heat2},  {3, HeatShade::heat3}, {4, HeatShade::heat4},
                                                      {5, HeatShade::heat0}};
  for (const auto& [level, shade] : cases) EXPECT_EQ(ActivityRules::heatShade(level), shade) << level;
}

TEST(BreakdownRules, LanguageSegments) {
  using Languages = std::map<std::string, std::int64_t>;
  struct Case {
    const char* what;
    Languages languages;
    std::vector<Segment> expected;
  };
  // Counts of zero or less drop out, the rest are sorted by size, and colours go by position, not
  // by language. Up to three segments stand as they are. With a fourth, the two largest stay and
  // the others join "other": de 1 + fr 1 = 2, or other 2 + de 1 = 3. "other" comes last even when
  // it is larger, as with 3 and 4. A key without a known title is shown itself.
  const Case cases[] = {
      {"two", {{"ru", 10}, {"en", 5}}, {{"Русский", 10, ChartColor::chart1}, {"English", 5, ChartColor::chart2}}},
      {"three",
       {{"ru", 10}, {"en", 5}, {"de", 1}},
       {{"Русский", 10, ChartColor::chart1}, {"English", 5, ChartColor::chart2}, {"Deutsch", 1, ChartColor::chart3}}},
      {"fold at four",
       {{"ru", 10}, {"en", 5}, {"de", 1}, {"fr", 1}},
       {{"Русский", 10, ChartColor::chart1}, {"English", 5, ChartColor::chart2}, {"Другие", 2, ChartColor::chart3}}},
      {"other",
       {{"ru", 10}, {"en", 5}, {"other", 2}},
       {{"Русский", 10, ChartColor::chart1}, {"English", 5, ChartColor::chart2}, {"Другие", 2, ChartColor::chart3}}},
      {"other and one more folded",
       {{"ru", 10}, {"en", 5}, {"other", 2}, {"de", 1}},
       {{"Русский", 10, ChartColor::chart1}, {"English", 5, ChartColor::chart2}, {"Другие", 3, ChartColor::chart3}}},
      {"tie puts English first", {{"ru", 5}, {"en", 5}}, {{"English", 5, ChartColor::chart1}, {"Русский", 5, ChartColor::chart2}}},
      {"other alone", {{"other", 4}}, {{"Другие", 4, ChartColor::chart1}}},
      {"one and other", {{"ru", 3}, {"other", 4}}, {{"Русский", 3, ChartColor::chart1}, {"Другие", 4, ChartColor::chart2}}},
      {"zero and negative left out", {{"ru", 0}, {"en", -3}, {"de", 2}}, {{"Deutsch", 2, ChartColor::chart1}}},
      {"nothing", {}, {}},
      {"unknown key and titles",
       {{"ja", 3}, {"mixed", 2}, {"auto", 1}},
       {{"ja", 3, ChartColor::chart1}, {"Вперемешку", 2, ChartColor::chart2}, {"Авто", 1, ChartColor::chart3}}},
      {"other languages",
       {{"es", 3}, {"pt", 2}, {"fr", 1}},
       {{"Español", 3, ChartColor::chart1}, {"Português", 2, ChartColor::chart2}, {"Français", 1, ChartColor::chart3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BreakdownRules::languageSegments(c.languages, russian), c.expected);
  }
  // Only the interface's own words are looked up; languages keep their own names.
  EXPECT_EQ(BreakdownRules::languageSegments({{"de", 1}, {"mixed", 1}, {"other", 1}}, marked),
            (std::vector<Segment>{{"Deutsch", 1, ChartColor::chart1}, {"[Вперемешку]", 1, ChartColor::chart2},
                                  {"[Другие]", 1, ChartColor::chart3}}));
}

TEST(BreakdownRules, PeakHour) {
  std::vector<std::int64_t> hours(24, 0);
  EXPECT_EQ(BreakdownRules::peakHourText(hours, russian), std::nullopt);
  // An empty list is accepted like 24 zeros, and neither has a peak.
  EXPECT_EQ(BreakdownRules::peakHourText({}, russian), std::nullopt);
  // Hours 9 and 14 tie, and the earlier one wins. The interval ends one hour later and wraps at
  // midnight, so hour 23 ends at 00:00.
  hours[9] = 7;
  hours[14] = 7;
  hours[3] = 2;
  EXPECT_EQ(BreakdownRules::peakHourText(hours, russian), "Чаще всего 09:00–10:00");
  std::vector<std::int64_t> late(24, 0);
  late[23] = 1;
  EXPECT_EQ(BreakdownRules::peakHourText(late, russian), "Чаще всего 23:00–00:00");
  EXPECT_EQ(BreakdownRules::peakHourText(late, marked), "[Чаще всего 23:00–00:00]");
  EXPECT_EQ(BreakdownRules::hourTooltip(9, 0, russian), "09:00: 0 диктовок");
}

TEST(BreakdownRules, SplitPiecesAndHourBars) {
  const auto modes = [](std::int64_t hold, std::int64_t handsFree) {
    return BreakdownRules::modeSegments(hold, handsFree, russian);
  };
  EXPECT_EQ(modes(30, 10)[0].label, "Удерживая клавишу");
  EXPECT_EQ(modes(30, 10)[1], (Segment{"Без рук", 10, ChartColor::chart2}));
  // 402 wide with one gap of 2: 300 and 100.
  EXPECT_EQ(BreakdownRules::splitPieceWidths(modes(30, 10), 402), (std::vector<double>{300, 100}));
  // A mode with no dictations yields no piece, so the other takes the whole width and no gap is
  // taken off.
  EXPECT_EQ(BreakdownRules::splitPieceWidths(modes(12, 0), 400), (std::vector<double>{400}));
  EXPECT_TRUE(BreakdownRules::splitPieceWidths(modes(0, 0), 400).empty());
  // A tiny share still gets 3.
  EXPECT_EQ(BreakdownRules::splitPieceWidths(modes(1000, 1), 102), (std::vector<double>{99.9000999000999, 3}));

  std::vector<std::int64_t> hours(24, 0);
  hours[9] = 7;
  hours[14] = 7;
  hours[20] = 1;
  // Bars are scaled to the busiest hour, so both hours with 7 reach the full 44 and a single
  // dictation gets a seventh of it. Hours without any still show a bar of 2.
  std::vector<double> heights = BreakdownRules::hourBarHeights(hours, 44);
  EXPECT_EQ(heights[9], 44);
  EXPECT_EQ(heights[14], 44);
  EXPECT_DOUBLE_EQ(heights[20], 44.0 / 7);
  EXPECT_EQ(heights[0], 2);
  std::vector<std::int64_t> skewed(24, 0);
  skewed[0] = 1;
  skewed[1] = 100;
  // 1 / 100 of 44 is 0.44, which is raised to 3, so an hour with a dictation stays taller than the
  // 2 of an empty one.
  EXPECT_EQ(BreakdownRules::hourBarHeights(skewed, 44)[0], 3);
  // With no dictations there is no busiest hour to scale by, and every bar gets the 2 of an empty
  // hour.
  EXPECT_EQ(BreakdownRules::hourBarHeights(std::vector<std::int64_t>(24, 0), 44), std::vector<double>(24, 2));
}

}  // namespace
}  // namespace tovik
