#pragma once

#include <mutex>

#include "core/async/Clock.h"
#include "core/async/TimerQueue.h"

namespace tovik {

// Virtual time for tests. The three times start at fixed values and advance together only
// when the test says so; advance() fires due timers one by one in deadline order (ties in
// the order they were scheduled), draining the executor after each, so everything a timer
// sets off has happened before the next timer is looked at.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(ManualExecutor& executor,
                        std::chrono::system_clock::time_point wallStart = defaultWallStart());

  double uptime() const override;
  double continuous() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  TimerId schedule(double deadline, Executor& executor, Job job) override;
  bool cancel(TimerId id) override;

  // Drains the executor, then moves time forward by `seconds`, firing every timer that falls
  // due on the way (a timer scheduled during the advance fires too if it falls in range).
  void advance(double seconds);
  // Timers not fired yet.
  std::size_t pendingTimers() const;

  // 2026-01-15 09:00:00 UTC: a fixed, unremarkable moment.
  static std::chrono::system_clock::time_point defaultWallStart();

 private:
  ManualExecutor& executor_;
  std::chrono::system_clock::time_point wallStart_;
  mutable std::mutex mutex_;
  double elapsed_ = 0;
  TimerQueue timers_;

  static constexpr double kUptimeStart = 1000.0;
  static constexpr double kContinuousStart = 5000.0;
};

}  // namespace tovik
