#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeCaptureHardware.h"
#include "audio/CaptureEngine.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/support/TovikLog.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {

// Virtual time, one manual executor for every queue, a fake hardware and the log's lines.
class CaptureFixture : public ::testing::Test {
 protected:
  CaptureFixture()
      : clock(executor),
        hardware(std::make_shared<FakeCaptureHardware>(&clock)),
        log(folder.path(), TovikLog::defaultMaxBytes, [this](TovikLog::Level level, const std::string& message) {
          std::lock_guard lock(linesMutex);
          lines.push_back((level == TovikLog::Level::error ? "E " : "I ") + message);
        }) {}

  // Jobs still queued (a recorder's last teardown) hold the engine, which needs the clock.
  ~CaptureFixture() override { executor.runUntilIdle(); }

  std::shared_ptr<CaptureEngine> makeEngine(std::optional<std::uint32_t> pinned = std::nullopt, bool keepWarm = true) {
    auto engine = CaptureEngine::create(hardware, executor, clock, log, keepWarm, pinned);
    engine->setHandler([this](const CaptureEngine::Event& event) { events.push_back(event); });
    return engine;
  }
  std::shared_ptr<CaptureRecording> makeRecording(double maxDuration = 300) {
    return CaptureRecording::create(maxDuration, 0.01, clock, executor);
  }
  std::vector<std::string> takeLines() {
    executor.runUntilIdle();
    std::lock_guard lock(linesMutex);
    return std::exchange(lines, {});
  }
  // Feeds `seconds` of a 16 kHz unit's ring, in 10 ms slices, while time runs.
  void feed(const std::shared_ptr<FakeUnitProbe>& unit, double seconds) {
    std::vector<float> slice(160, 0.25f);
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) {
      unit->ring->write(slice.data(), static_cast<std::int64_t>(slice.size()));
      clock.advance(0.01);
    }
  }

  TempFolder folder;
  ManualExecutor executor;
  VirtualClock clock;
  std::shared_ptr<FakeCaptureHardware> hardware;
  std::mutex linesMutex;
  std::vector<std::string> lines;
  TovikLog log;
  std::vector<CaptureEngine::Event> events;
};

}  // namespace tovik::testing
