#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/CaptureHardware.h"

namespace tovik {

// Carries changes heard on any thread to a handler on an executor, with the cancellation
// promise of `CaptureObservation`: after `cancel()` returns, no handler call arrives, even one
// already posted. `deliver` never blocks (the sound server's thread calls it). A cancel from
// another thread waits for a handler call under way; a cancel
// from inside the handler returns at once. Copies share one relay.
class CaptureObservationRelay {
 public:
  CaptureObservationRelay(Executor& executor, CaptureHardware::ChangeHandler handler);

  // Any thread. Posts one handler call unless cancelled.
  void deliver(CaptureChange change) const;
  void cancel() const;
  bool isCancelled() const;

 private:
  struct State {
    Executor* executor;
    CaptureHardware::ChangeHandler handler;
    mutable std::recursive_mutex mutex;  // held across a handler call
    std::atomic<bool> cancelled{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace tovik
