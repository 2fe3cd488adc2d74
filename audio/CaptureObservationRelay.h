#pragma once

#include "audio/CaptureHardware.h"
#include "core/async/Relay.h"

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
  Relay<CaptureChange> relay_;
};

}  // namespace tovik
