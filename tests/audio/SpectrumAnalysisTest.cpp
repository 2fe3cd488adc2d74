#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "audio/SpectrumAnalysis.h"
#include "tests/audio/SignalTools.h"

namespace tovik {
namespace {

using Bands = std::array<float, SpectrumAnalysis::bandCount>;
constexpr Bands zeros{};

// A tone at RMS `db` decibels.
std::vector<float> toneAt(double hz, double db, std::int64_t count = 512) {
  return testing::sine(16000, hz, std::sqrt(2.0) * std::pow(10.0, db / 20), count);
}

TEST(SpectrumAnalysisTest, SilenceAndQuietFramesKeepTheGateClosed) {
  EXPECT_EQ(SpectrumAnalysis::bandLevels({}, 16000), zeros);
  EXPECT_EQ(SpectrumAnalysis::bandLevels(std::vector<float>(512, 0.0f), 16000), zeros);
  EXPECT_EQ(SpectrumAnalysis::bandLevels(std::vector<float>(512, 0.001f), 16000), zeros);  // -60 dB
  EXPECT_EQ(SpectrumAnalysis::bandLevels(toneAt(1000, -50.5), 16000), zeros);
}

TEST(SpectrumAnalysisTest, AOneKilohertzToneLightsItsOwnBandOnly) {
  // Amplitude 0.1 (-23 dB RMS): gate fully open.
  const Bands loud = SpectrumAnalysis::bandLevels(testing::sine(16000, 1000, 0.1, 512), 16000);
  EXPECT_NEAR(loud[5], 0.973f, 0.005f);  // 898.8 - 1344.4 Hz
  for (int band = 0; band < SpectrumAnalysis::bandCount; ++band)
    if (band != 5) {
      EXPECT_EQ(loud[static_cast<std::size_t>(band)], 0.0f) << band;
    }

  // At -47 dB RMS the gate is half open.
  const Bands quiet = SpectrumAnalysis::bandLevels(toneAt(1000, -47), 16000);
  EXPECT_NEAR(quiet[5], 0.236f, 0.005f);
  for (const float v : quiet) EXPECT_LE(v, 0.5f);
}

TEST(SpectrumAnalysisTest, TiltLiftsTheTrebleBands) {
  // The top band is wide (49 bins against 4), which alone would make it read 10.9 dB lower
  // than the lowest for tones of one amplitude; its 21.7 dB of tilt turns that round.
  const Bands high = SpectrumAnalysis::bandLevels(toneAt(3500, -40), 16000);
  const Bands low = SpectrumAnalysis::bandLevels(toneAt(150, -40), 16000);
  EXPECT_GT(high[8], 0.0f);
  EXPECT_GT(low[0], 0.0f);
  EXPECT_GT(high[8], low[0]);
}

TEST(SpectrumAnalysisTest, OnlyTheLastFrameCountsAndShortInputIsRightAligned) {
  const std::vector<float> tone = toneAt(1000, -30, 300);
  std::vector<float> padded(212, 0.0f);
  padded.insert(padded.end(), tone.begin(), tone.end());
  const Bands shortInput = SpectrumAnalysis::bandLevels(tone, 16000);
  EXPECT_EQ(shortInput, SpectrumAnalysis::bandLevels(padded, 16000));

  // Older samples before the last 512 are ignored.
  std::vector<float> longer(2000, 0.9f);
  longer.insert(longer.end(), padded.begin(), padded.end());
  EXPECT_EQ(SpectrumAnalysis::bandLevels(longer, 16000), shortInput);
  EXPECT_GT(shortInput[5], 0.0f);
}

TEST(SpectrumAnalysisTest, EveryResultIsNineValuesWithinZeroToOne) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> amplitude(-1.0f, 1.0f);
  for (int round = 0; round < 20; ++round) {
    std::vector<float> noise(static_cast<std::size_t>(100 * round));
    for (float& x : noise) x = amplitude(random) * static_cast<float>(round) / 20;
    for (const float v : SpectrumAnalysis::bandLevels(noise, 16000)) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
  // Samples that are not finite never leak out.
  std::vector<float> broken(512, 0.5f);
  broken[100] = std::numeric_limits<float>::infinity();
  for (const float v : SpectrumAnalysis::bandLevels(broken, 16000)) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  // A rate outside the contract stays harmless.
  for (const float rate : {0.0f, -1.0f, 1.0f, 6000.0f, std::numeric_limits<float>::quiet_NaN()}) {
    for (const float v : SpectrumAnalysis::bandLevels(std::vector<float>(512, 0.5f), rate)) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

// The plan is made once even when the first calls race, and calls may then run in parallel.
TEST(SpectrumAnalysisTest, ConcurrentCallsAgree) {
  const std::vector<float> tone = testing::sine(16000, 1000, 0.1, 512);
  const Bands expected = SpectrumAnalysis::bandLevels(tone, 16000);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        if (SpectrumAnalysis::bandLevels(tone, 16000) != expected) ++mismatches[static_cast<std::size_t>(t)];
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tovik
