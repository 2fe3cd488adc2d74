#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "core/async/Job.h"

namespace tovik {

// Something that runs jobs one at a time, in the order they were posted.
class Executor {
 public:
  virtual ~Executor() = default;
  // Thread-safe; never runs the job inline.
  virtual void post(Job job) = 0;
  // True on the thread that is running this executor's jobs right now.
  virtual bool isCurrent() const noexcept = 0;
};

// A FIFO of jobs drained by whoever drives it. The base of the main executors: the program's
// event loop, a plain run loop for command-line tools, and the manual executor of tests.
class QueueExecutor : public Executor {
 public:
  QueueExecutor() = default;
  QueueExecutor(const QueueExecutor&) = delete;
  QueueExecutor& operator=(const QueueExecutor&) = delete;
  // Waits for posts still under way on other threads: a job can run, and end the owner's
  // need for this executor, before the post that queued it has returned.
  ~QueueExecutor() override;

  void post(Job job) override;
  bool isCurrent() const noexcept override;

  // Runs the jobs queued at the time of the call; jobs they post wait for the next batch, so
  // a job that keeps re-posting itself cannot starve the event loop driving this executor.
  std::size_t runBatch();
  // Runs batches until the queue is empty.
  std::size_t drain();
  bool hasPendingJobs() const;

 protected:
  // Called after a post found the queue empty, from the posting thread.
  explicit QueueExecutor(std::function<void()> workArrived) : workArrived_(std::move(workArrived)) {}
  // Blocks until a job is queued or `stopping` returns true (checked under the lock), or
  // until the deadline. Returns true when a job is queued.
  bool waitForJob(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stopping);
  void wakeWaiters();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  std::atomic<std::thread::id> runner_{};
  std::atomic<int> postsUnderWay_{0};
  std::function<void()> workArrived_;
};

// The main executor of the graphical program: the event loop is told that work arrived (the
// wake handler, called from any thread) and then calls runBatch() on its own thread.
class EventLoopExecutor final : public QueueExecutor {
 public:
  explicit EventLoopExecutor(std::function<void()> wakeHandler) : QueueExecutor(std::move(wakeHandler)) {}
};

// The main executor of a command-line program: run() blocks the calling thread and runs jobs
// until stop() is called (from any thread, or from a job). Jobs posted before the stop run
// before run() returns; a stop made while not running ends the next run().
class RunLoopExecutor final : public QueueExecutor {
 public:
  void run();
  void stop();

 private:
  std::atomic<bool> stopped_{false};
};

// The executor of tests: nothing runs until the test drains it.
class ManualExecutor final : public QueueExecutor {
 public:
  // Runs every job, including those posted while running, until none is left.
  std::size_t runUntilIdle() { return drain(); }
  // For work that finishes on another thread (a serial queue): runs jobs until `done` holds,
  // waiting for posts from other threads. Returns false when the real-time safety limit
  // passes first, so a broken test fails instead of hanging.
  bool runUntil(const std::function<bool()>& done,
                std::chrono::milliseconds safetyLimit = std::chrono::seconds(10));
};

}  // namespace tovik
