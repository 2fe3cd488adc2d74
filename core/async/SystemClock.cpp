#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/async/Clock.h"
#include "core/async/TimerQueue.h"

namespace tovik {

namespace {

double readClock(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Timers run on one thread that waits on a CLOCK_BOOTTIME timerfd, so a sleep that spans a
// system suspend ends at the right moment instead of after the suspended time on top.
class SystemClock final : public Clock {
 public:
  SystemClock() {
    timerFd_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timerFd_ < 0 || wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "timer thread");
    thread_ = std::thread([this] { loop(); });
  }

  ~SystemClock() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    poke();
    thread_.join();
    close(timerFd_);
    close(wakeFd_);
  }

  double uptime() const override { return readClock(CLOCK_MONOTONIC); }
  double continuous() const override { return readClock(CLOCK_BOOTTIME); }
  std::chrono::system_clock::time_point wallNow() const override { return std::chrono::system_clock::now(); }

  TimerId schedule(double deadline, Executor& executor, Job job) override {
    std::lock_guard lock(mutex_);
    const TimerId id = timers_.add(deadline, executor, std::move(job));
    // A new earliest timer re-arms the timerfd from here: the timer thread, waiting in poll on
    // it, then wakes once, when it is due, rather than also now to re-arm. Periodic work (the
    // 10 ms capture pump) thereby costs one wake-up of this thread per period instead of two.
    if (timers_.isEarliest(id)) arm(deadline);
    return id;
  }

  bool cancel(TimerId id) override {
    std::lock_guard lock(mutex_);
    return timers_.remove(id);
  }

 private:
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
  }

  // Called under mutex_. An absolute deadline already past fires at once.
  void arm(double deadline) {
    itimerspec when{};
    const double whole = std::floor(deadline);
    when.it_value.tv_sec = static_cast<time_t>(whole);
    when.it_value.tv_nsec = static_cast<long>((deadline - whole) * 1e9);
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0) {
      when.it_value.tv_sec = 0;
      when.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  void loop() {
    while (true) {
      {
        std::unique_lock lock(mutex_);
        if (stopping_) return;
        const double now = continuous();
        while (auto due = timers_.popDue(now)) due->executor->post(std::move(due->job));
        if (const auto next = timers_.nextDeadline()) {
          arm(*next);
        } else {
          const itimerspec disarmed{};
          timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &disarmed, nullptr);
        }
      }
      pollfd fds[2] = {{timerFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      std::uint64_t drainValue = 0;
      if (fds[0].revents & POLLIN) [[maybe_unused]] auto a = read(timerFd_, &drainValue, sizeof drainValue);
      if (fds[1].revents & POLLIN) [[maybe_unused]] auto b = read(wakeFd_, &drainValue, sizeof drainValue);
    }
  }

  std::mutex mutex_;
  TimerQueue timers_;
  bool stopping_ = false;
  int timerFd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace

Clock& Clock::system() {
  // Never destroyed: threads that live until the process ends (the accessibility session's
  // queue) schedule on it while static objects are destroyed at exit.
  static SystemClock* clock = new SystemClock();
  return *clock;
}

}  // namespace tovik
