#pragma once

// Tasks: lazily started C++20 coroutines that carry a value or an exception, run on an
// executor, and can be cancelled. A task inherits the executor and the cancellation of the
// task that awaits it; a task without one is owned by a TaskScope.
//
// Rules for coroutine code (see ARCHITECTURE.md): coroutine functions take their inputs by
// value; a member coroutine that can outlive its object is owned by the object's TaskScope;
// keep each co_await a statement or a simple initialisation.

#include <atomic>
#include <cassert>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "core/async/Executor.h"
#include "core/error/Error.h"

namespace tovik {

template <class T = void>
class Task;

namespace detail {

// Resumes a parked coroutine at most once. The owner of the suspension point releases it when
// the coroutine leaves that point (or is destroyed there), so a late wake-up (a timer, a
// cancellation, a finished hop) finds nothing to resume.
class ResumeSlot {
 public:
  explicit ResumeSlot(std::coroutine_handle<> handle) noexcept : address_(handle.address()) {}
  void resume() {
    if (void* address = address_.exchange(nullptr)) std::coroutine_handle<>::from_address(address).resume();
  }
  void release() noexcept { address_.store(nullptr); }

 private:
  std::atomic<void*> address_;
};

inline void postResume(Executor& executor, std::shared_ptr<ResumeSlot> slot) {
  executor.post([slot = std::move(slot)] { slot->resume(); });
}

// Posts a wake-up when cancellation is requested. std::stop_callback runs on the requesting
// thread, so it only posts; the task itself resumes on its own executor.
struct WakeOnStop {
  Executor* executor;
  std::shared_ptr<ResumeSlot> slot;
  void operator()() noexcept { postResume(*executor, slot); }
};

struct ForwardStop {
  std::stop_source target;
  void operator()() noexcept { target.request_stop(); }
};

struct PromiseBase;

// Receives a finished task that no coroutine awaits (a task owned by a scope, the branches
// of a race); returns the coroutine to transfer to.
class CompletionHook {
 public:
  virtual std::coroutine_handle<> taskFinished(PromiseBase& promise, std::coroutine_handle<> task) noexcept = 0;

 protected:
  ~CompletionHook() = default;
};

struct PromiseBase {
  Executor* executor = nullptr;
  std::stop_source stopSource;
  std::optional<std::stop_callback<ForwardStop>> parentLink;
  std::coroutine_handle<> continuation;
  CompletionHook* hook = nullptr;
  std::exception_ptr exception;
  // Set by whichever comes second: the task finishing or its awaiter suspending.
  std::atomic<bool> awaiterSuspended{false};

  std::stop_token stopToken() const noexcept { return stopSource.get_token(); }
  void linkCancellation(const std::stop_token& parent) {
    if (parent.stop_possible()) parentLink.emplace(parent, ForwardStop{stopSource});
  }

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
      PromiseBase& promise = handle.promise();
      if (promise.continuation) {
        // The awaiter started this task inline; if it has not suspended yet, it simply
        // goes on when that start returns (see Task::Awaiter), so a loop over tasks that
        // finish at once never nests frames on the stack.
        if (promise.awaiterSuspended.exchange(true)) return promise.continuation;
        return std::noop_coroutine();
      }
      if (promise.hook) return promise.hook->taskFinished(promise, handle);
      return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class T>
struct TaskPromise : PromiseBase {
  static_assert(!std::is_reference_v<T>, "tasks return values, not references");
  std::optional<T> value;

  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& result) {
    value.emplace(std::forward<U>(result));
  }
  T take() {
    if (exception) std::rethrow_exception(exception);
    return std::move(*value);
  }
};

template <>
struct TaskPromise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (exception) std::rethrow_exception(exception);
  }
};

// Awaiters that read the awaiting task's own context. They look at the promise in
// await_suspend and decline to suspend, so they cost no trip through the executor.
template <class Read>
struct ContextAwaiter {
  using Value = decltype(std::declval<Read>()(std::declval<PromiseBase&>()));
  std::optional<Value> value;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    value.emplace(Read{}(static_cast<PromiseBase&>(handle.promise())));
    return false;
  }
  Value await_resume() { return std::move(*value); }
};

template <class Read>
struct ContextTag {
  ContextAwaiter<Read> operator co_await() const noexcept { return {}; }
};

