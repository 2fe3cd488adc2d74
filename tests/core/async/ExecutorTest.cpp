/*
 * Exercises the executors by posting jobs and watching when, where and in what order they run.
 * ManualExecutor is drained by hand on the test's thread, EventLoopExecutor calls a wake handler
 * so that an outer loop knows to run a batch, and RunLoopExecutor blocks in run() until stop().
 * Tests with a second thread use atomics for what both threads touch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/Sleep.h"
#include "tests/support/BlockOn.h"

namespace tovik {
namespace {

TEST(QueueExecutor, RunsJobsInPostingOrderAndKnowsItsThread) {
  ManualExecutor executor;
  std::vector<int> order;
  EXPECT_FALSE(executor.isCurrent());
  for (int i = 0; i < 5; ++i) {
    executor.post([&, i] {
      EXPECT_TRUE(executor.isCurrent());
      order.push_back(i);
    });
  }
  EXPECT_TRUE(order.empty()) << "post never runs inline";
  EXPECT_EQ(executor.runUntilIdle(), 5u);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(executor.isCurrent());
}

TEST(QueueExecutor, BatchLeavesJobsPostedDuringItForTheNextBatch) {
  ManualExecutor executor;
  int reposts = 0;
  // The job captures itself by reference and reposts itself on each run, so the queue never
  // empties. A batch that also took newly posted jobs would never return.
  std::function<void()> again = [&] {
    ++reposts;
    executor.post(again);
  };
  executor.post(again);
  EXPECT_EQ(executor.runBatch(), 1u);
  EXPECT_EQ(reposts, 1);
  EXPECT_TRUE(executor.hasPendingJobs());
  EXPECT_EQ(executor.runBatch(), 1u);
  EXPECT_EQ(reposts, 2);
}

TEST(EventLoopExecutor, WakesTheLoopOnceWhenWorkArrivesFromAnotherThread) {
  std::atomic<int> wakes{0};
  EventLoopExecutor executor([&] { ++wakes; });
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) executor.post([] {});
  });
  poster.join();
  EXPECT_EQ(wakes.load(), 1) << "only the post into an empty queue wakes the loop";
  EXPECT_EQ(executor.runBatch(), 3u);
  // The batch emptied the queue, so this post is again the first into an empty one and brings the
  // count from 1 to 2.
  executor.post([] {});
  EXPECT_EQ(wakes.load(), 2);
}

// A job can run (and its owner drop the executor) before the post that queued it returned.
// The executor must wait for that post instead of letting it touch freed memory (the
// sanitizer build catches it; a slow wake handler widens the window).
TEST(EventLoopExecutor, MayBeDestroyedAsSoonAsAJobPostedFromAnotherThreadHasRun) {
  for (int round = 0; round < 300; ++round) {
    std::atomic<int> spin{0};
    auto executor = std::make_unique<EventLoopExecutor>([&] {
      for (int i = 0; i < 2000; ++i) spin.fetch_add(1, std::memory_order_relaxed);
    });
    EventLoopExecutor* target = executor.get();
    std::atomic<bool> ran{false};
    std::thread poster([&] { target->post([&] { ran = true; }); });
    while (!ran.load()) target->runBatch();
    // The flag is set inside the job, so the poster may still be in the wake handler at this
    // point.
    executor.reset();
    poster.join();
    // One post into an empty queue means one wake, and the full 2000 steps show that the handler
    // ran to its end.
    EXPECT_EQ(spin.load(), 2000);
  }
}

Task<int> answerAfter(double seconds) {
  co_await sleep(Clock::system(), seconds);
  co_return 42;
}

Task<int> failing() {
  co_await sleep(Clock::system(), 0.001);
  throw Error("ProbeError", "broken", "Проба.");
}

TEST(RunLoopExecutor, BlockOnRunsATaskToItsValueOrError) {
  RunLoopExecutor loop;
  EXPECT_EQ(blockOn(loop, answerAfter(0.001)), 42);
  try {
    blockOn(loop, failing());
    FAIL() << "expected the task's error";
  } catch (const Error& e) {
    EXPECT_EQ(e.typeName(), "ProbeError");
  }
}

TEST(RunLoopExecutor, StopFromAnotherThreadEndsRunAfterEarlierJobs) {
  RunLoopExecutor loop;
  std::atomic<bool> ran{false};
  std::thread other([&] {
    loop.post([&] { ran = true; });
    // Both calls come from one thread, so the job is queued before the stop. The stop may even
    // arrive before run() is entered.
    loop.stop();
  });
  loop.run();
  other.join();
  EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace tovik
