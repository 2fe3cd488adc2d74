#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/time/DayCalendar.h"
#include "core/insights/InsightsDay.h"

namespace tovik {

// The figures of the statistics page, condensed from all day records as seen at one moment
// in one calendar: totals, today's count, streaks of active days (days with a dictation) and a
// heat map of the last 20 weeks. A plain value; it keeps nothing of the store.
struct InsightsSummary {
  struct Cell {
    std::string date;  // day key
    std::int64_t words = 0;
    std::int64_t dictations = 0;
    std::int64_t level = 0;  // 0 to 4
    bool isFuture = false;
    bool operator==(const Cell&) const = default;
  };

  static constexpr double typingWordsPerMinute = 40.0;
  static constexpr std::int64_t wordsPerPage = 250;
  static constexpr int heatmapWeeks = 20;
  static constexpr double minimumSecondsForSpeed = 20.0;

  std::int64_t totalWords = 0;
  std::int64_t totalDictations = 0;
  double totalSpeechSeconds = 0;
  std::int64_t todayDictations = 0;
  std::int64_t hold = 0;
  std::int64_t handsFree = 0;
  std::int64_t russian = 0;
  std::int64_t english = 0;
  std::int64_t mixed = 0;
  std::map<std::string, std::int64_t> languages;
  std::vector<std::int64_t> hours = std::vector<std::int64_t>(24, 0);
  std::int64_t currentStreak = 0;
  std::int64_t longestStreak = 0;
  // Oldest week first; within a week position 0 is the calendar's first weekday.
  std::vector<std::vector<Cell>> weeks;

  // The empty summary, with no heat map at all.
  InsightsSummary() = default;
  // Records may come in any order and may repeat a key: totals count every record, today's
  // count and the heat map use the last record of a key.
  InsightsSummary(const std::vector<InsightsDay>& days, Date now, const DayCalendar& calendar);

  bool isEmpty() const { return totalDictations == 0; }
  // Absent below 20 s of speech or without words; rounded half away from zero.
  std::optional<std::int64_t> wordsPerMinute() const;
  std::optional<double> speedupOverTyping() const;
  // Typing time of the words minus the speech time, never below 0.
  double timeSavedSeconds() const;
  double pages() const;

  bool operator==(const InsightsSummary&) const = default;
};

}  // namespace tovik
