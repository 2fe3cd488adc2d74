#include "app/backend/BackendRecorder.h"

namespace tovik::app {

// The audio recorder calls back on the main executor, where this face lives too; each hook is
// read at the call, so whoever installs it later is heard.
LiveAudioRecorder::LiveAudioRecorder(std::unique_ptr<AudioRecorder> recorder) : recorder_(std::move(recorder)) {
  recorder_->onLevel = [this](float level) {
    if (onLevel) onLevel(level);
  };
  recorder_->onBands = [this](const std::vector<float>& bands) {
    if (onBands) onBands(bands);
  };
  recorder_->onLimitReached = [this] {
    if (onLimitReached) onLimitReached();
  };
  recorder_->onCaptureFailed = [this](const RecorderError& error) {
    if (onCaptureFailed) onCaptureFailed(error);
  };
}

}  // namespace tovik::app
