/*
 * Invents day records from a generator with a constant seed. Each day back from `now` is first
 * kept or skipped, then gets a dictation count, from which words, speech time, hold and languages
 * are derived so that the figures agree. Every draw moves the generator on, so adding, dropping or
 * reordering one changes the values that follow.
 */
#include <array>
#include <cmath>
#include <cstdint>

#include "core/time/DayKey.h"
#include "core/insights/InsightsService.h"
#include "core/insights/SplitMix64.h"

namespace tovik {
namespace {

std::int64_t whole(double value) { return static_cast<std::int64_t>(value); }

// Working hours, the busiest ones twice.
constexpr std::array<std::size_t, 14> sampleHours = {9, 10, 10, 11, 11, 12, 14, 15, 15, 16, 16, 17, 18, 21};

}  // namespace

std::vector<InsightsDay> InsightsService::sampleDays(Date now, const DayCalendar& calendar) {
  std::vector<InsightsDay> days;
  const std::optional<Date> start = calendar.startOfDay(now);
  if (!start) return days;
  SplitMix64 random(7);
  for (int offset = -125; offset <= 0; ++offset) {
    const std::optional<Date> date = calendar.addingDays(*start, offset);
    if (!date) continue;
    const std::optional<int> weekday = calendar.weekday(*date);
    // Drawn even for the last nine days, which are kept whatever it says.
    const double keep = random.next();
    if (offset <= -9) {
      const bool weekend = weekday == 1 || weekday == 7;
      if (!(keep < (weekend ? 0.2 : 0.78))) continue;
    }
    InsightsDay day(DayKey::string(*date, calendar));
    const std::int64_t base = 4 + whole(random.next() * 22);
    // Rises evenly from 0.45 on the oldest day to 1 today: a base of 20 gives 9 dictations at
    // first and 20 at the end.
    const double factor = static_cast<double>(offset + 125) * 0.55 / 125 + 0.45;
    day.dictations = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(factor * static_cast<double>(base))));
    day.words = day.dictations * (14 + whole(random.next() * 20));
    day.speechSeconds = static_cast<double>(day.words) / (random.next() * 30 + 128) * 60;
    day.handsFree = whole((random.next() * 0.2 + 0.2) * static_cast<double>(day.dictations));
    day.hold = day.dictations - day.handsFree;
    const std::int64_t english = whole((random.next() * 0.15 + 0.55) * static_cast<double>(day.dictations));
    const std::int64_t spanish = whole(static_cast<double>(day.dictations) * 0.2);
    // German takes what both truncations leave, so the three counts add up to the dictations: of
    // 10, 6 and 2 leave 2.
    day.languages = {{"en", english}, {"es", spanish}, {"de", day.dictations - english - spanish}};
    for (std::int64_t i = 0; i < day.dictations; ++i) {
      const auto index = static_cast<std::size_t>(whole(random.next() * 14) % 14);
      day.hours[sampleHours[index]] += 1;
    }
    days.push_back(std::move(day));
  }
  return days;
}

}  // namespace tovik
