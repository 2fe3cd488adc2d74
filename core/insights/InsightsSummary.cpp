#include "core/insights/InsightsSummary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/insights/DayKey.h"

namespace tovik {
namespace {

// Consecutive active days ending today (or yesterday, while today has none yet). The walk
// stops at the first inactive day, at a day the calendar cannot give, and after as many
// steps as there are active days, so it ends for any input.
std::int64_t currentStreakOf(const std::set<std::string>& active, const std::string& todayKey, Date todayStart,
                             const DayCalendar& calendar) {
  if (active.empty()) return 0;
  int offset = active.count(todayKey) ? 0 : -1;
  std::int64_t streak = 0;
  for (std::size_t step = 0; step < active.size(); ++step, --offset) {
    std::optional<Date> day = calendar.addingDays(todayStart, offset);
    if (!day || !active.count(DayKey::string(*day, calendar))) break;
    ++streak;
  }
  return streak;
}

std::int64_t longestStreakOf(const std::set<std::string>& active, const DayCalendar& calendar) {
  std::vector<Date> dates;
  for (const std::string& key : active) {
    if (std::optional<Date> date = DayKey::date(key, calendar)) dates.push_back(*date);
  }
  std::sort(dates.begin(), dates.end());
  std::int64_t longest = 0;
  std::int64_t run = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    if (i > 0 && calendar.daysBetween(dates[i - 1], dates[i]) == 1) {
      ++run;
    } else {
      run = 1;
    }
    longest = std::max(longest, run);
  }
  return longest;
}

std::int64_t levelOf(const InsightsSummary::Cell& cell, std::int64_t maxWords) {
  if (cell.dictations <= 0 && cell.words <= 0) return 0;
  if (maxWords < 1) return 1;
  double level = std::ceil(static_cast<double>(cell.words) / static_cast<double>(maxWords) * 4.0);
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(level, 0.0)), 1, 4);
}

// Counters come from a file; a sum that would overflow stays at the largest value instead.
void add(std::int64_t& total, std::int64_t value) {
  if (__builtin_add_overflow(total, value, &total)) total = value > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

InsightsSummary::InsightsSummary(const std::vector<InsightsDay>& days, Date now, const DayCalendar& calendar) {
  const std::string todayKey = DayKey::string(now, calendar);
  const std::optional<Date> todayStart = calendar.startOfDay(now);

  std::unordered_map<std::string, const InsightsDay*> byKey;
  std::set<std::string> active;
  for (const InsightsDay& day : days) {
    byKey[day.date] = &day;
    add(totalWords, day.words);
    add(totalDictations, day.dictations);
    totalSpeechSeconds += day.speechSeconds;
    add(hold, day.hold);
    add(handsFree, day.handsFree);
    add(russian, day.russian);
    add(english, day.english);
    add(mixed, day.mixed);
    for (const auto& [code, count] : day.languages) add(languages[code], count);
    if (day.russian > 0) add(languages["ru"], day.russian);
    if (day.english > 0) add(languages["en"], day.english);
    if (day.mixed > 0) add(languages["mixed"], day.mixed);
    for (std::size_t hour = 0; hour < hours.size() && hour < day.hours.size(); ++hour) add(hours[hour], day.hours[hour]);
    if (day.dictations > 0) active.insert(day.date);
  }

  if (auto it = byKey.find(todayKey); it != byKey.end()) todayDictations = it->second->dictations;
  longestStreak = longestStreakOf(active, calendar);
  if (!todayStart) return;  // neither a streak walk nor a grid without the start of today
  currentStreak = currentStreakOf(active, todayKey, *todayStart, calendar);

  std::optional<int> weekday = calendar.weekday(*todayStart);
  if (!weekday) return;
  const int back = (*weekday - calendar.firstWeekday() + 7) % 7;
  std::optional<Date> weekStart = calendar.addingDays(*todayStart, -back);
  std::optional<Date> gridStart = weekStart ? calendar.addingWeeks(*weekStart, -(heatmapWeeks - 1)) : std::nullopt;
  if (!gridStart) return;

  std::vector<Cell> cells;
  for (int k = 0; k < heatmapWeeks * 7; ++k) {
    std::optional<Date> date = calendar.addingDays(*gridStart, k);
    if (!date) continue;
    Cell cell;
    cell.date = DayKey::string(*date, calendar);
    if (auto it = byKey.find(cell.date); it != byKey.end()) {
      cell.words = it->second->words;
      cell.dictations = it->second->dictations;
    }
    cell.isFuture = *date > *todayStart;
    cells.push_back(std::move(cell));
  }
  std::int64_t maxWords = 0;
  for (const Cell& cell : cells) maxWords = std::max(maxWords, cell.words);
  for (Cell& cell : cells) cell.level = levelOf(cell, maxWords);
  for (std::size_t i = 0; i < cells.size(); i += 7) {
    weeks.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(i),
                       cells.begin() + static_cast<std::ptrdiff_t>(std::min(i + 7, cells.size())));
  }
}

std::optional<std::int64_t> InsightsSummary::wordsPerMinute() const {
  if (totalSpeechSeconds < minimumSecondsForSpeed || totalWords < 1) return std::nullopt;
  double speed = std::round(static_cast<double>(totalWords) / (totalSpeechSeconds / 60.0));
  if (!(speed < 9223372036854775807.0)) return INT64_MAX;
  return static_cast<std::int64_t>(speed);
}

std::optional<double> InsightsSummary::speedupOverTyping() const {
  std::optional<std::int64_t> speed = wordsPerMinute();
  if (!speed) return std::nullopt;
  return static_cast<double>(*speed) / typingWordsPerMinute;
}

double InsightsSummary::timeSavedSeconds() const {
  double saved = static_cast<double>(totalWords) / typingWordsPerMinute * 60.0 - totalSpeechSeconds;
  return saved < 0 ? 0 : saved;
}

double InsightsSummary::pages() const { return static_cast<double>(totalWords) / static_cast<double>(wordsPerPage); }

}  // namespace tovik
