/*
 * Exercises CaptureSink, which collects 16 kHz samples up to a maximum duration, reports a level
 * for the latest chunk and can own the resampler that feeds it. Samples go in through
 * appendConverted and come out as a copy (snapshot, lastSamples) or for good (drain). The tests
 * check the level scale, the cut at the cap, what a drain resets, and how the resampler's
 * held-back tail joins the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/CaptureSink.h"
#include "tests/audio/SignalTools.h"

namespace tovik {
namespace {

TEST(CaptureSinkTest, LevelMapsMinusSixtyToZeroDecibelsOntoZeroToOne) {
  struct Case {
    const char* name;
    std::vector<float> chunk;
    float level;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected level is 1 + dB / 60, limited to 0 through 1. RMS 0.1 is -20 dB, giving 40 / 60 =
  // 2/3; RMS 0.0316 is -30 dB, giving 0.5. A chunk with a NaN in it reads as 0.
  const std::vector<Case> cases = {
      {"zeros", std::vector<float>(160, 0.0f), 0.0f},
      {"full-scale square (RMS 1)", {1, -1, 1, -1}, 1.0f},
      {"RMS 0.1 (-20 dBFS)", std::vector<float>(160, 0.1f), 2.0f / 3},
      {"RMS 0.0316 (-30 dBFS)", std::vector<float>(160, 0.0316228f), 0.5f},
      {"RMS 0.001 (-60 dBFS)", std::vector<float>(160, 0.001f), 0.0f},
      {"RMS 1e-9, far below the floor", std::vector<float>(160, 1e-9f), 0.0f},
      {"louder than full scale", {4, -4}, 1.0f},
      {"not a number", {0.5f, nan}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CaptureSink::levelOf(c.chunk), c.level, 1e-4) << c.name;
    CaptureSink sink(1);
    // A first chunk with a non-zero level makes the zero rows meaningful: the level has to come
    // from the second chunk alone, not linger or average over both.
    sink.appendConverted(std::vector<float>(10, 0.5f));
    sink.appendConverted(c.chunk);
    EXPECT_NEAR(sink.level(), c.level, 1e-4) << c.name;
  }
  // An empty chunk changes nothing, the level included.
  CaptureSink sink(1);
  sink.appendConverted(std::vector<float>(10, 0.1f));
  sink.appendConverted({});
  EXPECT_NEAR(sink.level(), 2.0f / 3, 1e-4);
  EXPECT_EQ(sink.sampleCount(), 10);
}

TEST(CaptureSinkTest, TheStoreStopsAtTheLongestTake) {
  // The cap is the duration times 16000: 300 s gives 4,800,000 samples and 0.01 s gives 160.
  EXPECT_EQ(CaptureSink(300).maxSamples(), 4'800'000);
  EXPECT_EQ(CaptureSink(0.01).maxSamples(), 160);
  EXPECT_THROW(CaptureSink(-1), std::invalid_argument);
  // NaN fails every ordered comparison, so a test for "less than zero" alone would not catch it.
  EXPECT_THROW(CaptureSink(std::nan("")), std::invalid_argument);

  CaptureSink sink(0.01);  // 160 samples
  sink.appendConverted(std::vector<float>(100, 0.1f));
  EXPECT_FALSE(sink.hitLimit());
  std::vector<float> crossing(100);
  // The values encode their index. With 60 places left, indices 0 to 59 are kept, and the last
  // stored sample is 59 / 1000 = 0.059.
  for (std::size_t i = 0; i < crossing.size(); ++i) crossing[i] = static_cast<float>(i) / 1000;
  sink.appendConverted(crossing);  // cut to the 60 samples of room
  EXPECT_TRUE(sink.hitLimit());
  EXPECT_EQ(sink.sampleCount(), 160);
  EXPECT_EQ(sink.lastSamples(1), std::vector<float>{0.059f});

  // Later chunks only move the level.
  sink.appendConverted(std::vector<float>(50, 1.0f));
  EXPECT_EQ(sink.sampleCount(), 160);
  EXPECT_FLOAT_EQ(sink.level(), 1.0f);
  EXPECT_TRUE(sink.hitLimit());
}

TEST(CaptureSinkTest, SnapshotCopiesAndDrainEmpties) {
  CaptureSink sink(10);
  sink.appendConverted(std::vector<float>{0.1f, 0.2f, 0.3f});
  sink.recordError("converter broke");
  EXPECT_EQ(sink.snapshot(), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(sink.sampleCount(), 3);
  EXPECT_EQ(sink.lastSamples(2), (std::vector<float>{0.2f, 0.3f}));
  // Asking for more than is stored returns what there is, without padding.
  EXPECT_EQ(sink.lastSamples(512).size(), 3u);

  // Without a resampler there is no tail.
  EXPECT_EQ(sink.drain(), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(sink.sampleCount(), 0);
  EXPECT_EQ(sink.level(), 0.0f);
  // The drain resets samples and level but leaves the recorded error readable.
  EXPECT_EQ(sink.lastError(), "converter broke");
  EXPECT_TRUE(sink.drain().empty());
}

TEST(CaptureSinkTest, DrainAddsTheResamplersTailUpToTheCap) {
  const std::vector<float> tone = testing::sine(48000, 1000, 0.5, 4800);
  // 4800 samples at 48 kHz become 1600 at 16 kHz. A 10 s cap leaves room for all of them; 0.05 s
  // allows 800, so the cap decides the size.
  for (const double maxDuration : {10.0, 0.05}) {
    SCOPED_TRACE(maxDuration);
    CaptureSink sink(maxDuration);
    EXPECT_TRUE(sink.replaceResampler(std::make_unique<AudioResampler>(48000)).empty());
    sink.appendConverted(sink.convert(tone));
    // The body may be shorter than the full result, because the resampler can hold samples back
    // until the drain.
    const std::int64_t body = sink.sampleCount();
    const std::vector<float> all = sink.drain();
    EXPECT_EQ(static_cast<std::int64_t>(all.size()), std::min<std::int64_t>(1600, sink.maxSamples()));
    EXPECT_GE(static_cast<std::int64_t>(all.size()), body);
  }
}

}  // namespace
}  // namespace tovik
