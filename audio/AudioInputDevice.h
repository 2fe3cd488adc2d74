#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// One microphone as the microphone menu and the microphone setting see it.
struct AudioInputDevice {
  // How the device is attached; the raw values are the case names and reach log lines.
  enum class Transport { builtIn, bluetooth, other };

  std::uint32_t id = 0;  // the sound server's source index
  std::string uid;       // the source name: what the microphone setting stores
  std::string name;      // the source's description
  bool isDefault = false;
  Transport transport = Transport::other;

  bool operator==(const AudioInputDevice&) const = default;
};

const char* toString(AudioInputDevice::Transport transport);
// None for any text that is not a raw value.
std::optional<AudioInputDevice::Transport> transportFromString(std::string_view text);

// A sound server's source as the queries read it.
struct SoundSource {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  bool isMonitor = false;  // the monitor of an output, never a microphone
  double sampleRate = 0;
  std::int64_t channels = 0;
  std::map<std::string, std::string, std::less<>> properties;  // "device.bus", "device.form_factor", …
  std::vector<std::string> ports;  // the names of a card's inputs ("analog-input-internal-mic", …)
};

// The rules that turn sources into the microphone list; pure, no server.
namespace InputDeviceRules {

// bus "bluetooth" → bluetooth; the machine's own input (form factor "internal", on-board bus
// "pci", or a port whose name says "internal", as a card's built-in microphone is named) →
// builtIn; else other.
AudioInputDevice::Transport transport(const SoundSource& source);
// "bluetooth", "builtIn" (as above), "usb", "virtual" (no device bus), "other".
std::string kind(const SoundSource& source);

// The sources that are not monitors, the default first (flagged only when `defaultSource`
// names one of them), then by name in the process locale's nameOrder.
std::vector<AudioInputDevice> devices(const std::vector<SoundSource>& sources,
                                      const std::optional<std::string>& defaultSource);

// The positions of `names` sorted as a file browser sorts names in the language `localeTag`
// ("ru", "en"; empty: the process's locale): letter case does not count, accents do, digits
// compare by numeric value ("Mic 2" before "Mic 10"); equal names keep their order. Without
// a collator for the language, by their bytes.
std::vector<std::size_t> nameOrder(const std::vector<std::string>& names, const std::string& localeTag = {});

// The first device whose uid equals `uid` (canonically equivalent, case-sensitive).
std::optional<AudioInputDevice> find(const std::vector<AudioInputDevice>& devices, std::string_view uid);

}  // namespace InputDeviceRules
}  // namespace tovik
