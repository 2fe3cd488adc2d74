/*
 * Runs the recorder and the device observer against a real PulseAudio server, loading and
 * unloading modules to play microphones that come and go. A test starts the recorder through its
 * rig and waits for the log line that names the unit and input in use before it feeds or removes a
 * source. Captured samples are then checked at 16 kHz, either exactly or by their power at a
 * frequency. Callbacks meant for the main executor are collected by running that executor inside
 * the waits.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/CaptureErrors.h"
#include "platform/pulse/AudioDeviceObserver.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "pulse/RecorderTools.h"

namespace tovik::pulse {
namespace {

using e2e::env;
using e2e::PulseModule;
using e2e::RecorderRig;
using e2e::sourceIndex;
using e2e::waitUntil;

// Makes a repeatable sequence in which neighbours differ widely. The final | 1 makes each value
// odd, so none is zero and silence cannot be mistaken for data: index 0 with seed 0 gives -30000,
// stored as -29999. The seed shifts the index, so pattern(8000, 8000) continues exactly where
// pattern(8000, 0) ends.
std::vector<std::int16_t> pattern(std::size_t count, std::size_t seed) {
  std::vector<std::int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<std::int16_t>((static_cast<int>(((i + seed) * 7919) % 60000) - 30000) | 1);
  }
  return out;
}

// Opening a FIFO for writing blocks until a reader has it open. The samples go out in a single
// write that must take every byte, 16000 for 8000 samples. The function returns void because
// ASSERT macros need that; a failure leaves this helper, not the calling test.
void writeFifo(const std::vector<std::int16_t>& samples) {
  const int fifo = ::open(env("TOVIK_DESKTOP_MIC_FIFO").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  const auto bytes = static_cast<ssize_t>(samples.size() * 2);
  ASSERT_EQ(::write(fifo, samples.data(), samples.size() * 2), bytes);
  ::close(fifo);
}

// Where `first` begins in `captured`, or its size.
std::size_t find(std::span<const float> captured, const std::vector<std::int16_t>& first) {
  // Dividing a 16-bit value by 32768 is exact in a float, which is why the search and the later
  // comparison can use equality instead of a tolerance.
  const float head = static_cast<float>(first[0]) / 32768.0f;
  std::size_t at = 0;
  while (at < captured.size() && captured[at] != head) ++at;
  // With no match this is the full size, so a caller that asks for start + 8000 samples simply
  // goes on waiting.
  return at;
}

TEST(AudioRecorder, TheFifoMicrophonesSamplesComeBackSampleForSample) {
  const auto mic = static_cast<std::uint32_t>(sourceIndex(env("TOVIK_DESKTOP_FIFO_MIC")));
  RecorderRig rig(std::make_shared<PulseCaptureHardware>(), mic);
  rig.recorder->start();
  ASSERT_TRUE(rig.waitForLine("Capture started: direct, chosen microphone")) << rig.joinedLines();

  const auto firstHalf = pattern(8000, 0);
  const auto secondHalf = pattern(8000, 8000);
  writeFifo(firstHalf);
  std::size_t start = 0;
  // The search is repeated on each fresh snapshot, because samples recorded before the pattern
  // push its beginning to an offset not known in advance.
  ASSERT_TRUE(waitUntil([&] {
    const AudioBuffer sofar = rig.recorder->snapshot();
    start = find(sofar.samples(), firstHalf);
    return sofar.sampleCount() >= start + firstHalf.size();
  }));
  writeFifo(secondHalf);
  ASSERT_TRUE(waitUntil([&] {
    return rig.recorder->capturedSampleCount() >= static_cast<std::int64_t>(start + 16000);
  }));
  const AudioBuffer take = rig.recorder->stop();
  // Checked before the loop, which indexes up to start + 15999.
  ASSERT_GE(take.sampleCount(), start + 16000);
  for (std::size_t i = 0; i < 16000; ++i) {
    // One offset serves both halves: i = 8000 reads secondHalf[0] and must directly follow
    // firstHalf[7999]. A sample lost or inserted between the two writes would shift the rest and
    // fail here.
    const auto expected = i < 8000 ? firstHalf[i] : secondHalf[i - 8000];
    ASSERT_EQ(take.samples()[start + i], static_cast<float>(expected) / 32768.0f) << "sample " << i;
  }
  // The source already delivers 16 kHz mono, so nothing has to be resampled or mixed and an exact
  // comparison is possible.
  EXPECT_EQ(rig.recorder->inputFormat(), (CaptureFormat{16000, 1}));
}

TEST(AudioRecorder, UnloadingThePinnedSourceMidTakeRebindsToTheSystemInput) {
  // The sink comes first because both the tone and the remapped source refer to gone_out by name.
  PulseModule sink("module-null-sink sink_name=gone_out rate=48000 channels=2");
  PulseModule tone("module-sine sink=gone_out frequency=440");
  PulseModule source("module-remap-source master=gone_out.monitor source_name=gonemic");
  const auto mic = static_cast<std::uint32_t>(sourceIndex("gonemic"));
  // The system input is the virtual microphone, whatever earlier tests left as the default.
  e2e::run("pactl set-default-source " + env("TOVIK_DESKTOP_MIC"));
  const auto vmic = static_cast<std::uint32_t>(sourceIndex(env("TOVIK_DESKTOP_MIC")));
  PulseCaptureHardware probe;
  // The expected format is read from the server, so the check after the switch does not depend on
  // how the virtual microphone was set up.
  const CaptureFormat vmicFormat{*probe.nominalSampleRate(vmic), probe.inputChannels(vmic)};
  RecorderRig rig(std::make_shared<PulseCaptureHardware>(), mic);
  int changes = 0;
  rig.recorder->onInputChanged = [&] { ++changes; };
  rig.recorder->start();
  ASSERT_TRUE(rig.waitForLine("Capture started: direct, chosen microphone")) << rig.joinedLines();
  // More than 100 ms (1600 / 16000) is recorded first, so the source disappears in the middle of a
  // take.
  ASSERT_TRUE(waitUntil([&] { return rig.recorder->capturedSampleCount() > 1600; }));

  source.unload();
  ASSERT_TRUE(rig.waitForLine("Capture resumed after ")) << rig.joinedLines();
  EXPECT_TRUE(rig.hasLine("Capture: the chosen microphone is gone, following the system input"));
  // The callback is awaited by running the rig's main executor here. The test is for exactly one
  // change: a second one arriving in the same run would make the count 2 and the wait would fail.
  ASSERT_TRUE(waitUntil([&] {
    rig.main.runUntilIdle();
    return changes == 1;
  }));
  // Either notice may be the one that triggers the switch, so both reasons are accepted; the
  // direct unit and the system input are required in both.
  EXPECT_TRUE(rig.hasLine("Capture resumed after microphone changed: direct, system input, ") ||
              rig.hasLine("Capture resumed after device list changed: direct, system input, "))
      << rig.joinedLines();
  EXPECT_EQ(rig.recorder->inputFormat(), vmicFormat);
  // A growing count after the switch shows that the new source really delivers, not just that the
  // recorder logged a resumption.
  const auto before = rig.recorder->capturedSampleCount();
  EXPECT_TRUE(waitUntil([&] { return rig.recorder->capturedSampleCount() > before + 1600; }));
  rig.recorder->stop();
}

// The real layer, except that the direct unit refuses to start.
class DirectStartFails final : public CaptureHardware {
 public:
  std::optional<std::uint32_t> defaultInputDevice() override { return real_.defaultInputDevice(); }
  bool isAlive(std::uint32_t d) override { return real_.isAlive(d); }
  std::int64_t inputChannels(std::uint32_t d) override { return real_.inputChannels(d); }
  std::optional<double> nominalSampleRate(std::uint32_t d) override { return real_.nominalSampleRate(d); }
  std::string kind(std::uint32_t d) override { return real_.kind(d); }
  std::unique_ptr<CaptureUnit> makeDirectUnit(std::uint32_t d, CaptureFormat f) override {
    // The real direct unit is still built, so a failure in this test comes from start and not from
    // creating the unit.
    return std::make_unique<Refusing>(real_.makeDirectUnit(d, f));
  }
  std::unique_ptr<CaptureUnit> makeFallbackUnit(std::uint32_t d, CaptureFormat f) override {
    return real_.makeFallbackUnit(d, f);
  }
  std::unique_ptr<CaptureObservation> observeSystem(Executor& e, ChangeHandler h) override {
    return real_.observeSystem(e, std::move(h));
  }
  std::unique_ptr<CaptureObservation> observeDevice(std::uint32_t d, Executor& e, ChangeHandler h) override {
    return real_.observeDevice(d, e, std::move(h));
  }

 private:
  // Passes everything to the wrapped unit except start, which throws before the real unit is
  // touched.
  class Refusing final : public CaptureUnit {
   public:
    explicit Refusing(std::unique_ptr<CaptureUnit> unit) : unit_(std::move(unit)) {}
    std::uint32_t device() const override { return unit_->device(); }
    CaptureFormat deviceFormat() const override { return unit_->deviceFormat(); }
    CaptureFormat format() const override { return unit_->format(); }
    CaptureRing& ring() override { return unit_->ring(); }
    // The step name and status reappear in the recorder's log and summary as hal.start.-50.
    void start() override { throw HALInputUnitError::status("start", -50); }
    void stop() override { unit_->stop(); }
    void dispose() override { unit_->dispose(); }

   private:
    std::unique_ptr<CaptureUnit> unit_;
  };
  PulseCaptureHardware real_;
};

TEST(AudioRecorder, AFailingDirectStartFallsBackToAlsaWhichCaptures) {
  e2e::ToneMicrophone tone("fallbackmic", 1000);
  const auto mic = static_cast<std::uint32_t>(sourceIndex("fallbackmic"));
  RecorderRig rig(std::make_shared<DirectStartFails>(), mic);
  rig.recorder->start();
  ASSERT_TRUE(rig.waitForLine("Capture started: fallback (hal.start.-50), chosen microphone")) << rig.joinedLines();
  EXPECT_TRUE(rig.hasLine("Capture: direct input failed at start (hal.start.-50) on "));
  ASSERT_TRUE(waitUntil([&] { return rig.recorder->capturedSampleCount() >= 16000; }));
  const AudioBuffer take = rig.recorder->stop();
  // Only the last 8000 samples, half a second, are measured, which leaves the start of the capture
  // out. The wait for 16000 makes sure that many exist.
  std::vector<float> tail(take.samples().end() - 8000, take.samples().end());
  const double at1k = e2e::powerAt(tail, 1000, 16000);
  EXPECT_GT(at1k, 1e-4);
  // Comparing with 700 Hz, where no tone plays, rules out loud noise that would pass the absolute
  // limit alone.
  EXPECT_GT(at1k, 100 * e2e::powerAt(tail, 700, 16000));
  // The refused direct start is not counted as a direct capture; only the fallback that ran is.
  EXPECT_EQ(rig.recorder->captureSummary(), "direct 0, fallback 1, last fallback (hal.start.-50)");
}

TEST(AudioDeviceObserver, ReportsASourceLoadedByTheTest) {
  // Declared outside the inner block so that it outlives the observer that holds it, and can still
  // be run afterwards.
  ManualExecutor main;
  std::atomic<int> calls{0};
  {
    AudioDeviceObserver observer([&] { ++calls; }, main);
    PulseModule sink("module-null-sink sink_name=observed_out");
    PulseModule source("module-remap-source master=observed_out.monitor source_name=observedmic");
    EXPECT_TRUE(waitUntil([&] {
      main.runUntilIdle();
      return calls > 0;
    }));
  }
  // Gone with the object: nothing more arrives.
  const int seen = calls;
  PulseModule later("module-null-sink sink_name=unobserved_out");
  // The count was read before this run, so a call still queued by the destroyed observer would
  // show up here just like a new one.
  main.runUntilIdle();
  EXPECT_EQ(calls, seen);
}

}  // namespace
}  // namespace tovik::pulse
