#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/CaptureRecording.h"
#include "core/async/SerialQueue.h"
#include "core/async/VirtualClock.h"
#include "tests/audio/SignalTools.h"

namespace tovik {
namespace {

using testing::sine;

class CaptureRecordingTest : public ::testing::Test {
 protected:
  ManualExecutor pump;
  VirtualClock clock{pump};

  std::shared_ptr<CaptureRecording> makeRecording(double maxDuration = 300, double interval = 0.01) {
    return CaptureRecording::create(maxDuration, interval, clock, pump);
  }

  static std::shared_ptr<CaptureRing> ringFor(double rate) {
    return std::make_shared<CaptureRing>(CaptureRing::capacityFor(rate));
  }

  // What a standalone resampler makes of a whole unit's samples, tail included.
  static std::vector<float> resampledWhole(double rate, const std::vector<float>& in) {
    AudioResampler resampler(rate);
    std::vector<float> out = resampler.convert(in);
    const std::vector<float> tail = resampler.drain();
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  }
};

TEST_F(CaptureRecordingTest, PumpMovesTheRingThroughTheResamplerEveryTick) {
  auto recording = makeRecording();
  auto ring = ringFor(48000);
  clock.advance(0.05);  // ticks before the first attach find nothing to do
  EXPECT_EQ(recording->sink().sampleCount(), 0);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{48000, 1}));

  std::vector<std::int64_t> counts;
  for (int tick = 0; tick < 100; ++tick) {
    const std::vector<float> slice = sine(48000, 440, 0.25, 480, tick * 480);
    ring->write(slice.data(), 480);
    clock.advance(0.01);
    counts.push_back(recording->sink().sampleCount());
    EXPECT_EQ(ring->unread(), 0) << tick;
  }
  // 480 frames at 48 kHz are 160 samples at 16 kHz. The converter hands them out in blocks
  // of about 30 ms, so the sink trails the input by at most 40 ms (640 samples) and never
  // runs ahead of it.
  for (std::size_t tick = 0; tick < counts.size(); ++tick) {
    const auto due = static_cast<std::int64_t>(160 * (tick + 1));
    EXPECT_LE(counts[tick], due) << tick;
    EXPECT_GE(counts[tick], due - 640) << tick;
  }
  EXPECT_GT(recording->sink().level(), 0.0f);

  recording->finish();
  EXPECT_EQ(recording->sink().drain().size(), 16000u);
}

TEST_F(CaptureRecordingTest, SixteenKilohertzInputReachesTheSinkUnchanged) {
  auto recording = makeRecording();
  auto ring = ringFor(16000);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{16000, 1}));
  const std::vector<float> in = sine(16000, 300, 0.5, 5000);  // more than one 4096-frame slice
  ring->write(in.data(), 5000);
  clock.advance(0.01);
  EXPECT_EQ(recording->sink().snapshot(), in);
}

TEST_F(CaptureRecordingTest, PumpIntervalIsWholeMilliseconds) {
  EXPECT_EQ(CaptureRecording::pumpIntervalMilliseconds(0.01), 10);
  EXPECT_EQ(CaptureRecording::pumpIntervalMilliseconds(0.002), 2);
  EXPECT_EQ(CaptureRecording::pumpIntervalMilliseconds(0.0025), 2);
  EXPECT_EQ(CaptureRecording::pumpIntervalMilliseconds(0.0004), 1);
  EXPECT_EQ(CaptureRecording::pumpIntervalMilliseconds(0), 1);

  // A 2 ms pump: samples written after a tick wait for the next one.
  auto recording = makeRecording(300, 0.002);
  auto ring = ringFor(16000);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{16000, 1}));
  const float one[] = {0.5f};
  for (int i = 0; i < 5; ++i) {
    ring->write(one, 1);
    clock.advance(0.001);
    EXPECT_EQ(recording->sink().sampleCount(), i) << "after " << (2 * i + 1) << " ms";
    clock.advance(0.001);
    EXPECT_EQ(recording->sink().sampleCount(), i + 1) << "after " << (2 * i + 2) << " ms";
  }
}

// A rebind during the take: every sample of the first unit (what the ring still held and what
// its resampler held back) comes before the second unit's samples.
TEST_F(CaptureRecordingTest, SecondAttachKeepsEverySampleOfTheFirstUnit) {
  auto recording = makeRecording();
  auto first = ringFor(48000);
  auto second = ringFor(44100);
  const std::vector<float> a = sine(48000, 700, 0.4, 24000);  // 0.5 s
  const std::vector<float> b = sine(44100, 1300, 0.3, 22050);  // 0.5 s

  ASSERT_TRUE(recording->attach(first, CaptureFormat{48000, 2}));
  first->write(a.data(), 12000);
  clock.advance(0.01);
  first->write(a.data() + 12000, 12000);  // still in the ring at the rebind
  ASSERT_TRUE(recording->attach(second, CaptureFormat{44100, 1}));
  EXPECT_EQ(first->unread(), 0);
  second->write(b.data(), 22050);
  clock.advance(0.01);
  recording->finish();
  const std::vector<float> take = recording->sink().drain();

  std::vector<float> expected = resampledWhole(48000, a);
  const std::vector<float> fromB = resampledWhole(44100, b);
  ASSERT_EQ(expected.size(), 8000u);
  ASSERT_EQ(fromB.size(), 8000u);
  expected.insert(expected.end(), fromB.begin(), fromB.end());
  ASSERT_EQ(take.size(), expected.size());
  for (std::size_t i = 0; i < take.size(); ++i) ASSERT_NEAR(take[i], expected[i], 1e-5) << i;
}

