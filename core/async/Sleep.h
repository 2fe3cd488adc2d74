#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/async/Clock.h"
#include "core/async/Task.h"

namespace tovik {

// `co_await sleep(clock, seconds)`: suspends the task for `seconds` of continuous time.
// Cancellation wakes it at once with CancellationError; so does a sleep that started in an
// already cancelled task. A sleep of zero or less does not suspend.
class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, double seconds) noexcept : clock_(&clock), seconds_(seconds) {}
  SleepAwaiter(const SleepAwaiter&) = delete;
  SleepAwaiter& operator=(const SleepAwaiter&) = delete;
  // Also runs when the sleeping task is destroyed: the timer is removed and any wake-up
  // already posted finds the slot empty.
  ~SleepAwaiter() { disarm(); }

  bool await_ready() const noexcept { return false; }

  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    detail::PromiseBase& promise = handle.promise();
    token_ = promise.stopToken();
    if (token_.stop_requested() || seconds_ <= 0) return false;
    slot_ = std::make_shared<detail::ResumeSlot>(handle);
    timer_ = clock_->schedule(clock_->continuous() + seconds_, *promise.executor,
                              [slot = slot_] { slot->resume(); });
    armed_ = true;
    wake_.emplace(token_, detail::WakeOnStop{promise.executor, slot_});
    return true;
  }

  void await_resume() {
    disarm();
    if (token_.stop_requested()) throw CancellationError();
  }

 private:
  void disarm() noexcept {
    wake_.reset();
    if (armed_) {
      clock_->cancel(timer_);
      armed_ = false;
    }
    if (slot_) slot_->release();
  }

  Clock* clock_;
  double seconds_;
  std::stop_token token_;
  std::shared_ptr<detail::ResumeSlot> slot_;
  std::optional<std::stop_callback<detail::WakeOnStop>> wake_;
  Clock::TimerId timer_ = 0;
  bool armed_ = false;
};

inline SleepAwaiter sleep(Clock& clock, double seconds) noexcept { return SleepAwaiter(clock, seconds); }

}  // namespace tovik
