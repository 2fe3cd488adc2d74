/*
 * Queues jobs from any thread and runs them on whichever thread drains the queue. post() appends
 * under the mutex and wakes blocked waiters; runBatch() takes the whole queue and runs it
 * unlocked, so jobs may post. The run loop and the manual executor alternate drain() with
 * waitForJob() and differ in what ends the loop.
 */
#include "core/async/Executor.h"

#include <utility>

namespace tovik {

namespace {

// Marks the calling thread as the runner for the duration of a batch; restores the previous
// runner so that nested drains (a test draining from inside a job) stay correct.
class RunnerScope {
 public:
  explicit RunnerScope(std::atomic<std::thread::id>& runner)
      : runner_(runner), previous_(runner.exchange(std::this_thread::get_id())) {}
  ~RunnerScope() { runner_.store(previous_); }
  RunnerScope(const RunnerScope&) = delete;
  RunnerScope& operator=(const RunnerScope&) = delete;

 private:
  std::atomic<std::thread::id>& runner_;
  std::thread::id previous_;
};

}  // namespace

QueueExecutor::~QueueExecutor() {
  while (postsUnderWay_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void QueueExecutor::post(Job job) {
  postsUnderWay_.fetch_add(1, std::memory_order_acq_rel);
  bool wasEmpty = false;
  {
    std::lock_guard lock(mutex_);
    wasEmpty = queue_.empty();
    queue_.push_back(std::move(job));
    cv_.notify_all();
  }
  // Called outside the mutex, so the callback may use this executor without deadlocking;
  // postsUnderWay_ still counts this post, which holds the destructor until the callback returns.
  if (wasEmpty && workArrived_) workArrived_();
  postsUnderWay_.fetch_sub(1, std::memory_order_release);
}

bool QueueExecutor::isCurrent() const noexcept { return runner_.load() == std::this_thread::get_id(); }

std::size_t QueueExecutor::runBatch() {
  std::deque<Job> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
  }
  RunnerScope scope(runner_);
  std::size_t count = 0;
  while (!batch.empty()) {
    Job job = std::move(batch.front());
    batch.pop_front();
    job();
    ++count;
  }
  return count;
}

// With A and B queued and A posting C, the batches return 2, 1 and 0, so the total is 3.
std::size_t QueueExecutor::drain() {
  std::size_t total = 0;
  while (std::size_t n = runBatch()) total += n;
  return total;
}

bool QueueExecutor::hasPendingJobs() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

bool QueueExecutor::waitForJob(std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& stopping) {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [&] { return !queue_.empty() || stopping(); });
  return !queue_.empty();
}

// Takes the mutex so that a flag set just before this call cannot slip between a waiter's check of
// stopping() and its sleep, which would lose the wake-up.
void QueueExecutor::wakeWaiters() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

void RunLoopExecutor::run() {
  while (true) {
    drain();
    // A stop consumes itself, so the next run() works again; jobs posted before the stop
    // still run.
    if (stopped_.exchange(false)) {
      drain();
      return;
    }
    waitForJob(std::chrono::steady_clock::now() + std::chrono::hours(1), [this] { return stopped_.load(); });
  }
}

void RunLoopExecutor::stop() {
  stopped_.store(true);
  wakeWaiters();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds safetyLimit) {
  const auto deadline = std::chrono::steady_clock::now() + safetyLimit;
  while (true) {
    drain();
    if (done()) return true;
    // False means the deadline passed with nothing queued; done() is asked once more because
    // another thread may have satisfied it without posting.
    if (!waitForJob(deadline, [] { return false; })) return done();
  }
}

}  // namespace tovik
