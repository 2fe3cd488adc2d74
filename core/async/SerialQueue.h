#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/async/Executor.h"
#include "core/async/Task.h"

namespace tovik {

class SerialQueue;

namespace detail {

// One hop of a task onto a serial queue and back. The function lives in the awaiter, in the
// task's frame; should the task be destroyed while the function runs, the destructor waits
// for it to return, so the function never runs on a freed frame.
template <class F>
class QueueHop {
  using R = std::invoke_result_t<F&>;

 public:
  QueueHop(Executor& queue, F fn) : queue_(&queue), fn_(std::move(fn)) {}
  QueueHop(const QueueHop&) = delete;
  QueueHop& operator=(const QueueHop&) = delete;
  ~QueueHop() { abandon(); }

  bool await_ready() const noexcept { return false; }

  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    PromiseBase& promise = handle.promise();
    if (promise.stopToken().stop_requested()) {
      cancelledBeforeStart_ = true;
      return false;
    }
    shared_ = std::make_shared<Shared>();
    shared_->slot = std::make_shared<ResumeSlot>(handle);
    shared_->home = promise.executor;
    queue_->post([shared = shared_, self = this] {
      {
        std::lock_guard lock(shared->mutex);
        if (shared->phase == Phase::abandoned) return;
        shared->phase = Phase::running;
      }
      self->invoke();
      // Back to the task's own executor, posted while the phase still says running: a
      // task destroyed meanwhile waits in abandon() until the phase changes, so the home
      // executor cannot be gone while this post is under way.
      postResume(*shared->home, shared->slot);
      std::lock_guard lock(shared->mutex);
      shared->phase = Phase::finished;
      shared->finished.notify_all();
    });
    return true;
  }

  R await_resume() {
    if (shared_) shared_->slot->release();
    if (cancelledBeforeStart_) throw CancellationError();
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<R>) return std::move(*result_);
  }

 private:
  enum class Phase { queued, running, finished, abandoned };
  struct Shared {
    std::mutex mutex;
    std::condition_variable finished;
    Phase phase = Phase::queued;
    std::shared_ptr<ResumeSlot> slot;
    Executor* home = nullptr;
  };

  void invoke() noexcept {
    try {
      if constexpr (std::is_void_v<R>) {
        fn_();
      } else {
        result_.emplace(fn_());
      }
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  void abandon() noexcept {
    if (!shared_) return;
    shared_->slot->release();
    std::unique_lock lock(shared_->mutex);
    if (shared_->phase == Phase::queued) {
      shared_->phase = Phase::abandoned;
      return;
    }
    shared_->finished.wait(lock, [&] { return shared_->phase == Phase::finished; });
  }

  Executor* queue_;
  F fn_;
  std::shared_ptr<Shared> shared_;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result_{};
  std::exception_ptr error_;
  bool cancelledBeforeStart_ = false;
};

}  // namespace detail

// A named worker thread that runs jobs one at a time in the order posted. Tasks hop onto it
// with `co_await queue.run(fn)`: fn runs on the worker and the task resumes on its own
// executor with fn's result or exception. A task already cancelled does not hop
// (CancellationError); a hop under way is finished, not interrupted.
class SerialQueue final : public Executor {
 public:
  // The name ("app.tovik.whisper") also names the thread (cut to the system's 15 bytes).
  explicit SerialQueue(std::string name);
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;
  // Runs the jobs already queued, then stops the worker.
  ~SerialQueue() override;

  void post(Job job) override;
  bool isCurrent() const noexcept override;
  const std::string& name() const noexcept { return name_; }

  template <class F>
  detail::QueueHop<F> run(F fn) {
    return detail::QueueHop<F>(*this, std::move(fn));
  }

 private:
  void loop();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

// `co_await runOn(executor, fn)`: the same hop onto any executor: a worker queue in the
// program, the test's ManualExecutor in virtual time.
template <class F>
detail::QueueHop<F> runOn(Executor& executor, F fn) {
  return detail::QueueHop<F>(executor, std::move(fn));
}

}  // namespace tovik
