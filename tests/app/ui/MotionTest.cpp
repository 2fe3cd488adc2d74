/*
 * Checks animated values and the driver that moves them, on a virtual clock, so that each moment
 * is exact and no test waits. Calling animate registers a value with the driver, which keeps a
 * frame timer on the clock while something moves; a frame calls the value's callback, and value()
 * gives the position for the driver's current time. Expected positions come from the spring
 * formula in MotionChecks.h, from a brute-force walk of the curve, or from the curve's own
 * progress function. Freezing the driver replaces the clock's time until the returned guard goes
 * out of scope.
 */
#include "app/ui/Motion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/MotionDriver.h"
#include "app/ui/Theme.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/app/ui/MotionChecks.h"

namespace tovik::ui {
namespace {

class MotionTest : public ::testing::Test {
 protected:
  // The order of these members matters. Each of the clock, the driver and the value is built on
  // those before it, and destruction in reverse lets the value go while its driver still exists.
  ManualExecutor executor;
  VirtualClock clock{executor};
  MotionDriver driver{clock, executor};
  int frames = 0;
  AnimatedValue value{driver, 0, [this] { ++frames; }};
};

using testing::textbookSpring;

TEST_F(MotionTest, QuickSpringIsThreeQuartersThereAtATenthOfASecondAndOvershootsByHalfAPercent) {
  value.animate(1, Theme::quickSpring);
  clock.advance(0.1);
  EXPECT_NEAR(value.value(), 0.76, 0.01);
  EXPECT_NEAR(value.value(), 1 - textbookSpring(0.26, 0.86, 0.1), 1e-9);

  double peak = value.value();
  // Samples every 5 ms from 0.1 s to 0.6 s, close enough together to catch the highest point of
  // the overshoot.
  for (int i = 0; i < 100; ++i) {
    clock.advance(0.005);
    peak = std::max(peak, value.value());
  }
  EXPECT_NEAR(peak - 1, 0.005, 0.001) << "overshoot";
  clock.advance(2);
  // Exact equality, because a settled spring must land on its target and not merely come near it.
  EXPECT_EQ(value.value(), 1) << "at rest on the target";
  EXPECT_FALSE(value.isAnimating());
}

TEST_F(MotionTest, ARetargetIsContinuousInPositionAndVelocity) {
  value.animate(100, Theme::quickSpring);
  clock.advance(0.07);
  const double position = value.value();
  const double velocity = value.velocity();
  // Without real speed at this point, the continuity check below would pass even if the velocity
  // were thrown away.
  ASSERT_GT(velocity, 100) << "mid-flight";
  value.animate(-50, Theme::quickSpring);
  EXPECT_DOUBLE_EQ(value.value(), position);
  EXPECT_NEAR(value.velocity(), velocity, 1e-6 * std::abs(velocity));
  clock.advance(0.001);
  // Over one millisecond the old velocity still predicts the position; the tolerance covers the
  // spring's pull towards the new target.
  EXPECT_NEAR(value.value(), position + velocity * 0.001, 0.05) << "carries on the way it was going";
  clock.advance(3);
  EXPECT_EQ(value.value(), -50);
}

// Midpoints of the timing curves against a brute-force walk of the same Bézier curve.
TEST_F(MotionTest, CurveMidpointsMatchAnIndependentComputation) {
  // Tries a million steps of the curve's parameter, keeps the one whose x is nearest to the wanted
  // time fraction and returns its y. The end points are (0, 0) and (1, 1), so the first Bézier
  // term vanishes and the last is just t cubed. The starting distance of 2 is beaten by the first
  // step.
  auto walk = [](CubicBezier c, double x) {
    double best = 0, bestDistance = 2;
    for (int i = 0; i <= 1000000; ++i) {
      const double t = i / 1000000.0, u = 1 - t;
      const double bx = 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t;
      if (std::abs(bx - x) < bestDistance) {
        bestDistance = std::abs(bx - x);
        best = 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t;
      }
    }
    return best;
  };
  const struct {
    Animation animation;
    CubicBezier curve;
  } cases[] = {{Animation::easeOut(0.4), kEaseOut}, {Animation::easeInOut(0.4), kEaseInOut}};
  for (const auto& c : cases) {
    for (double fraction : {0.25, 0.5, 0.75}) {
      // Running from 10 to 20 also shows that the curve is applied to the distance and added to
      // the start.
      AnimatedValue v(driver, 10);
      v.animate(20, c.animation);
      clock.advance(0.4 * fraction);
      EXPECT_NEAR(v.value(), 10 + 10 * walk(c.curve, fraction), 1e-4) << "at " << fraction;
      clock.advance(1);
    }
  }
  EXPECT_NEAR(kEaseInOut.progress(0.5), 0.5, 1e-9) << "symmetric curve";
}

TEST_F(MotionTest, DelaysHoldTheStartAndRepeatsRunForeverWithOrWithoutReversal) {
  value.animate(1, Animation::easeInOut(1).delayed(0.5));
  clock.advance(0.5);
  EXPECT_EQ(value.value(), 0) << "still waiting";
  // One second after the start, the delay of 0.5 has used half of it, so the one-second curve is
  // at its midpoint.
  clock.advance(0.5);
  EXPECT_NEAR(value.value(), 0.5, 1e-9);

  AnimatedValue there(driver, 0), reversing(driver, 0);
  there.animate(1, Animation::easeInOut(1).repeatForever(false));
  reversing.animate(1, Animation::easeInOut(1).repeatForever(true));
  // Both loops are a quarter into their second pass. The plain one has started again from 0, while
  // the reversing one is on its way back from 1.
  clock.advance(1.25);
  EXPECT_NEAR(there.value(), kEaseInOut.progress(0.25), 1e-9) << "starts over";
  EXPECT_NEAR(reversing.value(), 1 - kEaseInOut.progress(0.25), 1e-9) << "comes back";
  clock.advance(100);
  EXPECT_TRUE(there.isAnimating());
  EXPECT_TRUE(driver.frameTimerRunning()) << "a loop keeps the frames coming";
  there.set(0);
  reversing.set(0);
}

TEST_F(MotionTest, TheFrameTimerRunsOnlyWhileSomethingMoves) {
  EXPECT_FALSE(driver.frameTimerRunning());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  value.animate(1, Animation::easeOut(0.5));
  EXPECT_TRUE(driver.frameTimerRunning());
  clock.advance(0.25);
  // A quarter of a second at sixty frames gives 15, with one either way allowed for where the
  // first and last frames fall.
  EXPECT_GE(frames, 14) << "about sixty frames a second";
  EXPECT_LE(frames, 16);
  clock.advance(0.3);
  EXPECT_FALSE(driver.frameTimerRunning());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  const int settled = frames;
  clock.advance(5);
  EXPECT_EQ(frames, settled) << "no frames when idle";
  EXPECT_EQ(value.value(), 1);

  // An explicit tick after the end stops the timer as well.
  value.animate(0, Animation::easeOut(0.1));
  executor.runUntilIdle();
  EXPECT_TRUE(driver.frameTimerRunning());
  {
    // The driver's time is set well past the animation's 0.1 s, so a single tick by hand sees it
    // finished and must drop the timer without the clock moving.
    auto later = driver.freezeAt(clock.uptime() + 1);
    driver.tick();
  }
  EXPECT_FALSE(driver.frameTimerRunning());
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(MotionTest, AFrozenDriverHoldsEveryValueStill) {
  value.animate(1, Animation::easeInOut(1));
  const double start = clock.uptime();
  {
    auto frozen = driver.freezeAt(start + 0.5);
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
    clock.advance(0.2);
    EXPECT_NEAR(value.value(), 0.5, 1e-9);
  }
  // Freezing did not shift the animation's start: the value stands at the 0.2 s that really passed
  // and does not go on from the frozen 0.5.
  EXPECT_NEAR(value.value(), kEaseInOut.progress(0.2), 1e-9) << "the clock again once thawed";
}

TEST_F(MotionTest, AValueDestroyedMidFlightLeavesTheDriverIdle) {
  {
    AnimatedValue shortLived(driver, 0);
    shortLived.animate(5, Theme::quickSpring);
    EXPECT_EQ(driver.movingCount(), 1u);
  }
  EXPECT_EQ(driver.movingCount(), 0u);
  EXPECT_FALSE(driver.frameTimerRunning());
  // A frame still scheduled for the destroyed value would run here, so this advance has to pass
  // quietly.
  clock.advance(1);
}

}  // namespace
}  // namespace tovik::ui
