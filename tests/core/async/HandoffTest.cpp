/*
 * Covers awaiting work that runs elsewhere: handOff() starts a task in another scope and executor,
 * and SharedTask lets several callers wait for one task. The first test uses a real worker thread
 * and compares thread ids. The others put caller and worker on the fixture's one executor with
 * virtual time, so the order of cancellation events is exact. The coroutines report through a
 * shared list of strings, which the tests compare.
 */
#include "core/async/Handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/async/SerialQueue.h"
#include "core/async/SharedTask.h"
#include "tests/core/async/RuntimeFixture.h"

namespace tovik {
namespace {

using testing::RuntimeTest;

Task<std::thread::id> threadOfTask() { co_return std::this_thread::get_id(); }

// The co_return after the throw is never reached, but it makes this function a coroutine, so the
// error appears when the task is awaited and not when it is called.
Task<int> failingWork() {
  throw std::runtime_error("broken");
  co_return 0;
}

// Records the cancellation and throws it on, so that whoever awaits the task sees it as well.
Task<int> sleepy(Clock* clock, std::vector<std::string>* events) {
  try {
    co_await sleep(*clock, 10);
  } catch (const CancellationError&) {
    events->push_back("worker cancelled");
    throw;
  }
  co_return 1;
}

TEST(HandoffTest, RunsOnTheOtherExecutorAndResumesTheCallerOnItsOwn) {
  ManualExecutor home;
  SerialQueue worker("tovik.test.worker");
  // Held by pointer so that the test can destroy it on the worker's thread at a moment of its
  // choosing.
  auto workerScope = std::make_unique<TaskScope>(worker);
  std::thread::id ran, resumed;
  std::exception_ptr error;
  bool done = false;
  TaskScope scope(home);
  // The lambda captures nothing on purpose. Parameters are copied into the coroutine frame,
  // whereas captures would live in the lambda object, which is gone after this statement while the
  // task still runs.
  scope.spawn([](Executor* w, TaskScope* s, std::thread::id* ran, std::thread::id* resumed, std::exception_ptr* error,
                 bool* done) -> Task<void> {
    *ran = co_await handOff(w, s, threadOfTask());
    *resumed = std::this_thread::get_id();
    try {
      co_await handOff(w, s, failingWork());
    } catch (...) {
      *error = std::current_exception();
    }
    *done = true;
  }(&worker, workerScope.get(), &ran, &resumed, &error, &done));
  ASSERT_TRUE(home.runUntil([&] { return done; }));
  EXPECT_NE(ran, std::this_thread::get_id());
  EXPECT_EQ(resumed, std::this_thread::get_id());
  EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
  // The worker's scope ends on the worker, before the test's locals go.
  std::atomic<bool> ended = false;
  worker.post([&workerScope, &ended, &home] {
    workerScope.reset();
    ended = true;
    home.post([] {});  // wakes the waiting executor
  });
  EXPECT_TRUE(home.runUntil([&] { return ended.load(); }));
}

class HandoffCancellationTest : public RuntimeTest {
 protected:
  // A member of the derived class, so it is destroyed before the fixture's own scope, clock and
  // executor.
  TaskScope workerScope{executor};
};

Task<void> awaitSleepy(TaskScope* workerScope, Executor* executor, Clock* clock, std::vector<std::string>* events) {
  try {
    const int value = co_await handOff(executor, workerScope, sleepy(clock, events));
    events->push_back("value " + std::to_string(value));
  } catch (const CancellationError&) {
    events->push_back("caller cancelled");
  }
}

TEST_F(HandoffCancellationTest, TheCallersCancellationReachesTheTaskAndItsEndIsAwaited) {
  auto caller = start(awaitSleepy(&workerScope, &executor, &clock, &events));
  // One of the ten seconds has passed, so the worker is still asleep when the cancel arrives.
  clock.advance(1);
  caller.cancel();
  executor.runUntilIdle();
  // The worker's entry comes first: the caller resumes only after the task it cancelled has ended.
  EXPECT_EQ(events, (std::vector<std::string>{"worker cancelled", "caller cancelled"}));
  EXPECT_EQ(workerScope.activeCount(), 0u);
}

TEST_F(HandoffCancellationTest, AScopeDestroyedUnderTheTaskEndsTheWaitCancelled) {
  auto owned = std::make_unique<TaskScope>(executor);
  start(awaitSleepy(owned.get(), &executor, &clock, &events));
  owned.reset();
  executor.runUntilIdle();
  // There is no "worker cancelled" entry, because the sleeping task was destroyed with its scope
  // and its catch block never ran.
  EXPECT_EQ(events, std::vector<std::string>{"caller cancelled"});
}

// The shared task is taken by value, so the coroutine frame holds its own handle for the whole
// wait.
Task<void> waitShared(SharedTask<int> shared, WaitCancellation mode, std::string name,
                      std::vector<std::string>* events) {
  try {
    const int value = co_await shared.wait(mode);
    events->push_back(name + " got " + std::to_string(value));
  } catch (const CancellationError&) {
    events->push_back(name + " cancelled");
  }
}

TEST_F(HandoffCancellationTest, SharedTaskWaitersChooseWhatTheirCancellationDoes) {
  const SharedTask<int> shared(scope, executor, sleepy(&clock, &events));
  auto leaving = start(waitShared(shared, WaitCancellation::leave, "leaving", &events));
  auto staying = start(waitShared(shared, WaitCancellation::ignore, "staying", &events));
  leaving.cancel();
  staying.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(events, std::vector<std::string>{"leaving cancelled"}) << "the task goes on";
  // Completes the ten-second sleep. The waiter that ignored its cancellation now gets the value 1,
  // while the one that left gets nothing more.
  clock.advance(10);
  EXPECT_EQ(events, (std::vector<std::string>{"leaving cancelled", "staying got 1"}));

  const SharedTask<int> second(scope, executor, sleepy(&clock, &events));
  auto forwarding = start(waitShared(second, WaitCancellation::forward, "forwarding", &events));
  auto other = start(waitShared(second, WaitCancellation::leave, "other", &events));
  // Only this waiter is cancelled, but forwarding passes that to the task itself, which ends the
  // wait of the other one too.
  forwarding.cancel();
  executor.runUntilIdle();
  EXPECT_EQ(events.back(), "other cancelled") << "every waiter sees the task's cancellation";
  EXPECT_TRUE(second.isDone());
}

}  // namespace
}  // namespace tovik
