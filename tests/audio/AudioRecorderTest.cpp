/*
 * Runs whole takes through AudioRecorder on a fake device, a manual executor and a virtual clock.
 * A test starts the recorder, runs the executor so that a unit gets bound, writes numbered samples
 * into that unit's ring, and advances the clock so that they reach the take. That order matters,
 * because write() goes to the unit bound last. The results are judged by the returned buffer, the
 * callbacks and what the fake hardware still holds.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "CaptureEngineFixture.h"
#include "audio/AudioRecorder.h"

namespace tovik::testing {
namespace {

class AudioRecorderTest : public CaptureFixture {
 protected:
  AudioRecorderTest() {
    hardware->devices[1] = {true, 16000, 1, "virtual"};
    hardware->defaultDevice = 1;
  }
  // `main` is passed in apart from the fixture's executor, so a test can hold back what is posted
  // there while the engine's own jobs run. The band hook captures this fixture, so a recorder must
  // not outlive it.
  std::unique_ptr<AudioRecorder> makeRecorder(Executor& main, double maxDuration = 300) {
    AudioRecorder::Configuration configuration;
    configuration.maxDuration = maxDuration;
    AudioRecorder::Environment environment{hardware, main, executor, executor, clock, log};
    environment.bandLevels = [this](std::span<const float> samples, float rate) {
      ++bandComputations;
      lastBandInput = samples.size();
      return AudioRecorder::defaultBandLevels(samples, rate);
    };
    return std::make_unique<AudioRecorder>(configuration, environment);
  }
  // Writes 16 kHz samples numbered from `next` into the running unit.
  void write(std::int64_t count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    // Numbering goes on across calls and repeats every 1000 samples: sample 1600 becomes 600 /
    // 2000 = 0.3. A dropped or doubled sample thus shows as a shifted pattern.
    for (auto& s : samples) s = static_cast<float>(next++ % 1000) / 2000.0f;
    hardware->lastUnit()->ring->write(samples.data(), count);
  }
  int bandComputations = 0;
  std::size_t lastBandInput = 0;
  std::int64_t next = 0;
};

TEST_F(AudioRecorderTest, AFiveMinuteTakeKeepsExactlyTheCapAndReportsTheLimitOnce) {
  auto recorder = makeRecorder(executor);
  int limits = 0;
  recorder->onLimitReached = [&] { ++limits; };
  recorder->start();
  executor.runUntilIdle();
  for (int second = 0; second < 302; ++second) {
    write(16000);
    clock.advance(1);
    // The cap is 300 s * 16000 = 4,800,000 samples. After index 299 the take is exactly full and
    // nothing is reported yet; the report is expected with the 301st second, and the 302nd must
    // not repeat it.
    EXPECT_EQ(limits, second < 300 ? 0 : 1) << "second " << second;
  }
  const AudioBuffer take = recorder->stop();
  EXPECT_EQ(take.sampleCount(), 4'800'000u);
  // The last kept sample is number 4,799,999, with value 999 / 2000, so the cap keeps the start of
  // the take and drops the surplus at its end.
  EXPECT_EQ(take.samples()[4'799'999], static_cast<float>(4'799'999 % 1000) / 2000.0f);
  EXPECT_EQ(limits, 1);
  EXPECT_EQ(recorder->capturedSampleCount(), 0);
}

TEST_F(AudioRecorderTest, BandsAreComputedOnlyWhenSomeoneListens) {
  auto recorder = makeRecorder(executor);
  std::vector<float> levels;
  recorder->onLevel = [&](float level) { levels.push_back(level); };
  recorder->start();
  executor.runUntilIdle();
  write(16000);
  clock.advance(1);
  EXPECT_EQ(bandComputations, 0);
  // A lower bound, like the 14 for half a second below; both fit about 30 ticks a second without
  // depending on where the first tick falls.
  EXPECT_GE(levels.size(), 29u);
  EXPECT_GT(levels.back(), 0.0f);

  std::vector<std::vector<float>> bands;
  recorder->onBands = [&](const std::vector<float>& b) { bands.push_back(b); };
  clock.advance(0.5);
  EXPECT_GE(bands.size(), 14u);
  EXPECT_EQ(static_cast<std::size_t>(bandComputations), bands.size());
  // Each computation gets a window of 512 samples, however much was written before it.
  EXPECT_EQ(lastBandInput, 512u);
  EXPECT_EQ(bands.back().size(), 9u);
  recorder->stop();
  const int after = bandComputations;
  clock.advance(1);
  EXPECT_EQ(bandComputations, after);  // no ticks without a take
}

TEST_F(AudioRecorderTest, ALateFailureForAStoppedTakeIsDropped) {
  // Without a default device the engine reports failure at once. The round with stopFirst false is
  // the control: it shows that the queued event does arrive when the take was not stopped.
  hardware->defaultDevice.reset();
  for (bool stopFirst : {true, false}) {
    SCOPED_TRACE(stopFirst);
    ManualExecutor main;
    auto recorder = makeRecorder(main);
    std::vector<std::string> failures;
    recorder->onCaptureFailed = [&](const RecorderError& e) { failures.push_back(e.description()); };
    recorder->start();
    executor.runUntilIdle();  // the engine gives up and posts its event to the main executor
    ASSERT_TRUE(main.hasPendingJobs());
    if (stopFirst) {
      EXPECT_EQ(recorder->stop().sampleCount(), 0u);
    }
    main.runUntilIdle();
    EXPECT_EQ(failures, stopFirst ? std::vector<std::string>{} : std::vector<std::string>{"Микрофон не найден."});
    // The engine goes on retrying after a failure, so the take is ended before the next round.
    // After stop() this cancel() finds no take and must do no harm.
    recorder->cancel();
    executor.runUntilIdle();
  }
}

TEST_F(AudioRecorderTest, ASecondStartThrowsAndChangesNothing) {
  auto recorder = makeRecorder(executor);
  recorder->start();
  executor.runUntilIdle();
  write(800);
  clock.advance(0.05);
  try {
    recorder->start();
    FAIL() << "no error";
  } catch (const RecorderError& error) {
    EXPECT_EQ(error.kind(), RecorderError::Kind::alreadyRecording);
    EXPECT_STREQ(error.what(), "Запись уже идёт.");
  }
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(recorder->stop().sampleCount(), 800u);
  EXPECT_EQ(hardware->units.size(), 1u);
}

TEST_F(AudioRecorderTest, SnapshotSeesTheTakeSoFarAndLeavesItInPlace) {
  auto recorder = makeRecorder(executor);
  EXPECT_EQ(recorder->snapshot().sampleCount(), 0u);
  recorder->start();
  executor.runUntilIdle();
  write(1600);
  clock.advance(0.05);
  const AudioBuffer early = recorder->snapshot();
  EXPECT_EQ(early.sampleCount(), 1600u);
  EXPECT_EQ(recorder->capturedSampleCount(), 1600);
  // 1600 samples / 16000 Hz = 0.1 s, although the clock moved only 0.05 s: duration follows the
  // captured samples, not elapsed time.
  EXPECT_DOUBLE_EQ(recorder->duration(), 0.1);
  write(1600);
  clock.advance(0.05);
  const AudioBuffer take = recorder->stop();
  ASSERT_EQ(take.sampleCount(), 3200u);
  for (std::size_t i = 0; i < 3200; ++i) ASSERT_EQ(take.samples()[i], static_cast<float>(i % 1000) / 2000.0f);
  EXPECT_TRUE(std::equal(early.samples().begin(), early.samples().end(), take.samples().begin()));
  EXPECT_EQ(recorder->capturedSampleCount(), 0);
  // The first stop() handed the take over, so a second one returns an empty buffer instead of the
  // same samples again.
  EXPECT_EQ(recorder->stop().sampleCount(), 0u);
}

TEST_F(AudioRecorderTest, SelectingADeviceMidTakeDropsTheTakeAndPinsTheNextOne) {
  hardware->devices[2] = {true, 48000, 2, "usb"};
  auto recorder = makeRecorder(executor);
  recorder->start();
  executor.runUntilIdle();
  write(1600);
  clock.advance(0.05);
  recorder->selectInputDevice(2);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->capturedSampleCount(), 0);
  EXPECT_EQ(recorder->configuration().inputDeviceID, std::optional<std::uint32_t>(2));
  recorder->start();
  executor.runUntilIdle();
  EXPECT_EQ(hardware->lastUnit()->device, 2u);
  // This is the device's own format, 48000 Hz with two channels, not the 16 kHz mono of the
  // finished take.
  EXPECT_EQ(recorder->inputFormat(), (CaptureFormat{48000, 2}));
}

TEST_F(AudioRecorderTest, InputFormatIsNoneBeforeTheFirstBindingAndAfterTeardown) {
  auto recorder = makeRecorder(executor);
  EXPECT_EQ(recorder->inputFormat(), std::nullopt);
  recorder->prepare();
  executor.runUntilIdle();
  EXPECT_EQ(recorder->inputFormat(), (CaptureFormat{16000, 1}));
  recorder->start();
  executor.runUntilIdle();
  recorder->teardownEngine();
  executor.runUntilIdle();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->inputFormat(), std::nullopt);
  // prepare() and start() together count as one direct start, and the teardown keeps the tally.
  EXPECT_EQ(recorder->captureSummary(), "direct 1, fallback 0, last direct");
  recorder->start();  // usable again
  executor.runUntilIdle();
  EXPECT_EQ(recorder->inputFormat(), (CaptureFormat{16000, 1}));
}

TEST_F(AudioRecorderTest, ARebindIsReportedForTheCurrentTake) {
  hardware->devices[2] = {true, 16000, 1, "usb"};
  auto recorder = makeRecorder(executor);
  int changes = 0;
  recorder->onInputChanged = [&] { ++changes; };
  recorder->start();
  executor.runUntilIdle();
  hardware->defaultDevice = 2;
  hardware->changeSystem(CaptureChange::defaultInput);
  executor.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(hardware->lastUnit()->device, 2u);
}

TEST_F(AudioRecorderTest, DestroyingTheRecorderLeavesNothingRunning) {
  auto recorder = makeRecorder(executor);
  recorder->start();
  executor.runUntilIdle();
  recorder.reset();
  // The destructor leaves its teardown as queued work, so the executor has to run before the unit,
  // observations and timers can be checked.
  executor.runUntilIdle();
  EXPECT_TRUE(hardware->lastUnit()->disposed);
  EXPECT_EQ(hardware->liveObservations(), 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tovik::testing
