/*
 * Checks that VoicingDetector finds voice in periodic sound and not in noise, silence or very
 * quiet tones. Generated tones and noise pin exact run lengths and the periodicity measure beneath
 * them. Synthesised speech then goes through WAV reading and resampling to 16 kHz before
 * detection, and noise with the same loudness contour serves as its counterexample. That last test
 * needs espeak-ng installed and fails without it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "speech/VoicingDetector.h"
#include "tests/speech/WavFile.h"
#include "tests/support/TempFolder.h"

namespace tovik::speech {
namespace {

constexpr double rate = 16000;

// The length is truncated, so durations should come to whole samples: 639.0 / rate and 640.0 /
// rate sit on either side of one full frame.
std::vector<float> tone(double hz, float amplitude, double seconds) {
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  return v;
}

// The mean is zero, so the standard deviation is the RMS level. A level of 0.0707 matches a sine
// of amplitude 0.1, whose RMS is 0.1 / √2. The fixed seed makes runs repeatable.
std::vector<float> noise(float rms, double seconds, std::uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<float> gauss(0.0f, rms);
  std::vector<float> v(static_cast<std::size_t>(seconds * rate));
  for (float& x : v) x = gauss(random);
  return v;
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VoicingDetectorTest, GeneratedSignals) {
  const VoicingDetector::Parameters defaults;
  struct Case {
    const char* what;
    std::vector<float> samples;
    std::int64_t run;  // longestVoicedRun with stop-at 5
    bool voice;
  };
  // Counting stops at 5, so a one-second tone reports 5 however many of its frames are voiced. In
  // this table hasVoice is true just where the run reaches that cap.
  const std::vector<Case> cases = {
      {"all zeros", std::vector<float>(16000, 0.0f), 0, false},
      {"shorter than a frame", tone(200, 0.1f, 639.0 / rate), 0, false},
      {"one frame of tone", tone(200, 0.1f, 640.0 / rate), 1, false},
      {"a steady 200 Hz tone", tone(200, 0.1f, 1.0), 5, true},
      {"a 90 Hz hum, low in the pitch range", tone(90, 0.1f, 1.0), 5, true},
      {"white noise at the tone's level", noise(0.0707f, 1.0), 0, false},
      {"a tone under the absolute floor", tone(200, 0.0003f, 1.0), 0, false},
      // Loud for three frames (the third half into the quiet part), then a voiced part a
      // hundred times quieter: its frames are below a tenth of the loudest, never examined.
      {"a breathy part after a loud one", joined(tone(200, 1.0f, 0.09), tone(200, 0.01f, 1.0)), 3, false},
      {"the breathy part alone", tone(200, 0.01f, 1.0), 5, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VoicingDetector::longestVoicedRun(c.samples, rate, defaults, 5), c.run) << c.what;
    EXPECT_EQ(VoicingDetector::hasVoice(c.samples, rate), c.voice) << c.what;
  }
}

TEST(VoicingDetectorTest, PeriodicityPeaksAtThePitchPeriod) {
  const auto frame = tone(200, 0.1f, 0.04);  // 640 samples, period 80
  // Lags are in samples: 32 to 265 at 16 kHz spans pitches from 500 Hz down to about 60 Hz.
  const float periodic = VoicingDetector::bestPeriodicity(frame, 32, 265);
  EXPECT_GT(periodic, 0.99f);
  EXPECT_LE(periodic, 1.0f);
  // The peak at lag 80 is the only one in 70 … 90; around it there is none.
  EXPECT_GT(VoicingDetector::bestPeriodicity(frame, 70, 90), 0.99f);
  // A sine compared with itself L samples later correlates at about cos(2πL / 80): -0.71 at lag
  // 30, -1 at 40 and 0 at 60, so no lag here comes near a match.
  EXPECT_LT(VoicingDetector::bestPeriodicity(frame, 30, 60), 0.5f);
  EXPECT_LT(VoicingDetector::bestPeriodicity(noise(0.1f, 0.04, 4), 32, 265), 0.6f);
  // Silence has no energy to normalise by. The result must be exactly 0, since a NaN would fail
  // this comparison.
  EXPECT_EQ(VoicingDetector::bestPeriodicity(std::vector<float>(640, 0.0f), 32, 265), 0.0f);
}

TEST(VoicingDetectorTest, RunsStopEarlyAndCountTheLongest) {
  const VoicingDetector::Parameters defaults;
  const auto speechLike = joined(joined(tone(200, 0.1f, 0.2), noise(0.07f, 0.3, 2)), tone(150, 0.1f, 1.0));
  // The longer tone comes last, so reporting the first run would fail. With frames starting every
  // 480 samples, those wholly inside that tone start at 8160 through 23040, which makes 32. A
  // limit of 3 is already met in the first tone.
  EXPECT_EQ(VoicingDetector::longestVoicedRun(speechLike, rate, defaults, 1000), 32);
  EXPECT_EQ(VoicingDetector::longestVoicedRun(speechLike, rate, defaults, 3), 3);
}

// To 16 kHz by linear interpolation (speech synthesis has little above 8 kHz).
std::vector<float> to16k(const std::vector<float>& in, double inRate) {
  std::vector<float> out;
  // The bound keeps in[i + 1] inside the input, and an input of fewer than two samples gives
  // nothing. At 22050 Hz the step is 1.378, so the third output, at t = 2.756, takes about 0.24 of
  // in[2] and 0.76 of in[3].
  for (double t = 0; t + 1 < static_cast<double>(in.size()); t += inRate / rate) {
    const auto i = static_cast<std::size_t>(t);
    const auto f = static_cast<float>(t - static_cast<double>(i));
    out.push_back(in[i] * (1 - f) + in[i + 1] * f);
  }
  return out;
}

std::vector<float> synthesisedSpeech(const std::string& voice, const std::string& text) {
  const testing::TempFolder folder;
  const auto wav = folder / "speech.wav";
  const std::string command = "espeak-ng -v " + voice + " -w '" + wav.string() + "' '" + text + "'";
  if (std::system(command.c_str()) != 0) return {};
  double inRate = 0;
  const auto samples = testing::readWav(testing::readText(wav), inRate);
  // A rate still at 0 means no format chunk was read. It must not reach to16k, where a zero step
  // would never advance the loop.
  return inRate > 0 ? to16k(samples, inRate) : std::vector<float>{};
}

TEST(VoicingDetectorTest, SynthesisedSpeechHasVoiceAndNoiseWithItsEnvelopeHasNone) {
  for (const auto& [voice, text] : {std::pair<std::string, std::string>{"en-us", "Please send the report by Friday"},
                                    {"ru", "Привет, это проверка распознавания речи"}}) {
    const auto speech = synthesisedSpeech(voice, text);
    ASSERT_GT(speech.size(), 16000u) << "espeak-ng gave no speech for " << voice;
    EXPECT_TRUE(VoicingDetector::hasVoice(speech, rate)) << voice;

    // Gaussian noise that follows the speech's loudness in 10 ms steps.
    std::mt19937 random(17);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> shaped(speech.size());
    for (std::size_t start = 0; start < speech.size(); start += 160) {
      // The last block may be shorter than 160 samples but holds at least one, so the division
      // below is by a nonzero count.
      const std::size_t end = std::min(speech.size(), start + 160);
      double sum = 0;
      for (std::size_t i = start; i < end; ++i) sum += double{speech[i]} * speech[i];
      const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(end - start)));
      for (std::size_t i = start; i < end; ++i) shaped[i] = rms * gauss(random);
    }
    EXPECT_FALSE(VoicingDetector::hasVoice(shaped, rate)) << voice;
    // The limit of 1000 keeps an early stop from hiding a longer run, so this bounds the true
    // longest run of chance periodicity.
    EXPECT_LT(VoicingDetector::longestVoicedRun(shaped, rate, {}, 1000), 3) << voice;
  }
}

}  // namespace
}  // namespace tovik::speech
