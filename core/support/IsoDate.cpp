/*
 * Converts between clock instants and UTC text. Both writers share split, which breaks an instant
 * into a calendar day and a time of day. The reader checks the 19 fixed characters, then an
 * optional fraction, then a mandatory zone, moving one index along the text, and combines the
 * pieces into an instant. Input that does not fit at any stage gives an absent result, not an
 * exception.
 */
#include "core/support/IsoDate.h"

#include <cstdio>

namespace tovik::IsoDate {
namespace {

using namespace std::chrono;

struct Parts {
  year_month_day day;
  hh_mm_ss<milliseconds> time;
};

Parts split(Date date) {
  auto ms = floor<milliseconds>(date);
  // floor rounds down before 1970 too, so the time of day is never negative: 1 ms before the epoch
  // gives 1969-12-31 and 23:59:59.999.
  auto days = floor<std::chrono::days>(ms);
  return {year_month_day(days), hh_mm_ss<milliseconds>(ms - days)};
}

bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  // Checked before any character is read, so callers may ask for digits past the end of the text.
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

std::string format(Date date) {
  Parts p = split(date);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(p.day.year()),
                static_cast<unsigned>(p.day.month()), static_cast<unsigned>(p.day.day()),
                static_cast<int>(p.time.hours().count()), static_cast<int>(p.time.minutes().count()),
                static_cast<int>(p.time.seconds().count()), static_cast<int>(p.time.subseconds().count()));
  return buffer;
}

std::string fileStamp(Date date) {
  Parts p = split(date);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(p.day.year()),
                static_cast<unsigned>(p.day.month()), static_cast<unsigned>(p.day.day()),
                static_cast<int>(p.time.hours().count()), static_cast<int>(p.time.minutes().count()),
                static_cast<int>(p.time.seconds().count()));
  return buffer;
}

std::optional<Date> parse(std::string_view text) {
  int y, mo, d, h, mi, s;
  // 20 is the 19 fixed characters plus at least a one-letter zone; the size test comes before the
  // first direct index into the text.
  if (!digits(text, 0, 4, y) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s)) {
    return std::nullopt;
  }
  // A leap second written as ":60" is refused as well.
  if (h > 23 || mi > 59 || s > 59) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!ymd.ok()) return std::nullopt;

  std::size_t at = 19;
  int millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Later digits are skipped over but not added, which also keeps millis from overflowing on a
      // long fraction.
      if (at - first < 3) millis = millis * 10 + (text[at] - '0');
      ++at;
    }
    std::size_t count = at - first;
    if (count == 0) return std::nullopt;
    // Scales a short fraction to milliseconds: ".5" gives 5, then 50, then 500.
    for (std::size_t i = count; i < 3; ++i) millis *= 10;
  }

  int offsetMinutes = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh, om;
    if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, om) ||
        oh > 23 || om > 59) {
      return std::nullopt;
    }
    // UTC is local time minus its offset: 09:05+03:00 gives 180 here and becomes 06:05 UTC below.
    offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;

  sys_time<milliseconds> instant =
      sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) + milliseconds(millis) - minutes(offsetMinutes);
  // The clock counts nanoseconds in 64 bits (about 1678 to 2262); a date outside that range
  // would wrap around, so it is rejected like any other unreadable date.
  constexpr auto earliest = ceil<milliseconds>(Date::min().time_since_epoch());
  // Both bounds round inwards, so a millisecond value equal to either one still fits the clock's
  // finer unit.
  constexpr auto latest = floor<milliseconds>(Date::max().time_since_epoch());
  if (instant.time_since_epoch() < earliest || instant.time_since_epoch() > latest) return std::nullopt;
  return time_point_cast<system_clock::duration>(instant);
}

}  // namespace tovik::IsoDate
