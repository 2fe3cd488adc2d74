/*
 * Checks the sound-level row and the thinking dots, first as plain arithmetic and then as live
 * widgets. waveformBars turns levels into heights, waveformQuietness reduces those heights to a
 * number from 0 to 1, and waveformBarLook combines a height, that quietness and a ripple time into
 * a scale and an opacity. The widget tests then step WaveformView and ThinkingDots through time
 * with clock.advance and ask the driver whether frames are still being requested. Order matters in
 * them: each advance starts from the state that the steps before it left.
 */
#include "app/hud/WaveformView.h"

#include <QAccessible>
#include <QHBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/hud/ThinkingDots.h"
#include "app/ui/Appearance.h"
#include "tests/app/support/ImageChecks.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::hud {
namespace {

using Levels = std::vector<float>;
using Heights = std::vector<double>;
// An ordered comparison with NaN is false, so where such a level ends up depends on how a clamp is
// written; the table below pins it to the top.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// With the defaults a level maps to 2 + 20 * (level - 0.1) / 0.4, so 0.3 gives 12, the middle of
// the range.
WaveformMetrics metrics(int bars, double minHeight = 2, double maxHeight = 22, float floor = 0.1f, float ceiling = 0.5f,
                        double curve = 1) {
  WaveformMetrics m;
  m.barCount = bars;
  m.minHeight = minHeight;
  m.maxHeight = maxHeight;
  m.floorLevel = floor;
  m.ceilingLevel = ceiling;
  m.curve = curve;
  return m;
}

// A level's place between floor and ceiling is held to 0..1, raised to the curve and spread over
// minHeight..maxHeight. For the floor of -1 and ceiling of 1, level 0 sits at 0.5 and gives 2 + 20
// * 0.5 = 12; for the curve of 2, level 0.2 gives 16 * 0.04 = 0.64.
TEST(WaveformBarsTest, HeightsFromLevels) {
  struct Case {
    const char* what;
    Levels levels;
    WaveformMetrics m;
    Heights heights;
  };
  const Case cases[] = {
      {"no levels: every bar at level 0 (the floor is above 0)", {}, metrics(3), {2, 2, 2}},
      {"no levels, a floor below 0: level 0's height", {}, metrics(2, 2, 22, -1, 1), {12, 12}},
      {"fewer levels than bars fill the right end", {0.3f}, metrics(3), {2, 2, 12}},
      {"the last barCount levels, newest rightmost", {0.5f, 0.1f, 0.3f}, metrics(2), {2, 12}},
      {"at and over the ceiling: exactly maxHeight", {0.5f, 7}, metrics(2), {22, 22}},
      {"at and under the floor: exactly minHeight", {0.1f, -3}, metrics(2), {2, 2}},
      {"floor = ceiling: above max, below min, at it max", {0.6f, 0.2f, 0.4f}, metrics(3, 2, 22, 0.4f, 0.4f), {22, 2, 22}},
      {"not a number: the top", {kNaN}, metrics(1), {22}},
      {"the curve", {0.2f}, metrics(1, 0, 16, 0, 1, 2), {16 * std::pow(static_cast<double>(0.2f), 2)}},
      {"no bars", {0.3f}, metrics(0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Heights h = waveformBars(c.levels, c.m);
    // The size is asserted because the loop indexes both vectors by h's size and would read past
    // the expected heights if h were longer.
    ASSERT_EQ(h.size(), c.heights.size());
    // The tolerance absorbs float levels such as 0.3f, which are not exact once widened to double.
    for (std::size_t i = 0; i < h.size(); ++i) EXPECT_NEAR(h[i], c.heights[i], 1e-5) << i;
  }
}

// With one raised bar the result is 1 - rise / 1.6, held at 0: a bar at 2.8 rises 0.8 and gives
// 0.5, while 3.7 rises 1.7 and gives 0.
TEST(WaveformBarsTest, QuietnessLooksAtTheSixNewestBars) {
  const WaveformMetrics m = metrics(8, 2, 22);  // range 20: 8 % is 1.6 pt
  EXPECT_DOUBLE_EQ(waveformQuietness(Heights{2, 2, 2, 2, 2, 2, 2, 2}, m), 1);
  EXPECT_DOUBLE_EQ(waveformQuietness(Heights{22, 22, 2, 2, 2, 2, 2, 2}, m), 1) << "older bars do not count";
  EXPECT_NEAR(waveformQuietness(Heights{2, 2, 2, 2, 2, 2.8, 2, 2}, m), 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(waveformQuietness(Heights{2, 2, 2, 2, 2, 3.7, 2, 2}, m), 0) << "past 8 % of the range";
  EXPECT_DOUBLE_EQ(waveformQuietness(Heights{}, m), 1) << "no bars";
  // The range here is 0.5, but 1 is used in its place, so 8 % is 0.08 and a rise of 0.04 gives
  // 0.5. Taken from the real range, the limit would be 0.04 and the result 0.
  const WaveformMetrics narrow = metrics(2, 2, 2.5);
  EXPECT_NEAR(waveformQuietness(Heights{2, 2.04}, narrow), 0.5, 1e-12) << "a range under 1 pt divides by 1";
}

// The expected values are worked out independently from the wave r, which runs from 0 to 1. At i =
// 0 and p = 0, r is 0.5, so a bar of height 2 is drawn 2 + 3 * 0.25 = 2.75 high, a scale of 1.375.
TEST(WaveformBarsTest, RippleSwellsAndDimsOnlyQuietBarsNearTheMinimum) {
  const WaveformMetrics m = metrics(10, 2, 22);
  for (double p : {0.0, 0.13, 0.5, 1.7}) {
    for (int i = 0; i < 10; ++i) {
      const BarLook resting = waveformBarLook(i, 2, 1, p, m);
      const double r = 0.5 + 0.5 * std::sin(0.7 * i + 3.5 * p);
      EXPECT_NEAR(resting.verticalScale, (2 + 3 * r * r) / 2, 1e-12);
      EXPECT_GE(resting.verticalScale, 1) << "never shrunk";
      // Two factors multiply: position, rising to 1 at the newest bar, and the dimming, which
      // takes off up to 35 % where the wave is lowest.
      EXPECT_NEAR(resting.opacity, (0.55 + 0.45 * (i + 1) / 10) * (1 - 0.35 * (1 - r)), 1e-12);
      const BarLook loud = waveformBarLook(i, 6, 1, p, m);  // 4 pt above the minimum
      EXPECT_DOUBLE_EQ(loud.verticalScale, 1);
      EXPECT_DOUBLE_EQ(loud.opacity, 0.55 + 0.45 * (i + 1) / 10);
      const BarLook speaking = waveformBarLook(i, 2, 0, p, m);  // one of the six newest passed 8 %
      EXPECT_DOUBLE_EQ(speaking.verticalScale, 1);
      EXPECT_DOUBLE_EQ(speaking.opacity, 0.55 + 0.45 * (i + 1) / 10);
    }
  }
  // No ripple time: no swelling, quiet bars at 65 % of their position's opacity.
  const BarLook still = waveformBarLook(9, 2, 1, std::nullopt, m);
  // Bar 9 of 10 has a position opacity of 1, so what remains is the dimming alone, as if r were 0.
  EXPECT_DOUBLE_EQ(still.verticalScale, 1);
  EXPECT_DOUBLE_EQ(still.opacity, 0.65);
  // minHeight 0: a bar of height 0 is drawn unscaled, never infinite or not a number.
  const BarLook zero = waveformBarLook(3, 0, 1, 0.4, metrics(10, 0, 20));
  // The scale is a ratio to the bar's own height, so a height of 0 needs its own case to avoid
  // dividing by zero.
  EXPECT_DOUBLE_EQ(zero.verticalScale, 1);
  EXPECT_TRUE(std::isfinite(zero.opacity));
}

class WaveformViewTest : public ui::ControlsTest {};

TEST_F(WaveformViewTest, HeightsEaseToEveryChangeAndTheRippleRunsOnlyWhileListening) {
  QWidget window;
  // Adding the view to the layout makes the window its parent, which deletes it; the same holds
  // for the dots further down.
  auto* view = new WaveformView(metrics(6, 2, 22), Qt::white);
  (new QHBoxLayout(&window))->addWidget(view);
  showActive(window);
  // Six bars 2 wide with five gaps of 2 make 22.
  EXPECT_EQ(view->sizeHint(), QSize(6 * 2 + 5 * 2, 22));
  EXPECT_FALSE(view->isRippling());

  // A single level lands in the last of the six bars, which heads from 2 to 22 and passes 12
  // halfway through its 0.2 s.
  view->setLevels({0.5f});
  clock.advance(0.1);
  EXPECT_NEAR(view->shownHeights().back(), 12, 0.5) << "half way at half time (ease-in-out)";
  // The louder level moves one bar to the left, so bar 4 now rises to 22 while bar 5 turns back
  // from about 12 towards 2. Both have arrived 0.2 s after this call.
  view->setLevels({0.5f, 0.1f});  // retargeted mid-flight
  clock.advance(0.2);
  EXPECT_DOUBLE_EQ(view->shownHeights()[5], 2);
  EXPECT_DOUBLE_EQ(view->shownHeights()[4], 22);

  // The bars must be back at the minimum before listening starts: a bar well above it has a scale
  // of 1 at any ripple time, and the wave could not be seen to move.
  view->setLevels({});
  clock.advance(0.3);
  view->setListening(true);
  EXPECT_TRUE(view->isRippling());
  EXPECT_EQ(driver.frameRequestCount(), 1u);
  EXPECT_TRUE(driver.frameTimerRunning()) << "a frame every frame while listening";
  // In waveformBarLook, 0.2 more ripple time shifts the phase by 3.5 * 0.2 = 0.7, the offset
  // between neighbouring bars.
  const double swellNow = view->barLook(0).verticalScale;
  clock.advance(0.2);
  EXPECT_NE(view->barLook(0).verticalScale, swellNow) << "the wave travels";

  ui::setReduceMotionOverride(&window, true);
  view->setListening(true);
  EXPECT_FALSE(view->isRippling()) << "reduce motion: no ripple";
  // While listening without a ripple, the last bar still gets the dimmed look of a missing ripple
  // time.
  EXPECT_DOUBLE_EQ(view->barLook(5).opacity, 0.65);
  // The override is lifted first, so it cannot be the reason that the ripple is off after
  // listening stops.
  ui::setReduceMotionOverride(&window, std::nullopt);
  view->setListening(false);
  EXPECT_FALSE(view->isRippling());
  EXPECT_FALSE(driver.frameTimerRunning()) << "nothing left running";
}

TEST_F(WaveformViewTest, AShotOfThinkingDotsShowsAFrameOfThePulseNotItsFaintStart) {
  // Never shown, as every row in a shot: the pulse has not started.
  ThinkingDots dots(Qt::black);
  const QImage shot = testing::renderForTest(dots);
  // The drawn strength of each dot: the alpha at its centre, and its width across the centre line.
  auto alphaAt = [&](int index) { return testing::pixelAt(shot, {index * 10 + 3.0, 3.0}).alphaF(); };
  // Counts the pixels on the dot's middle row that are more than half opaque, then divides by the
  // pixel ratio to get points. Dots are 6 wide and start every 10.
  auto widthOf = [&](int index) {
    int covered = 0;
    const int row = static_cast<int>(3 * shot.devicePixelRatio());
    for (int x = static_cast<int>(index * 10 * shot.devicePixelRatio()); x < (index * 10 + 6) * shot.devicePixelRatio(); ++x) {
      if (shot.pixelColor(x, row).alpha() > 127) ++covered;
    }
    return covered / shot.devicePixelRatio();
  };
  EXPECT_NEAR(alphaAt(0), 1, 0.02) << "the leading dot at full strength";
  EXPECT_GT(alphaAt(1), alphaAt(2)) << "the others rising behind it";
  EXPECT_GT(alphaAt(2), 0.3 + 0.02) << "none at the faint start";
  EXPECT_NEAR(widthOf(0), 6, 0.5) << "full size";
  EXPECT_LT(widthOf(2), widthOf(0));
  EXPECT_DOUBLE_EQ(ThinkingDots::pulseAt(0, ThinkingDots::kShotSeconds), 1);
  // Each dot waits 0.16 s longer than the one before it, so at 0.3 s the third has not begun.
  EXPECT_DOUBLE_EQ(ThinkingDots::pulseAt(2, 0.3), 0) << "the third waits 0.32 s";
  EXPECT_NEAR(ThinkingDots::pulseAt(0, 2 * ThinkingDots::kDuration), 0, 1e-12) << "and comes back";
}

TEST_F(WaveformViewTest, NoBarsIsAnEmptyRowOfFullHeightAndTheRowIsANamedImage) {
  WaveformView empty(metrics(0, 2, 22), Qt::white);
  // The usual sum of bars and gaps would give 0 * 2 - 1 * 2 = -2 for no bars, so the width has to
  // stop at 0.
  EXPECT_EQ(empty.sizeHint(), QSize(0, 22));
  WaveformView view(metrics(4), Qt::white);
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&view);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Graphic);
  EXPECT_EQ(iface->text(QAccessible::Name), "Уровень звука");
}

TEST_F(WaveformViewTest, ThinkingDotsPulseStaggeredOnceShownAndAreNotAccessible) {
  QWidget window;
  auto* dots = new ThinkingDots(Qt::black);
  (new QHBoxLayout(&window))->addWidget(dots);
  // Without a phase the dots report their resting look, the faint and small end of the pulse.
  EXPECT_FALSE(dots->phase());
  EXPECT_DOUBLE_EQ(dots->opacity(0), 0.3);
  EXPECT_DOUBLE_EQ(dots->scale(0), 0.8);
  showActive(window);
  EXPECT_TRUE(dots->phase());
  clock.advance(0.16);
  EXPECT_GT(dots->opacity(0), 0.3);
  EXPECT_DOUBLE_EQ(dots->opacity(1), 0.3) << "the second dot starts 0.16 s later";
  // Taking off the 0.16 s already spent puts the total at 0.55 s. The third dot, started at 0.32
  // s, is then only 0.23 s into its rise.
  clock.advance(0.55 - 0.16);
  EXPECT_NEAR(dots->opacity(0), 1, 1e-9) << "full after 0.55 s";
  EXPECT_NEAR(dots->scale(0), 1, 1e-9);
  EXPECT_LT(dots->opacity(2), 1);
  clock.advance(0.55);
  EXPECT_NEAR(dots->opacity(0), 0.3, 1e-9) << "and back: repeated with reversal";
  // Three dots of 6 and two gaps of 4 make 26.
  EXPECT_EQ(dots->sizeHint(), QSize(26, 6));

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dots);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::NoRole);
  EXPECT_TRUE(iface->state().invisible);
  window.hide();
  EXPECT_EQ(driver.movingCount(), 0u) << "a hidden row keeps no frame timer";
}

}  // namespace
}  // namespace tovik::hud
