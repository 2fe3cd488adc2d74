/*
 * Checks that a widget can be drawn at two pixels a point, in a chosen appearance and at a frozen
 * motion time, and that these settings are gone afterwards. A probe paints a flat background and a
 * bar of animated width, so one pixel tells the colour scheme or where the bar ends. The fixture's
 * motion runs on a virtual clock, so two renders of one state can be compared byte for byte. The
 * last test covers how the snapshot flag reaches a window's descendants.
 */
#include "app/snapshots/RenderWidget.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::snapshots {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;
using tovik::testing::renderForTest;
using ui::Appearance;
using ui::Color;

// Paints the background token and a bar whose right edge is an animated value; records
// whether it saw snapshot mode while painting.
class Probe final : public QWidget {
 public:
  explicit Probe(ui::MotionDriver& driver) : bar(driver, 10, [this] { update(); }) {}
  ui::AnimatedValue bar;
  bool sawSnapshotMode = false;
  QSize hint{100, 30};
  QSize sizeHint() const override { return hint; }

 protected:
  void paintEvent(QPaintEvent*) override {
    sawSnapshotMode = ui::snapshotMode(this);
    QPainter p(this);
    p.fillRect(rect(), Color::tovikBackground.resolve(this));
    p.fillRect(QRectF(0, 0, bar.value(), 10), Color::tovikText.resolve(this));
  }
};

RenderOptions in(Appearance appearance) {
  RenderOptions options;
  options.appearance = appearance;
  return options;
}

RenderOptions at(double motionTime) {
  RenderOptions options;
  options.motionTime = motionTime;
  return options;
}

class RenderWidgetTest : public ::testing::Test {
 protected:
  // The order matters: the clock is built on the executor, the driver on both, and the
  // installation on the driver. Members are destroyed in reverse, so none outlives what it refers
  // to.
  ManualExecutor executor;
  VirtualClock clock{executor};
  ui::MotionDriver driver{clock, executor};
  ui::MotionDriver::Installation installation{driver};
};

TEST_F(RenderWidgetTest, RendersAtTwiceTheFixedSizeOrTheSizeHint) {
  Probe probe(driver);
  QImage hinted = renderForTest(probe, {}, "hint");
  EXPECT_EQ(hinted.size(), QSize(200, 60));
  EXPECT_EQ(hinted.devicePixelRatio(), 2.0);
  // The fixed size wins over the hint, which still says 100 by 30.
  probe.setFixedSize(120, 40);
  EXPECT_EQ(renderForTest(probe, {}, "fixed").size(), QSize(240, 80));
}

TEST_F(RenderWidgetTest, RendersInTheGivenAppearanceWithSnapshotModeOnlyWhileRendering) {
  Probe probe(driver);
  EXPECT_FALSE(ui::snapshotMode(&probe)) << "false in normal use";
  QImage dark = renderForTest(probe, in(Appearance::dark), "dark");
  EXPECT_TRUE(probe.sawSnapshotMode);
  EXPECT_FALSE(ui::snapshotMode(&probe)) << "taken off afterwards";
  // The bar is 10 points tall, so a sample at y 20 meets plain background wherever the bar ends.
  EXPECT_TRUE(colorNear(pixelAt(dark, {50, 20}), QColor(0x14, 0x14, 0x13), 0));
  QImage light = renderForTest(probe, in(Appearance::light), "light");
  EXPECT_TRUE(colorNear(pixelAt(light, {50, 20}), QColor(0xFA, 0xF9, 0xF5), 0));
  EXPECT_EQ(ui::effectiveAppearance(&probe), ui::AppearanceState::shared().application())
      << "the appearance is not left pinned";
}

TEST_F(RenderWidgetTest, MotionIsFrozenAtTheGivenTime) {
  Probe probe(driver);
  const double start = clock.uptime();
  // The clock is not advanced after this. The positions below come from the frozen time given to
  // the render.
  probe.bar.animate(90, ui::Animation::easeInOut(1));
  QImage early = renderForTest(probe, at(start + 0.25), "early");
  QImage middle = renderForTest(probe, at(start + 0.5), "middle");
  // The curve is symmetric, so half the time gives half the way: 10 + 80 * 0.5 = 50. One point to
  // either side of that edge must then be bar and background.
  EXPECT_TRUE(colorNear(pixelAt(middle, {49, 5}), QColor(0x14, 0x14, 0x13), 0)) << "the bar reaches 50 at half time";
  EXPECT_TRUE(colorNear(pixelAt(middle, {51, 5}), QColor(0xFA, 0xF9, 0xF5), 0));
  const double earlyEnd = 10 + 80 * ui::kEaseInOut.progress(0.25);
  EXPECT_TRUE(colorNear(pixelAt(early, {earlyEnd - 1, 5}), QColor(0x14, 0x14, 0x13), 0));
  EXPECT_TRUE(colorNear(pixelAt(early, {earlyEnd + 1, 5}), QColor(0xFA, 0xF9, 0xF5), 0));
  EXPECT_EQ(driver.now(), clock.uptime()) << "the driver runs on the clock again";
}

TEST_F(RenderWidgetTest, TwoRendersAreByteIdentical) {
  Probe probe(driver);
  QImage first = renderForTest(probe, in(Appearance::dark));
  QImage second = renderWidget(probe, in(Appearance::dark));
  ASSERT_EQ(first.size(), second.size());
  // Equal byte counts are asserted first, so the comparison cannot read past the second image.
  ASSERT_EQ(first.sizeInBytes(), second.sizeInBytes());
  EXPECT_EQ(0, std::memcmp(first.constBits(), second.constBits(), static_cast<size_t>(first.sizeInBytes())));
}

TEST(SnapshotModeTest, ReachesAGrandchildAddedLater) {
  QWidget window;
  // Set before the children exist, so handing the flag to the children present at this moment
  // would not be enough to pass.
  ui::detail::setSnapshotMode(&window, true);
  auto* child = new QWidget(&window);
  auto* grandchild = new QWidget(child);
  EXPECT_TRUE(ui::snapshotMode(grandchild));
  QWidget elsewhere;
  EXPECT_FALSE(ui::snapshotMode(&elsewhere));
  ui::detail::setSnapshotMode(&window, false);
  EXPECT_FALSE(ui::snapshotMode(grandchild));
}

}  // namespace
}  // namespace tovik::snapshots
