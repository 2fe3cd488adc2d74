/*
 * Covers a segmented picker: the geometry of its segments, the card that marks the selected one,
 * the card's animation, and keyboard and accessibility behaviour. The selection changes by click,
 * by arrow key or by setSelection, and the tests compare what each does to the card, to the
 * titles' emphasis and to the change callback. Animated values are read between calls to
 * clock.advance, so the order of clicks, advances and checks matters.
 */
#include "app/ui/SegmentedPicker.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/Text.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

// unknown has no entry in kModes, which gives the tests a selection that matches no segment.
enum class Mode { hold, toggle, both, unknown };
using Picker = SegmentedPicker<Mode>;
// The order here is the index order that segmentRect, segment, emphasis and the accessible
// children are checked against.
const Picker::Items kModes{{Mode::hold, "Удерживать"}, {Mode::toggle, "Нажать"}, {Mode::both, "Оба"}};

// The semibold width is expected of every segment, selected or not, so a change of selection does
// not shift the layout.
double titleWidth(const QString& title) { return TextMetrics(Font(12, FontWeight::semibold)).width(title); }

class SegmentedPickerTest : public ControlsTest {};

TEST_F(SegmentedPickerTest, SegmentsAreTheirTitlesPlus24TwoApartOnAPaddedTrack) {
  Picker picker(Mode::hold, kModes);
  // x starts at the track's padding of 2 and then runs ahead to where the next segment must begin.
  // After the last segment the same step of 2 is the closing padding, so x ends as the full width:
  // the three titles plus 3 * 24 + 4 * 2 = 80.
  double x = 2;
  for (int i = 0; i < 3; ++i) {
    const QRectF r = picker.segmentRect(i);
    EXPECT_NEAR(r.width(), titleWidth(kModes[i].second) + 24, 1e-9) << i;
    EXPECT_NEAR(r.left(), x, 1e-9) << i;
    x = r.right() + 2;
  }
  EXPECT_EQ(picker.sizeHint().width(), static_cast<int>(std::ceil(x)));
  EXPECT_EQ(picker.cardRect(), picker.segmentRect(0));

  // A long title widens its segment and the whole picker; it is never cut.
  Picker longer(Mode::hold, {{Mode::hold, "Удерживать клавишу диктовки"}, {Mode::toggle, "Нажать"}});
  Picker shorter(Mode::hold, {{Mode::hold, "Удерживать"}, {Mode::toggle, "Нажать"}});
  // Each size hint is rounded up to a whole pixel, so their difference can stray from the exact
  // one by just under 1.
  EXPECT_NEAR(longer.sizeHint().width() - shorter.sizeHint().width(),
              titleWidth("Удерживать клавишу диктовки") - titleWidth("Удерживать"), 1);
}

TEST_F(SegmentedPickerTest, ASelectionMatchingNoItemDrawsNoCardAndEveryTitleSecondary) {
  Picker picker(Mode::unknown, kModes);
  picker.resize(picker.sizeHint());
  EXPECT_FALSE(picker.selectedIndex().has_value());
  EXPECT_DOUBLE_EQ(picker.cardOpacity(), 0);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(picker.emphasis(i), 0) << "medium, tovikTextSecondary";
  const QImage none = renderForTest(picker, in(Appearance::light), "none");
  // Left of the first title, inside where a card would lie: the track, no card.
  EXPECT_TRUE(colorNear(pixelAt(none, picker.segmentRect(0).topLeft() + QPointF(6, 6)), QColor(0xF0, 0xEF, 0xEA), 1));

  // Called without the animation argument, so the card is expected at full strength in the next
  // render with no advance of the clock.
  picker.setSelection(Mode::toggle);
  const QImage one = renderForTest(picker, in(Appearance::light), "second");
  EXPECT_TRUE(colorNear(pixelAt(one, picker.segmentRect(1).topLeft() + QPointF(6, 6)), QColor(255, 255, 255), 1))
      << "the tovikSurface card under the selected segment";
  EXPECT_TRUE(colorNear(pixelAt(one, picker.segmentRect(0).topLeft() + QPointF(6, 6)), QColor(0xF0, 0xEF, 0xEA), 1));
  EXPECT_DOUBLE_EQ(picker.emphasis(1), 1);
}

