#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include "core/async/Executor.h"

namespace tovik {

// Carries calls made on any thread to a handler on an executor, with a cancellation promise:
// after `cancel()` returns, no handler call arrives, even one already posted. `deliver` never
// blocks. A cancel from another thread waits for a handler call under way; a cancel from
// inside the handler returns at once. Copies share one relay.
template <class... Args>
class Relay {
 public:
  using Handler = std::function<void(const Args&...)>;

  Relay(Executor& executor, Handler handler) : state_(std::make_shared<State>()) {
    state_->executor = &executor;
    state_->handler = std::move(handler);
  }

  // Any thread. Posts one handler call unless cancelled.
  void deliver(Args... args) const {
    if (state_->cancelled.load()) return;
    state_->executor->post([state = state_, values = std::make_tuple(std::move(args)...)] {
      // Held across the call, so that a cancel from another thread returns only after it.
      std::lock_guard lock(state->mutex);
      if (state->cancelled || !state->handler) return;
      std::apply(state->handler, values);
    });
  }

  void cancel() const {
    Handler dropped;
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    // Inside a handler call the handler stays alive until that call ends; otherwise it goes
    // now (after the lock: its captures may own things that cancel in turn).
    if (!state_->executor->isCurrent()) dropped = std::move(state_->handler);
  }

  bool isCancelled() const { return state_->cancelled.load(); }

 private:
  struct State {
    Executor* executor = nullptr;
    Handler handler;
    mutable std::recursive_mutex mutex;  // held across a handler call
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovik
