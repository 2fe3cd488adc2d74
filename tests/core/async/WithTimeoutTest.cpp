/*
 * Checks withTimeout(), which races an operation against a time limit on the clock. Whichever side
 * loses is cancelled, and the caller learns the outcome only after an operation that lost has
 * ended. race() turns each outcome into a log line, so the order of the list shows that sequence.
 * An empty timer count at the end shows that neither sleep was left behind.
 */
#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "core/async/WithTimeout.h"

namespace tovik::testing {
namespace {

using WithTimeoutTest = RuntimeTest;

// An operation that logs how it ended, so the tests can see it was awaited to its end.
Task<int> operation(Clock* clock, double seconds, std::vector<std::string>* events) {
  try {
    co_await sleep(*clock, seconds);
  } catch (const CancellationError&) {
    events->push_back("operation cancelled");
    // Without the rethrow a cancelled operation would go on to log "operation done" and return 7.
    throw;
  }
  events->push_back("operation done");
  co_return 7;
}

Task<void> race(Clock* clock, double work, double limit, std::vector<std::string>* events) {
  try {
    const int value = co_await withTimeout(*clock, limit, operation(clock, work, events));
    events->push_back("value " + std::to_string(value));
  } catch (const TimeoutError&) {
    events->push_back("timed out");
  } catch (const CancellationError&) {
    events->push_back("race cancelled");
  }
}

TEST_F(WithTimeoutTest, TheOperationWinsAndTheSleepIsCancelled) {
  start(race(&clock, 1, 10, &events));
  // Reaches the operation's 1 second but not the 10 second limit, whose timer is still waiting
  // when the race is decided.
  clock.advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"operation done", "value 7"}));
  EXPECT_EQ(clock.pendingTimers(), 0u) << "the losing sleep is cancelled, not left waiting";
}

TEST_F(WithTimeoutTest, TheSleepWinsAndTheOperationIsCancelledAndAwaitedFirst) {
  start(race(&clock, 10, 1, &events));
  clock.advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"operation cancelled", "timed out"}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

Task<int> immediateFailure() {
  throw Error("ProbeError", "bad", "Проба.");
  // Never reached, but the keyword makes this function a coroutine. The error is therefore raised
  // when the task runs and not by the call that creates it.
  co_return 0;
}

Task<void> raceFailure(Clock* clock, std::string* caught) {
  try {
    co_await withTimeout(*clock, 5, immediateFailure());
  } catch (const Error& e) {
    *caught = e.typeName();
  }
}

TEST_F(WithTimeoutTest, TheOperationsErrorPassesThrough) {
  std::string caught;
  start(raceFailure(&clock, &caught));
  // The clock has not moved, so the error came through without waiting for the 5 second limit.
  EXPECT_EQ(caught, "ProbeError");
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(WithTimeoutTest, CancellingTheCallerCancelsBothAndEndsWithCancellation) {
  auto handle = start(race(&clock, 10, 20, &events));
  // At 1 second neither the 10 second operation nor the 20 second limit is due, so only the
  // caller's cancellation can end the race.
  clock.advance(1);
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"operation cancelled", "race cancelled"}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

Task<void> uncooperative(Clock* clock, std::vector<std::string>* events) {
  // Ignores cancellation for a while: the race must still wait for it.
  try {
    co_await sleep(*clock, 100);
  } catch (const CancellationError&) {
    events->push_back("asked to stop");
  }
  // Reached after the cancellation too, so this loser ends normally. The race must still report a
  // timeout and not take that as success.
  events->push_back("finished anyway");
}

Task<void> raceUncooperative(Clock* clock, std::vector<std::string>* events) {
  try {
    // The operation is a Task<void> here, so the race has no value to return.
    co_await withTimeout(*clock, 1, uncooperative(clock, events));
  } catch (const TimeoutError&) {
    events->push_back("timed out");
  }
}

TEST_F(WithTimeoutTest, TheTimeoutIsReportedOnlyAfterTheLoserEnded) {
  start(raceUncooperative(&clock, &events));
  clock.advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"asked to stop", "finished anyway", "timed out"}));
}

}  // namespace
}  // namespace tovik::testing
