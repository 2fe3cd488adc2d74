/*
 * Turns calendar days into text keys and back, leaving time zones and month lengths to the
 * DayCalendar. Writing goes from dayOf to format; reading goes through components, which checks
 * only the syntax and an upper bound, and then to the calendar, which rolls impossible days over.
 * exactDate adds the way back through dayOf to reject those.
 */
#include "core/time/DayKey.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

namespace tovik::DayKey {
namespace {

std::optional<std::int64_t> parseInteger(std::string_view piece) {
  // std::from_chars accepts no "+" but does accept "-", so the plus is removed here and the digit
  // check below keeps out every other sign: "+05" gives 5, "++5" gives absent.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string format(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Room for three 64-bit numbers of up to 20 characters, two dashes and the terminator, 63 in
  // all.
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buffer;
}

std::string string(Date date, const DayCalendar& calendar) {
  std::optional<DayCalendar::Day> day = calendar.dayOf(date);
  if (!day) return format(0, 0, 0);
  return format(day->year, day->month, day->day);
}

std::optional<DayCalendar::Day> components(std::string_view key) {
  std::vector<std::int64_t> numbers;
  while (!key.empty()) {
    std::size_t dash = key.find('-');
    std::string_view piece = key.substr(0, dash);
    if (!piece.empty()) {
      if (std::optional<std::int64_t> number = parseInteger(piece)) numbers.push_back(*number);
    }
    // Must come before the removal: npos + 1 wraps to 0, which would remove nothing and loop
    // forever.
    if (dash == std::string_view::npos) break;
    key.remove_prefix(dash + 1);
  }
  if (numbers.size() != 3) return std::nullopt;
  // Far outside any day Date can hold; also keeps the values inside the calendar's int fields.
  constexpr std::int64_t bound = 1000000;
  // No lower bound is needed, since "-" separates pieces and so no number is negative.
  for (std::int64_t number : numbers) {
    if (number > bound) return std::nullopt;
  }
  return DayCalendar::Day{static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), static_cast<int>(numbers[2])};
}

std::optional<Date> date(std::string_view key, const DayCalendar& calendar) {
  std::optional<DayCalendar::Day> day = components(key);
  if (!day) return std::nullopt;
  return calendar.date(day->year, day->month, day->day);
}

}  // namespace tovik::DayKey

namespace tovik::DayKey {

std::optional<Date> exactDate(std::string_view key, const DayCalendar& calendar) {
  const std::optional<DayCalendar::Day> named = components(key);
  if (!named) return std::nullopt;
  const std::optional<Date> start = calendar.date(named->year, named->month, named->day);
  if (!start) return std::nullopt;
  const std::optional<DayCalendar::Day> read = calendar.dayOf(*start);
  // A rolled-over day reads back differently: "2024-02-30" starts 1 March 2024, so month 3 does
  // not equal 2.
  if (!read || read->year != named->year || read->month != named->month || read->day != named->day) return std::nullopt;
  return start;
}

}  // namespace tovik::DayKey
