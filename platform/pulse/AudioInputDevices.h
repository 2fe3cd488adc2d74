#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/AudioInputDevice.h"

namespace tovik::pulse {

// The machine's microphones as the sound server reports them now; nothing is cached. Never
// throws: without a server (or with one too slow to answer) the list is empty and there is no
// default. Any thread but the sound server connection's own.
namespace AudioInputDevices {

// Sources that are not monitors, the default first, then by name (InputDeviceRules).
std::vector<AudioInputDevice> list();
// The default source's index; none when unreadable or when the default is a monitor.
std::optional<std::uint32_t> defaultInputDeviceID();
// The first device of a fresh list() with exactly this uid.
std::optional<AudioInputDevice> device(std::string_view uid);

}  // namespace AudioInputDevices
}  // namespace tovik::pulse
