// What the statistics page pays per redraw (a summary of every stored day) and what one
// delivered dictation costs the insights store in memory (the file write is excluded: it is
// dominated by the disk's flush).
#include <benchmark/benchmark.h>

#include "core/insights/ActivityRules.h"
#include "core/insights/BreakdownRules.h"
#include "core/time/DayKey.h"
#include "core/insights/InsightsFormat.h"
#include "core/insights/StatTileTexts.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsSummary.h"

namespace tovik {
namespace {

// Makes count consecutive days, oldest first and ending with today: for a count of 30 the first is
// 29 days back and the last is today itself. The figures depend only on the distance from today,
// so the same arguments give the same days.
std::vector<InsightsDay> storedDays(const DayCalendar& calendar, Date today, int count) {
  std::vector<InsightsDay> days;
  for (int back = count - 1; back >= 0; --back) {
    InsightsDay day(DayKey::string(calendar.addingDays(today, -back).value(), calendar));
    // Runs from 1 to 7, so no day is empty and the streak has no gap. For back = 9 this gives 3
    // dictations, 36 words and 12 seconds of speech, which is 180 words a minute.
    day.dictations = 1 + back % 7;
    day.words = 12 * day.dictations;
    day.speechSeconds = 4.0 * static_cast<double>(day.dictations);
    day.languages = {{"ru", day.dictations}};
    // Puts all of a day's dictations into one hour, and the hour shifts with each day, so 24 or
    // more days fill every hour of the chart.
    day.hours[static_cast<std::size_t>(back % 24)] = day.dictations;
    days.push_back(day);
  }
  return days;
}

// The date is fixed, so the result does not depend on the day the benchmark is run. The days are
// made before the loop, and only deriving the summary from them is timed.
void BM_SummaryOfStoredDays(benchmark::State& state) {
  DayCalendar calendar("Europe/Berlin", "de_DE");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  std::vector<InsightsDay> days = storedDays(calendar, today, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    InsightsSummary summary(days, today, calendar);
    benchmark::DoNotOptimize(summary.currentStreak);
  }
}
// The argument is the number of stored days, from a month to about ten years, which shows how the
// cost grows with the history.
BENCHMARK(BM_SummaryOfStoredDays)->Arg(30)->Arg(365)->Arg(3660)->Unit(benchmark::kMicrosecond);

// One render of the statistics page: the summary of a year of days, then every figure the
// tiles, the heat map (with all 140 tooltips) and the breakdown card show. Target: under 2 ms.
void BM_StatisticsPageRender(benchmark::State& state) {
  DayCalendar calendar("Europe/Berlin", "de_DE");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  const std::vector<InsightsDay> days = storedDays(calendar, today, 365);
  const std::string locale = "ru";
  const Translate translate = untranslated;
  for (auto _ : state) {
    InsightsSummary summary(days, today, calendar);
    // Adding up the sizes gives every text a use, so that making it cannot be dropped as dead
    // work. The total itself has no meaning.
    std::size_t characters = 0;
    characters += StatTileTexts::speedValue(summary, locale).size();
    characters += StatTileTexts::speedDetail(summary.speedupOverTyping(), locale, translate).size();
    characters += InsightsFormat::number(summary.totalWords, locale).size();
    characters += StatTileTexts::pagesDetail(summary.totalWords, translate).size();
    characters += StatTileTexts::timeSaved(summary.timeSavedSeconds(), locale, translate).size();
    characters += StatTileTexts::typingEstimate(translate).size();
    characters += InsightsFormat::number(summary.totalDictations, locale).size();
    characters += StatTileTexts::todayDetail(summary.todayDictations, locale, translate).size();

    const double size = ActivityRules::cellSize(560, summary.weeks.size());
    characters += ActivityRules::monthStarts(summary.weeks, calendar, locale).size();
    characters += ActivityRules::weekdayLabels(calendar.firstWeekday(), locale)[0].size();
    characters += ActivityRules::streakValue(summary.currentStreak, translate).size();
    characters += ActivityRules::streakValue(summary.longestStreak, translate).size();
    for (const auto& week : summary.weeks) {
      for (const auto& cell : week) {
        benchmark::DoNotOptimize(ActivityRules::heatShade(cell.level));
        // Cells that lie in the future get a shade above but no tooltip.
        if (!cell.isFuture) characters += ActivityRules::tooltip(cell, calendar, locale, translate).size();
      }
    }

    const auto modes = BreakdownRules::modeSegments(summary.hold, summary.handsFree, translate);
    const auto languages = BreakdownRules::languageSegments(summary.languages, translate);
    // Loops over pointers, because a braced list of the vectors themselves would copy both of them
    // inside the timed part.
    for (const auto* segments : {&modes, &languages}) {
      benchmark::DoNotOptimize(BreakdownRules::splitPieceWidths(*segments, 480));
      // Each segment's share is taken of all dictations, not of the sum of its own list.
      for (const auto& segment : *segments) characters += InsightsFormat::percent(segment.count, summary.totalDictations, locale).size();
    }
    // The peak hour may be absent, in which case an empty text adds nothing to the total.
    characters += BreakdownRules::peakHourText(summary.hours, translate).value_or("").size();
    benchmark::DoNotOptimize(BreakdownRules::hourBarHeights(summary.hours, 44));
    for (int hour = 0; hour < 24; ++hour) {
      characters += BreakdownRules::hourTooltip(hour, summary.hours[static_cast<std::size_t>(hour)], translate).size();
    }
    benchmark::DoNotOptimize(size);
    // Consumed once per pass, after the last text, which keeps the whole chain of additions alive.
    benchmark::DoNotOptimize(characters);
  }
}
BENCHMARK(BM_StatisticsPageRender)->Unit(benchmark::kMicrosecond);

// The calendar is built once outside the loop, so this is the cost of the key alone. The instant
// is noon in Berlin, well away from a change of day.
void BM_DayKeyOfDate(benchmark::State& state) {
  DayCalendar calendar("Europe/Berlin", "de_DE");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  for (auto _ : state) benchmark::DoNotOptimize(DayKey::string(today, calendar));
}
BENCHMARK(BM_DayKeyOfDate);

// A mostly Cyrillic sentence with two Latin words in it, as mixed speech gives. Nothing is passed
// beside the text that could name the language.
void BM_LanguageCodeOfDictation(benchmark::State& state) {
  const std::string text = "Давайте обсудим pull request завтра утром, после стендапа в десять часов";
  for (auto _ : state) benchmark::DoNotOptimize(InsightsLanguages::code(text, std::nullopt));
}
BENCHMARK(BM_LanguageCodeOfDictation);

}  // namespace
}  // namespace tovik
BENCHMARK_MAIN();
