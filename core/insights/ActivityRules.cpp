/*
 * Turns week columns of day cells into the sizes, labels and hover texts of a heat map. Day keys
 * are parsed through the calendar before they are formatted, and finished sentences come from the
 * caller's translate function. The functions do not depend on one another's results; the one thing
 * kept between calls is the weekday-name cache.
 */
#include "core/insights/ActivityRules.h"

#include <unicode/dtfmtsym.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "core/time/DayKey.h"
#include "core/insights/InsightsFormat.h"
#include "core/text/FormatterCache.h"
#include "core/text/IcuText.h"

namespace tovik::ActivityRules {
namespace {

// Seven capitalised short stand-alone names, Sunday first.
using WeekdayNames = std::array<std::string, 7>;

// When ICU has no symbols for the locale the seven names stay empty strings, so the labels come
// out blank and no error is raised.
WeekdayNames makeWeekdayNames(const std::string& localeName) {
  WeekdayNames names;
  const icu::Locale locale(localeName.c_str());
  UErrorCode status = U_ZERO_ERROR;
  icu::DateFormatSymbols symbols(locale, status);
  if (U_FAILURE(status)) return names;
  int32_t count = 0;
  const icu::UnicodeString* weekdays =
      symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::ABBREVIATED);
  // ICU's list starts with an unused entry; UCAL_SUNDAY is 1.
  for (int day = UCAL_SUNDAY; day <= UCAL_SATURDAY && day < count; ++day) {
    // A copy, because toTitle changes the string in place and the list belongs to symbols.
    icu::UnicodeString name = weekdays[day];
    names[static_cast<std::size_t>(day - UCAL_SUNDAY)] = icutext::utf8(name.toTitle(nullptr, locale));
  }
  return names;
}

}  // namespace

double cellSize(double gridWidth, std::size_t columns) {
  if (gridWidth <= 0) return 20;
  const double n = static_cast<double>(std::max<std::size_t>(columns, 1));
  // Between n columns there are n - 1 gaps. For width 500 and 26 columns: 500 - 28 - 100 = 372,
  // and 372 / 26 rounds down to 14. When the lower bound of 9 applies, the grid can be wider than
  // gridWidth.
  const double size = std::floor((gridWidth - weekdayColumnWidth - columnGap * (n - 1)) / n);
  return std::min(std::max(size, 9.0), 20.0);
}

std::vector<MonthStart> monthStarts(const std::vector<std::vector<InsightsSummary::Cell>>& weeks,
                                    const DayCalendar& calendar, const std::string& locale) {
  std::vector<MonthStart> starts;
  std::optional<int> previousMonth;
  for (std::size_t column = 0; column < weeks.size(); ++column) {
    if (weeks[column].empty()) continue;
    const std::optional<Date> first = DayKey::exactDate(weeks[column].front().date, calendar);
    const std::optional<DayCalendar::Day> day = first ? calendar.dayOf(*first) : std::nullopt;
    if (!day) continue;
    // A leftmost column starting on 5 March is labelled and one starting on 8 March is not. Later
    // columns compare months only, so 29 March followed by 5 April puts a label on the second.
    const bool labelled = previousMonth ? day->month != *previousMonth : day->day <= 7;
    // Recorded for unlabelled columns too; otherwise the next column would again be judged by the
    // leftmost-column rule.
    previousMonth = day->month;
    if (labelled) starts.push_back({column, InsightsFormat::dateBySkeleton(*first, u"MMM", calendar, locale)});
  }
  return starts;
}

std::array<std::string, 7> weekdayLabels(int firstWeekday, const std::string& locale) {
  static FormatterCache<WeekdayNames> cache;
  const WeekdayNames names = cache.with(locale, [&] { return makeWeekdayNames(locale); }, [](const WeekdayNames& n) { return n; });
  std::array<std::string, 7> rows;
  for (int row = 0; row < 7; row += 2) {
    // names starts at Sunday, so a Monday start (2) gives index 1 for row 0 and wraps to 0 for row
    // 6. The extra + 7 and % 7 keep the index in range when firstWeekday is below 1, as % keeps
    // the sign of a negative operand.
    const int index = ((firstWeekday - 1 + row) % 7 + 7) % 7;
    rows[static_cast<std::size_t>(row)] = names[static_cast<std::size_t>(index)];
  }
  return rows;
}

std::string tooltip(const InsightsSummary::Cell& cell, const DayCalendar& calendar, const std::string& locale,
                    const Translate& translate) {
  const std::string day = InsightsFormat::day(cell.date, calendar, locale);
  if (cell.dictations < 1) return translate({"%@: без диктовок", {day}});
  // The word and dictation counts are translated first, each with its own number, and the results
  // are put into the outer pattern as plain strings.
  return translate({"%@: %@, %@",
                    {day, translate({"%lld слов", {cell.words}}), translate({"%lld диктовок", {cell.dictations}})}});
}

std::string streakValue(std::int64_t days, const Translate& translate) { return translate({"%lld дней", {days}}); }

HeatShade heatShade(std::int64_t level) {
  switch (level) {
    case 1: return HeatShade::heat1;
    case 2: return HeatShade::heat2;
    case 3: return HeatShade::heat3;
    case 4: return HeatShade::heat4;
    default: return HeatShade::heat0;
  }
}

}  // namespace tovik::ActivityRules
