#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/time/DayCalendar.h"

// Numbers, percentages and day names of the statistics pages, in the interface locale that the
// caller passes (an ICU locale name such as "ru" or "en"), never the process locale. Formatters
// are made once per locale and shared; any thread may call.
namespace tovik::InsightsFormat {

// Grouped: "1 234 567" (no-break spaces) in Russian, "1,234,567" in English.
std::string number(std::int64_t value, const std::string& locale);
// Exactly one fraction digit: "1,1" in Russian.
std::string decimal(double value, const std::string& locale);
// part / total as a whole percentage ("33 %" in Russian, "33%" in English); "0%" when total < 1.
std::string percent(std::int64_t part, std::int64_t total, const std::string& locale);
// Day of the month and abbreviated month of a day key ("5 янв.", "Jan 5"), the day read in
// `calendar`; a key that does not read comes back unchanged.
std::string day(std::string_view key, const DayCalendar& calendar, const std::string& locale);

// `date` by an ICU skeleton ("dMMM", "MMM") as the locale orders and writes it, on the clock of
// the calendar's time zone.
std::string dateBySkeleton(Date date, std::u16string_view skeleton, const DayCalendar& calendar, const std::string& locale);

}  // namespace tovik::InsightsFormat
