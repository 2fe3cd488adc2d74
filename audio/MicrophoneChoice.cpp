/*
 * Decides which input device to record from, given the user's preference, the listed devices and
 * the lid state. A result without an id means following the system default, which is also the
 * answer whenever no better device is found. The lid state is read separately from the ACPI files
 * and passed in, so resolve() itself depends on its arguments alone.
 */
#include "audio/MicrophoneChoice.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tovik::MicrophoneChoice {

const char* toString(Source source) {
  switch (source) {
    case Source::chosen: return "chosen";
    case Source::builtIn: return "builtIn";
    case Source::systemDefault: return "systemDefault";
  }
  return "systemDefault";
}

namespace {

// The pointer refers into the caller's vector and holds only while that vector is unchanged.
const AudioInputDevice* withUid(const std::vector<AudioInputDevice>& devices, const std::string& uid) {
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.uid == uid; });
  return it == devices.end() ? nullptr : &*it;
}

constexpr Resolution followSystem{std::nullopt, Source::systemDefault};

}  // namespace

Resolution resolve(const Preference& preference, const std::vector<AudioInputDevice>& devices, bool lidClosed) {
  if (std::holds_alternative<System>(preference)) return followSystem;
  if (const auto* device = std::get_if<Device>(&preference)) {
    // An unlisted device falls through to the rules for the built-in microphone instead of
    // failing.
    if (const auto* found = withUid(devices, device->uid)) return {found->id, Source::chosen};
  }
  // The built-in microphone, or a chosen device that is not listed.
  const auto defaultDevice = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; });
  if (defaultDevice != devices.end()) {
    // A closed lid rules out the built-in microphone, and a default of transport `other` is left
    // in place. With the lid open and a USB default, the search below still picks the built-in
    // one.
    if (lidClosed || defaultDevice->transport == AudioInputDevice::Transport::other) return followSystem;
  } else if (lidClosed || devices.empty()) {
    return followSystem;
  }
  const auto builtIn = std::find_if(devices.begin(), devices.end(), [](const auto& d) {
    return d.transport == AudioInputDevice::Transport::builtIn;
  });
  if (builtIn == devices.end()) return followSystem;
  return {builtIn->id, Source::builtIn};
}

// True only for a preference naming a device; the other preferences have nothing to miss.
bool isMissing(const Preference& preference, const std::vector<AudioInputDevice>& devices) {
  const auto* device = std::get_if<Device>(&preference);
  return device && !withUid(devices, device->uid);
}

namespace {

// "state:      closed" → true; anything else (open, unreadable, other text) → false.
bool saysClosed(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value, rest;
    if (!(words >> key >> value) || key != "state:") continue;
    // The first complete state line decides; a further word after "closed" makes the answer false.
    return value == "closed" && !(words >> rest);
  }
  return false;
}

}  // namespace

bool isLidClosed(const std::filesystem::path& root) {
  std::error_code error;
  // The error code overload does not throw when the directory cannot be opened, as on a machine
  // without a lid; that counts as open.
  std::filesystem::directory_iterator lids(root / "proc/acpi/button/lid", error);
  if (error) return false;
  for (; !error && lids != std::filesystem::directory_iterator(); lids.increment(error)) {
    // One closed lid is enough, whatever other entries say.
    if (saysClosed(lids->path() / "state")) return true;
  }
  return false;
}

}  // namespace tovik::MicrophoneChoice
