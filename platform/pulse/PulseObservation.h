#pragma once

#include <functional>
#include <optional>

#include "audio/CaptureHardware.h"
#include "audio/CaptureObservationRelay.h"
#include "platform/pulse/PulseConnection.h"

namespace tovik::pulse {

// A listener on the connection's subscription that hands the changes `filter` picks to a
// handler on an executor. cancel() (also on destruction) removes the listener and drops
// queued calls; it must not be called on the connection's own thread.
class PulseObservation final : public CaptureObservation {
 public:
  using Filter = std::function<std::optional<CaptureChange>(const PulseEvent&)>;

  PulseObservation(PulseConnection& connection, Executor& executor, CaptureHardware::ChangeHandler handler,
                   Filter filter);
  ~PulseObservation() override;
  PulseObservation(const PulseObservation&) = delete;
  PulseObservation& operator=(const PulseObservation&) = delete;

  void cancel() override;

  // Device list changes and real changes of the default source; a lost or returning server
  // is a device list change.
  static Filter systemFilter();
  // The source gone, or its rate or channel count changed; a lost server takes it too.
  static Filter deviceFilter(std::uint32_t device);

 private:
  PulseConnection& connection_;
  CaptureObservationRelay relay_;
  int listener_ = 0;
};

}  // namespace tovik::pulse
