#pragma once

#include <cstdint>

#include "audio/CaptureFormat.h"
#include "audio/CaptureRing.h"

namespace tovik {

// The capture engine's handle on one input device. Units come from `CaptureHardware`; the
// direct unit is the engine's first choice, the fallback unit its second.
//
// A unit is built prepared but idle. From its audio thread it mixes every slice to mono into
// its ring at the device's rate; `format()` is what it delivers (the channel count before the
// mix). `start()`, `stop()` and `dispose()` run on the engine's queue; destruction disposes,
// and once `dispose()` has returned no audio callback touches the unit again.
class CaptureUnit {
 public:
  virtual ~CaptureUnit() = default;

  // The device id the unit is bound to.
  virtual std::uint32_t device() const = 0;
  // The device's format as the engine asked for it.
  virtual CaptureFormat deviceFormat() const = 0;
  // The format of what reaches the ring (its rate; the channel count before the mix).
  virtual CaptureFormat format() const = 0;
  virtual CaptureRing& ring() = 0;

  // Starts delivering; throws the unit's error when it cannot.
  virtual void start() = 0;
  // Pauses delivery; the unit can be started again. Never fails.
  virtual void stop() = 0;
  // Tears the unit down for good. Idempotent; never fails.
  virtual void dispose() = 0;
};

}  // namespace tovik