TEST_F(CaptureRecordingTest, StereoIsMixedNotDropped) {
  auto recording = makeRecording();
  auto ring = ringFor(48000);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{48000, 2}));
  // Left carries 1 kHz, right 3 kHz; the mono mix carries both at half their amplitude.
  const std::vector<float> left = sine(48000, 1000, 0.4, 48000);
  const std::vector<float> right = sine(48000, 3000, 0.4, 48000);
  std::vector<float> frames(96000);
  for (std::size_t i = 0; i < 48000; ++i) {
    frames[2 * i] = left[i];
    frames[2 * i + 1] = right[i];
  }
  for (std::size_t at = 0; at < 48000; at += 480) {
    ring->writeInterleaved(frames.data() + 2 * at, 480, 2);
    clock.advance(0.01);
  }
  recording->finish();
  const std::vector<float> take = recording->sink().drain();
  ASSERT_EQ(take.size(), 16000u);
  const std::span<const float> middle(take.data() + 1600, 12800);
  EXPECT_NEAR(testing::fitTone(middle, 16000, 1000, 1600).amplitude, 0.2, 0.2e-3);
  EXPECT_NEAR(testing::fitTone(middle, 16000, 3000, 1600).amplitude, 0.2, 0.2e-3);
}

TEST_F(CaptureRecordingTest, UnusableFormatIsRefusedAndTheCurrentUnitStays) {
  auto recording = makeRecording();
  auto ring = ringFor(16000);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{16000, 1}));
  for (const CaptureFormat format : {CaptureFormat{7999, 1}, CaptureFormat{768001, 1}, CaptureFormat{48000, 0},
                                     CaptureFormat{48000, 65}}) {
    try {
      recording->attach(ringFor(48000), format);
      ADD_FAILURE() << format.label();
    } catch (const ResampleError& error) {
      EXPECT_EQ(error.kind(), ResampleError::Kind::unsupportedFormat) << format.label();
    }
  }
  EXPECT_THROW(recording->attach(nullptr, CaptureFormat{16000, 1}), ResampleError);
  const float s[] = {0.25f, 0.5f};
  ring->write(s, 2);
  clock.advance(0.01);
  EXPECT_EQ(recording->sink().snapshot(), (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(CaptureFormat({48000, 2}).label(), "48000 Hz 2 ch");
  EXPECT_EQ(CaptureFormat({44100.9, 1}).label(), "44100 Hz 1 ch");
}

TEST_F(CaptureRecordingTest, FinishPumpsOnceMoreThenClosesForGood) {
  auto recording = makeRecording();
  auto ring = ringFor(16000);
  ASSERT_TRUE(recording->attach(ring, CaptureFormat{16000, 1}));
  const float s[] = {0.1f, 0.2f, 0.3f};
  ring->write(s, 3);
  recording->finish();  // before any tick: the last pump takes them
  EXPECT_TRUE(recording->isClosed());
  EXPECT_EQ(recording->sink().sampleCount(), 3);
  EXPECT_EQ(clock.pendingTimers(), 0u);

  ring->write(s, 3);
  clock.advance(0.1);
  recording->pumpNow();
  EXPECT_EQ(recording->sink().sampleCount(), 3);
  EXPECT_FALSE(recording->attach(ringFor(16000), CaptureFormat{16000, 1}));
  recording->finish();  // a second finish changes nothing
  EXPECT_EQ(recording->sink().drain().size(), 3u);
}

TEST_F(CaptureRecordingTest, DestroyingARecordingStopsItsPump) {
  auto recording = makeRecording();
  EXPECT_EQ(clock.pendingTimers(), 1u);
  std::weak_ptr<CaptureRecording> weak = recording;
  recording.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(clock.pendingTimers(), 0u);
  clock.advance(0.1);
}

// A tick already handed to the executor when the recording goes away does nothing.
TEST_F(CaptureRecordingTest, ATickQueuedBeforeDestructionFindsNothing) {
  ManualExecutor elsewhere;
  auto recording = CaptureRecording::create(300, 0.01, clock, elsewhere);
  clock.advance(0.01);  // posts the tick to `elsewhere`, which nobody drains yet
  EXPECT_TRUE(elsewhere.hasPendingJobs());
  recording.reset();
  EXPECT_EQ(elsewhere.runUntilIdle(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(CaptureRecordingPumpQueueTest, OneNamedQueueServesEveryRecording) {
  EXPECT_EQ(CaptureRecording::pumpQueue().name(), "app.tovik.capture.pump");
  EXPECT_EQ(&CaptureRecording::pumpQueue(), &CaptureRecording::pumpQueue());
}

}  // namespace
}  // namespace tovik
