#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/AudioResampler.h"
#include "tests/audio/SignalTools.h"

namespace tovik {
namespace {

using testing::fitTone;
using testing::sine;
using testing::zeroCrossingFrequency;

// The whole stream as the pump feeds it: 10 ms slices, then the tail.
std::vector<float> resampleStream(double rate, const std::vector<float>& input) {
  AudioResampler resampler(rate);
  std::vector<float> out;
  const auto slice = static_cast<std::size_t>(rate / 100);
  for (std::size_t at = 0; at < input.size(); at += slice) {
    const std::size_t n = std::min(slice, input.size() - at);
    const std::vector<float> chunk = resampler.convert(std::span<const float>(input.data() + at, n));
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  const std::vector<float> tail = resampler.drain();
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(AudioResamplerTest, SixteenKilohertzMonoPassesThroughUntouched) {
  AudioResampler resampler(16000);
  EXPECT_TRUE(resampler.isPassthrough());
  const std::vector<float> in = sine(16000, 440, 0.3, 333);
  EXPECT_EQ(resampler.convert(in), in);
  EXPECT_TRUE(resampler.drain().empty());
  EXPECT_TRUE(resampler.convert({}).empty());
}

TEST(AudioResamplerTest, UnusableRatesAreRefused) {
  for (const double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    try {
      AudioResampler resampler(rate);
      ADD_FAILURE() << rate;
    } catch (const ResampleError& error) {
      EXPECT_EQ(error.kind(), ResampleError::Kind::unsupportedFormat);
      EXPECT_EQ(error.caseName(), "unsupportedFormat");
    }
  }
}

// The converter holds back part of the signal for its filter; only drain() gives it out, and
// the stream is complete only with it.
TEST(AudioResamplerTest, TheTailCompletesTheStream) {
  AudioResampler resampler(48000);
  EXPECT_FALSE(resampler.isPassthrough());
  const std::vector<float> in = sine(48000, 1000, 0.5, 4800);
  const std::vector<float> body = resampler.convert(in);
  const std::vector<float> tail = resampler.drain();
  EXPECT_LT(body.size(), 1600u);
  EXPECT_FALSE(tail.empty());
  EXPECT_EQ(body.size() + tail.size(), 1600u);

  // After a drain the resampler starts a fresh stream.
  const std::vector<float> again = resampler.convert(in);
  EXPECT_EQ(again.size(), body.size());
}

// Quality: a tone resampled to 16 kHz keeps its frequency (within 0.01 Hz) and its amplitude
// (within 0.1 %, about 0.01 dB), and what is not the tone stays below -80 dB of it.
TEST(AudioResamplerTest, ATonekeepsItsFrequencyAndAmplitude) {
  struct Case {
    double rate;
    double hz;
  };
  for (const Case c : {Case{48000, 1000}, Case{44100, 1000}, Case{48000, 3000}, Case{44100, 440}, Case{8000, 1000}}) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz input, " << c.hz << " Hz tone");
    const double amplitude = 0.5;
    const std::vector<float> in = sine(c.rate, c.hz, amplitude, static_cast<std::int64_t>(c.rate));  // 1 s
    const std::vector<float> out = resampleStream(c.rate, in);
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 1);

    // Judge the steady middle (edges carry the filter's start and end): 0.1 s to 0.9 s, a
    // whole number of periods of every tone used.
    const std::span<const float> middle(out.data() + 1600, 12800);
    EXPECT_NEAR(zeroCrossingFrequency(middle, 16000), c.hz, 0.01);
    const testing::ToneFit fit = fitTone(middle, 16000, c.hz, 1600);
    EXPECT_NEAR(fit.amplitude, amplitude, amplitude * 1e-3);
    EXPECT_LT(fit.residualRms, amplitude * 1e-4);
  }
}

}  // namespace
}  // namespace tovik
