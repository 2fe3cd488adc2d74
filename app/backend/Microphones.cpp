// The microphones: the options the settings page lists, the device the recorder captures
// from, and a picked device that went away. The device list and the lid are read off the main
// executor after a short debounce; a change waits while a take records; a picked device that
// vanishes keeps the setting for a grace period before the setting falls back to the
// machine's own microphone (the system's input where the sound server reports none).
#include "app/backend/RealBackend.h"

#include <algorithm>

#include "app/model/Localization.h"
#include "core/async/SerialQueue.h"
#include "core/async/Sleep.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {
namespace {

MicrophoneChoice::Preference preference(const MicrophoneSetting& setting) {
  switch (setting.mode) {
    case MicrophoneSetting::Mode::device: return MicrophoneChoice::Device{setting.uid};
    case MicrophoneSetting::Mode::mac: return MicrophoneChoice::Mac{};
    case MicrophoneSetting::Mode::system: return MicrophoneChoice::System{};
  }
  return MicrophoneChoice::Mac{};
}

// The external devices, sorted by name in the interface's language (stable).
std::vector<MicrophoneOption> options(const std::vector<AudioInputDevice>& devices) {
  std::vector<const AudioInputDevice*> external;
  std::vector<std::string> names;
  for (const AudioInputDevice& device : devices) {
    if (device.transport == AudioInputDevice::Transport::builtIn) continue;
    external.push_back(&device);
    names.push_back(device.name);
  }
  std::vector<MicrophoneOption> sorted;
  sorted.reserve(external.size());
  for (const std::size_t i : InputDeviceRules::nameOrder(names, Localization::localeTag())) {
    sorted.push_back(MicrophoneOption{external[i]->uid, external[i]->name});
  }
  return sorted;
}

// The transport of the first device marked as the system's input, for the log line.
const char* systemInput(const std::vector<AudioInputDevice>& devices) {
  for (const AudioInputDevice& device : devices) {
    if (device.isDefault) return toString(device.transport);
  }
  return "none";
}

}  // namespace

void RealBackend::applyMicrophones(const std::vector<AudioInputDevice>& devices, bool lidClosed) {
  auto viewModel = model();
  if (!viewModel) return;
  viewModel->microphones.set(options(devices));  // observers hear only of a changed list
  viewModel->builtInMicrophone.set(std::any_of(devices.begin(), devices.end(), [](const AudioInputDevice& device) {
    return device.transport == AudioInputDevice::Transport::builtIn;
  }));
  resetPickedMicrophoneIfGone(devices);
  if (recorder_->isRecording()) {
    microphoneChangePending_ = true;  // never switched during a take
    return;
  }
  microphoneChangePending_ = false;
  microphoneLidClosed_ = lidClosed;
  const MicrophoneChoice::Resolution resolution =
      MicrophoneChoice::resolve(preference(viewModel->settings.get().microphone), devices, lidClosed);
  // A device that failed is not tried again until the resolution changes.
  if (microphoneTried_ && *microphoneTried_ == resolution) return;
  microphoneTried_ = resolution;
  const std::string source = MicrophoneChoice::toString(resolution.source);
  try {
    recorder_->selectInputDevice(resolution.deviceID);
    microphone_ = resolution;
    log("Microphone: " + source + " (system input: " + systemInput(devices) + ")");
  } catch (...) {
    logError("Microphone: " + source + " not usable (" + ErrorCode::code(std::current_exception()) +
             "), following the system input");
    try {
      recorder_->selectInputDevice(std::nullopt);
    } catch (...) {
    }
    microphone_ = MicrophoneChoice::Resolution{std::nullopt, MicrophoneChoice::Source::systemDefault};
  }
}

void RealBackend::refreshMicrophones() {
  microphoneRefresh_.cancel();
  microphoneRefresh_ = scope_.spawn(refreshMicrophonesLater());
}

Task<RealBackend::MicrophoneListing> RealBackend::listMicrophonesOffMain() {
  Executor& worker = deps_.deviceQueue ? *deps_.deviceQueue : deps_.main;
  MicrophoneListing listing = co_await runOn(worker, [deps = &deps_] {
    return MicrophoneListing{deps->listMicrophones ? deps->listMicrophones() : std::vector<AudioInputDevice>{},
                             deps->isLidClosed && deps->isLidClosed()};
  });
  co_return listing;
}

// A burst of notifications gives one listing, 0.25 s after the last; a cancelled refresh
// ends at its next wake-up, its listing unused.
Task<void> RealBackend::refreshMicrophonesLater() {
  co_await sleep(deps_.clock, microphoneRefreshDelay);
  const MicrophoneListing listing = co_await listMicrophonesOffMain();
  if (co_await isCancelled) co_return;
  applyMicrophones(listing.devices, listing.lidClosed);
}

// A missing picked device starts the grace period once (a pending one is not restarted);
// anything else ends it.
void RealBackend::resetPickedMicrophoneIfGone(const std::vector<AudioInputDevice>& devices) {
  auto viewModel = model();
  if (viewModel && MicrophoneChoice::isMissing(preference(viewModel->settings.get().microphone), devices)) {
    if (!microphoneReset_ || microphoneReset_.isDone()) {
      microphoneReset_ = scope_.spawn(resetPickedMicrophoneLater(viewModel->settings.get().microphone));
    }
    return;
  }
  microphoneReset_.cancel();
  microphoneReset_ = {};
}

// Only the setting it was started for is reset: one the user changed meanwhile is left alone.
Task<void> RealBackend::resetPickedMicrophoneLater(MicrophoneSetting picked) {
  co_await sleep(deps_.clock, microphoneGraceSeconds);
  const MicrophoneListing listing = co_await listMicrophonesOffMain();
  if (co_await isCancelled) co_return;
  microphoneReset_ = {};
  auto viewModel = model();
  if (!viewModel || viewModel->settings.get().microphone != picked) co_return;
  if (!MicrophoneChoice::isMissing(preference(picked), listing.devices)) co_return;
  log("Microphone: the picked one is gone, back to the built-in one");
  viewModel->settings.edit([](AppSettings& settings) { settings.microphone = MicrophoneSetting::mac(); });
}

}  // namespace tovik::app
