/*
 * Turns usage counters into legend segments, captions and bar sizes. Language counts are sorted,
 * cut to the largest and given a title and a colour; the resulting segments can then go to
 * splitPieceWidths, which turns their counts into widths. The hour functions work on a list whose
 * index is the hour, and share hourLabel for the clock text. Nothing here changes state between
 * calls.
 */
#include "core/insights/BreakdownRules.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace tovik::BreakdownRules {
namespace {

// languageSegments indexes this by position, so its limit of three segments must not exceed the
// size of this array.
constexpr std::array<ChartColor, 3> colorsByPosition = {ChartColor::chart1, ChartColor::chart2, ChartColor::chart3};

}  // namespace

// Both segments are returned even at count 0; splitPieceWidths leaves out the empty ones, so its
// result can be shorter than this list.
std::vector<Segment> modeSegments(std::int64_t hold, std::int64_t handsFree, const Translate& translate) {
  return {{translate({"Удерживая клавишу", {}}), hold, ChartColor::chart1},
          {translate({"Без рук", {}}), handsFree, ChartColor::chart2}};
}

std::string languageTitle(const std::string& key, const Translate& translate) {
  static const std::array<std::pair<std::string_view, std::string_view>, 6> ownNames = {{
      {"ru", "Русский"},
      {"en", "English"},
      {"es", "Español"},
      {"de", "Deutsch"},
      {"fr", "Français"},
      {"pt", "Português"},
  }};
  if (key == "auto") return translate({"Авто", {}});
  if (key == "mixed") return translate({"Вперемешку", {}});
  // The match is exact, so "RU" is not found here and is returned unchanged.
  for (const auto& [code, name] : ownNames) {
    if (code == key) return std::string(name);
  }
  return key;
}

std::vector<Segment> languageSegments(const std::map<std::string, std::int64_t>& languages, const Translate& translate) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  std::int64_t rest = 0;
  for (const auto& [key, count] : languages) {
    if (key == "other") {
      rest = count;
    } else if (count > 0) {
      entries.emplace_back(key, count);
    }
  }
  // The map gives keys in ascending order; a stable sort keeps it among equal counts.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Up to three segments, counting "other", are shown whole; beyond that two languages stay and
  // the remainder is folded. With ru 50, en 30, de 10 and other 5 there would be four, so ru and
  // en stay and the rest becomes 5 + 10 = 15.
  const std::size_t shown = entries.size() + (rest > 0 ? 1 : 0) < 4 ? entries.size() : 2;
  for (std::size_t i = shown; i < entries.size(); ++i) rest += entries[i].second;

  std::vector<Segment> segments;
  for (std::size_t i = 0; i < shown; ++i) {
    segments.push_back({languageTitle(entries[i].first, translate), entries[i].second, colorsByPosition[i]});
  }
  // With a positive rest, shown is at most 2, so the colour is the one after the last language
  // shown.
  if (rest > 0) segments.push_back({translate({"Другие", {}}), rest, colorsByPosition[shown % colorsByPosition.size()]});
  return segments;
}

std::string hourLabel(int hour) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:00", hour);
  return buffer;
}

std::optional<std::string> peakHourText(const std::vector<std::int64_t>& hours, const Translate& translate) {
  if (hours.empty()) return std::nullopt;
  const auto busiest = std::max_element(hours.begin(), hours.end());  // the first of equal counts
  // The largest count being below 1 means that no hour has a dictation.
  if (*busiest < 1) return std::nullopt;
  const int hour = static_cast<int>(busiest - hours.begin());
  // The modulo makes the hour after 23 read 00:00, giving 23:00–00:00.
  return translate({"Чаще всего %@", {hourLabel(hour) + "–" + hourLabel((hour + 1) % 24)}});
}

std::vector<double> splitPieceWidths(const std::vector<Segment>& segments, double width) {
  std::int64_t total = 0;
  std::size_t visible = 0;
  for (const Segment& segment : segments) {
    total += segment.count;
    if (segment.count > 0) ++visible;
  }
  // Keeps the divisor at 1 or more when the counts add up to nothing.
  const double measure = total < 1 ? 1.0 : static_cast<double>(total);
  const double room = width - splitPieceGap * (static_cast<double>(visible) - 1);
  std::vector<double> widths;
  for (const Segment& segment : segments) {
    // For width 200 and counts 30, 0 and 10 the room is 198 and the widths are 148.5 and 49.5. The
    // minimum of 3 is not taken back from the other pieces, so the sum can exceed the width.
    if (segment.count > 0) widths.push_back(std::max(3.0, room * static_cast<double>(segment.count) / measure));
  }
  return widths;
}

std::vector<double> hourBarHeights(const std::vector<std::int64_t>& hours, double height) {
  // Starting at 1 avoids a division by zero when all hours are empty.
  std::int64_t busiest = 1;
  for (std::int64_t count : hours) busiest = std::max(busiest, count);
  std::vector<double> heights;
  heights.reserve(hours.size());
  for (std::int64_t count : hours) {
    // One height per hour, so indexes match the input. At height 40, counts 10, 5 and 0 give 40,
    // 20 and 2.
    heights.push_back(count < 1 ? 2.0
                                : std::max(3.0, height * static_cast<double>(count) / static_cast<double>(busiest)));
  }
  return heights;
}

std::string hourTooltip(int hour, std::int64_t count, const Translate& translate) {
  return translate({"%@: %lld диктовок", {hourLabel(hour), count}});
}

}  // namespace tovik::BreakdownRules
