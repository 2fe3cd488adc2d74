#pragma once

#include <initializer_list>
#include <string>

#include "core/support/IsoDate.h"

// The dates and durations the shell shows, in the interface locale the caller passes (an ICU
// locale name such as "ru" or "en"). Formatters are made once per locale and shared; any
// thread may call. File sizes: ByteCountFormat::file.
namespace tovik::DisplayFormat {

// The largest unit with a whole count above zero, from years down to seconds (a month counts
// as 30 days and a year as 365), in the short style: "5 мин. назад", "5 min. ago". A date after
// `now` is shown as `now` ("0 с назад").
std::string relativeTime(Date date, Date now, const std::string& locale);

enum class DurationUnit { days, hours, minutes, seconds };

// `seconds` in the given units, largest first, with the narrow unit names of the locale
// ("1 ч 5 мин", "1h 5m"): the first unit with a whole count and the unit after it, each count
// truncated, a zero count left out, the remainder dropped. With every unit zero: 0 of the
// smallest unit.
// Negative or non-finite durations count as 0.
std::string abbreviatedDuration(double seconds, std::initializer_list<DurationUnit> units, const std::string& locale);

// The medium date style with the short time style ("14 дек. 2026 г., 10:55") on the clock of
// `timeZoneId` (IANA; an unknown one reads as UTC).
std::string mediumDateShortTime(Date date, const std::string& timeZoneId, const std::string& locale);

}  // namespace tovik::DisplayFormat
