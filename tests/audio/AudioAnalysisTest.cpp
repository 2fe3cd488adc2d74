/*
 * Checks level measurement and silence trimming, on plain sample vectors and on AudioBuffer. Both
 * work in frames: the peak is the largest RMS of a frame, and trimming keeps the loud frames,
 * judged by a decibel threshold, plus padding on each side. The inputs are simple enough for the
 * expected results to be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/AudioAnalysis.h"

namespace tovik {
namespace {

namespace A = AudioAnalysis;

TEST(AudioAnalysisTest, RmsDecibelsAndMeterLevel) {
  EXPECT_NEAR(A::rms(std::vector<float>{3, 4}), std::sqrt(12.5f), 1e-6);
  EXPECT_EQ(A::rms({}), 0.0f);

  struct Case {
    float rms;
    float db;
    float level;
  };
  // Decibels are 20 log10(rms) with a lower limit of -160, so zero, a negative value and 1e-10
  // (which would be -200) all give -160. The level is the share of the way from the floor to 0 dB,
  // kept within 0 to 1: -20 dB gives 2/3 with meterFloorDB, and (40 - 20) / 40 = 0.5 with a floor
  // of -40.
  for (const Case c : {Case{1, 0, 1}, Case{0, -160, 0}, Case{-1, -160, 0}, Case{1e-10f, -160, 0},
                       Case{0.1f, -20, 2.0f / 3}, Case{0.001f, -60, 0}, Case{2, 6.0206f, 1}}) {
    EXPECT_NEAR(A::decibels(c.rms), c.db, 1e-4) << c.rms;
    EXPECT_NEAR(A::normalizedLevel(c.rms, A::meterFloorDB), c.level, 1e-5) << c.rms;
  }
  EXPECT_NEAR(A::normalizedLevel(0.1f, -40), 0.5f, 1e-5);
}

TEST(AudioAnalysisTest, PeakRmsLooksAtEveryFrameIncludingAShortLastOne) {
  std::vector<float> samples(1000, 0.01f);
  // Seven frames of 160; the last is 40 samples long and divides by its own length.
  for (std::size_t i = 960; i < 1000; ++i) samples[i] = 0.5f;
  // Divided by 160 instead of its own 40 samples, the last frame would give only 0.25.
  EXPECT_NEAR(A::peakRMS(samples, 160), 0.5f, 1e-6);
  samples[959] = 8.0f;  // one sample lifts frame six above it: sqrt((159 x 0.0001 + 64) / 160)
  EXPECT_NEAR(A::peakRMS(samples, 160), std::sqrt((159 * 0.0001 + 64) / 160), 1e-5);
  EXPECT_EQ(A::peakRMS({}, 160), 0.0f);
  EXPECT_EQ(A::peakRMS(samples, 0), 0.0f);
  EXPECT_NEAR(A::peakRMS(AudioBuffer(samples)), A::peakRMS(samples, 160), 0);
}

TEST(AudioAnalysisTest, TrimKeepsTheLoudFramesWidenedByThePadding) {
  std::vector<float> take(16000, 0.0f);
  for (std::size_t i = 8000; i < 8100; ++i) take[i] = 0.5f;
  // The only loud frame runs from 8000 to 8160; 1600 on each side.
  const std::vector<float> trimmed = A::trimSilence(take, -40, 160, 1600);
  ASSERT_EQ(trimmed.size(), 9760u - 6400u);
  EXPECT_EQ(std::vector<float>(take.begin() + 6400, take.begin() + 9760), trimmed);

  // The padding is in seconds here: 0.1 s is the same 1600 samples at 16 kHz, hence 1600 + 160 +
  // 1600 = 3360.
  const AudioBuffer buffer = A::trimmingSilence(AudioBuffer(take), -40, 0.1);
  EXPECT_EQ(buffer.sampleCount(), 3360u);

  // Padding past the edges stops at them; no padding keeps the loud frame alone.
  EXPECT_EQ(A::trimSilence(take, -40, 160, 100000).size(), 16000u);
  EXPECT_EQ(A::trimSilence(take, -40, 160, 0).size(), 160u);
}

TEST(AudioAnalysisTest, LoudAndSilentTakesAtTheExtremes) {
  const std::vector<float> loud(1000, 0.3f);
  EXPECT_EQ(A::trimSilence(loud, -40, 160, 0), loud);
  EXPECT_EQ(A::trimSilence(loud, -40, 160, 500), loud);
  const AudioBuffer take(loud);
  // With nothing to cut, the result refers to the input's samples instead of copying them.
  EXPECT_TRUE(A::trimmingSilence(take, -40, 0.25).sharesStorageWith(take));

  const std::vector<float> quiet(1000, 0.001f);  // -60 dB
  EXPECT_TRUE(A::trimSilence(quiet, -40, 160, 1600).empty());
  EXPECT_EQ(A::trimmingSilence(AudioBuffer(quiet), -40, 0.1).sampleCount(), 0u);
  EXPECT_TRUE(A::trimSilence({}, -40, 160, 0).empty());
  EXPECT_TRUE(A::trimSilence(loud, -40, 0, 0).empty());
  EXPECT_EQ(A::trimmingSilence(AudioBuffer(), -40, 0.1).sampleCount(), 0u);
}

}  // namespace
}  // namespace tovik
