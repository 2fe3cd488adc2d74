// The microphones: the options the settings page lists, the device the recorder captures
// from, and a picked device that went away.
//
// Stand-in: the options are published and the lid state kept; the recorder follows the
// system's default input. Resolving the setting to a device, the debounced refresh and the
// grace period of a vanished device come with the microphones work.
#include "app/backend/RealBackend.h"

#include <algorithm>

namespace tovik::app {

void RealBackend::applyMicrophones(const std::vector<AudioInputDevice>& devices, bool lidClosed) {
  auto viewModel = model();
  if (!viewModel) return;
  std::vector<MicrophoneOption> options;
  for (const AudioInputDevice& device : devices) {
    if (device.transport != AudioInputDevice::Transport::builtIn) options.push_back({device.uid, device.name});
  }
  viewModel->microphones.set(std::move(options));
  if (recorder_->isRecording()) {
    microphoneChangePending_ = true;
    return;
  }
  microphoneChangePending_ = false;
  microphoneLidClosed_ = lidClosed;
}

void RealBackend::refreshMicrophones() {
  applyMicrophones(deps_.listMicrophones ? deps_.listMicrophones() : std::vector<AudioInputDevice>{},
                   deps_.isLidClosed && deps_.isLidClosed());
}

}  // namespace tovik::app
