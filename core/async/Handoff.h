#pragma once

// Runs a task on another executor, as a task of a scope that lives there, and lets a task on
// any executor await its outcome: the way an object with an executor of its own serves callers
// from the main executor. Cancelling the waiting task cancels the task and waits for its
// outcome; destroying the waiting task cancels it and drops the outcome; a task destroyed
// unfinished with its scope ends the wait with CancellationError. Spawns through a post, so
// the scope is touched on its executor only; the scope and executor outlive the post.

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "core/async/Task.h"
#include "core/async/TaskScope.h"

namespace tovik {

namespace detail {

template <class T>
struct Handoff {
  std::mutex mutex;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool finished = false;
  bool cancelled = false;
  TaskHandle task;
  Executor* home = nullptr;
  std::shared_ptr<ResumeSlot> slot;

  template <class Store>
  void finish(Store store) {
    {
      std::lock_guard lock(mutex);
      if (finished) return;
      store();
      finished = true;
    }
    postResume(*home, slot);
  }
  void cancel() noexcept {
    TaskHandle running;
    {
      std::lock_guard lock(mutex);
      cancelled = true;
      running = task;
    }
    running.cancel();
  }
};

template <class T>
struct HandoffGuard {
  std::shared_ptr<Handoff<T>> handoff;
  ~HandoffGuard() {
    handoff->finish([&] { handoff->error = std::make_exception_ptr(CancellationError()); });
  }
};

template <class T>
Task<void> handoffBody(Task<T> task, std::shared_ptr<Handoff<T>> handoff) {
  HandoffGuard<T> guard{handoff};
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      handoff->finish([&] { handoff->value = true; });
    } else {
      T value = co_await std::move(task);
      handoff->finish([&] { handoff->value.emplace(std::move(value)); });
    }
  } catch (...) {
    auto error = std::current_exception();
    handoff->finish([&] { handoff->error = error; });
  }
}

template <class T>
struct CancelHandoff {
  std::shared_ptr<Handoff<T>> handoff;
  void operator()() noexcept { handoff->cancel(); }
};

template <class T>
class HandoffAwaiter {
 public:
  HandoffAwaiter(Executor* executor, TaskScope* scope, Task<T> task)
      : executor_(executor), scope_(scope), task_(std::move(task)) {}
  HandoffAwaiter(const HandoffAwaiter&) = delete;
  HandoffAwaiter& operator=(const HandoffAwaiter&) = delete;
  ~HandoffAwaiter() {
    stop_.reset();
    if (handoff_ && !resumed_) {
      handoff_->slot->release();
      handoff_->cancel();
    }
  }

  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    PromiseBase& promise = handle.promise();
    if (promise.stopToken().stop_requested()) return false;
    handoff_ = std::make_shared<Handoff<T>>();
    handoff_->home = promise.executor;
    handoff_->slot = std::make_shared<ResumeSlot>(handle);
    executor_->post([scope = scope_, handoff = handoff_, task = std::move(task_)]() mutable {
      TaskHandle running = scope->spawn(handoffBody<T>(std::move(task), handoff));
      bool cancel = false;
      {
        std::lock_guard lock(handoff->mutex);
        handoff->task = running;
        cancel = handoff->cancelled;
      }
      if (cancel) running.cancel();
    });
    stop_.emplace(promise.stopToken(), CancelHandoff<T>{handoff_});
    return true;
  }
  T await_resume() {
    resumed_ = true;
    stop_.reset();
    if (!handoff_) throw CancellationError();  // cancelled before it was handed off
    handoff_->slot->release();
    std::lock_guard lock(handoff_->mutex);
    if (handoff_->error) std::rethrow_exception(handoff_->error);
    if constexpr (!std::is_void_v<T>) return std::move(*handoff_->value);
  }

 private:
  Executor* executor_;
  TaskScope* scope_;
  Task<T> task_;
  std::shared_ptr<Handoff<T>> handoff_;
  std::optional<std::stop_callback<CancelHandoff<T>>> stop_;
  bool resumed_ = false;
};

}  // namespace detail

// `executor` is the one `scope` runs its tasks on.
template <class T>
Task<T> handOff(Executor* executor, TaskScope* scope, Task<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await detail::HandoffAwaiter<T>(executor, scope, std::move(task));
  } else {
    T value = co_await detail::HandoffAwaiter<T>(executor, scope, std::move(task));
    co_return value;
  }
}

}  // namespace tovik
