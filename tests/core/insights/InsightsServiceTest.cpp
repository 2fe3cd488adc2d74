/*
 * Tests the generator of sample statistics and the service that wraps the insights store. The
 * samples come from a random sequence with a fixed seed, so exact values can be pinned for the
 * oldest days, while a wider test checks rules that must hold in several time zones. The service
 * tests build a store in a temporary folder and follow the revision number, which observers watch
 * to learn of changes, through resets and direct assignments.
 */
#include "core/insights/InsightsService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/time/DayKey.h"
#include "core/insights/SplitMix64.h"
#include "tests/support/Dates.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

using tovik::testing::at;

// The sample days depend on both the values and their order, so a change here shifts the figures
// expected in the tests below.
TEST(SampleDaysTest, SplitMix64FromSevenDrawsTheKnownSequence) {
  SplitMix64 random(7);
  EXPECT_DOUBLE_EQ(random.next(), 0.3898297483912715);
  EXPECT_DOUBLE_EQ(random.next(), 0.01678829452815611);
  EXPECT_DOUBLE_EQ(random.next(), 0.9007606806068834);
  EXPECT_DOUBLE_EQ(random.next(), 0.5829302930280781);
  EXPECT_DOUBLE_EQ(random.next(), 0.45244189501146836);
  EXPECT_DOUBLE_EQ(random.next(), 0.24943152228274335);
}

TEST(SampleDaysTest, TheOldestWeekdayIsBuiltFromTheFirstDraws) {
  const DayCalendar berlin("Europe/Berlin", "de_DE");
  // 125 days before 2024-03-06 is Thursday 2023-11-02.
  const std::vector<InsightsDay> days = InsightsService::sampleDays(at("2024-03-06T11:00:00Z"), berlin);
  ASSERT_FALSE(days.empty());
  const InsightsDay& oldest = days.front();
  EXPECT_EQ(oldest.date, "2023-11-02");
  // 4 × 0.45 = 1.8, which rounds to 2.
  EXPECT_EQ(oldest.dictations, 2);  // base 4 at the oldest factor 0.45
  // 32 words for each of the 2 dictations: 14 + floor(0.9007 × 20) = 14 + 18, using the third
  // draw.
  EXPECT_EQ(oldest.words, 64);
  EXPECT_NEAR(oldest.speechSeconds, 26.394, 0.001);
  EXPECT_EQ(oldest.hold, 2);
  EXPECT_EQ(oldest.handsFree, 0);
  // A language with no dictations keeps its key with a count of 0.
  EXPECT_EQ(oldest.languages, (std::map<std::string, std::int64_t>{{"de", 1}, {"en", 1}, {"es", 0}}));
  std::vector<std::int64_t> hours(24, 0);
  hours[11] = 1;
  hours[14] = 1;
  EXPECT_EQ(oldest.hours, hours);
}

TEST(SampleDaysTest, AnOldestSaturdayIsLeftOutAfterOneDraw) {
  const DayCalendar berlin("Europe/Berlin", "de_DE");
  // 125 days before 2024-03-08 is Saturday 2023-11-04. Sunday's keep draw is then the
  // second of the sequence (0.0168 < 0.2), and its base the third: 4 + 19.
  const std::vector<InsightsDay> days = InsightsService::sampleDays(at("2024-03-08T11:00:00Z"), berlin);
  ASSERT_FALSE(days.empty());
  // Saturday's draw is the first of the sequence, 0.3898, which is not below 0.2, so that day is
  // missing and the list starts on Sunday.
  EXPECT_EQ(days.front().date, "2023-11-05");
  EXPECT_EQ(days.front().dictations, 10);  // round(23 × (0.55/125 + 0.45)) = round(10.45)
  EXPECT_EQ(days.front().words, 250);      // 14 + floor(0.5829 × 20) = 25 words each
}

struct SamplePlace {
  const char* zone;
  const char* locale;
  const char* now;
};

