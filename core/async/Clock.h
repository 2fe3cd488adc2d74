#pragma once

#include <chrono>
#include <cstdint>

#include "core/async/Executor.h"
#include "core/async/Job.h"

namespace tovik {

// The program's three times, and timers on the continuous one.
//  - uptime(): monotonic seconds that stop during system sleep; key timings use it.
//  - continuous(): monotonic seconds that keep counting through sleep (CLOCK_BOOTTIME);
//    every timer and sleep of the engine runs on it.
//  - wallNow(): calendar time, only for dates.
class Clock {
 public:
  using TimerId = std::uint64_t;

  virtual ~Clock() = default;
  virtual double uptime() const = 0;
  virtual double continuous() const = 0;
  virtual std::chrono::system_clock::time_point wallNow() const = 0;

  // Posts `job` to `executor` once continuous() reaches `deadline`. Thread-safe.
  virtual TimerId schedule(double deadline, Executor& executor, Job job) = 0;
  // Removes a timer that has not fired yet; returns false when it already fired (its job may
  // then still be waiting in the executor) or never existed. Thread-safe.
  virtual bool cancel(TimerId id) = 0;

  // The process-wide clock of the real system.
  static Clock& system();
};

}  // namespace tovik
