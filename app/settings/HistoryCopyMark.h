#pragma once

#include <functional>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik::settings {

// The check mark a history row's copy button shows after a press: on at every press, off 1.2 s
// (on the clock) after a press. Every press starts its own wait, so two presses within the
// interval end the mark 1.2 s after the first. The waits live in the mark's own scope: they end
// with the row, and one that wakes after the row is gone cannot exist.
class HistoryCopyMark {
 public:
  static constexpr double kDuration = 1.2;

  // `changed` is called with the new state at every change (not for a press while on).
  HistoryCopyMark(Executor& executor, Clock& clock, std::function<void(bool)> changed);

  bool isOn() const { return on_; }
  void press();

 private:
  static Task<void> endAfterWait(HistoryCopyMark* self);
  void set(bool on);

  Clock& clock_;
  std::function<void(bool)> changed_;
  bool on_ = false;
  TaskScope scope_;  // last: its tasks are destroyed before the rest of the mark
};

}  // namespace tovik::settings
