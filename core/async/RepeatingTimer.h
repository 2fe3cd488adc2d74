#pragma once

#include <functional>
#include <memory>

#include "core/async/Clock.h"
#include "core/async/Executor.h"

namespace tovik {

// A timer that runs `action` on `executor` every `interval` seconds of the clock's continuous
// time, from one interval after it is made until it is destroyed. Ticks keep their cadence
// (start + n × interval); ticks missed while the executor was busy or the machine slept are
// dropped, not run in a burst. Make, use and destroy it on `executor`: once destroyed, no
// tick runs, not even one whose job is already queued.
class RepeatingTimer {
 public:
  RepeatingTimer(Clock& clock, Executor& executor, double interval, std::function<void()> action);
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;
  ~RepeatingTimer();

  double interval() const;

 private:
  struct State;
  static void arm(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace tovik
