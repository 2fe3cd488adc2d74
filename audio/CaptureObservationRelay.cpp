#include "audio/CaptureObservationRelay.h"

#include <utility>

#include "core/async/Executor.h"

namespace tovik {

const char* toString(CaptureChange change) {
  switch (change) {
    case CaptureChange::devices: return "devices";
    case CaptureChange::defaultInput: return "defaultInput";
    case CaptureChange::boundDevice: return "boundDevice";
    case CaptureChange::retry: return "retry";
    case CaptureChange::stall: return "stall";
  }
  return "unknown";
}

CaptureObservationRelay::CaptureObservationRelay(Executor& executor, CaptureHardware::ChangeHandler handler)
    : state_(std::make_shared<State>()) {
  state_->executor = &executor;
  state_->handler = std::move(handler);
}

void CaptureObservationRelay::deliver(CaptureChange change) const {
  if (state_->cancelled.load()) return;
  state_->executor->post([state = state_, change] {
    // Held across the call, so that a cancel from another thread returns only after it.
    std::lock_guard lock(state->mutex);
    if (state->cancelled || !state->handler) return;
    state->handler(change);
  });
}

void CaptureObservationRelay::cancel() const {
  CaptureHardware::ChangeHandler dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    // Destroyed outside the lock: the handler's captures may own things that cancel in turn.
    // Inside a handler call the handler stays alive until that call ends.
    if (!state_->executor->isCurrent()) dropped = std::move(state_->handler);
  }
}

bool CaptureObservationRelay::isCancelled() const { return state_->cancelled.load(); }

}  // namespace tovik
