/*
 * Tests a clock that gives a widget a repeating time and asks the motion driver for frames only
 * while the widget is on screen and may move. The loop's start is fixed at the first show and
 * survives hiding, while running and requesting frames come and go with visibility, reduced motion
 * and shots. A small widget counts the repaint callbacks, and the fixture's clock supplies the
 * time. The wrapping and easing functions are checked on their own first.
 */
#include "app/onboarding/LoopClock.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/Appearance.h"
#include "tests/app/onboarding/OnboardingFixture.h"

namespace tovik::onboarding {
namespace {

// A widget looping every 2 s that counts its clock's repaints.
class Looping final : public QWidget {
 public:
  Looping() { resize(20, 20); }
  int repaints = 0;
  // Declared after repaints so that the counter is initialised before the clock whose callback
  // writes to it.
  LoopClock* clock = new LoopClock(this, 2.0, [this] { ++repaints; });
};

TEST(LoopClockMathTest, LoopTimeWrapsAndNeverRunsBackwards) {
  struct Case {
    double now, start, expected;
  };
  // 15.25 is 5.25 s after the start, which is two whole loops and 1.25 s. A time before the start
  // gives 0 rather than a negative remainder.
  const Case cases[] = {{10, 10, 0}, {11.5, 10, 1.5}, {12, 10, 0}, {15.25, 10, 1.25}, {9, 10, 0}, {-5, 10, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LoopClock::loopTime(c.now, c.start, 2), c.expected) << c.now;
  // The range is half open: exactly one period after the start is 0 again, never 2.
  for (double now = 10; now < 30; now += 0.37) {
    const double t = LoopClock::loopTime(now, 10, 2);
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 2);
  }
}

TEST(LoopClockMathTest, SmoothStepEasesBetweenItsEdges) {
  EXPECT_EQ(smoothStep(0.8, 1.0, 0.5), 0);
  EXPECT_EQ(smoothStep(0.8, 1.0, 0.8), 0);
  EXPECT_DOUBLE_EQ(smoothStep(0.8, 1.0, 0.9), 0.5);
  EXPECT_EQ(smoothStep(0.8, 1.0, 1.0), 1);
  EXPECT_EQ(smoothStep(0.8, 1.0, 7), 1);
  // The curve is t²(3 - 2t): at 0.25 that is 0.0625 × 2.5 = 0.15625.
  EXPECT_NEAR(smoothStep(0, 1, 0.25), 0.15625, 1e-12);
}

class LoopClockTest : public OnboardingTest {};

TEST_F(LoopClockTest, TheLoopStartsAtTheFirstShowAndWraps) {
  Looping w;
  EXPECT_FALSE(w.clock->isRunning()) << "nothing starts before the widget shows";
  EXPECT_EQ(driver.frameRequestCount(), 0u);
  // Time passes between construction and the first show, so the 0 read below proves that the loop
  // counts from the show.
  clock.advance(5);
  w.show();
  EXPECT_TRUE(w.clock->isRunning());
  EXPECT_EQ(driver.frameRequestCount(), 1u);
  EXPECT_DOUBLE_EQ(*w.clock->time(), 0);
  clock.advance(1.5);
  EXPECT_NEAR(*w.clock->time(), 1.5, 1e-9);
  clock.advance(0.75);
  EXPECT_NEAR(*w.clock->time(), 0.25, 1e-9) << "wrapped at 2 s";

  w.hide();
  EXPECT_FALSE(w.clock->isRunning());
  EXPECT_EQ(driver.frameRequestCount(), 0u);
  EXPECT_FALSE(driver.frameTimerRunning()) << "a hidden illustration asks for no frames";
  const int before = w.repaints;
  clock.advance(3);
  EXPECT_EQ(w.repaints, before);
  w.show();
  // Hidden time still counts: 1.5 + 0.75 + 3 = 5.25 s since the first show, which wraps to 1.25.
  EXPECT_NEAR(*w.clock->time(), 1.25, 1e-9) << "the same instance keeps its start";
}

TEST_F(LoopClockTest, ASecondGivesAtMostThirtyRepaintsWhateverTheFrameRate) {
  for (double interval : {1.0 / 60, 1.0 / 120, 1.0 / 144}) {
    SCOPED_TRACE(interval);
    // The faster driver stands in for the fixture's until the end of the pass. The widget is
    // declared after it and so is destroyed first, while its driver still exists.
    ui::MotionDriver fast(clock, executor, interval);
    ui::MotionDriver::Installation installed(fast);
    Looping w;
    w.show();
    // Drops whatever the show itself caused, so that only the following second is counted.
    w.repaints = 0;
    clock.advance(1.0);
    EXPECT_LE(w.repaints, 30);
    // At 144 frames a second a spacing of 1/30 s takes five whole frames, which gives 28.8
    // repaints; the lower bound leaves room for that.
    EXPECT_GE(w.repaints, 28) << "and it does keep repainting";
    w.hide();
  }
}

TEST_F(LoopClockTest, AClockSetBackGivesLoopTimeZero) {
  Looping w;
  w.show();
  clock.advance(1.2);
  const double now = clock.uptime();
  {
    // The driver's time stays 10 s back for as long as this object lives; after the block the loop
    // reads 1.2 again, so its start was not moved.
    const auto back = driver.freezeAt(now - 10);
    EXPECT_EQ(*w.clock->time(), 0);
    driver.tick();  // a frame on the earlier time does not stop the repaints either
  }
  EXPECT_NEAR(*w.clock->time(), 1.2, 1e-9);
}

TEST_F(LoopClockTest, ReduceMotionHoldsNoRequestAndShowsTheStaticPose) {
  Looping w;
  ui::setReduceMotionOverride(&w, true);
  w.show();
  // Waits until the window is really exposed, so that a clock which starts on painting has had its
  // chance to start wrongly.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_FALSE(w.clock->isRunning());
  EXPECT_EQ(driver.frameRequestCount(), 0u);
  EXPECT_EQ(w.clock->time(), std::nullopt);
  clock.advance(1);
  EXPECT_EQ(w.repaints, 0);

  // The desktop's own setting, turned on and off while the loop runs.
  ui::setReduceMotionOverride(&w, std::nullopt);
  // The clock takes up its frames again when it is painted live, and repaint() does that at once.
  // The system setting further down takes effect without such a call.
  w.repaint();
  EXPECT_TRUE(w.clock->isRunning()) << "motion allowed again: the loop runs";
  ui::AppearanceState::shared().setSystemReduceMotion(true);
  EXPECT_FALSE(w.clock->isRunning());
  EXPECT_EQ(driver.frameRequestCount(), 0u);
  ui::AppearanceState::shared().setSystemReduceMotion(false);
  EXPECT_TRUE(w.clock->isRunning());
}

TEST_F(LoopClockTest, AShotIsStillAndStartsNothing) {
  Looping w;
  shot(w, "unshown");
  EXPECT_FALSE(w.clock->isRunning());
  EXPECT_EQ(driver.frameRequestCount(), 0u);

  w.show();
  ASSERT_TRUE(w.clock->isRunning());
  shot(w, "shown");
  EXPECT_FALSE(w.clock->isRunning()) << "painted into a shot, the loop let go of its frames";
  // Lets the pending live paint happen; until then the clock stays stopped after the shot.
  QApplication::processEvents();
  EXPECT_TRUE(w.clock->isRunning()) << "and takes them again once painted live";
}

}  // namespace
}  // namespace tovik::onboarding
