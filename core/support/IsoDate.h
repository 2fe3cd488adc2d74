#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

using Date = std::chrono::system_clock::time_point;

// The one date form of stored documents and log lines: RFC 3339 internet date-time in UTC with
// milliseconds, "2026-03-01T09:05:07.042Z".
namespace IsoDate {

// Truncates to the millisecond (towards the past, also before 1970).
std::string format(Date date);

// Reads an internet date-time with or without a fractional part ("…:07Z", "…:07.042Z",
// "…:07.5+03:00"). Any other form, or an impossible calendar date, gives absent. Digits beyond
// the millisecond are dropped, so a written date reads back equal.
std::optional<Date> parse(std::string_view text);

// A compact UTC stamp usable in file names: "20260301T090507Z".
std::string fileStamp(Date date);

}  // namespace IsoDate
}  // namespace tovik
