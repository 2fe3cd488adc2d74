/*
 * Checks the Task coroutine type itself: lazy start, returned values, exceptions, and the context
 * a body can read with co_await. Since only a coroutine can await, small void coroutines await the
 * task under test and store what they got through a pointer. The tests then read that value after
 * start(), after the clock has advanced, or once the executor is idle.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "RuntimeFixture.h"

namespace tovik::testing {
namespace {

using TaskTest = RuntimeTest;

Task<int> record(std::vector<std::string>* events, std::string name, int value) {
  events->push_back(name);
  co_return value;
}

Task<void> sumInto(std::vector<std::string>* events, int* out) {
  // Calling record() only creates the task, so "created" must come before "first" in the list. A
  // named task has to be moved into co_await, while the second one is awaited as a temporary.
  auto first = record(events, "first", 1);
  events->push_back("created");
  const int a = co_await std::move(first);
  const int b = co_await record(events, "second", 2);
  *out = a + b;
}

TEST_F(TaskTest, StartsOnlyWhenAwaitedAndReturnsValues) {
  int sum = 0;
  start(sumInto(&events, &sum));
  EXPECT_EQ(events, (std::vector<std::string>{"created", "first", "second"}));
  EXPECT_EQ(sum, 3);
}

// A unique_ptr cannot be copied, so this compiles only if the value is moved all the way to the
// awaiter.
Task<std::unique_ptr<int>> moveOnly() { co_return std::make_unique<int>(7); }

Task<void> takeMoveOnly(int* out) {
  auto value = co_await moveOnly();
  *out = *value;
}

TEST_F(TaskTest, CarriesMoveOnlyValues) {
  int out = 0;
  start(takeMoveOnly(&out));
  EXPECT_EQ(out, 7);
}

Task<int> throwsAfterSleep(Clock* clock) {
  // Suspends first, so the exception is thrown in a body resumed by the clock and not during the
  // first run.
  co_await sleep(*clock, 1);
  throw Error("ProbeError", "failed", "Проба.");
}

Task<void> catchInto(Clock* clock, std::string* caught) {
  try {
    co_await throwsAfterSleep(clock);
  } catch (const Error& e) {
    *caught = e.typeName() + "." + e.caseName().value_or("");
  }
}

TEST_F(TaskTest, PropagatesExceptionsToTheAwaiter) {
  std::string caught;
  start(catchInto(&clock, &caught));
  EXPECT_TRUE(caught.empty());
  clock.advance(1);
  EXPECT_EQ(caught, "ProbeError.failed");
}

Task<int> ready(int value) { co_return value; }

Task<void> longChain(long* total) {
  // Each await finishes without waiting for anything. If every one left a stack frame behind, a
  // million of them would overflow the stack.
  for (int i = 0; i < 1'000'000; ++i) *total += co_await ready(1);
}

TEST_F(TaskTest, LongChainsOfReadyTasksDoNotGrowTheStack) {
  long total = 0;
  start(longChain(&total));
  EXPECT_EQ(total, 1'000'000);
}

Task<void> neverRuns(int* runs) {
  ++*runs;
  co_return;
}

TEST_F(TaskTest, ATaskDestroyedBeforeStartingNeverRuns) {
  int runs = 0;
  { auto task = neverRuns(&runs); }
  // Gives a start posted by mistake the chance to run before the count is checked.
  executor.runUntilIdle();
  EXPECT_EQ(runs, 0);
}

Task<void> readContext(Executor** seenExecutor, bool* cancelledBefore) {
  Executor& current = co_await currentExecutor;
  *seenExecutor = &current;
  *cancelledBefore = co_await isCancelled;
}

TEST_F(TaskTest, KnowsItsExecutorAndCancellation) {
  Executor* seen = nullptr;
  // Starts as true, so the false expected below must have been written by the task.
  bool cancelled = true;
  start(readContext(&seen, &cancelled));
  EXPECT_EQ(seen, &executor);
  EXPECT_FALSE(cancelled);
}

Task<void> checkThenMark(bool* passedCheck) {
  co_await checkCancellation;
  *passedCheck = true;
}

TEST_F(TaskTest, CheckCancellationThrowsOnlyWhenCancelled) {
  bool passed = false;
  auto handle = scope.spawn(checkThenMark(&passed));
  // The task is queued but not started, so its check sees the cancellation on the first run and
  // throws before the flag is set.
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_FALSE(passed);
  EXPECT_TRUE(handle.isDone());

  start(checkThenMark(&passed));
  EXPECT_TRUE(passed);
}

Task<void> keepStopToken(std::stop_token* out, Clock* clock) {
  std::stop_token token = co_await currentStopToken;
  *out = token;
  // Keeps the task suspended, so that it is still alive when the test cancels it.
  co_await sleep(*clock, 10);
}

TEST_F(TaskTest, TheStopTokenSeesTheTasksCancellationFromAnyThread) {
  std::stop_token token;
  auto handle = scope.spawn(keepStopToken(&token, &clock));
  executor.runUntilIdle();
  // A default-constructed stop_token has no state and cannot be stopped, so this shows that the
  // task stored a real one.
  ASSERT_TRUE(token.stop_possible());
  EXPECT_FALSE(token.stop_requested());
  // Joined at once, so the other thread has finished reading before the cancel below.
  std::thread([&] { EXPECT_FALSE(token.stop_requested()); }).join();
  handle.cancel();
  EXPECT_TRUE(token.stop_requested()) << "seen at once, before the task wakes";
  executor.runUntilIdle();
  EXPECT_TRUE(handle.isDone());
}

}  // namespace
}  // namespace tovik::testing
