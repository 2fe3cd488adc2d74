// What the statistics page pays per redraw (a summary of every stored day) and what one
// delivered dictation costs the insights store in memory (the file write is excluded: it is
// dominated by the disk's flush).
#include <benchmark/benchmark.h>

#include "core/insights/DayKey.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsSummary.h"

namespace tovik {
namespace {

std::vector<InsightsDay> storedDays(const DayCalendar& calendar, Date today, int count) {
  std::vector<InsightsDay> days;
  for (int back = count - 1; back >= 0; --back) {
    InsightsDay day(DayKey::string(calendar.addingDays(today, -back).value(), calendar));
    day.dictations = 1 + back % 7;
    day.words = 12 * day.dictations;
    day.speechSeconds = 4.0 * static_cast<double>(day.dictations);
    day.languages = {{"ru", day.dictations}};
    day.hours[static_cast<std::size_t>(back % 24)] = day.dictations;
    days.push_back(day);
  }
  return days;
}

void BM_SummaryOfStoredDays(benchmark::State& state) {
  DayCalendar calendar("Europe/Berlin", "de_DE");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  std::vector<InsightsDay> days = storedDays(calendar, today, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    InsightsSummary summary(days, today, calendar);
    benchmark::DoNotOptimize(summary.currentStreak);
  }
}
BENCHMARK(BM_SummaryOfStoredDays)->Arg(30)->Arg(365)->Arg(3660)->Unit(benchmark::kMicrosecond);

void BM_DayKeyOfDate(benchmark::State& state) {
  DayCalendar calendar("Europe/Berlin", "de_DE");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  for (auto _ : state) benchmark::DoNotOptimize(DayKey::string(today, calendar));
}
BENCHMARK(BM_DayKeyOfDate);

void BM_LanguageCodeOfDictation(benchmark::State& state) {
  const std::string text = "Давайте обсудим pull request завтра утром, после стендапа в десять часов";
  for (auto _ : state) benchmark::DoNotOptimize(InsightsLanguages::code(text, std::nullopt));
}
BENCHMARK(BM_LanguageCodeOfDictation);

}  // namespace
}  // namespace tovik
BENCHMARK_MAIN();
