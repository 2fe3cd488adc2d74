#pragma once

// A task spawned into a scope whose outcome several tasks on the scope's executor can await
// (a preparation that every caller joins, a decode that a later decode and the final pass
// both wait for). Used on the scope's executor only.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik {

// What a waiter does when it is cancelled while it waits.
enum class WaitCancellation {
  leave,    // stop waiting at once with CancellationError; the task goes on
  forward,  // cancel the task too and go on waiting for its outcome
  ignore,   // go on waiting (work that must end whatever happens, such as an unload)
};

namespace detail {

template <class T>
struct SharedOutcome {
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool done = false;
  TaskHandle task;
  std::vector<std::shared_ptr<ResumeSlot>> waiters;
  Executor* executor = nullptr;

  void finish() {
    done = true;
    for (auto& slot : std::exchange(waiters, {})) postResume(*executor, std::move(slot));
  }
};

// Destroyed with the body's frame: a body destroyed before it finished (its scope went away)
// ends as cancelled, so its waiters wake.
template <class T>
struct SharedOutcomeGuard {
  std::shared_ptr<SharedOutcome<T>> outcome;
  ~SharedOutcomeGuard() {
    if (outcome->done) return;
    outcome->error = std::make_exception_ptr(CancellationError());
    outcome->finish();
  }
};

template <class T>
Task<void> sharedTaskBody(Task<T> task, std::shared_ptr<SharedOutcome<T>> outcome) {
  SharedOutcomeGuard<T> guard{outcome};
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      outcome->value = true;
    } else {
      T value = co_await std::move(task);
      outcome->value.emplace(std::move(value));
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->finish();
}

struct CancelTask {
  TaskHandle task;
  void operator()() noexcept { task.cancel(); }
};

template <class T>
class SharedWaitAwaiter {
 public:
  SharedWaitAwaiter(std::shared_ptr<SharedOutcome<T>> outcome, WaitCancellation mode)
      : outcome_(std::move(outcome)), mode_(mode) {}
  SharedWaitAwaiter(const SharedWaitAwaiter&) = delete;
  SharedWaitAwaiter& operator=(const SharedWaitAwaiter&) = delete;
  ~SharedWaitAwaiter() { leave(); }

  bool await_ready() const noexcept { return outcome_->done; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    PromiseBase& promise = handle.promise();
    token_ = promise.stopToken();
    if (mode_ == WaitCancellation::leave && token_.stop_requested()) return false;
    slot_ = std::make_shared<ResumeSlot>(handle);
    outcome_->waiters.push_back(slot_);
    if (mode_ == WaitCancellation::forward) {
      forward_.emplace(token_, CancelTask{outcome_->task});
    } else if (mode_ == WaitCancellation::leave) {
      wake_.emplace(token_, WakeOnStop{promise.executor, slot_});
    }
    return true;
  }
  T await_resume() {
    leave();
    if (!outcome_->done) throw CancellationError();  // left waiting (mode leave)
    if (outcome_->error) std::rethrow_exception(outcome_->error);
    if constexpr (!std::is_void_v<T>) return *outcome_->value;
  }

 private:
  void leave() noexcept {
    forward_.reset();
    wake_.reset();
    if (slot_) slot_->release();
  }

  std::shared_ptr<SharedOutcome<T>> outcome_;
  WaitCancellation mode_;
  std::stop_token token_;
  std::shared_ptr<ResumeSlot> slot_;
  std::optional<std::stop_callback<CancelTask>> forward_;
  std::optional<std::stop_callback<WakeOnStop>> wake_;
};

}  // namespace detail

template <class T>
class SharedTask {
 public:
  SharedTask() = default;
  // Starts `task` in `scope` (posted to the scope's executor).
  SharedTask(TaskScope& scope, Executor& executor, Task<T> task)
      : outcome_(std::make_shared<detail::SharedOutcome<T>>()) {
    outcome_->executor = &executor;
    outcome_->task = scope.spawn(detail::sharedTaskBody<T>(std::move(task), outcome_));
  }

  explicit operator bool() const noexcept { return static_cast<bool>(outcome_); }
  bool isDone() const { return outcome_ && outcome_->done; }
  void cancel() const noexcept {
    if (outcome_) outcome_->task.cancel();
  }

  // The task's value or error, copied for each waiter.
  detail::SharedWaitAwaiter<T> wait(WaitCancellation mode) const { return {outcome_, mode}; }

 private:
  std::shared_ptr<detail::SharedOutcome<T>> outcome_;
};

}  // namespace tovik
