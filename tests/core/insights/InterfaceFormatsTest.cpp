/*
 * Checks the exact text shown for numbers, percentages, dates, sizes, relative times and durations
 * in Russian and English. One table pairs a formatter call with its two expected texts, and a loop
 * runs each call with "ru" and "en". The other cases confirm which process locale a run started
 * with, and that the formatters give the right text when four threads call them at once.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cstdlib>
#include <atomic>
#include <functional>
#include <thread>

#include "core/insights/InsightsFormat.h"
#include "core/text/ByteCountFormat.h"
#include "core/text/DisplayFormat.h"
#include "core/support/IsoDate.h"
#include "tests/support/Dates.h"

namespace tovik {
namespace {

using tovik::testing::at;

using DisplayFormat::DurationUnit;

// std::function lets lambdas with different captures share one array. The expected texts are
// compared byte for byte, so special spaces are written as escapes to keep them visible.
struct FormatCase {
  const char* what;
  std::function<std::string(const std::string& locale)> format;
  const char* russian;
  const char* english;
};

// Also run by ctest with LC_ALL=en_US.UTF-8: the process locale must change nothing.
TEST(InterfaceLocaleFormats, OneTableInRussianAndEnglish) {
  // The calendar's own locale is German, which is neither column: the wording must follow the
  // locale passed to the formatter. The rows capture this and now by reference, so both must
  // outlive the table.
  const DayCalendar berlin("Europe/Berlin", "de_DE");
  const Date now = at("2026-12-14T10:55:00Z");
  // Relative times keep the largest whole unit: 5 min 59 s is 5 minutes, 50 hours are 2 days.
  // Durations cut the remainder and leave out zero units, so 7259.9 s is 2 hours. A percentage of
  // zero or of a negative total is a plain "0%", without the no-break space of other Russian
  // percentages. A key that is no real calendar day comes back unchanged.
  const FormatCase cases[] = {
      {"number", [](auto& l) { return InsightsFormat::number(1234567, l); }, "1\u00a0234\u00a0567", "1,234,567"},
      {"negative number", [](auto& l) { return InsightsFormat::number(-1500, l); }, "-1\u00a0500", "-1,500"},
      {"percent 1 of 3", [](auto& l) { return InsightsFormat::percent(1, 3, l); }, "33\u00a0%", "33%"},
      {"percent of 0", [](auto& l) { return InsightsFormat::percent(3, 0, l); }, "0%", "0%"},
      {"percent of -2", [](auto& l) { return InsightsFormat::percent(1, -2, l); }, "0%", "0%"},
      {"percent 3 of 4", [](auto& l) { return InsightsFormat::percent(3, 4, l); }, "75\u00a0%", "75%"},
      {"decimal 1.1", [](auto& l) { return InsightsFormat::decimal(1.1, l); }, "1,1", "1.1"},
      {"decimal 2", [](auto& l) { return InsightsFormat::decimal(2, l); }, "2,0", "2.0"},
      {"decimal 1234.56", [](auto& l) { return InsightsFormat::decimal(1234.56, l); }, "1\u00a0234,6", "1,234.6"},
      {"day", [&](auto& l) { return InsightsFormat::day("2025-01-05", berlin, l); }, "5 янв.", "Jan 5"},
      {"day in May", [&](auto& l) { return InsightsFormat::day("2024-05-31", berlin, l); }, "31 мая", "May 31"},
      {"malformed day", [&](auto& l) { return InsightsFormat::day("2024-13-40", berlin, l); }, "2024-13-40", "2024-13-40"},
      {"day of 29 Feb in a common year", [&](auto& l) { return InsightsFormat::day("2023-02-29", berlin, l); },
       "2023-02-29", "2023-02-29"},
      {"not a day", [&](auto& l) { return InsightsFormat::day("yesterday", berlin, l); }, "yesterday", "yesterday"},
      {"864 MB", [](auto& l) { return ByteCountFormat::file(864'000'000, l); }, "864 МБ", "864 MB"},
      {"1 GB", [](auto& l) { return ByteCountFormat::file(1'000'000'000, l); }, "1 ГБ", "1 GB"},
      {"1.55 GB", [](auto& l) { return ByteCountFormat::file(1'550'000'000, l); }, "1,55 ГБ", "1.55 GB"},
      {"5 minutes ago", [&](auto& l) { return DisplayFormat::relativeTime(now - std::chrono::seconds(5 * 60 + 59), now, l); },
       "5 мин. назад", "5 min. ago"},
      {"3 hours ago", [&](auto& l) { return DisplayFormat::relativeTime(now - std::chrono::hours(3), now, l); },
       "3 ч назад", "3 hr. ago"},
      {"2 days ago", [&](auto& l) { return DisplayFormat::relativeTime(now - std::chrono::hours(50), now, l); },
       "2 дн. назад", "2 days ago"},
      {"a future date is now", [&](auto& l) { return DisplayFormat::relativeTime(now + std::chrono::hours(2), now, l); },
       "0 сек. назад", "0 sec. ago"},
      {"1 h 5 min", [](auto& l) { return DisplayFormat::abbreviatedDuration(3900, {DurationUnit::hours, DurationUnit::minutes}, l); },
       "1 ч 5 мин", "1h 5m"},
      {"truncated remainder",
       [](auto& l) { return DisplayFormat::abbreviatedDuration(7259.9, {DurationUnit::hours, DurationUnit::minutes}, l); },
       "2 ч", "2h"},
      {"zero units left out",
       [](auto& l) { return DisplayFormat::abbreviatedDuration(172800 + 59, {DurationUnit::days, DurationUnit::hours}, l); },
       "2 д.", "2d"},
      {"only the lower unit",
       [](auto& l) { return DisplayFormat::abbreviatedDuration(600, {DurationUnit::hours, DurationUnit::minutes}, l); },
       "10 мин", "10m"},
      {"medium date, short time",
       [&](auto& l) { return DisplayFormat::mediumDateShortTime(at("2026-12-14T10:55:00Z"), "Europe/Berlin", l); },
       "14 дек. 2026\u202fг., 11:55", "Dec 14, 2026, 11:55\u202fAM"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.format("ru"), c.russian);
    EXPECT_EQ(c.format("en"), c.english);
  }
}

// The ctest entry that runs the table under another process locale sets this, so a run that
// did not take the locale is caught rather than passing for the wrong reason.
TEST(InterfaceLocaleFormats, TheRunHasTheProcessLocaleItAskedFor) {
  const char* expected = std::getenv("TOVIK_EXPECT_ICU_DEFAULT");
  // GTEST_SKIP leaves the function, so a null expectation never reaches the comparison.
  if (expected == nullptr) GTEST_SKIP() << "only under the process-locale run";
  // Asks ICU which default it settled on, which shows more than the environment variables would.
  EXPECT_STREQ(icu::Locale::getDefault().getName(), expected);
}

TEST(InterfaceLocaleFormats, FormattersMayBeSharedByThreads) {
  std::vector<std::thread> threads;
  // Threads only count mismatches here; the single check follows once all have finished.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads start. Even numbers ask for
    // Russian and odd ones for English, so calls for different locales overlap.
    threads.emplace_back([&, t] {
      const std::string locale = t % 2 == 0 ? "ru" : "en";
      // Each thread has its own calendar, so whatever the threads share lies inside the
      // formatters.
      const DayCalendar berlin("Europe/Berlin", "de_DE");
      for (int i = 0; i < 200; ++i) {
        if (InsightsFormat::day("2025-01-05", berlin, locale) != (t % 2 == 0 ? "5 янв." : "Jan 5")) ++wrong;
        if (InsightsFormat::number(1000, locale) != (t % 2 == 0 ? "1\u00a0000" : "1,000")) ++wrong;
      }
    });
  }
  // Joining must come before wrong is read, and before the vector goes: destroying a joinable
  // std::thread ends the process.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tovik
