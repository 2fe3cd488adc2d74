/*
 * Turns events of the PulseAudio connection into capture changes for a handler on an executor. The
 * listener runs on the connection's thread, where it only filters and passes the result to the
 * relay. The two filter factories decide which events matter to an observer of the whole system or
 * of one bound source.
 */
#include "platform/pulse/PulseObservation.h"

#include <utility>

namespace tovik::pulse {

PulseObservation::PulseObservation(PulseConnection& connection, Executor& executor,
                                   CaptureHardware::ChangeHandler handler, Filter filter)
    : connection_(connection), relay_(executor, std::move(handler)) {
  // The listener owns copies of the relay and the filter and does not touch this object, so it may
  // fire before listener_ is assigned.
  listener_ = connection_.addListener([relay = relay_, filter = std::move(filter)](const PulseEvent& event) {
    if (const auto change = filter(event)) relay.deliver(*change);
  });
}

PulseObservation::~PulseObservation() { cancel(); }

void PulseObservation::cancel() {
  // Listener ids start at 1, so 0 marks none and a second cancel() skips the removal. Removing the
  // listener before cancelling the relay stops new deliveries first.
  if (listener_ != 0) {
    connection_.removeListener(listener_);
    listener_ = 0;
  }
  relay_.cancel();
}

PulseObservation::Filter PulseObservation::systemFilter() {
  return [](const PulseEvent& event) -> std::optional<CaptureChange> {
    switch (event.kind) {
      case PulseEvent::Kind::sourceAdded:
      case PulseEvent::Kind::sourceRemoved:
      case PulseEvent::Kind::serverLost:
      case PulseEvent::Kind::serverBack: return CaptureChange::devices;
      case PulseEvent::Kind::defaultSourceChanged: return CaptureChange::defaultInput;
      case PulseEvent::Kind::sourceFormatChanged: return std::nullopt;
    }
    return std::nullopt;
  };
}

PulseObservation::Filter PulseObservation::deviceFilter(std::uint32_t device) {
  return [device](const PulseEvent& event) -> std::optional<CaptureChange> {
    switch (event.kind) {
      case PulseEvent::Kind::sourceRemoved:
      case PulseEvent::Kind::sourceFormatChanged:
        if (event.index == device) return CaptureChange::boundDevice;
        return std::nullopt;
      // This event names no source, so it is matched without comparing the index.
      case PulseEvent::Kind::serverLost: return CaptureChange::boundDevice;
      default: return std::nullopt;
    }
  };
}

}  // namespace tovik::pulse
