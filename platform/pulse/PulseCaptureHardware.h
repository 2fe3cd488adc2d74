#pragma once

#include "audio/CaptureHardware.h"
#include "platform/pulse/PulseConnection.h"

namespace tovik::pulse {

// The capture engine's hardware on PulseAudio: devices are source indexes, the direct unit is
// a record stream (PulseInputUnit), the fallback is ALSA through the PulseAudio plugin on the
// same source (AlsaInputUnit). Queries answer softly without a server.
class PulseCaptureHardware final : public CaptureHardware {
 public:
  explicit PulseCaptureHardware(PulseConnection& connection = PulseConnection::shared());

  std::optional<std::uint32_t> defaultInputDevice() override;
  bool isAlive(std::uint32_t device) override;
  std::int64_t inputChannels(std::uint32_t device) override;
  std::optional<double> nominalSampleRate(std::uint32_t device) override;
  std::string kind(std::uint32_t device) override;

  std::unique_ptr<CaptureUnit> makeDirectUnit(std::uint32_t device, CaptureFormat format) override;
  std::unique_ptr<CaptureUnit> makeFallbackUnit(std::uint32_t device, CaptureFormat deviceFormat) override;

  std::unique_ptr<CaptureObservation> observeSystem(Executor& executor, ChangeHandler handler) override;
  std::unique_ptr<CaptureObservation> observeDevice(std::uint32_t device, Executor& executor,
                                                    ChangeHandler handler) override;

 private:
  PulseConnection& connection_;
};

}  // namespace tovik::pulse
