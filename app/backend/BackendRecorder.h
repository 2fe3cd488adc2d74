#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/AudioRecorder.h"
#include "audio/RecorderError.h"
#include "core/contracts/Contracts.h"

namespace tovik::app {

// The recorder as the real backend drives it: the controller's AudioRecording (with the
// snapshot ability) plus what the backend itself uses of the audio module. The program's is
// LiveAudioRecorder over AudioRecorder; backend tests bring a recorder of their own.
class BackendRecorder : public AudioRecording, public AudioSnapshotting {
 public:
  std::function<void(const std::vector<float>&)> onBands;   // spectrum bands on every level tick
  std::function<void()> onLimitReached;                     // once per take, at the length limit
  std::function<void(const RecorderError&)> onCaptureFailed;  // nothing could be captured

  // Binds the input ahead of the first take. May throw.
  virtual void prepare() = 0;
  virtual bool isRecording() const = 0;
  // The capture paths used, one line for problem reports.
  virtual std::string captureSummary() const = 0;
  // Pins a device (none follows the system default). May throw.
  virtual void selectInputDevice(std::optional<std::uint32_t> device) = 0;
  // At quit: ends a take and lets the engine go.
  virtual void teardownEngine() = 0;
};

// The audio module's recorder behind that face.
class LiveAudioRecorder final : public BackendRecorder {
 public:
  explicit LiveAudioRecorder(std::unique_ptr<AudioRecorder> recorder);
  LiveAudioRecorder(const LiveAudioRecorder&) = delete;
  LiveAudioRecorder& operator=(const LiveAudioRecorder&) = delete;

  void start() override { recorder_->start(); }
  AudioBuffer stop() override { return recorder_->stop(); }
  void cancel() override { recorder_->cancel(); }
  std::int64_t capturedSampleCount() const override { return recorder_->capturedSampleCount(); }
  AudioBuffer snapshot() override { return recorder_->snapshot(); }

  void prepare() override { recorder_->prepare(); }
  bool isRecording() const override { return recorder_->isRecording(); }
  std::string captureSummary() const override { return recorder_->captureSummary(); }
  void selectInputDevice(std::optional<std::uint32_t> device) override { recorder_->selectInputDevice(device); }
  void teardownEngine() override { recorder_->teardownEngine(); }

  AudioRecorder& audioRecorder() { return *recorder_; }

 private:
  std::unique_ptr<AudioRecorder> recorder_;
};

}  // namespace tovik::app
