#pragma once

#include <coroutine>

#include "core/async/Clock.h"
#include "core/async/Sleep.h"
#include "core/async/Task.h"

namespace tovik {

namespace detail {

// Runs two tasks side by side on the awaiting task's executor. When the first one ends the
// other is cancelled; the awaiting task resumes once both have ended, so neither outlives
// the race. Cancelling the awaiting task cancels both. Gives the index of the first to end.
class RaceAwaiter final : public CompletionHook {
 public:
  template <class A, class B>
  RaceAwaiter(Task<A>& first, Task<B>& second)
      : handles_{handleOf(first), handleOf(second)}, promises_{&promiseOf(first), &promiseOf(second)} {}
  RaceAwaiter(const RaceAwaiter&) = delete;
  RaceAwaiter& operator=(const RaceAwaiter&) = delete;

  bool await_ready() const noexcept { return false; }

  template <class P>
  bool await_suspend(std::coroutine_handle<P> parent) {
    PromiseBase& parentPromise = parent.promise();
    parent_ = parent;
    for (PromiseBase* child : promises_) {
      child->executor = parentPromise.executor;
      child->linkCancellation(parentPromise.stopToken());
      child->hook = this;
    }
    // One count per branch plus one for this call, so that branches ending right away do
    // not resume the parent while it is still being suspended.
    remaining_ = 3;
    handles_[0].resume();
    handles_[1].resume();
    return --remaining_ != 0;
  }

  int await_resume() const noexcept { return first_; }

  std::coroutine_handle<> taskFinished(PromiseBase&, std::coroutine_handle<> task) noexcept override {
    const int index = task == handles_[0] ? 0 : 1;
    if (first_ < 0) {
      first_ = index;
      promises_[1 - index]->stopSource.request_stop();
    }
    if (--remaining_ == 0) return parent_;
    return std::noop_coroutine();
  }

 private:
  std::coroutine_handle<> handles_[2];
  PromiseBase* promises_[2];
  std::coroutine_handle<> parent_;
  int remaining_ = 0;
  int first_ = -1;
};

inline Task<void> sleepTask(Clock* clock, double seconds) { co_await sleep(*clock, seconds); }

}  // namespace detail

// Races `operation` against a sleep of `seconds`. When the operation ends first its value
// (or exception) is the result; when the sleep ends first the operation is cancelled and
// awaited, then TimeoutError is thrown. `clock` must outlive the call.
template <class T>
Task<T> withTimeout(Clock& clock, double seconds, Task<T> operation) {
  Task<void> timer = detail::sleepTask(&clock, seconds);
  detail::RaceAwaiter race(operation, timer);
  const int first = co_await race;
  if (first == 1 && !detail::promiseOf(timer).exception) throw TimeoutError();
  co_return detail::takeResult(operation);
}

}  // namespace tovik
