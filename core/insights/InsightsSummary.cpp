/*
 * Condenses the day records into the page's figures in one pass, then derives streaks and the heat
 * map from two indexes built on the way: the last record of each key and the set of active keys.
 * If the calendar cannot place today, the totals and the longest streak are still filled in while
 * the grid stays empty. The speed, typing and page figures are computed on demand from the totals.
 */
#include "core/insights/InsightsSummary.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <unordered_map>

#include "core/time/DayKey.h"

namespace tovik {
namespace {

std::string keyOf(const DayCalendar::Day& day) { return DayKey::format(day.year, day.month, day.day); }

// Consecutive active days ending today (or yesterday, while today has none yet). The walk
// stops at the first inactive day, where the calendar cannot go on, and after as many steps
// as there are active days, so it ends for any input.
std::int64_t currentStreakOf(const std::set<std::string>& active, const std::string& todayKey, Date todayStart,
                             const DayCalendar& calendar) {
  if (active.empty()) return 0;
  // A day without dictations so far does not break the streak: with only yesterday and the day
  // before active, the walk starts yesterday and gives 2.
  std::optional<Date> first = active.count(todayKey) ? todayStart : calendar.addingDays(todayStart, -1);
  if (!first) return 0;
  std::int64_t streak = 0;
  calendar.forEachDay(*first, static_cast<int>(active.size()), -1, [&](const DayCalendar::Day& day) {
    if (!active.count(keyOf(day))) return false;
    ++streak;
    return true;
  });
  return streak;
}

// Runs of keys whose calendar days follow one another; keys that name no day are left out.
std::int64_t longestStreakOf(const std::set<std::string>& active, const DayCalendar& calendar) {
  // Day numbers make neighbours differ by exactly 1 across month and year ends, which the text
  // keys cannot show.
  std::vector<std::int64_t> numbers;
  for (const std::string& key : active) {
    std::optional<DayCalendar::Day> day = DayKey::components(key);
    if (!day) continue;
    if (std::optional<std::int64_t> number = calendar.dayNumber(day->year, day->month, day->day)) {
      numbers.push_back(*number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  std::int64_t longest = 0;
  std::int64_t run = 0;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // Numbers 5, 6, 7, 10 give runs of 1, 2, 3, 1, so the longest is 3.
    run = (i > 0 && numbers[i] - numbers[i - 1] == 1) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Quarters of the busiest cell, rounded up: with a maximum of 200, 50 words give level 1 and 51
// give level 2. A day with dictations but no words still gets 1, so it differs from an empty day.
std::int64_t levelOf(const InsightsSummary::Cell& cell, std::int64_t maxWords) {
  if (cell.dictations <= 0 && cell.words <= 0) return 0;
  // Keeps the division below from a zero or negative maximum.
  if (maxWords < 1) return 1;
  double level = std::ceil(static_cast<double>(cell.words) / static_cast<double>(maxWords) * 4.0);
  return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(level, 0.0)), 1, 4);
}

// Counters come from a file; a sum that would overflow stays at the largest value instead.
void add(std::int64_t& total, std::int64_t value) {
  // The builtin stores the wrapped sum on overflow, so it is overwritten; the sign of `value`
  // tells which end was passed.
  if (__builtin_add_overflow(total, value, &total)) total = value > 0 ? INT64_MAX : INT64_MIN;
}

}  // namespace

InsightsSummary::InsightsSummary(const std::vector<InsightsDay>& days, Date now, const DayCalendar& calendar) {
  const std::string todayKey = DayKey::string(now, calendar);
  const std::optional<Date> todayStart = calendar.startOfDay(now);

  std::unordered_map<std::string, const InsightsDay*> byKey;
  std::set<std::string> active;
  for (const InsightsDay& day : days) {
    // A later record with the same key overwrites the earlier one. The pointers refer to the
    // caller's vector and are used only inside this constructor.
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
    // The three separate counters also feed the language map, so it covers records of either form.
    // The test avoids creating entries that hold zero.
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
  // Days since the week began. With first weekday 2 and today 1 this is (1 - 2 + 7) % 7 = 6;
  // without the 7 it would be negative.
  const int back = (*weekday - calendar.firstWeekday() + 7) % 7;
  std::optional<Date> weekStart = calendar.addingDays(*todayStart, -back);
  std::optional<Date> gridStart = weekStart ? calendar.addingWeeks(*weekStart, -(heatmapWeeks - 1)) : std::nullopt;
  if (!gridStart) return;

  // Today's place in the grid: the last week, `back` days after its first day.
  const int todayIndex = (heatmapWeeks - 1) * 7 + back;
  std::vector<Cell> cells;
  calendar.forEachDay(*gridStart, heatmapWeeks * 7, 1, [&](const DayCalendar::Day& day) {
    Cell cell;
    cell.date = keyOf(day);
    if (auto it = byKey.find(cell.date); it != byKey.end()) {
      cell.words = it->second->words;
      cell.dictations = it->second->dictations;
    }
    // The cell's index is the number of cells before it. With `back` 2 today is index 19 * 7 + 2 =
    // 135, so the last four of 140 cells are future.
    cell.isFuture = static_cast<int>(cells.size()) > todayIndex;
    cells.push_back(std::move(cell));
    return true;
  });
  std::int64_t maxWords = 0;
  for (const Cell& cell : cells) maxWords = std::max(maxWords, cell.words);
  // A second pass, since levels depend on the maximum over the whole grid.
  for (Cell& cell : cells) cell.level = levelOf(cell, maxWords);
  for (std::size_t i = 0; i < cells.size(); i += 7) {
    // The bound leaves a short last week if the calendar walk ended early.
    weeks.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(i),
                       cells.begin() + static_cast<std::ptrdiff_t>(std::min(i + 7, cells.size())));
  }
}

std::optional<std::int64_t> InsightsSummary::wordsPerMinute() const {
  if (totalSpeechSeconds < minimumSecondsForSpeed || totalWords < 1) return std::nullopt;
  // 300 words in 120 s are 300 / 2 = 150 words a minute.
  double speed = std::round(static_cast<double>(totalWords) / (totalSpeechSeconds / 60.0));
  // The literal is 2^63, the first double too large for the cast. The negated comparison catches
  // NaN as well.
  if (!(speed < 9223372036854775807.0)) return INT64_MAX;
  return static_cast<std::int64_t>(speed);
}

std::optional<double> InsightsSummary::speedupOverTyping() const {
  std::optional<std::int64_t> speed = wordsPerMinute();
  if (!speed) return std::nullopt;
  // Uses the rounded speed, so it agrees with the speed shown: 150 / 40 = 3.75.
  return static_cast<double>(*speed) / typingWordsPerMinute;
}

double InsightsSummary::timeSavedSeconds() const {
  // 1000 words take 1500 s to type; with 400 s of speech 1100 s are saved.
  double saved = static_cast<double>(totalWords) / typingWordsPerMinute * 60.0 - totalSpeechSeconds;
  return saved < 0 ? 0 : saved;
}

double InsightsSummary::pages() const { return static_cast<double>(totalWords) / static_cast<double>(wordsPerPage); }

}  // namespace tovik
