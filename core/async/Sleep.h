#pragma once

#include <coroutine>

#include "core/async/Clock.h"
#include "core/async/Parking.h"
#include "core/async/Task.h"

namespace tovik {

namespace detail {

// The timer of a sleeping task: resumes the task's parking slot on the task's executor
// when the time is up. Destroying it (with the task's awaiter) removes the timer, and any
// wake-up already posted finds the slot empty.
class SleepTimer {
 public:
  SleepTimer(Clock& clock, double seconds) noexcept : clock_(&clock), seconds_(seconds) {}
  SleepTimer(const SleepTimer&) = delete;
  SleepTimer& operator=(const SleepTimer&) = delete;
  ~SleepTimer() { disarm(); }

  double seconds() const noexcept { return seconds_; }

  template <class P>
  void arm(std::coroutine_handle<P> handle, Parking& parking) {
    Executor& executor = *static_cast<PromiseBase&>(handle.promise()).executor;
    timer_ = clock_->schedule(clock_->continuous() + seconds_, executor,
                              [slot = parking.park(handle)] { slot->resume(); });
    armed_ = true;
  }

  void disarm() noexcept {
    if (armed_) {
      clock_->cancel(timer_);
      armed_ = false;
    }
  }

 private:
  Clock* clock_;
  double seconds_;
  Clock::TimerId timer_ = 0;
  bool armed_ = false;
};

}  // namespace detail

// `co_await sleep(clock, seconds)`: suspends the task for `seconds` of continuous time.
// Cancellation wakes it at once with CancellationError; so does a sleep that started in an
// already cancelled task. A sleep of zero or less does not suspend.
class SleepAwaiter {
 public:
  SleepAwaiter(Clock& clock, double seconds) noexcept : timer_(clock, seconds) {}

  bool await_ready() const noexcept { return false; }

  template <class P>
  bool await_suspend(std::coroutine_handle<P> handle) {
    if (parking_.cancelledBefore(handle) || timer_.seconds() <= 0) return false;
    timer_.arm(handle, parking_);
    parking_.wakeOnCancellation(handle);
    return true;
  }

  void await_resume() {
    timer_.disarm();
    parking_.leaveOrThrow();
  }

 private:
  // Declared first: the timer goes (and is removed) before the slot is released.
  detail::Parking parking_;
  detail::SleepTimer timer_;
};

inline SleepAwaiter sleep(Clock& clock, double seconds) noexcept { return SleepAwaiter(clock, seconds); }

// `co_await sleepThroughCancellation(clock, seconds)`: like sleep(), but cancellation does
// not cut it short and it never throws; for a wait that must keep its pace while its task
// is cancelled (a loop that polls until a condition holds). Destroying the task still
// removes the timer.
class UncancellableSleepAwaiter {
 public:
  UncancellableSleepAwaiter(Clock& clock, double seconds) noexcept : timer_(clock, seconds) {}

  bool await_ready() const noexcept { return timer_.seconds() <= 0; }

  template <class P>
  void await_suspend(std::coroutine_handle<P> handle) {
    timer_.arm(handle, parking_);
  }

  void await_resume() noexcept {
    timer_.disarm();
    parking_.leave();
  }

 private:
  detail::Parking parking_;
  detail::SleepTimer timer_;
};

inline UncancellableSleepAwaiter sleepThroughCancellation(Clock& clock, double seconds) noexcept {
  return UncancellableSleepAwaiter(clock, seconds);
}

}  // namespace tovik
