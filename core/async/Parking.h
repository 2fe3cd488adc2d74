#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include "core/async/Task.h"

namespace tovik::detail {

// The common part of a suspension point that something outside wakes (a timer, a finished
// task): the task parks in a ResumeSlot, cancellation wakes it too, and leaving the point
// (or being destroyed there) releases the slot so that a late wake-up finds nothing.
class Parking {
 public:
  Parking() = default;
  Parking(const Parking&) = delete;
  Parking& operator=(const Parking&) = delete;
  ~Parking() { leave(); }

  // Remembers the task's cancellation; true when it is already cancelled (do not park).
  template <class P>
  bool cancelledBefore(std::coroutine_handle<P> handle) {
    token_ = static_cast<PromiseBase&>(handle.promise()).stopToken();
    return token_.stop_requested();
  }

  // The slot that the outside wake-up resumes. Call wakeOnCancellation once it is handed out.
  template <class P>
  const std::shared_ptr<ResumeSlot>& park(std::coroutine_handle<P> handle) {
    slot_ = std::make_shared<ResumeSlot>(handle);
    return slot_;
  }

  template <class P>
  void wakeOnCancellation(std::coroutine_handle<P> handle) {
    wake_.emplace(token_, WakeOnStop{static_cast<PromiseBase&>(handle.promise()).executor, slot_});
  }

  void leave() noexcept {
    wake_.reset();
    if (slot_) slot_->release();
  }

  // Leaves, then throws CancellationError when the task was cancelled.
  void leaveOrThrow() {
    leave();
    if (token_.stop_requested()) throw CancellationError();
  }

 private:
  std::stop_token token_;
  std::shared_ptr<ResumeSlot> slot_;
  std::optional<std::stop_callback<WakeOnStop>> wake_;
};

}  // namespace tovik::detail
