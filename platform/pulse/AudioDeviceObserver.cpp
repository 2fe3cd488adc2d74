/*
 * Reduces every system-wide capture change to one plain callback without saying which change it
 * was; an empty callback is simply skipped.
 */
#include "platform/pulse/AudioDeviceObserver.h"

#include <utility>

namespace tovik::pulse {

AudioDeviceObserver::AudioDeviceObserver(std::function<void()> onChange, Executor& main, PulseConnection& connection)
    : observation_(
          connection, main,
          [onChange = std::move(onChange)](CaptureChange) {
            if (onChange) onChange();
          },
          PulseObservation::systemFilter()) {}

}  // namespace tovik::pulse
