/*
 * Checks the hop from a task to a worker thread and back: queue->run() executes a function on the
 * queue's thread, and the awaiting coroutine resumes on its own executor with the value or the
 * error. The later tests cancel or destroy the task before, during and after the moment its
 * function starts. Latches and atomic flags pin down those moments, since a real thread is
 * involved.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <latch>
#include <thread>

#include "RuntimeFixture.h"
#include "core/async/SerialQueue.h"

namespace tovik::testing {
namespace {

using SerialQueueTest = RuntimeTest;

// Filled partly on the worker and partly after the resume. The test reads it once finished is set,
// which is the last write.
struct Threads {
  std::thread::id worker;
  std::thread::id resumedOn;
  bool workerIsQueue = false;
  bool resumedOnMain = false;
  std::string workerName;
  int value = 0;
  bool finished = false;
};

Task<void> hop(SerialQueue* queue, ManualExecutor* main, Threads* out) {
  const int value = co_await queue->run([queue, out] {
    out->worker = std::this_thread::get_id();
    out->workerIsQueue = queue->isCurrent();
    // Linux limits a thread name to 16 bytes including the terminating zero. The 17 characters of
    // "app.tovik.whisper" are therefore cut to the 15 of "app.tovik.whisp".
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    out->workerName = name;
    return 21 * 2;
  });
  out->value = value;
  out->resumedOn = std::this_thread::get_id();
  out->resumedOnMain = main->isCurrent();
  out->finished = true;
}

TEST_F(SerialQueueTest, AHopRunsOnTheWorkerAndResumesOnTheMainExecutor) {
  SerialQueue queue("app.tovik.whisper");
  Threads seen;
  scope.spawn(hop(&queue, &executor, &seen));
  ASSERT_TRUE(executor.runUntil([&] { return seen.finished; }));
  EXPECT_EQ(seen.value, 42);
  EXPECT_NE(seen.worker, std::this_thread::get_id());
  EXPECT_TRUE(seen.workerIsQueue);
  EXPECT_EQ(seen.workerName, "app.tovik.whisp");
  EXPECT_EQ(seen.resumedOn, std::this_thread::get_id());
  EXPECT_TRUE(seen.resumedOnMain);
}

Task<void> hopThatThrows(SerialQueue* queue, std::string* caught) {
  try {
    // The explicit int return type is needed because a lambda that only throws would be deduced to
    // return void.
    co_await queue->run([]() -> int { throw Error("ProbeError", "onWorker", "Проба."); });
  } catch (const Error& e) {
    *caught = *e.caseName();
  }
}

TEST_F(SerialQueueTest, AnErrorOnTheWorkerReachesTheTask) {
  SerialQueue queue("app.tovik.test");
  std::string caught;
  scope.spawn(hopThatThrows(&queue, &caught));
  ASSERT_TRUE(executor.runUntil([&] { return !caught.empty(); }));
  EXPECT_EQ(caught, "onWorker");
}

Task<void> hopCounting(SerialQueue* queue, std::atomic<int>* runs, bool* cancelled) {
  try {
    co_await queue->run([runs] { ++*runs; });
  } catch (const CancellationError&) {
    *cancelled = true;
  }
}

TEST_F(SerialQueueTest, ACancelledTaskDoesNotHop) {
  SerialQueue queue("app.tovik.test");
  std::atomic<int> runs{0};
  bool cancelled = false;
  auto handle = scope.spawn(hopCounting(&queue, &runs, &cancelled));
  // The cancel comes before runUntilIdle() gives the executor a turn, so the function must never
  // reach the queue.
  handle.cancel();
  executor.runUntilIdle();
  EXPECT_TRUE(cancelled);
  queue.post([] {});  // the queue is FIFO: once this ran, nothing was pending before it
  std::latch drained(1);
  queue.post([&] { drained.count_down(); });
  drained.wait();
  EXPECT_EQ(runs.load(), 0);
}

Task<void> longHop(SerialQueue* queue, std::latch* entered, std::atomic<bool>* release, std::atomic<bool>* returned,
                   bool* resumed) {
  // Lives in the coroutine frame and is used by reference from the worker, so freeing the frame
  // too early would make the worker write to freed memory.
  std::vector<int> frameLocal(1000, 1);
  co_await queue->run([&frameLocal, entered, release, returned] {
    entered->count_down();
    while (!release->load()) std::this_thread::yield();
    frameLocal.assign(1000, 2);  // touches the frame: must still be alive
    returned->store(true);
  });
  *resumed = true;
}

// Destroying a task whose function is running on the queue waits for the function, and the
// resume it posts afterwards finds nothing.
TEST(SerialQueueLifetime, DestroyingATaskMidHopWaitsForTheWorkAndNeverResumesIt) {
  ManualExecutor executor;
  SerialQueue queue("app.tovik.test");
  std::latch entered(1);
  std::atomic<bool> release{false};
  std::atomic<bool> returned{false};
  bool resumed = false;
  {
    TaskScope scope(executor);
    scope.spawn(longHop(&queue, &entered, &release, &returned, &resumed));
    executor.runUntilIdle();
    // Makes sure that the function has really started; otherwise the scope could end while the hop
    // is still queued, which is a different case.
    entered.wait();
    // The release has to come from a third thread, because this one is about to block in the
    // scope's destructor until the function returns.
    std::thread releaser([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
    // scope destructor runs here, while the worker is inside the function
    releaser.detach();
  }
  EXPECT_TRUE(returned.load()) << "the frame outlived the function running on it";
  // The condition is never true, so the executor keeps running for the full 50 ms and a resume
  // posted late would have its chance to show.
  executor.runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(resumed);
}

TEST(SerialQueueLifetime, DestroyingATaskWhoseHopIsStillQueuedSkipsTheWork) {
  ManualExecutor executor;
  SerialQueue queue("app.tovik.test");
  std::latch blockerEntered(1);
  std::atomic<bool> unblock{false};
  // Keeps the only worker busy so that the hop posted later can't start.
  queue.post([&] {
    blockerEntered.count_down();
    while (!unblock.load()) std::this_thread::yield();
  });
  blockerEntered.wait();
  std::atomic<int> runs{0};
  bool cancelled = false;
  {
    TaskScope scope(executor);
    scope.spawn(hopCounting(&queue, &runs, &cancelled));
    executor.runUntilIdle();  // the hop is queued behind the blocker
  }
  // Set only after the scope has ended, so its destructor must not wait for the queue: the blocker
  // would never finish and the test would hang.
  unblock = true;
  std::latch drained(1);
  queue.post([&] { drained.count_down(); });
  drained.wait();
  EXPECT_EQ(runs.load(), 0);
  // The coroutine was destroyed at its suspension point and not resumed with a CancellationError,
  // so its catch block never ran.
  EXPECT_FALSE(cancelled);
}

}  // namespace
}  // namespace tovik::testing
