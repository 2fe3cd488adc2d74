/*
 * Checks the conversion between instants and ISO 8601 text in both directions. Formatting gives
 * UTC with exactly three fraction digits; parsing takes a strict form with an optional fraction
 * and either Z or an offset with a colon, and returns an empty optional for anything else tried
 * here. The last test joins both halves in a round trip.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/support/IsoDate.h"

namespace tovik {
namespace {

using namespace std::chrono;

Date at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  return Date(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) + milliseconds(ms));
}

TEST(IsoDate, FormatsUtcWithMillisecondsTruncatingFinerParts) {
  EXPECT_EQ(IsoDate::format(at(2026, 3, 1, 9, 5, 7, 42)), "2026-03-01T09:05:07.042Z");
  // 42 ms plus 999 µs is still written as .042, since finer parts are dropped and not rounded.
  EXPECT_EQ(IsoDate::format(at(2026, 3, 1, 9, 5, 7, 42) + microseconds(999)), "2026-03-01T09:05:07.042Z");
  // Before 1970 the millisecond is still the one the instant lies in.
  EXPECT_EQ(IsoDate::format(Date(milliseconds(-1))), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(IsoDate::fileStamp(at(2026, 12, 31, 23, 59, 58, 999)), "20261231T235958Z");
}

TEST(IsoDate, ReadsTheInternetFormWithAndWithoutFraction) {
  struct Case {
    const char* text;
    std::optional<Date> expected;
  };
  // A fraction is read by place value, so .5 is 500 ms, and digits past the third are dropped.
  // Offsets are taken out to reach UTC: 12:05 at +03:00 is 09:05, and 23:05 on 28 February at
  // -10:00 is 09:05 on 1 March. A 64-bit nanosecond count around 1970 spans roughly 1677 to 2262,
  // which fits 1700 being accepted while 1013 and 9999 are not.
  const Case cases[] = {
      {"2026-03-01T09:05:07.042Z", at(2026, 3, 1, 9, 5, 7, 42)},
      {"2026-03-01T09:05:07Z", at(2026, 3, 1, 9, 5, 7, 0)},
      {"2026-03-01T09:05:07.5Z", at(2026, 3, 1, 9, 5, 7, 500)},
      {"2026-03-01T09:05:07.123456Z", at(2026, 3, 1, 9, 5, 7, 123)},
      {"2026-03-01T12:05:07.042+03:00", at(2026, 3, 1, 9, 5, 7, 42)},
      {"2026-02-28T23:05:07-10:00", at(2026, 3, 1, 9, 5, 7, 0)},
      {"2024-02-29T00:00:00Z", at(2024, 2, 29, 0, 0, 0, 0)},
      // Every other form is rejected.
      {"2026-03-01 09:05:07Z", std::nullopt},
      {"2026-03-01T09:05:07", std::nullopt},
      {"2026-03-01T09:05:07.Z", std::nullopt},
      {"2026-03-01T09:05Z", std::nullopt},
      {"2026-03-01", std::nullopt},
      {"2026-3-1T09:05:07Z", std::nullopt},
      {"2026-03-01t09:05:07z", std::nullopt},
      {"2026-03-01T09:05:07.042Z ", std::nullopt},
      {" 2026-03-01T09:05:07.042Z", std::nullopt},
      {"2026-03-01T09:05:07+0300", std::nullopt},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T23:60:00Z", std::nullopt},
      {"2026-03-01T23:59:60Z", std::nullopt},
      {"1772355907", std::nullopt},
      // Outside the clock's range: rejected rather than wrapped around.
      {"1013-03-01T09:05:07Z", std::nullopt},
      {"9999-12-31T23:59:59.999Z", std::nullopt},
      {"1700-01-01T00:00:00Z", at(1700, 1, 1, 0, 0, 0, 0)},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsoDate::parse(c.text), c.expected) << c.text;
  }
}

TEST(IsoDate, WrittenDatesReadBackEqualToTheMillisecond) {
  Date now = system_clock::now();
  std::optional<Date> back = IsoDate::parse(IsoDate::format(now));
  ASSERT_TRUE(back);
  // The clock may be finer than a millisecond, so the original is floored just as formatting does
  // before the two are compared.
  EXPECT_EQ(*back, floor<milliseconds>(now));
}

}  // namespace
}  // namespace tovik
