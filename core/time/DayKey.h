#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/DayCalendar.h"

// The name of a calendar day, "2024-03-05": year, month and day as the calendar (with its time
// zone) sees the date. Shared by the insights store, the statistics page and the telemetry
// summaries, so the form must not change.
namespace tovik::DayKey {

// "%04d-%02d-%02d".
std::string format(std::int64_t year, std::int64_t month, std::int64_t day);
// The key of the day that holds `date`; "0000-00-00" if the calendar cannot tell.
std::string string(Date date, const DayCalendar& calendar);
// The year, month and day a key names, by the rules of date() below, before the calendar
// sees them; absent for a key that does not hold exactly three integers.
std::optional<DayCalendar::Day> components(std::string_view key);
// The start of the day a key names. The key is split at "-" (empty pieces dropped), pieces
// that are not decimal integers (an optional leading "+" allowed) are skipped, and exactly
// three integers must remain: year, month, day. Anything else gives absent.
std::optional<Date> date(std::string_view key, const DayCalendar& calendar);

}  // namespace tovik::DayKey

namespace tovik::DayKey {

// The start of the day a key names, only when the key names a real day of the calendar: the
// day read back has the key's year, month and day ("2024-13-40" gives absent).
std::optional<Date> exactDate(std::string_view key, const DayCalendar& calendar);

}  // namespace tovik::DayKey
