#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/Parking.h"
#include "core/async/Task.h"

namespace tovik {

class TaskScope;

namespace detail {

// What a spawned task shares with its scope and its handles.
struct SpawnedState {
  std::stop_source stop;
  std::mutex mutex;
  bool done = false;
  std::vector<std::pair<Executor*, std::shared_ptr<ResumeSlot>>> joiners;

  void finish();
};

}  // namespace detail

// A weak reference to a task running in a scope: cancel it, ask whether it ended, or wait
// for its end. Outliving the task (or the scope) is harmless.
class TaskHandle {
 public:
  TaskHandle() = default;

  // Thread-safe.
  void cancel() const noexcept;
  bool isDone() const;
  explicit operator bool() const noexcept { return static_cast<bool>(state_); }

  class JoinAwaiter {
   public:
    explicit JoinAwaiter(std::shared_ptr<detail::SpawnedState> state) noexcept : state_(std::move(state)) {}
    JoinAwaiter(const JoinAwaiter&) = delete;
    JoinAwaiter& operator=(const JoinAwaiter&) = delete;

    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> handle) {
      if (parking_.cancelledBefore(handle) || !state_) return false;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->done) return false;
        state_->joiners.emplace_back(static_cast<detail::PromiseBase&>(handle.promise()).executor,
                                     parking_.park(handle));
      }
      parking_.wakeOnCancellation(handle);
      return true;
    }
    // Ends when the task has ended; throws CancellationError when the waiting task is
    // cancelled first (the awaited task goes on).
    void await_resume() { parking_.leaveOrThrow(); }

   private:
    std::shared_ptr<detail::SpawnedState> state_;
    detail::Parking parking_;
  };

  JoinAwaiter join() const noexcept { return JoinAwaiter(state_); }

 private:
  friend class TaskScope;
  explicit TaskHandle(std::shared_ptr<detail::SpawnedState> state) noexcept : state_(std::move(state)) {}
  std::shared_ptr<detail::SpawnedState> state_;
};

// Owns detached tasks. A spawned task starts on the scope's executor (posted, never inline)
// and is destroyed when it ends. The scope's destructor cancels every task still running and
// destroys it where it is suspended, without resuming it. Used on its executor only.
class TaskScope {
 public:
  explicit TaskScope(Executor& executor) noexcept : executor_(executor) {}
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  ~TaskScope();

  TaskHandle spawn(Task<void> task);
  // Requests cancellation of every running task; they end at their next suspension point.
  void cancelAll() noexcept;
  std::size_t activeCount() const noexcept { return entries_.size(); }

 private:
  struct Entry final : detail::CompletionHook {
    TaskScope* scope = nullptr;
    std::coroutine_handle<> handle;
    std::shared_ptr<detail::SpawnedState> state;
    std::shared_ptr<detail::ResumeSlot> start;
    std::list<Entry>::iterator self;

    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();
    std::coroutine_handle<> taskFinished(detail::PromiseBase& promise, std::coroutine_handle<> task) noexcept override;
  };

  Executor& executor_;
  std::list<Entry> entries_;
};

// Where a spawned task's failure goes: nobody awaits it, so an error other than
// cancellation would otherwise vanish. The default writes to standard error; the program
// installs one that logs. Thread-safe.
using UnhandledTaskErrorHandler = std::function<void(std::exception_ptr)>;
void setUnhandledTaskErrorHandler(UnhandledTaskErrorHandler handler);

}  // namespace tovik
