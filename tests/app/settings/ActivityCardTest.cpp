// The heat map's layout and hover texts over a summary of the sample days.
#include <gtest/gtest.h>

#include "app/settings/ActivityCard.h"
#include "app/settings/TabularText.h"
#include "app/ui/TextLabel.h"
#include "app/settings/InsightsSettingsView.h"
#include "core/insights/InsightsService.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

// Checks the heat map's geometry and hover texts without painting. The width given to the view
// picks the square's size, and static functions turn that size into grid width, label positions
// and hit tests, so these can be checked with plain numbers. Summaries come from sample days at
// the harness clock's time in a UTC calendar, or are filled in by hand. In each test the summary
// is a local declared before the view or card, so it outlives it.
class ActivityCardTest : public SettingsTest {
 protected:
  DayCalendar calendar{"UTC", "ru_RU"};
  InsightsSummary sample() {
    // Read once and used for both the days and the summary, so the two cannot disagree about which
    // day is today.
    const Date now = harness.clock.wallNow();
    return InsightsSummary(InsightsService::sampleDays(now, calendar), now, calendar);
  }
  std::unique_ptr<HeatMapView> map(const InsightsSummary& summary) {
    return std::make_unique<HeatMapView>(summary, calendar, "ru", InsightsSettingsView::catalogueTranslate());
  }
};

TEST_F(ActivityCardTest, TheWidthGivenDrivesTheSquares) {
  const InsightsSummary summary = sample();
  ASSERT_EQ(summary.weeks.size(), 20u);
  auto view = map(summary);
  EXPECT_EQ(view->cellSize(), 20) << "before the first layout";
  view->show();  // a hidden widget hears of its size only when shown
  view->resize(400, view->heightForWidth(400));
  // The largest square that fits: 28 for the weekday column, 20 squares of 14 and 19 gaps of 4
  // make 384. Squares of 15 would need 404.
  EXPECT_EQ(view->cellSize(), 14);
  EXPECT_EQ(view->height(), static_cast<int>(HeatMapView::heightFor(14)));
  view->resize(250, view->heightForWidth(250));
  // Here a fitting square would be 7, as (250 - 28 - 76) / 20 is 7.3, but the size stops at 9. The
  // grid then takes 28 + 180 + 76 = 284 and overruns the view.
  EXPECT_EQ(view->cellSize(), 9);
  EXPECT_EQ(HeatMapView::gridWidth(view->cellSize(), summary.weeks.size()), 284) << "wider than the room it has";
  EXPECT_EQ(HeatMapView::monthLabelX(0, 14), 28);
  EXPECT_EQ(HeatMapView::monthLabelX(3, 14), 28 + 3 * 18);
}

TEST_F(ActivityCardTest, HitTestAtEdgesAndGaps) {
  const InsightsSummary summary = sample();
  // Where the first row of squares begins. The cases below count y from here, so they hold if the
  // strip's height changes.
  const double top = HeatMapView::kMonthStrip + HeatMapView::kStripToGrid;
  using Place = HeatMapView::Place;
  struct Case {
    QPointF point;
    std::optional<Place> place;
  };
  // With squares of 14 a step is 18: 14 of square, then 4 of gap. The near edge belongs to the
  // square and the far one does not, so an offset of 13.9 hits and 14 misses. The last place, {19,
  // 6}, starts at x = 28 + 342 = 370.
  const Case cases[] = {
      {{28, top}, Place{0, 0}},                   // the first square's corner
      {{28 + 13.9, top + 13.9}, Place{0, 0}},     // its far edge
      {{28 + 14, top}, std::nullopt},             // the gap after it
      {{28 + 17.9, top}, std::nullopt},
      {{28 + 18, top + 18}, Place{1, 1}},         // the next square on both axes
      {{27.9, top}, std::nullopt},                // the weekday column
      {{28, top - 0.1}, std::nullopt},            // the month strip
      {{28 + 19 * 18, top + 6 * 18}, Place{19, 6}},
      {{28 + 20 * 18, top}, std::nullopt},        // past the last week
      {{28, top + 7 * 18}, std::nullopt},         // below the last row
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeatMapView::hitTest(c.point, 14, summary), c.place) << c.point.x() << "," << c.point.y();
  }
}

TEST_F(ActivityCardTest, FutureDaysHaveNoTooltipTodayHasOne) {
  const InsightsSummary summary = sample();
  auto view = map(summary);
  const auto& lastWeek = summary.weeks.back();
  bool sawToday = false;
  for (std::size_t row = 0; row < lastWeek.size(); ++row) {
    const auto tip = view->tooltipAt({summary.weeks.size() - 1, row});
    if (lastWeek[row].isFuture) {
      EXPECT_FALSE(tip.has_value()) << row;
    } else {
      EXPECT_TRUE(tip.has_value()) << row;
      // Today is the last row that is not in the future: it ends the week or has a future day
      // after it. If the last week held future days alone, sawToday would stay false and the test
      // would fail.
      if (row + 1 == lastWeek.size() || lastWeek[row + 1].isFuture) sawToday = true;
    }
  }
  EXPECT_TRUE(sawToday);
}

TEST_F(ActivityCardTest, ADayKeyThatDoesNotReadShowsTheKey) {
  InsightsSummary summary;
  // One week of one cell, filled in by hand, because the sample days would not give a key that
  // fails to parse as a date.
  summary.weeks = {{InsightsSummary::Cell{"не дата", 12, 2, 9, false}}};
  auto view = map(summary);
  const auto tip = view->tooltipAt({0, 0});
  ASSERT_TRUE(tip.has_value());
  EXPECT_TRUE(tip->startsWith("не дата")) << tip->toStdString();
}

TEST_F(ActivityCardTest, TheCardShowsBothStreaks) {
  const InsightsSummary summary = sample();
  ActivityCard card(summary, calendar, "ru", InsightsSettingsView::catalogueTranslate());
  // The expected text is built from the summary's own counts, so a change to the sample days does
  // not break it.
  EXPECT_EQ(card.currentStreak()->text(), QString("%1 дней").arg(summary.currentStreak));
  EXPECT_EQ(card.longestStreak()->text(), QString("%1 дней").arg(summary.longestStreak));
}

}  // namespace
}  // namespace tovik::settings
