/*
 * Repeats an action by chaining one-shot clock timers, each fired job arming the next. Jobs hold
 * the state weakly, so one still queued when the timer is destroyed does nothing. The destructor
 * cancels the id stored last.
 */
#include "core/async/RepeatingTimer.h"

#include <cmath>
#include <stdexcept>

namespace tovik {

struct RepeatingTimer::State {
  Clock* clock;
  Executor* executor;
  double interval;
  double start;
  double ticks = 0;
  std::function<void()> action;
  Clock::TimerId id = 0;
};

RepeatingTimer::RepeatingTimer(Clock& clock, Executor& executor, double interval, std::function<void()> action)
    : state_(std::make_shared<State>(State{&clock, &executor, interval, clock.continuous(), 0, std::move(action)})) {
  if (!(interval > 0) || !std::isfinite(interval)) throw std::invalid_argument("RepeatingTimer: interval must be > 0");
  arm(state_);
}

RepeatingTimer::~RepeatingTimer() { state_->clock->cancel(state_->id); }

double RepeatingTimer::interval() const { return state_->interval; }

void RepeatingTimer::arm(const std::shared_ptr<State>& state) {
  // With start 100, interval 10 and now 137, a timer at tick 1 moves to tick 4, deadline 140.
  const double now = state->clock->continuous();
  // The next deadline of the cadence after now; late ticks are skipped.
  state->ticks = std::max(state->ticks + 1, std::floor((now - state->start) / state->interval) + 1);
  const double deadline = state->start + state->ticks * state->interval;
  std::weak_ptr<State> weak = state;
  state->id = state->clock->schedule(deadline, *state->executor, [weak] {
    const auto alive = weak.lock();
    if (!alive) return;
    // Armed before the action runs, so an action that destroys the timer cancels this new deadline
    // too; `alive` keeps the state until the action returns.
    arm(alive);
    alive->action();
  });
}

}  // namespace tovik
