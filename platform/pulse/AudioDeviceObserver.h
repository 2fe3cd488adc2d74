#pragma once

#include <functional>

#include "core/async/Executor.h"
#include "platform/pulse/PulseConnection.h"
#include "platform/pulse/PulseObservation.h"

namespace tovik::pulse {

// Calls `onChange` on `main` for every change of the device list and of the default input
// (a lost or returning sound server counts as a device list change), from construction until
// the object goes. Several calls may come for one hardware event; the caller folds them.
class AudioDeviceObserver {
 public:
  AudioDeviceObserver(std::function<void()> onChange, Executor& main,
                      PulseConnection& connection = PulseConnection::shared());
  AudioDeviceObserver(const AudioDeviceObserver&) = delete;
  AudioDeviceObserver& operator=(const AudioDeviceObserver&) = delete;

 private:
  PulseObservation observation_;
};

}  // namespace tovik::pulse