TEST_F(SegmentedPickerTest, AClickFromNothingFadesTheCardInAndQuickClicksEndOnTheLast) {
  QWidget window;
  // The layout hands the picker to the window as a child, and the window deletes it.
  auto* picker = new Picker(Mode::unknown, kModes);
  (new QHBoxLayout(&window))->addWidget(picker);
  showActive(window);
  std::vector<Mode> reported;
  picker->onSelectionChanged([&](const Mode& m) { reported.push_back(m); });

  QTest::mouseClick(picker->segment(0), Qt::LeftButton);
  EXPECT_EQ(picker->selection(), Mode::hold);
  EXPECT_EQ(picker->cardRect(), picker->segmentRect(0)) << "the card appears on its segment";
  // The clock has not moved since the click, so the opacity is still near the start of the fade.
  EXPECT_LT(picker->cardOpacity(), 0.05) << "and fades in";
  clock.advance(0.1);
  EXPECT_GT(picker->cardOpacity(), 0.5);

  // Two quick clicks: the card glides toward the second segment, then is retargeted to the third.
  QTest::mouseClick(picker->segment(1), Qt::LeftButton);
  // Short enough to catch the card on its way; the next click then arrives while it is still
  // moving.
  clock.advance(0.05);
  const double between = picker->cardRect().left();
  EXPECT_GT(between, picker->segmentRect(0).left());
  EXPECT_LT(between, picker->segmentRect(1).left());
  QTest::mouseClick(picker->segment(2), Qt::LeftButton);
  // Long enough for the motion to settle; the tolerances of 1e-3 allow for a small remainder.
  clock.advance(2);
  EXPECT_EQ(picker->selection(), Mode::both);
  EXPECT_NEAR(picker->cardRect().left(), picker->segmentRect(2).left(), 1e-3);
  EXPECT_NEAR(picker->cardRect().width(), picker->segmentRect(2).width(), 1e-3);
  EXPECT_NEAR(picker->emphasis(2), 1, 1e-3);
  EXPECT_NEAR(picker->emphasis(1), 0, 1e-3);
  // One report for each click in order, including the second one, whose glide was interrupted.
  EXPECT_EQ(reported, (std::vector<Mode>{Mode::hold, Mode::toggle, Mode::both}));

  // A value from outside redraws at once; animated only when the caller asks.
  picker->setSelection(Mode::hold);
  EXPECT_EQ(picker->cardRect(), picker->segmentRect(0));
  picker->setSelection(Mode::toggle, true);
  // The animated change has had no time to run, so the card still lies on the segment it is
  // leaving.
  EXPECT_EQ(picker->cardRect(), picker->segmentRect(0));
  clock.advance(2);
  EXPECT_NEAR(picker->cardRect().left(), picker->segmentRect(1).left(), 1e-3);
  EXPECT_EQ(reported.size(), 3u) << "the caller's own values are not reported back";
}

TEST_F(SegmentedPickerTest, OneFocusStopWhoseArrowsChooseTheNeighbouringSegment) {
  QWidget window;
  auto* picker = new Picker(Mode::toggle, kModes);
  (new QHBoxLayout(&window))->addWidget(picker);
  showActive(window);
  // If the segments took focus themselves, Tab would stop inside the picker several times.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(picker->segment(i)->focusPolicy(), Qt::NoFocus);
  picker->setFocus(Qt::TabFocusReason);
  // From index 1 the keys go to 2, stay at 2, then go back through 1 to 0.
  QTest::keyClick(picker, Qt::Key_Right);
  EXPECT_EQ(picker->selection(), Mode::both);
  QTest::keyClick(picker, Qt::Key_Right);
  EXPECT_EQ(picker->selection(), Mode::both) << "the last segment stays";
  QTest::keyClick(picker, Qt::Key_Left);
  QTest::keyClick(picker, Qt::Key_Left);
  EXPECT_EQ(picker->selection(), Mode::hold);
}

TEST_F(SegmentedPickerTest, SegmentsAreRadioButtonsCheckedWhenSelected) {
  Picker picker(Mode::toggle, kModes);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&picker);
  ASSERT_NE(iface, nullptr);
  EXPECT_TRUE(iface->state().focusable);
  ASSERT_EQ(iface->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* segment = iface->child(i);
    EXPECT_EQ(segment->role(), QAccessible::RadioButton);
    EXPECT_EQ(segment->text(QAccessible::Name), kModes[i].second);
    EXPECT_EQ(segment->state().checked, i == 1) << i;
  }
  picker.setSelection(Mode::unknown);
  // The interface obtained before the change is reused, so the checked state must be read live
  // from the picker.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(iface->child(i)->state().checked);
}

}  // namespace
}  // namespace tovik::ui
