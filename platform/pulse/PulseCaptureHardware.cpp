/*
 * Answers questions about a capture device by asking the sound server anew each time, and makes
 * the units and observers that work with it. Since no answer is kept here, two calls in a row may
 * describe different moments, and a device that went away in between reads as missing.
 */
#include "platform/pulse/PulseCaptureHardware.h"

#include "audio/CaptureErrors.h"
#include "platform/alsa/AlsaInputUnit.h"
#include "platform/pulse/PulseInputUnit.h"
#include "platform/pulse/PulseObservation.h"

namespace tovik::pulse {

PulseCaptureHardware::PulseCaptureHardware(PulseConnection& connection) : connection_(connection) {}

// Asks for the name first and then for the source of that name, so a default that disappears
// between the two gives none.
std::optional<std::uint32_t> PulseCaptureHardware::defaultInputDevice() {
  const auto name = connection_.defaultSourceName();
  if (!name || name->empty()) return std::nullopt;
  const auto source = connection_.source(*name);
  // A monitor as the default is no microphone.
  if (!source || source->source.isMonitor) return std::nullopt;
  return source->source.index;
}

// A device counts as alive when it can be read and has a channel, so one on a server that does not
// answer counts as dead.
bool PulseCaptureHardware::isAlive(std::uint32_t device) { return inputChannels(device) > 0; }

std::int64_t PulseCaptureHardware::inputChannels(std::uint32_t device) {
  const auto source = connection_.source(device);
  return source ? source->source.channels : 0;
}

std::optional<double> PulseCaptureHardware::nominalSampleRate(std::uint32_t device) {
  const auto source = connection_.source(device);
  if (!source) return std::nullopt;
  return source->source.sampleRate;
}

std::string PulseCaptureHardware::kind(std::uint32_t device) {
  const auto source = connection_.source(device);
  return source ? InputDeviceRules::kind(source->source) : "unknown";
}

std::unique_ptr<CaptureUnit> PulseCaptureHardware::makeDirectUnit(std::uint32_t device, CaptureFormat format) {
  return std::make_unique<PulseInputUnit>(connection_, device, format);
}

std::unique_ptr<CaptureUnit> PulseCaptureHardware::makeFallbackUnit(std::uint32_t device,
                                                                    CaptureFormat deviceFormat) {
  // The fallback opens its source by name, so the index has to be looked up first, and without an
  // answer there is no name to open.
  const auto source = connection_.source(device);
  if (!source) throw EngineInputUnitError(EngineInputUnitError::Kind::deviceSelection);
  return std::make_unique<alsa::AlsaInputUnit>(device, source->source.name, deviceFormat);
}

std::unique_ptr<CaptureObservation> PulseCaptureHardware::observeSystem(Executor& executor, ChangeHandler handler) {
  return std::make_unique<PulseObservation>(connection_, executor, std::move(handler),
                                            PulseObservation::systemFilter());
}

// Differs from observeSystem() only in the filter, which is bound to this source index.
std::unique_ptr<CaptureObservation> PulseCaptureHardware::observeDevice(std::uint32_t device, Executor& executor,
                                                                        ChangeHandler handler) {
  return std::make_unique<PulseObservation>(connection_, executor, std::move(handler),
                                            PulseObservation::deviceFilter(device));
}

}  // namespace tovik::pulse
