/*
 * Drives a repeating timer with virtual time and records when each tick ran, relative to the start
 * of the test. The clock decides when a deadline is due and the executor runs the action, so a
 * test can delay the second without the first. The count of pending timers shows whether a next
 * tick is scheduled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/RepeatingTimer.h"
#include "core/async/VirtualClock.h"

namespace tovik {
namespace {

// The order of the members matters: the clock is built on the executor, and the start time is read
// from the clock.
class RepeatingTimerTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::vector<double> ticks;  // seconds since the test began
  double start = clock.continuous();
  void tick() { ticks.push_back(clock.continuous() - start); }
};

TEST_F(RepeatingTimerTest, TicksEveryIntervalFromOneIntervalAfterItIsMade) {
  RepeatingTimer timer(clock, executor, 1.5, [this] { tick(); });
  clock.advance(1.4);
  EXPECT_TRUE(ticks.empty());
  // The time is now 4.6, just past the third deadline at 4.5 and short of the next at 6.0.
  clock.advance(3.2);
  EXPECT_EQ(ticks, (std::vector<double>{1.5, 3.0, 4.5}));
  EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(RepeatingTimerTest, ATickRunLateKeepsTheCadenceAndSkipsWhatItMissed) {
  // An executor the clock does not drain: the tick due at 1 waits there until 3.5.
  ManualExecutor busy;
  RepeatingTimer timer(clock, busy, 1.0, [this] { tick(); });
  clock.advance(3.5);
  EXPECT_TRUE(ticks.empty());
  busy.runUntilIdle();
  // Brings the time to 4.0, the next multiple of the interval. Counting from the late tick would
  // give 4.5 instead.
  clock.advance(0.5);
  busy.runUntilIdle();
  // No burst for the deadlines 2 and 3: the next tick after the late one is at 4.
  EXPECT_EQ(ticks, (std::vector<double>{3.5, 4.0}));
  EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(RepeatingTimerTest, NoTickAfterTheTimerIsDestroyedEvenOneAlreadyDue) {
  auto timer = std::make_unique<RepeatingTimer>(clock, executor, 1.0, [this] { tick(); });
  clock.advance(1.0);
  ASSERT_EQ(ticks.size(), 1u);
  timer.reset();
  EXPECT_EQ(clock.pendingTimers(), 0u);
  clock.advance(5.0);
  EXPECT_EQ(ticks.size(), 1u);
}

TEST_F(RepeatingTimerTest, AnActionMayDestroyItsOwnTimer) {
  std::unique_ptr<RepeatingTimer> timer;
  // Assigned separately from its declaration because the action refers to the variable in order to
  // destroy the timer while it runs.
  timer = std::make_unique<RepeatingTimer>(clock, executor, 1.0, [&] {
    tick();
    timer.reset();
  });
  clock.advance(3.0);
  EXPECT_EQ(ticks, (std::vector<double>{1.0}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RepeatingTimerTest, RejectsAnIntervalThatIsNotPositive) {
  EXPECT_THROW(RepeatingTimer(clock, executor, 0.0, [] {}), std::invalid_argument);
  EXPECT_THROW(RepeatingTimer(clock, executor, -1.0, [] {}), std::invalid_argument);
}

}  // namespace
}  // namespace tovik
