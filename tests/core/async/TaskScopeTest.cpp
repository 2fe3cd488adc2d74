/*
 * Checks how a TaskScope starts, joins, cancels and destroys its tasks. The coroutines append what
 * happened to them to a shared list, so the order of its entries is what most tests compare.
 * spawn() only queues a task, while the tests count on start() having run it up to its first
 * suspension. The lifetime tests put the scope in an inner block, so that its destructor runs
 * while the executor and clock still exist and can show whether anything is resumed later.
 */
#include <gtest/gtest.h>

#include "RuntimeFixture.h"

namespace tovik::testing {
namespace {

using TaskScopeTest = RuntimeTest;

Task<void> mark(std::vector<std::string>* events, std::string name) {
  events->push_back(name);
  co_return;
}

TEST_F(TaskScopeTest, SpawnStartsOnTheExecutorNotInline) {
  // mark() has no suspension point, so an inline start would already have filled the list by the
  // next line.
  scope.spawn(mark(&events, "ran"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(scope.activeCount(), 1u);
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"ran"}));
  EXPECT_EQ(scope.activeCount(), 0u) << "a finished task is destroyed at once";
}

Task<void> child(Clock* clock, std::vector<std::string>* events) {
  try {
    co_await sleep(*clock, 100);
    events->push_back("child slept");
  } catch (const CancellationError&) {
    events->push_back("child cancelled");
    // Rethrowing carries the cancellation on to the awaiting parent. If it were swallowed, the
    // child would end normally and the parent would log "parent continued".
    throw;
  }
}

Task<void> parent(Clock* clock, std::vector<std::string>* events) {
  try {
    co_await child(clock, events);
    events->push_back("parent continued");
  } catch (const CancellationError&) {
    // The parent handles the cancellation and ends normally, which is enough for its handle to
    // report done.
    events->push_back("parent cancelled");
  }
}

TEST_F(TaskScopeTest, CancellationReachesAnAwaitedChild) {
  auto handle = start(parent(&clock, &events));
  // One second of the child's 100 passes, so the cancel finds the child suspended in its sleep and
  // the parent suspended on the child.
  clock.advance(1);
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"child cancelled", "parent cancelled"}));
  EXPECT_TRUE(handle.isDone());
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

Task<void> suspendForever(Clock* clock, std::vector<std::string>* events, int* destroyed) {
  DestructionProbe probe(destroyed);
  events->push_back("started");
  co_await sleep(*clock, 1e9);
  events->push_back("resumed");
}

// Adds a second probe around an awaited task, so destroying one spawned task should count twice.
Task<void> nestedSuspend(Clock* clock, std::vector<std::string>* events, int* destroyed) {
  DestructionProbe probe(destroyed);
  co_await suspendForever(clock, events, destroyed);
  events->push_back("outer resumed");
}

TEST(TaskScopeLifetime, DestructorDestroysSuspendedTasksWithoutResumingThem) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  std::vector<std::string> events;
  int destroyed = 0;
  {
    TaskScope scope(executor);
    scope.spawn(nestedSuspend(&clock, &events, &destroyed));
    scope.spawn(suspendForever(&clock, &events, &destroyed));
    // The bodies must run up to their sleeps first, since a probe exists only once its body has
    // started.
    executor.runUntilIdle();
    EXPECT_EQ(scope.activeCount(), 2u);
  }
  // Two probes belong to nestedSuspend() and the task it awaits, the third to the directly spawned
  // suspendForever().
  EXPECT_EQ(destroyed, 3) << "every frame, the awaited child's included, is destroyed";
  executor.runUntilIdle();
  // 2e9 lies beyond the 1e9 second sleeps, so a timer that survived the scope would fire here and
  // log "resumed".
  clock.advance(2e9);
  EXPECT_EQ(events, (std::vector<std::string>{"started", "started"}));
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(TaskScopeLifetime, ATaskNeverStartedIsDestroyedWithTheScope) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  std::vector<std::string> events;
  int destroyed = 0;
  {
    TaskScope scope(executor);
    scope.spawn(suspendForever(&clock, &events, &destroyed));
  }
  executor.runUntilIdle();  // the start posted by spawn finds nothing
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(destroyed, 0) << "the body never ran, so its local was never built";
}

Task<void> worker(Clock* clock, double seconds, std::vector<std::string>* events, std::string name) {
  co_await sleep(*clock, seconds);
  events->push_back(name + " done");
}

// The handle is taken by value, so the frame holds its own and does not depend on the caller's
// variable.
Task<void> waitFor(TaskHandle other, std::vector<std::string>* events, std::string name) {
  try {
    co_await other.join();
    events->push_back(name + " joined");
  } catch (const CancellationError&) {
    events->push_back(name + " stopped waiting");
  }
}

TEST_F(TaskScopeTest, JoinWaitsForTheEndOfAnotherTask) {
  auto first = start(worker(&clock, 5, &events, "first"));
  start(waitFor(first, &events, "second"));
  clock.advance(4);
  EXPECT_TRUE(events.empty());
  // 4 + 1 reaches the worker's deadline of 5. The worker logs before it ends, and the joiner
  // resumes only after that, still within this advance.
  clock.advance(1);
  EXPECT_EQ(events, (std::vector<std::string>{"first done", "second joined"}));

  events.clear();
  start(waitFor(first, &events, "late"));  // joining a finished task does not wait
  EXPECT_EQ(events, (std::vector<std::string>{"late joined"}));
}

TEST_F(TaskScopeTest, AWaiterCancelledWhileJoiningStopsWaitingAndTheOtherTaskGoesOn) {
  auto first = start(worker(&clock, 5, &events, "first"));
  auto waiter = start(waitFor(first, &events, "second"));
  // Only the waiter is cancelled. The worker's sleep keeps its timer and still ends at 5 seconds.
  waiter.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"second stopped waiting"}));
  clock.advance(5);
  EXPECT_EQ(events, (std::vector<std::string>{"second stopped waiting", "first done"}));
}

Task<void> failAfter(Clock* clock, double seconds) {
  co_await sleep(*clock, seconds);
  throw Error("ProbeError", "boom", "Проба.");
}

TEST_F(TaskScopeTest, UnhandledErrorsAreReportedButCancellationIsNot) {
  std::vector<std::string> reported;
  setUnhandledTaskErrorHandler([&](std::exception_ptr error) {
    try {
      // An exception_ptr cannot be inspected directly, so it is rethrown to get back the typed
      // error.
      std::rethrow_exception(error);
    } catch (const Error& e) {
      reported.push_back(e.typeName());
    }
  });
  start(failAfter(&clock, 1));
  auto cancelled = start(failAfter(&clock, 2));
  // Cancelled before its 2 seconds are up, this task leaves its sleep with a CancellationError and
  // does not reach its own throw.
  cancelled.cancel();
  // Passes both deadlines, 1 and 2, so a single report means the cancelled task stayed silent.
  clock.advance(3);
  // The handler refers to the local list, so it has to be removed before the test returns.
  setUnhandledTaskErrorHandler(nullptr);
  EXPECT_EQ(reported, (std::vector<std::string>{"ProbeError"}));
}

}  // namespace
}  // namespace tovik::testing
