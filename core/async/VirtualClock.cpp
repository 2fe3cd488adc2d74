/*
 * Simulated time that stands still until advance() moves it. The three clock readings are fixed
 * starting points plus one shared elapsed count, and advance() steps that count from timer to
 * timer, draining the executor after each so that a job sees the time it was due.
 */
#include "core/async/VirtualClock.h"

#include <optional>
#include <utility>

namespace tovik {

VirtualClock::VirtualClock(ManualExecutor& executor, std::chrono::system_clock::time_point wallStart)
    : executor_(executor), wallStart_(wallStart) {}

std::chrono::system_clock::time_point VirtualClock::defaultWallStart() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(1768467600));
}

double VirtualClock::uptime() const {
  std::lock_guard lock(mutex_);
  return kUptimeStart + elapsed_;
}

double VirtualClock::continuous() const {
  std::lock_guard lock(mutex_);
  return kContinuousStart + elapsed_;
}

std::chrono::system_clock::time_point VirtualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(elapsed_));
}

Clock::TimerId VirtualClock::schedule(double deadline, Executor& executor, Job job) {
  std::lock_guard lock(mutex_);
  return timers_.add(deadline, executor, std::move(job));
}

bool VirtualClock::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  return timers_.remove(id);
}

std::size_t VirtualClock::pendingTimers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

void VirtualClock::advance(double seconds) {
  // Work already posted runs before time moves, so the timers it schedules count from the old
  // time.
  executor_.drain();
  double target = 0;
  {
    std::lock_guard lock(mutex_);
    // A negative step counts as zero, which still fires timers already due.
    target = kContinuousStart + elapsed_ + (seconds > 0 ? seconds : 0);
  }
  while (true) {
    std::optional<TimerQueue::Due> due;
    {
      // The lock ends before the job is posted and run, because jobs read the clock and schedule
      // timers themselves. With advance(10), a timer at +3 whose job sleeps 4 more fires at +3,
      // the new one at +7, and time ends at +10.
      std::lock_guard lock(mutex_);
      due = timers_.popDue(target);
      if (!due) break;
      // A timer scheduled in the past fires now; time never runs backwards.
      const double at = due->deadline - kContinuousStart;
      if (at > elapsed_) elapsed_ = at;
    }
    due->executor->post(std::move(due->job));
    executor_.drain();
  }
  {
    std::lock_guard lock(mutex_);
    elapsed_ = target - kContinuousStart;
  }
  executor_.drain();
}

}  // namespace tovik
