/*
 * Exercises sleep() on a clock: the order of wake-ups, cancellation, and what happens to a frame
 * destroyed while it sleeps. Most tests drive coroutines with a virtual clock moved by advance(),
 * and read the results from a shared event list or from values the coroutines write through
 * pointers. Those pointers refer to locals of the test, so the locals must outlive the tasks. The
 * lifetime test builds its own executor, clock and scope to control which dies first, and the last
 * test sleeps for real on the system clock.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "RuntimeFixture.h"

namespace tovik::testing {
namespace {

using SleepTest = RuntimeTest;

Task<void> sleeper(Clock* clock, double seconds, std::vector<std::string>* events, std::string name) {
  co_await sleep(*clock, seconds);
  // The stamp is whole seconds since 5000, and the cast truncates: a wake-up at 1.5 is logged as
  // "@1".
  events->push_back(name + "@" + std::to_string(static_cast<int>(clock->continuous() - 5000)));
}

TEST_F(SleepTest, AdvanceFiresSleepsInDeadlineOrderWithTiesInSchedulingOrder) {
  start(sleeper(&clock, 3, &events, "c"));
  start(sleeper(&clock, 1, &events, "a1"));
  start(sleeper(&clock, 1, &events, "a2"));
  start(sleeper(&clock, 2, &events, "b"));
  clock.advance(0.5);
  EXPECT_TRUE(events.empty());
  // This one step goes from 0.5 to 2.5 and passes the deadlines 1, 1 and 2. The stamps show that
  // each task wakes with the clock at its own deadline; reading the end of the step would give
  // "a1@2".
  clock.advance(2);
  EXPECT_EQ(events, (std::vector<std::string>{"a1@1", "a2@1", "b@2"}));
  clock.advance(0.5);
  EXPECT_EQ(events, (std::vector<std::string>{"a1@1", "a2@1", "b@2", "c@3"}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

Task<void> chainedSleeps(Clock* clock, std::vector<std::string>* events) {
  co_await sleep(*clock, 1);
  events->push_back("one");
  co_await sleep(*clock, 1);  // scheduled during the advance, still inside it
  events->push_back("two");
}

TEST_F(SleepTest, ASleepStartedDuringAnAdvanceFiresInTheSameAdvance) {
  start(chainedSleeps(&clock, &events));
  start(sleeper(&clock, 1.5, &events, "middle"));
  // The deadlines are 1, 1.5 and 1 + 1 = 2. The second chained sleep does not exist when the
  // advance begins, yet it must be ordered after "middle" and still fire at the very end of the
  // step.
  clock.advance(2);
  EXPECT_EQ(events, (std::vector<std::string>{"one", "middle@1", "two"}));
}

TEST_F(SleepTest, TheThreeTimesAdvanceTogether) {
  const double uptime = clock.uptime();
  const double continuous = clock.continuous();
  const auto wall = clock.wallNow();
  // 90.25 is exact in binary and equals a whole 90250 ms, so the wall clock can be compared
  // without a tolerance.
  clock.advance(90.25);
  EXPECT_DOUBLE_EQ(clock.uptime() - uptime, 90.25);
  EXPECT_DOUBLE_EQ(clock.continuous() - continuous, 90.25);
  EXPECT_EQ(clock.wallNow() - wall, std::chrono::milliseconds(90250));
}

// The outcome stays empty while the task is suspended, so a test can tell sleeping from slept and
// cancelled. The probe's count shows that the frame's locals were destroyed.
Task<void> sleepRecordingOutcome(Clock* clock, double seconds, std::string* outcome, int* probeCount) {
  DestructionProbe probe(probeCount);
  try {
    co_await sleep(*clock, seconds);
    *outcome = "slept";
  } catch (const CancellationError&) {
    *outcome = "cancelled";
  }
}

TEST_F(SleepTest, CancellationWakesASleepAtOnce) {
  std::string outcome;
  int destroyed = 0;
  auto handle = start(sleepRecordingOutcome(&clock, 60, &outcome, &destroyed));
  clock.advance(10);
  EXPECT_TRUE(outcome.empty());
  handle.cancel();
  executor.runUntilIdle();  // no time passes
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_EQ(clock.pendingTimers(), 0u) << "the timer is removed, not left to fire";
  EXPECT_EQ(destroyed, 1);
}

TEST_F(SleepTest, ASleepInACancelledTaskDoesNotSuspend) {
  std::string outcome;
  int destroyed = 0;
  auto handle = scope.spawn(sleepRecordingOutcome(&clock, 60, &outcome, &destroyed));
  // spawn() has only queued the start, so the task is cancelled before its body runs and reaches
  // the sleep already cancelled.
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(outcome, "cancelled");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(SleepTest, ZeroSleepDoesNotSuspend) {
  std::string outcome;
  int destroyed = 0;
  start(sleepRecordingOutcome(&clock, 0, &outcome, &destroyed));
  // The clock was never advanced, so the sleep must have completed within start().
  EXPECT_EQ(outcome, "slept");
}

Task<void> sleepThenMark(Clock* clock, bool* resumed, int* probeCount) {
  DestructionProbe probe(probeCount);
  co_await sleep(*clock, 5);
  *resumed = true;
}

// The classic fault: a wake-up already posted to the executor when the sleeping task is
// destroyed. It must find nothing to resume (the sanitizer build catches a resumed frame).
TEST(SleepLifetime, ATaskDestroyedWithItsWakeUpPendingIsNeverResumed) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  bool resumed = false;
  int destroyed = 0;
  {
    // The scope sits in an inner block so that it dies before the clock and executor its task
    // refers to.
    TaskScope scope(executor);
    auto handle = scope.spawn(sleepThenMark(&clock, &resumed, &destroyed));
    executor.runUntilIdle();
    handle.cancel();  // posts the wake-up
    EXPECT_TRUE(executor.hasPendingJobs());
  }  // the scope destroys the suspended frame before the wake-up runs
  EXPECT_EQ(destroyed, 1);
  // Draining the queue runs the stale wake-up, and advancing past the 5 second deadline would
  // expose a timer left behind.
  executor.runUntilIdle();
  clock.advance(10);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

Task<void> realSleep(double seconds, double* slept) {
  const double before = Clock::system().continuous();
  co_await sleep(Clock::system(), seconds);
  *slept = Clock::system().continuous() - before;
}

TEST(SystemClock, SleepsOnContinuousTime) {
  RunLoopExecutor loop;
  double slept = 0;
  {
    TaskScope scope(loop);
    // The lambda takes its pointers as parameters, not captures. Parameters are copied into the
    // coroutine frame, while captures would live in the closure, a temporary that is gone before
    // the loop runs the body.
    scope.spawn([](double* out, RunLoopExecutor* l) -> Task<void> {
      co_await realSleep(0.02, out);
      // Ends loop.run() below; without it the test would keep waiting in the loop.
      l->stop();
    }(&slept, &loop));
    loop.run();
  }
  EXPECT_GE(slept, 0.02);
  EXPECT_LT(slept, 5.0);
  EXPECT_GE(Clock::system().continuous(), Clock::system().uptime()) << "boot time includes suspended time";
}

}  // namespace
}  // namespace tovik::testing
