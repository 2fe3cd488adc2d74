#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/AudioRecorder.h"
#include "audio/CaptureEngine.h"
#include "core/async/Clock.h"
#include "core/async/SerialQueue.h"
#include "core/async/Executor.h"
#include "core/support/TovikLog.h"
#include "pulse/PulseTools.h"
#include "tests/support/TempFolder.h"

namespace tovik::e2e {

// A recorder on the real engine queue, pump queue and system clock, whose main executor the
// test drains while it waits, and whose log lines the test reads.
class RecorderRig {
 public:
  explicit RecorderRig(std::shared_ptr<CaptureHardware> hardware, std::optional<std::uint32_t> pinned,
                       bool keepWarm = true)
      : log_(folder_.path(), TovikLog::defaultMaxBytes, [this](TovikLog::Level, const std::string& message) {
          std::lock_guard lock(mutex_);
          lines_.push_back(message);
        }) {
    AudioRecorder::Configuration configuration;
    configuration.maxDuration = 300;
    configuration.inputDeviceID = pinned;
    configuration.keepEngineWarm = keepWarm;
    recorder = std::make_unique<AudioRecorder>(
        configuration, AudioRecorder::Environment{std::move(hardware), main, CaptureEngine::captureQueue(),
                                                  CaptureRecording::pumpQueue(), Clock::system(), log_});
  }
  ~RecorderRig() {
    recorder.reset();
    // The engine lets go of its units on its own queue, and may log until then.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    CaptureEngine::captureQueue().post([drained] { *drained = true; });
    waitUntil([&] { return drained->load(); });
  }

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool hasLine(const std::string& prefix) {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
  }
  // Waits, draining the main executor, until a line starts with `prefix`.
  bool waitForLine(const std::string& prefix) {
    return waitUntil([&] {
      main.runUntilIdle();
      return hasLine(prefix);
    });
  }
  std::string joinedLines() {
    std::string all;
    for (const auto& l : lines()) all += l + "\n";
    return all;
  }

  ManualExecutor main;
  std::unique_ptr<AudioRecorder> recorder;

 private:
  testing::TempFolder folder_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  TovikLog log_;
};

}  // namespace tovik::e2e
