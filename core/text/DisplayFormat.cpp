/*
 * Turns dates and durations into short localised text through ICU. The relative and duration
 * functions first reduce their input to whole counts of fixed-length units by plain arithmetic,
 * and ICU then supplies the wording; the date function hands ICU the instant in milliseconds. Each
 * public function keeps its own static cache of formatters, filled by the make functions and keyed
 * by whatever is built into the formatter. A formatter that could not be made is held as null, and
 * the caller then gets an empty string, as it does when ICU reports an error while formatting.
 */
#include "core/text/DisplayFormat.h"

#include <unicode/datefmt.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "core/text/FormatterCache.h"
#include "core/text/IcuText.h"

namespace tovik::DisplayFormat {
namespace {

template <typename Format>
using Owned = std::unique_ptr<Format>;

struct RelativeUnit {
  double seconds;
  URelativeDateTimeUnit unit;
};

// Must stay ordered from largest to smallest: relativeTime takes the first unit that fits and
// falls back on the last entry, so seconds have to close the table.
constexpr std::array<RelativeUnit, 7> relativeUnits = {{
    {365 * 86400.0, UDAT_REL_UNIT_YEAR},
    {30 * 86400.0, UDAT_REL_UNIT_MONTH},
    {7 * 86400.0, UDAT_REL_UNIT_WEEK},
    {86400.0, UDAT_REL_UNIT_DAY},
    {3600.0, UDAT_REL_UNIT_HOUR},
    {60.0, UDAT_REL_UNIT_MINUTE},
    {1.0, UDAT_REL_UNIT_SECOND},
}};

// The null number format lets ICU choose the locale's default. ICU reports failure through the
// status and still leaves an object behind, so that object is dropped here and null stands for
// failure.
Owned<icu::RelativeDateTimeFormatter> makeRelative(const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::RelativeDateTimeFormatter>(icu::Locale(localeName.c_str()), nullptr,
                                                                 UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

Owned<icu::MeasureFormat> makeNarrowMeasures(const std::string& localeName) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::MeasureFormat>(icu::Locale(localeName.c_str()), UMEASFMT_WIDTH_NARROW, status);
  return U_SUCCESS(status) ? std::move(format) : nullptr;
}

// This ICU factory has no status argument and signals failure by a null pointer, hence the check
// before the zone is set. adoptTimeZone takes ownership of the new zone, so nothing here deletes
// it.
Owned<icu::DateFormat> makeMediumShort(const std::string& localeName, const std::string& timeZoneId) {
  Owned<icu::DateFormat> format(
      icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale(localeName.c_str())));
  if (format) format->adoptTimeZone(icu::TimeZone::createTimeZone(icutext::unicode(timeZoneId)));
  return format;
}

double durationSeconds(DurationUnit unit) {
  switch (unit) {
    case DurationUnit::days: return 86400;
    case DurationUnit::hours: return 3600;
    case DurationUnit::minutes: return 60;
    case DurationUnit::seconds: return 1;
  }
  return 1;
}

// Returns a new object that the caller owns; abbreviatedDuration passes it straight to an
// icu::Measure, which adopts it.
icu::MeasureUnit* measureUnit(DurationUnit unit, UErrorCode& status) {
  switch (unit) {
    case DurationUnit::days: return icu::MeasureUnit::createDay(status);
    case DurationUnit::hours: return icu::MeasureUnit::createHour(status);
    case DurationUnit::minutes: return icu::MeasureUnit::createMinute(status);
    case DurationUnit::seconds: return icu::MeasureUnit::createSecond(status);
  }
  return icu::MeasureUnit::createSecond(status);
}

// ICU dates are milliseconds in a double. Flooring rounds towards the earlier instant on both
// sides of the epoch, so half a millisecond before it becomes -1, where a plain cast would give 0.
double millisOf(Date date) {
  return static_cast<double>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace

std::string relativeTime(Date date, Date now, const std::string& locale) {
  const double elapsed = date < now ? std::chrono::duration<double>(now - date).count() : 0.0;
  RelativeUnit chosen = relativeUnits.back();
  // Stops at the first unit that fits at least once. 90 seconds give 1.5 minutes, so minutes with
  // a count of 1; 360 days fall short of a year and come out as 12 months. Under one second
  // nothing fits, and the seconds chosen beforehand remain.
  for (const RelativeUnit& unit : relativeUnits) {
    if (std::floor(elapsed / unit.seconds) >= 1) {
      chosen = unit;
      break;
    }
  }
  // Negative zero keeps "ago" for a date of now.
  const double count = -std::floor(elapsed / chosen.seconds);
  // Keyed by locale alone, since the count and the unit are passed at each call and are no part of
  // the formatter.
  static FormatterCache<Owned<icu::RelativeDateTimeFormatter>> cache;
  return cache.with(
      locale, [&] { return makeRelative(locale); },
      [&](Owned<icu::RelativeDateTimeFormatter>& format) {
        if (!format) return std::string();
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString text;
        format->formatNumeric(count, chosen.unit, text, status);
        return U_SUCCESS(status) ? icutext::utf8(text) : std::string();
      });
}

std::string abbreviatedDuration(double seconds, std::initializer_list<DurationUnit> units, const std::string& locale) {
  // Has to come before the fallback below, which reads the last element of the list.
  if (units.size() == 0) return {};
  double rest = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  // The first unit with a whole count and the one after it; a zero count is left out.
  std::vector<std::pair<DurationUnit, double>> shown;
  std::size_t taken = 0;
  for (DurationUnit unit : units) {
    // Relies on the units coming largest first, as each takes its whole count out of what the
    // previous ones left. 3905 seconds in hours and minutes give 1 hour, leaving 305, then 5
    // minutes, leaving 5 that are dropped.
    const double count = std::floor(rest / durationSeconds(unit));
    rest -= count * durationSeconds(unit);
    if (count >= 1) shown.emplace_back(unit, count);
    // Counting begins at the first unit shown and includes a zero unit after it. 7205 seconds in
    // hours, minutes and seconds give 2 hours, then 0 minutes as the second unit taken, so the
    // loop ends and the 5 seconds never appear beside the hours.
    if (!shown.empty() && ++taken == 2) break;
  }
  if (shown.empty()) shown.emplace_back(*(units.end() - 1), 0);
  static FormatterCache<Owned<icu::MeasureFormat>> cache;
  return cache.with(
      locale, [&] { return makeNarrowMeasures(locale); },
      [&](Owned<icu::MeasureFormat>& format) {
        if (!format) return std::string();
        UErrorCode status = U_ZERO_ERROR;
        std::vector<icu::Measure> measures;
        measures.reserve(shown.size());
        // One status runs through the units, the measures and the formatting: ICU calls do nothing
        // once it holds an error, so a single check at the end covers them all.
        for (const auto& [unit, count] : shown) measures.emplace_back(icu::Formattable(count), measureUnit(unit, status), status);
        icu::UnicodeString text;
        icu::FieldPosition position;
        format->formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
        return U_SUCCESS(status) ? icutext::utf8(text) : std::string();
      });
}

std::string mediumDateShortTime(Date date, const std::string& timeZoneId, const std::string& locale) {
  static FormatterCache<Owned<icu::DateFormat>> cache;
  return cache.with(
      locale + "|" + timeZoneId, [&] { return makeMediumShort(locale, timeZoneId); },
      [&](Owned<icu::DateFormat>& format) {
        if (!format) return std::string();
        icu::UnicodeString text;
        format->format(millisOf(date), text);
        return icutext::utf8(text);
      });
}

}  // namespace tovik::DisplayFormat
