#pragma once

#include <coroutine>

#include "core/async/Clock.h"
#include "core/async/Parking.h"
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
    if (parking_.cancelledBefore(handle) || seconds_ <= 0) return false;
    Executor& executor = *static_cast<detail::PromiseBase&>(handle.promise()).executor;
    timer_ = clock_->schedule(clock_->continuous() + seconds_, executor,
                              [slot = parking_.park(handle)] { slot->resume(); });
    armed_ = true;
    parking_.wakeOnCancellation(handle);
    return true;
  }

  void await_resume() {
    disarm();
    parking_.leaveOrThrow();
  }

 private:
  void disarm() noexcept {
    if (armed_) {
      clock_->cancel(timer_);
      armed_ = false;
    }
  }

  Clock* clock_;
  double seconds_;
  Clock::TimerId timer_ = 0;
  bool armed_ = false;
  detail::Parking parking_;
};

inline SleepAwaiter sleep(Clock& clock, double seconds) noexcept { return SleepAwaiter(clock, seconds); }

}  // namespace tovik

namespace tovik {

// `co_await sleepThroughCancellation(clock, seconds)`: like sleep(), but cancellation does
// not cut it short and it never throws; for a wait that must keep its pace while its task
// is cancelled (a loop that polls until a condition holds). Destroying the task still
// removes the timer.
class UncancellableSleepAwaiter {
 public:
  UncancellableSleepAwaiter(Clock& clock, double seconds) noexcept : clock_(&clock), seconds_(seconds) {}
  UncancellableSleepAwaiter(const UncancellableSleepAwaiter&) = delete;
  UncancellableSleepAwaiter& operator=(const UncancellableSleepAwaiter&) = delete;
  ~UncancellableSleepAwaiter() { disarm(); }

  bool await_ready() const noexcept { return seconds_ <= 0; }

  template <class P>
  void await_suspend(std::coroutine_handle<P> handle) {
    Executor& executor = *static_cast<detail::PromiseBase&>(handle.promise()).executor;
    timer_ = clock_->schedule(clock_->continuous() + seconds_, executor,
                              [slot = parking_.park(handle)] { slot->resume(); });
    armed_ = true;
  }

  void await_resume() noexcept {
    disarm();
    parking_.leave();
  }

 private:
  void disarm() noexcept {
    if (armed_) {
      clock_->cancel(timer_);
      armed_ = false;
    }
  }

  Clock* clock_;
  double seconds_;
  Clock::TimerId timer_ = 0;
  bool armed_ = false;
  detail::Parking parking_;
};

inline UncancellableSleepAwaiter sleepThroughCancellation(Clock& clock, double seconds) noexcept {
  return UncancellableSleepAwaiter(clock, seconds);
}

}  // namespace tovik
