/*
 * Turns each kind of change into its name and forwards changes to a handler through a relay bound
 * to an executor. Every member hands straight to that relay, so queuing and the cancellation
 * promise rest on it alone.
 */
#include "audio/CaptureObservationRelay.h"

#include <utility>


namespace tovik {

const char* toString(CaptureChange change) {
  switch (change) {
    case CaptureChange::devices: return "devices";
    case CaptureChange::defaultInput: return "defaultInput";
    case CaptureChange::boundDevice: return "boundDevice";
    case CaptureChange::retry: return "retry";
    case CaptureChange::stall: return "stall";
  }
  // Reached only by a value outside the enumerators; without a default label, compilers can warn
  // about a missing case.
  return "unknown";
}

CaptureObservationRelay::CaptureObservationRelay(Executor& executor, CaptureHardware::ChangeHandler handler)
    : relay_(executor, std::move(handler)) {}

void CaptureObservationRelay::deliver(CaptureChange change) const { relay_.deliver(change); }

void CaptureObservationRelay::cancel() const { relay_.cancel(); }

bool CaptureObservationRelay::isCancelled() const { return relay_.isCancelled(); }

}  // namespace tovik
