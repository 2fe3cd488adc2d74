/*
 * Builds the microphone list from two separate queries on the shared connection, so the default
 * may change between them; an unreadable source list gives an empty result.
 */
#include "platform/pulse/AudioInputDevices.h"

#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/pulse/PulseConnection.h"

namespace tovik::pulse::AudioInputDevices {

std::vector<AudioInputDevice> list() {
  auto& connection = PulseConnection::shared();
  const auto sources = connection.sources();
  if (!sources) return {};
  std::optional<std::string> defaultName = connection.defaultSourceName();
  // An empty name stands for no default, so the rules get none.
  if (defaultName && defaultName->empty()) defaultName.reset();
  return InputDeviceRules::devices(*sources, defaultName);
}

std::optional<std::uint32_t> defaultInputDeviceID() { return PulseCaptureHardware().defaultInputDevice(); }

std::optional<AudioInputDevice> device(std::string_view uid) { return InputDeviceRules::find(list(), uid); }

}  // namespace tovik::pulse::AudioInputDevices
