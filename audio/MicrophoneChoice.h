#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/AudioInputDevice.h"

namespace tovik {

// Turns the user's microphone preference into the device the recorder is pinned to. The
// machine's own microphone is preferred over a Bluetooth headset's; other external microphones
// (USB and the like) and a closed lid follow the system default.
namespace MicrophoneChoice {

// The microphone setting. `Mac` is the machine's built-in microphone; the settings store it
// under that name.
struct Device {
  std::string uid;
  bool operator==(const Device&) const = default;
};
struct Mac {
  bool operator==(const Mac&) const = default;
};
struct System {
  bool operator==(const System&) const = default;
};
using Preference = std::variant<Device, Mac, System>;

// The raw values are the case names; they reach the backend's log line.
enum class Source { chosen, builtIn, systemDefault };
const char* toString(Source source);

struct Resolution {
  std::optional<std::uint32_t> deviceID;  // none: follow the system default input
  Source source = Source::systemDefault;
  bool operator==(const Resolution&) const = default;
};

// Pure. `devices` in the order of InputDeviceRules::devices (default first).
Resolution resolve(const Preference& preference, const std::vector<AudioInputDevice>& devices, bool lidClosed);
// True only for a Device whose uid no listed device has.
bool isMissing(const Preference& preference, const std::vector<AudioInputDevice>& devices);

// Whether a laptop lid is closed: any "<root>/proc/acpi/button/lid/*/state" whose state line
// says "closed". No lid, an unreadable file or any other text count as open. Never throws.
bool isLidClosed(const std::filesystem::path& root = "/");

}  // namespace MicrophoneChoice
}  // namespace tovik
