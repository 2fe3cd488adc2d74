#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/time/DayCalendar.h"
#include "core/insights/InsightsSummary.h"
#include "core/text/TextKey.h"

// The layout and texts of the activity heat map, apart from its widgets. `calendar` is the
// interface calendar: the user's time zone and first weekday; `locale` the interface locale.
namespace tovik::ActivityRules {

inline constexpr double weekdayColumnWidth = 28;
inline constexpr double columnGap = 4;

// The side of a day square for the measured content width: 20 before a measurement, else
// the width shared by the columns, whole points within 9 to 20. No columns count as one.
double cellSize(double gridWidth, std::size_t columns);

struct MonthStart {
  std::size_t column = 0;
  std::string title;
  bool operator==(const MonthStart&) const = default;
};
// A label over the first column of each month; the leftmost column only when its first day
// is among the first seven of its month. Columns that are empty or whose first key is not a
// day are skipped.
std::vector<MonthStart> monthStarts(const std::vector<std::vector<InsightsSummary::Cell>>& weeks,
                                    const DayCalendar& calendar, const std::string& locale);

// Rows 0 to 6 from the first weekday (1 = Sunday): short stand-alone names, capitalised, on
// rows 0, 2, 4 and 6; the other rows empty.
std::array<std::string, 7> weekdayLabels(int firstWeekday, const std::string& locale);

// The hover text of a past or present day square.
std::string tooltip(const InsightsSummary::Cell& cell, const DayCalendar& calendar, const std::string& locale,
                    const Translate& translate);

std::string streakValue(std::int64_t days, const Translate& translate);

// The design-system shade of a level; anything outside 1 to 4 is the empty shade.
enum class HeatShade { heat0, heat1, heat2, heat3, heat4 };
HeatShade heatShade(std::int64_t level);

}  // namespace tovik::ActivityRules
