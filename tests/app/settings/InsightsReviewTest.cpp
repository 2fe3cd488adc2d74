// Shots of the statistics page for review, light and dark (<build>/snapshots/InsightsReviewTest.*):
// UTC, Russian interface, Monday first, the harness's fixed now.
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/settings/ActivityCard.h"
#include "app/settings/InsightsSettingsView.h"
#include "core/insights/InsightsService.h"
#include "tests/app/settings/SettingsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::settings {
namespace {

using testing::colorNear;
using testing::pixelAt;
using testing::renderForTest;

// Renders the statistics page, the heat map and the activity card in both appearances, and checks
// what can be measured in the images: widths and pixel colours. The tests on the page go through a
// service on a temporary folder, while those on the map and the card are handed a summary
// directly. This widget only paints the surface colour behind the map, so that squares left blank
// for days to come have a known colour to compare with.
class Surface final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Color::tovikSurface.resolve(this));
  }
};

// The test's own table of expected colours, so level 2 gives tovikHeat2. A level outside 0 to 4
// falls back to the lowest shade instead of indexing past the array.
ui::Color shade(std::int64_t level) {
  const ui::Color shades[] = {ui::Color::tovikHeat0, ui::Color::tovikHeat1, ui::Color::tovikHeat2, ui::Color::tovikHeat3,
                              ui::Color::tovikHeat4};
  return level >= 0 && level <= 4 ? shades[level] : ui::Color::tovikHeat0;
}

class InsightsReviewTest : public SettingsTest {
 protected:
  static constexpr ui::Appearance kBoth[] = {ui::Appearance::light, ui::Appearance::dark};
  static QString label(ui::Appearance appearance) { return appearance == ui::Appearance::light ? "light" : "dark"; }
  DayCalendar calendar{"UTC", "ru_RU"};
  // Each call makes a new service over the same folder, so a test calls it once and keeps the
  // result for as long as its page lives.
  std::shared_ptr<InsightsService> service() {
    return std::make_shared<InsightsService>(
        std::make_unique<InsightsStore>(folder.path() / "insights", calendar, harness.clock, folder.path()));
  }
  // The page as the frame lays it out at a page width of 520.
  static int column() { return 520 + 2 * PageMetrics::sideBleed(); }
  testing::TempFolder folder;
};

TEST_F(InsightsReviewTest, TheEmptyPage) {
  launch();
  auto store = service();
  InsightsSettingsView page(*bridge, *store, environment());
  page.setFixedSize(column(), page.heightForWidth(column()));
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(page, in(appearance), label(appearance));
    EXPECT_EQ(shot.width() / shot.devicePixelRatio(), column());
  }
}

TEST_F(InsightsReviewTest, ThePageWithSampleDays) {
  launch();
  auto store = service();
  // The days are in the store before the page exists, so the page reads them while being built and
  // no revision has to be raised.
  store->store().replaceAll(InsightsService::sampleDays(harness.clock.wallNow(), calendar));
  InsightsSettingsView page(*bridge, *store, environment());
  page.setFixedSize(column(), page.heightForWidth(column()));
  for (ui::Appearance appearance : kBoth) renderForTest(page, in(appearance), label(appearance));
}

TEST_F(InsightsReviewTest, TheHeatMapAtTwoWidths) {
  const Date now = harness.clock.wallNow();
  const InsightsSummary summary(InsightsService::sampleDays(now, calendar), now, calendar);
  for (int width : {400, 250}) {
    Surface surface;
    auto* layout = new QVBoxLayout(&surface);
    // Without margins the map starts at the surface's corner, so positions computed in the map's
    // coordinates can be used on the shot of the surface as they are.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* map = new HeatMapView(summary, calendar, "ru", InsightsSettingsView::catalogueTranslate());
    layout->addWidget(map);
    surface.setFixedSize(width, map->heightForWidth(width));
    surface.show();
    for (ui::Appearance appearance : kBoth) {
      const QImage shot = renderForTest(surface, in(appearance), QString::number(width) + "-" + label(appearance));
      const double size = map->cellSize();
      // The width decides the square's size: 14 at 400 and 9 at 250. The positions below are
      // worked out from it, so a wrong size would also shift the sampled points.
      EXPECT_EQ(size, width == 400 ? 14 : 9);
      const double top = HeatMapView::kMonthStrip + HeatMapView::kStripToGrid;
      // Every square's centre: its level's shade, or the surface where the day is still to come.
      // At 250 the grid (284) is wider than the room, and its last columns fall outside.
      for (std::size_t column = 0; column < summary.weeks.size(); ++column) {
        const auto& week = summary.weeks[column];
        for (std::size_t row = 0; row < week.size(); ++row) {
          // Squares repeat every size + 4, and half a size leads to the middle. With 14, row 2 is
          // sampled at top + 2 * 18 + 7, which is 43 below the top of the grid.
          const QPointF centre(HeatMapView::monthLabelX(column, size) + size / 2,
                               top + static_cast<double>(row) * (size + 4) + size / 2);
          // A centre beyond the right edge has no pixel in the shot, so the columns cut off at
          // width 250 are passed over.
          if (centre.x() >= width) continue;
          const QColor expected =
              (week[row].isFuture ? ui::Color::tovikSurface : shade(week[row].level)).resolve(appearance);
          EXPECT_TRUE(colorNear(pixelAt(shot, centre), expected)) << column << "/" << row;
        }
      }
    }
  }
}

TEST_F(InsightsReviewTest, TheLegendShowsTheFiveShadesWhateverTheData) {
  // A card over a summary without a single day: the legend still shows every level.
  ActivityCard card(InsightsSummary{}, calendar, "ru", InsightsSettingsView::catalogueTranslate());
  card.setFixedSize(400, card.heightForWidth(400));
  auto* swatches = card.findChild<HeatLegendSwatches*>();
  ASSERT_NE(swatches, nullptr);
  for (ui::Appearance appearance : kBoth) {
    const QImage shot = renderForTest(card, in(appearance), label(appearance));
    for (int level = 0; level <= 4; ++level) {
      // The swatches lie 17 apart and are sampled 5 in from their left edge, so level 3 is read at
      // x = 56. mapTo() turns that into the card's coordinates, because the shot is of the card
      // and not of the legend.
      const QPoint centre = swatches->mapTo(&card, QPoint(level * 17 + 5, swatches->height() / 2));
      EXPECT_TRUE(colorNear(pixelAt(shot, centre), shade(level).resolve(appearance))) << level;
    }
  }
}

}  // namespace
}  // namespace tovik::settings
