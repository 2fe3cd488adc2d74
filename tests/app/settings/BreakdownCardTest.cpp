// The split bars and the hour chart over plain values.
#include <gtest/gtest.h>

#include "app/settings/BreakdownCard.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/TabularText.h"
#include "app/ui/TextLabel.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using BreakdownRules::Segment;

// Checks the split bars, the hour chart and the card that holds them, from counts made up in the
// tests and without launching the application. BreakdownRules turns counts into segments, and a
// SplitBar turns those into drawn pieces and a legend, which are read separately because a zero
// count shows in one and not in the other. The chart's bars, hit test and tooltips are read from
// one HourChart, so they must agree on where an hour stands.
class BreakdownCardTest : public SettingsTest {
 protected:
  Translate translate = InsightsSettingsView::catalogueTranslate();
};

TEST_F(BreakdownCardTest, PiecesFollowTheCounts) {
  SplitBar bar(BreakdownRules::modeSegments(30, 10, translate), "ru");
  bar.resize(402, bar.sizeHint().height());
  // The bar is not shown, so its layout cannot be relied on to size the pieces; they get their
  // width by hand.
  bar.pieces()->resize(402, 10);
  const auto rects = bar.pieces()->pieceRects();
  ASSERT_EQ(rects.size(), 2u);
  // 30 against 10 is 75 to 25 percent, so 3 to 1. The ratio is exact because the gap comes off the
  // 402 before the rest is shared out; taking it from one piece would skew it.
  EXPECT_DOUBLE_EQ(rects[0].width() / rects[1].width(), 3.0);
  EXPECT_DOUBLE_EQ(rects[1].left() - rects[0].right(), BreakdownRules::splitPieceGap);
  EXPECT_DOUBLE_EQ(rects[1].right(), 402);
  ASSERT_EQ(bar.legendPercents().size(), 2u);
  EXPECT_TRUE(bar.legendPercents()[0]->text().startsWith("75")) << bar.legendPercents()[0]->text().toStdString();
  EXPECT_TRUE(bar.legendPercents()[1]->text().startsWith("25"));
}

TEST_F(BreakdownCardTest, DigitsTakeCellsOfOneWidth) {
  for (const ui::Font& font : {ui::Font::tovikCaption, ui::Font(26, ui::FontWeight::semibold)}) {
    // In many fonts a 1 is narrower than an 8. Equal cells keep a number from shifting its
    // neighbours when its digits change.
    EXPECT_DOUBLE_EQ(tabularWidth(font, "11"), tabularWidth(font, "88"));
    EXPECT_DOUBLE_EQ(tabularWidth(font, "1 %"), tabularWidth(font, "0 %"));
    EXPECT_GT(tabularWidth(font, "100"), tabularWidth(font, "10"));
  }
}

TEST_F(BreakdownCardTest, OneModeFillsTheBarAndTheLegendStillListsBoth) {
  SplitBar bar(BreakdownRules::modeSegments(12, 0, translate), "ru");
  bar.pieces()->resize(300, 10);
  const auto rects = bar.pieces()->pieceRects();
  ASSERT_EQ(rects.size(), 1u);
  // A zero count makes neither a piece nor a gap, so the other piece gets the full 300.
  EXPECT_DOUBLE_EQ(rects[0].width(), 300);
  ASSERT_EQ(bar.legendLabels().size(), 2u);
  EXPECT_EQ(bar.legendLabels()[1]->text(), "Без рук");
  EXPECT_TRUE(bar.legendPercents()[1]->text().startsWith("0")) << "listed with its share";
}

TEST_F(BreakdownCardTest, NoLanguagesGiveAnEmptyBarAndLegend) {
  SplitBar bar(BreakdownRules::languageSegments({}, translate), "ru");
  bar.pieces()->resize(300, 10);
  // An empty list has no total to take shares of; the result is no pieces, not one of zero width.
  EXPECT_TRUE(bar.pieces()->pieceRects().empty());
  EXPECT_TRUE(bar.legendLabels().empty());
}

TEST_F(BreakdownCardTest, HourBarsStandOnTheBottomEdge) {
  std::vector<std::int64_t> hours(24, 0);
  hours[9] = 100;
  hours[10] = 1;
  HourChart chart(hours, 44, translate);
  // Room for 24 bars of 10 with 23 gaps of 3, 309 in all. That is why the second bar starts at 13
  // below.
  chart.resize(24 * 10 + 23 * 3, chart.sizeHint().height());
  const auto bars = chart.barRects();
  ASSERT_EQ(bars.size(), 24u);
  EXPECT_DOUBLE_EQ(bars[9].height(), 44);
  // In scale, 1 against 100 would be 0.44 of the 44 high. The minimum of 3 keeps it visible and
  // taller than the 2 of an empty hour.
  EXPECT_DOUBLE_EQ(bars[10].height(), 3) << "1 against 100 stands 3 high";
  EXPECT_DOUBLE_EQ(bars[0].height(), 2) << "an empty hour";
  for (const QRectF& bar : bars) EXPECT_DOUBLE_EQ(bar.bottom(), 44);
  EXPECT_DOUBLE_EQ(bars[1].left(), 13);
  EXPECT_EQ(chart.hourAt({bars[0].center().x(), 43}), 0);
  // The first bar ends at 10 and the next starts at 13, so 11 belongs to neither.
  EXPECT_EQ(chart.hourAt({bars[0].right() + 1, 43}), std::nullopt) << "the gap between bars";
  EXPECT_EQ(chart.tooltipFor(0), "00:00: 0 диктовок");
  EXPECT_EQ(chart.tooltipFor(9), "09:00: 100 диктовок");
}

TEST_F(BreakdownCardTest, TheCardNamesThePeakHour) {
  InsightsSummary summary;
  summary.hold = 3;
  // The index is the hour the count starts in, so 14 reads as 14:00–15:00. The three dictations
  // agree with the mode and language counts set beside them.
  summary.hours[14] = 3;
  summary.languages = {{"ru", 3}};
  BreakdownCard card(summary, "ru", translate);
  ASSERT_NE(card.peakHour(), nullptr);
  EXPECT_EQ(card.peakHour()->text(), "Чаще всего 14:00–15:00");
  EXPECT_EQ(card.hourChart()->accessibleName(), "Время суток");
}

}  // namespace
}  // namespace tovik::settings
