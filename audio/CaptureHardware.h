#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/CaptureFormat.h"
#include "audio/CaptureUnit.h"

namespace tovik {

class Executor;

// What made the capture engine look at its binding again.
enum class CaptureChange {
  devices,       // the device list changed
  defaultInput,  // the default input changed
  boundDevice,   // the bound device vanished, or its rate or channel count changed
  retry,         // a scheduled retry fired
  stall,         // the stall watchdog fired
};

// "devices", "defaultInput", …
const char* toString(CaptureChange change);

// A set of change listeners. `cancel()` removes them all: it is idempotent, and once it has
// returned no handler call arrives, not even one already queued on the executor.
class CaptureObservation {
 public:
  virtual ~CaptureObservation() = default;
  virtual void cancel() = 0;
};

// The engine's window on the sound hardware. Queries never throw: a failed read gives none,
// false, 0 or "unknown". Devices are named by the sound server's own ids.
class CaptureHardware {
 public:
  using ChangeHandler = std::function<void(CaptureChange)>;

  virtual ~CaptureHardware() = default;

  // The default input device; none when it cannot be read or is not an input.
  virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
  // The device exists, is usable and has input channels.
  virtual bool isAlive(std::uint32_t device) = 0;
  // Its input channel count; 0 when unreadable.
  virtual std::int64_t inputChannels(std::uint32_t device) = 0;
  virtual std::optional<double> nominalSampleRate(std::uint32_t device) = 0;
  // How it is attached: "usb", "bluetooth", "builtIn", "virtual", "other"; "unknown" when unreadable.
  virtual std::string kind(std::uint32_t device) = 0;

  // Built prepared and idle; throw `HALInputUnitError` / `EngineInputUnitError` (CaptureErrors.h).
  virtual std::unique_ptr<CaptureUnit> makeDirectUnit(std::uint32_t device, CaptureFormat format) = 0;
  virtual std::unique_ptr<CaptureUnit> makeFallbackUnit(std::uint32_t device, CaptureFormat deviceFormat) = 0;

  // Device list changes (`devices`) and real changes of the default input (`defaultInput`).
  virtual std::unique_ptr<CaptureObservation> observeSystem(Executor& executor, ChangeHandler handler) = 0;
  // The device gone, or its rate or channel count changed (`boundDevice`); not its volume.
  virtual std::unique_ptr<CaptureObservation> observeDevice(std::uint32_t device, Executor& executor,
                                                            ChangeHandler handler) = 0;
};

}  // namespace tovik