TEST(SampleDaysTest, EveryDayHoldsTogetherInAnyCalendar) {
  const SamplePlace places[] = {
      {"Europe/Berlin", "de_DE", "2024-03-06T11:00:00Z"},
      {"Europe/Berlin", "de_DE", "2024-04-10T00:30:00Z"},  // across the spring clock change
      {"Europe/Berlin", "de_DE", "2024-11-15T22:59:00Z"},  // across the autumn change, late evening
      {"America/New_York", "en_US", "2024-07-04T03:00:00Z"},  // weeks from Sunday, still July 3 there
      {"Asia/Tokyo", "ja_JP", "2025-01-01T00:00:00Z"},
  };
  // The hours a sample dictation may fall in; 13 is left out, and 21 stands alone in the evening.
  const std::set<std::size_t> workingHours = {9, 10, 11, 12, 14, 15, 16, 17, 18, 21};
  for (const SamplePlace& place : places) {
    SCOPED_TRACE(std::string(place.zone) + " " + place.now);
    const DayCalendar calendar(place.zone, place.locale);
    const Date now = at(place.now);
    const std::vector<InsightsDay> days = InsightsService::sampleDays(now, calendar);
    // Two calls with the same arguments must agree, so no random state may carry over from one
    // call to the next.
    EXPECT_EQ(days, InsightsService::sampleDays(now, calendar));
    // Has to stop the test on failure, because the loop over the last nine days below would
    // otherwise index before the start of the vector. The upper bound of 126 is today plus the 125
    // days before it.
    ASSERT_GE(days.size(), 9u);
    EXPECT_LE(days.size(), 126u);

    for (std::size_t i = 1; i < days.size(); ++i) EXPECT_LT(days[i - 1].date, days[i].date);
    const Date today = calendar.startOfDay(now).value();
    // Today and the eight days before it must be present without a gap, weekends included,
    // although older weekend days may be left out.
    for (int back = 0; back <= 8; ++back) {
      EXPECT_EQ(days[days.size() - 1 - static_cast<std::size_t>(back)].date,
                DayKey::string(calendar.addingDays(today, -back).value(), calendar));
    }
    EXPECT_GE(days.front().date, DayKey::string(calendar.addingDays(today, -125).value(), calendar));
    EXPECT_GE(days.back().dictations, 4);
    EXPECT_LE(days.back().dictations, 25);

    for (const InsightsDay& day : days) {
      SCOPED_TRACE(day.date);
      EXPECT_GE(day.dictations, 1);
      EXPECT_EQ(day.hold + day.handsFree, day.dictations);
      // Hands-free dictations make up at most 40 percent, compared in whole numbers: with 5
      // dictations, 2 pass (20 ≤ 20) and 3 do not (30 > 20).
      EXPECT_LE(day.handsFree * 10, day.dictations * 4);
      std::int64_t languages = 0;
      for (const auto& [key, count] : day.languages) languages += count;
      EXPECT_EQ(day.languages.size(), 3u);
      EXPECT_EQ(languages, day.dictations);
      // The int64_t start value makes the sum 64-bit; a plain 0 would add up in int.
      EXPECT_EQ(std::accumulate(day.hours.begin(), day.hours.end(), std::int64_t{0}), day.dictations);
      for (std::size_t hour = 0; hour < day.hours.size(); ++hour) {
        EXPECT_TRUE(day.hours[hour] == 0 || workingHours.count(hour)) << hour;
      }
      // Samples record language through the languages map alone and leave these three counters at
      // zero.
      EXPECT_EQ(day.russian + day.english + day.mixed, 0);
    }
  }
}

// The store uses the clock, and the service gets a plain pointer to the log, so a service made
// here must not outlive the fixture. The logs lie outside the product folder, where a reset that
// removes folders does not reach them.
class InsightsServiceTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  TovikLog log{temp / "logs", TovikLog::defaultMaxBytes, [](TovikLog::Level, const std::string&) {}};
  fs::path product() const { return temp / "Tovik"; }
  InsightsService make() {
    return InsightsService(
        std::make_unique<InsightsStore>(product() / "Insights", DayCalendar("Europe/Berlin", "de_DE"), clock, product()),
        &log);
  }
};

TEST_F(InsightsServiceTest, ResetOfAnEmptyStoreStillLogsAndBumpsTheRevision) {
  InsightsService service = make();
  std::vector<std::int64_t> seen;
  Subscription subscription = service.observeRevision([&](const std::int64_t& value) { seen.push_back(value); });

  service.reset();

  EXPECT_EQ(service.revision(), 1);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1}));
  const std::vector<std::string> lines = log.tail(10);
  ASSERT_EQ(lines.size(), 1u);
  // Only the end of the line is compared, so whatever is written before the level does not matter.
  EXPECT_TRUE(lines[0].ends_with(" INFO Statistics reset")) << lines[0];
}

TEST_F(InsightsServiceTest, ResetEmptiesTheStoreAndRemovesItsFolder) {
  InsightsService service = make();
  service.store().recordDictation("Привет", std::nullopt, 3, false, at("2024-03-06T11:00:00Z"));
  // Moves the revision to 1, so the reset below has to count on to 2 and not start again.
  service.bumpRevision();
  // Without this check, finding the folder gone after the reset would prove nothing.
  ASSERT_TRUE(fs::exists(product() / "Insights" / "days.json"));

  service.reset();

  EXPECT_TRUE(service.store().days().empty());
  EXPECT_FALSE(fs::exists(product() / "Insights"));
  EXPECT_EQ(service.revision(), 2);
}

TEST_F(InsightsServiceTest, StoringTheSameRevisionNotifiesNobody) {
  InsightsService service = make();
  int notified = 0;
  Subscription subscription = service.observeRevision([&](const std::int64_t&) { ++notified; });
  // A new service starts at revision 0, so this stores the value it already has.
  service.setRevision(0);
  EXPECT_EQ(notified, 0);
  service.setRevision(5);
  service.setRevision(5);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(service.revision(), 5);
}

TEST_F(InsightsServiceTest, TheSharedInstanceIsTheOneTheLaunchSets) {
  auto mine = std::make_shared<InsightsService>(
      std::make_unique<InsightsStore>(product() / "Insights", DayCalendar("Europe/Berlin", "de_DE"), clock, product()),
      &log);
  InsightsService::setShared(mine);
  EXPECT_EQ(&InsightsService::shared(), mine.get());
  EXPECT_EQ(&InsightsService::shared(), mine.get());
  // The shared instance would outlive this test while still tied to the fixture's clock and log,
  // which are about to be destroyed, so it is released first.
  InsightsService::setShared(nullptr);
}

}  // namespace
}  // namespace tovik