struct ReadExecutor {
  std::reference_wrapper<Executor> operator()(PromiseBase& promise) const noexcept;
};
struct ReadStopToken {
  std::stop_token operator()(PromiseBase& promise) const noexcept;
};
struct ReadCancelled {
  bool operator()(PromiseBase& promise) const noexcept;
};

struct CheckCancellationAwaiter {
  bool stopped = false;
  bool await_ready() const noexcept { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) noexcept {
    stopped = static_cast<PromiseBase&>(handle.promise()).stopToken().stop_requested();
    return false;
  }
  void await_resume() const {
    if (stopped) throw CancellationError();
  }
};
struct CheckCancellationTag {
  CheckCancellationAwaiter operator co_await() const noexcept { return {}; }
};

template <class T>
T takeResult(Task<T>& task);
template <class T>
PromiseBase& promiseOf(Task<T>& task);
template <class T>
std::coroutine_handle<> handleOf(Task<T>& task);

}  // namespace detail

// `Executor& e = co_await currentExecutor;` gives the executor the task runs on.
inline constexpr detail::ContextTag<detail::ReadExecutor> currentExecutor{};
// `std::stop_token t = co_await currentStopToken;` gives the task's cancellation token, for
// blocking work on another thread that must stop when the task is cancelled.
inline constexpr detail::ContextTag<detail::ReadStopToken> currentStopToken{};
// `co_await isCancelled` asks whether the task was cancelled, without throwing.
inline constexpr detail::ContextTag<detail::ReadCancelled> isCancelled{};
// `co_await checkCancellation` throws CancellationError when the task was cancelled.
inline constexpr detail::CheckCancellationTag checkCancellation{};

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::TaskPromise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) noexcept : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Destroying a task that is suspended destroys its frame without resuming it.
  ~Task() { reset(); }

  bool valid() const noexcept { return static_cast<bool>(handle_); }
  bool done() const noexcept { return handle_ && handle_.done(); }

  class Awaiter {
   public:
    explicit Awaiter(Handle child) noexcept : child_(child) {}
    bool await_ready() const noexcept { return false; }
    // Runs the child inline up to its first suspension. Symmetric transfer would do the
    // same, but g++ does not turn it into a tail call in unoptimised builds, so long loops
    // of quickly finishing tasks would overflow the stack there.
    template <class P>
    bool await_suspend(std::coroutine_handle<P> parent) {
      detail::PromiseBase& parentPromise = parent.promise();
      promise_type& childPromise = child_.promise();
      childPromise.executor = parentPromise.executor;
      childPromise.linkCancellation(parentPromise.stopToken());
      childPromise.continuation = parent;
      child_.resume();
      return !childPromise.awaiterSuspended.exchange(true);
    }
    T await_resume() { return child_.promise().take(); }

   private:
    Handle child_;
  };

  // Starts the task on the awaiting task's executor and joins it.
  Awaiter operator co_await() & noexcept {
    assert(handle_ && !handle_.done() && "a task is awaited once");
    return Awaiter(handle_);
  }
  Awaiter operator co_await() && noexcept {
    assert(handle_ && !handle_.done() && "a task is awaited once");
    return Awaiter(handle_);
  }

 private:
  friend class TaskScope;
  template <class U>
  friend U detail::takeResult(Task<U>&);
  template <class U>
  friend detail::PromiseBase& detail::promiseOf(Task<U>&);
  template <class U>
  friend std::coroutine_handle<> detail::handleOf(Task<U>&);

  Handle release() noexcept { return std::exchange(handle_, {}); }
  void reset() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }

  Handle handle_;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

inline std::reference_wrapper<Executor> ReadExecutor::operator()(PromiseBase& promise) const noexcept {
  return *promise.executor;
}
inline std::stop_token ReadStopToken::operator()(PromiseBase& promise) const noexcept { return promise.stopToken(); }
inline bool ReadCancelled::operator()(PromiseBase& promise) const noexcept {
  return promise.stopToken().stop_requested();
}

template <class T>
T takeResult(Task<T>& task) {
  return task.handle_.promise().take();
}
template <class T>
PromiseBase& promiseOf(Task<T>& task) {
  return task.handle_.promise();
}
template <class T>
std::coroutine_handle<> handleOf(Task<T>& task) {
  return task.handle_;
}

}  // namespace detail
}  // namespace tovik
