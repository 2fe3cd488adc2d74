/*
 * Exercises the Toggle switch as drawn, as operated and as described to assistive technology.
 * Drawing is checked against whole reference images and at single pixels worked out from the
 * switch's size. Input goes through a shown window, and the knob's animation runs on the fixture's
 * virtual clock, which the test advances by hand. Two ways of changing the value are kept apart:
 * input flips it, emits clicked and animates, while setOn shows the new value at once and emits
 * nothing.
 */
#include "app/ui/Toggle.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::matchesReference;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;

class ToggleTest : public ControlsTest {};

TEST_F(ToggleTest, OffAndOnMatchTheirReferencesInBothAppearances) {
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(8);
  auto* off = new Toggle("Звуки", false);
  auto* on = new Toggle("Звуки", true);
  for (Toggle* t : {off, on}) {
    t->setLabelHidden(true);
    layout->addWidget(t);
  }
  row.show();
  EXPECT_TRUE(matchesReference(renderForTest(row, in(Appearance::light), "light"), "switch-light"));
  EXPECT_TRUE(matchesReference(renderForTest(row, in(Appearance::dark), "dark"), "switch-dark"));
}

TEST_F(ToggleTest, TrackKnobAndBorderFollowTheValue) {
  Toggle toggle("Звуки", false);
  toggle.setLabelHidden(true);
  ASSERT_EQ(toggle.sizeHint(), QSize(36, 22)) << "a hidden label leaves only the switch";
  toggle.resize(toggle.sizeHint());
  const QColor white(255, 255, 255);
  // The sample points follow from the 36 by 22 switch: the knob centre sits 11 from the leading
  // end when off and at 36 - 11 = 25 when on, and the track is read 7 from the end the knob has
  // left, at 29 or 7. A y of 0.5 falls in the middle of the 1-pt border.
  QImage off = renderForTest(toggle, in(Appearance::light), "off");
  EXPECT_TRUE(colorNear(pixelAt(off, {11, 11}), white, 2)) << "white knob centred 11 from the leading end";
  EXPECT_TRUE(colorNear(pixelAt(off, {29, 11}), QColor(0xF0, 0xEF, 0xEA), 2)) << "tovikSurfaceSecondary track";
  EXPECT_TRUE(colorNear(pixelAt(off, {18, 0.5}), QColor(0xE6, 0xE4, 0xDD), 3)) << "1-pt tovikSeparator border";
  QImage offDark = renderForTest(toggle, in(Appearance::dark), "off-dark");
  EXPECT_TRUE(colorNear(pixelAt(offDark, {11, 11}), white, 2)) << "the off knob is white in the dark too";

  toggle.setOn(true);
  QImage on = renderForTest(toggle, in(Appearance::light), "on");
  EXPECT_TRUE(colorNear(pixelAt(on, {25, 11}), QColor(0xFA, 0xF9, 0xF5), 2)) << "tovikOnAccent knob at the trailing end";
  EXPECT_TRUE(colorNear(pixelAt(on, {7, 11}), QColor(0x14, 0x14, 0x13), 2)) << "tovikAccent track";
  EXPECT_TRUE(colorNear(pixelAt(on, {18, 0.5}), QColor(0x14, 0x14, 0x13), 3)) << "no border when on";
}

TEST_F(ToggleTest, AClickAndSpaceFlipTheValueInTheSharedSpringAndReportIt) {
  QWidget window;
  auto* toggle = new Toggle("Запускать при входе", false);
  (new QHBoxLayout(&window))->addWidget(toggle);
  showActive(window);
  QSignalSpy reported(toggle, &QAbstractButton::clicked);

  QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->trackRect().center().toPoint());
  EXPECT_TRUE(toggle->isOn());
  // Stops here if the count is wrong, since the next line reads the first emission, whose argument
  // is the new checked state.
  ASSERT_EQ(reported.count(), 1);
  EXPECT_TRUE(reported.at(0).at(0).toBool());
  EXPECT_DOUBLE_EQ(toggle->progress(), 0) << "the knob starts from where it was";
  clock.advance(0.1);
  EXPECT_NEAR(toggle->progress(), 0.76, 0.03) << "quickSpring: about three quarters of the way at 0.1 s";
  // A full second is well beyond the spring's length, so the knob is at rest before the next click
  // sends it back.
  clock.advance(1);
  EXPECT_NEAR(toggle->progress(), 1, 1e-3);

  // The label is part of the click target.
  QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
  EXPECT_FALSE(toggle->isOn());

  toggle->setFocus(Qt::TabFocusReason);
  QTest::keyClick(toggle, Qt::Key_Space);
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(reported.count(), 3);

  // A value from the caller shows at once, reported to no one.
  toggle->setOn(false);
  EXPECT_DOUBLE_EQ(toggle->progress(), 0);
  EXPECT_EQ(reported.count(), 3);
}

TEST_F(ToggleTest, IsACheckBoxNamedByItsLabelEvenWhenTheLabelIsHidden) {
  Toggle toggle("Статистика использования", true);
  toggle.setLabelHidden(true);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&toggle);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::CheckBox);
  EXPECT_EQ(iface->text(QAccessible::Name), "Статистика использования");
  EXPECT_TRUE(iface->state().checkable);
  EXPECT_TRUE(iface->state().checked);
  // Toggles through the accessibility action rather than the mouse, then asks for the state
  // afresh, so both the widget and the interface must show the change.
  iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_FALSE(toggle.isOn());
  EXPECT_FALSE(iface->state().checked);
}

}  // namespace
}  // namespace tovik::ui
