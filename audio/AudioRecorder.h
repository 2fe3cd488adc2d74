#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/CaptureEngine.h"
#include "audio/CaptureFormat.h"
#include "audio/CaptureHardware.h"
#include "audio/CaptureRecording.h"
#include "audio/RecorderError.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/contracts/Contracts.h"
#include "core/support/TovikLog.h"

namespace tovik {

// The audio module as the dictation core sees it: one take at a time, 16 kHz mono, with the
// level, spectrum and length-limit callbacks of the level timer. Lives on the main executor:
// every operation is called there and every callback is made there. Behind it the capture
// engine binds devices on its own queue; its events hop to the main executor and reach the
// callbacks only while their recording is still the current one.
class AudioRecorder final : public AudioRecording, public AudioSnapshotting {
 public:
  struct Configuration {
    double maxDuration = 120;              // seconds; the sink keeps at most this × 16000 samples
    double levelUpdateInterval = 1.0 / 30;  // seconds between level ticks
    std::optional<std::uint32_t> inputDeviceID;  // none follows the system default input
    bool keepEngineWarm = true;            // keep the stopped direct unit between takes
  };

  // Where things run. The program passes the event loop, CaptureEngine::captureQueue(),
  // CaptureRecording::pumpQueue(), the system clock and TovikLog::shared().
  struct Environment {
    std::shared_ptr<CaptureHardware> hardware;
    Executor& main;
    Executor& engineQueue;
    Executor& pumpQueue;
    Clock& clock;
    TovikLog& log;
    // The spectrum of the newest samples; tests count its calls.
    std::function<std::array<float, 9>(std::span<const float>, float)> bandLevels = defaultBandLevels;
  };

  static std::array<float, 9> defaultBandLevels(std::span<const float> samples, float sampleRate);

  static constexpr double pumpInterval = 0.01;

  AudioRecorder(Configuration configuration, Environment environment);
  ~AudioRecorder() override;
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  std::function<void(const std::vector<float>&)> onBands;  // spectrum bands on every tick
  std::function<void()> onLimitReached;                    // once per take, when the sink is full
  std::function<void()> onInputChanged;                    // the take's capture was rebound
  std::function<void(const RecorderError&)> onCaptureFailed;  // nothing could be captured

  // Binds an idle direct unit ahead of the first take. Throws nothing.
  void prepare();
  // Throws RecorderError::alreadyRecording while a take runs. A start the engine cannot
  // carry out does not throw: `onCaptureFailed` follows when the engine gives up.
  void start() override;
  // The take's samples (empty without a take).
  AudioBuffer stop() override;
  void cancel() override;
  std::int64_t capturedSampleCount() const override;
  AudioBuffer snapshot() override;
  // Seconds captured so far; 0 without a take.
  double duration() const;
  // Pins a device (none follows the system default); a running take is ended and dropped.
  void selectInputDevice(std::optional<std::uint32_t> device);
  // At quit: a running take is ended and dropped, the engine lets everything go. A later
  // prepare() or start() brings it back.
  void teardownEngine();

  // The bound device's rate and channel count; none before the first binding and after teardown.
  std::optional<CaptureFormat> inputFormat() const;
  // "direct 3, fallback 0, last direct"
  std::string captureSummary() const;
  bool isRecording() const noexcept { return isRecording_; }
  const Configuration& configuration() const noexcept { return configuration_; }

 private:
  struct Alive {
    AudioRecorder* recorder;
  };

  std::vector<float> finishCapture();
  void startLevelTimer();
  void stopLevelTimer();
  void levelTick();
  void handle(const CaptureEngine::Event& event);

  Configuration configuration_;
  Executor& main_;
  Executor& pumpQueue_;
  Clock& clock_;
  std::function<std::array<float, 9>(std::span<const float>, float)> bandLevels_;
  std::shared_ptr<CaptureEngine> engine_;
  std::shared_ptr<Alive> alive_;
  std::shared_ptr<CaptureRecording> recording_;
  bool isRecording_ = false;
  bool limitReported_ = false;
  std::optional<Clock::TimerId> levelTimer_;
  std::uint64_t levelGeneration_ = 0;
};

}  // namespace tovik
