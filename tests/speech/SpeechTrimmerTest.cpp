/*
 * Checks which span of a recording SpeechTrimmer::speechRange keeps, on generated takes whose loud
 * and quiet stretches have known lengths. One loop runs the table of cases and derives the
 * expected seconds cut and the trimmed flag from each case's start and end. A second test covers
 * an empty take, unusable rates and a zero run length. Positions are sample indices at 16 kHz, and
 * the end is one past the last kept sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "speech/SpeechTrimmer.h"

namespace tovik::speech {
namespace {

constexpr double rate = 16000;

// A take built from pieces: silence, or a 200 Hz tone of the given amplitude.
struct Piece {
  double seconds;
  float amplitude;
};

// Each piece restarts its sine at phase zero. A 200 Hz period is 80 samples, so a 480-sample frame
// holds six whole periods and the frames of a tone are equally loud.
std::vector<float> take(std::initializer_list<Piece> pieces) {
  std::vector<float> samples;
  for (const Piece& p : pieces) {
    // Rounded, because a product landing just under a whole number would otherwise lose a sample
    // and shift the positions after it.
    const auto count = static_cast<std::size_t>(std::llround(p.seconds * rate));
    for (std::size_t i = 0; i < count; ++i)
      samples.push_back(p.amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 200 * static_cast<double>(i) / rate)));
  }
  return samples;
}

// With default parameters the kept range reaches 4800 samples before the speech and 8000 past it,
// clamped to the take: after 3360 samples of silence the start is 0, not -1440. Trailing silence
// of 0.72 s would leave a cut of 11520 - 8000 = 3520 samples, or 0.22 s, which is too short to
// make.
TEST(SpeechTrimmerTest, TrimsSilentEdgesAsTheFramesSay) {
  SpeechTrimmer::Parameters tight;
  tight.leadingPadding = 0;
  tight.trailingPadding = 0;
  struct Case {
    const char* what;
    std::vector<float> samples;
    SpeechTrimmer::Parameters parameters;
    std::int64_t start;
    std::int64_t end;  // -1: the whole take
  };
  // Silence of whole 30 ms frames (480 samples) around speech, so the loud frames are exact.
  const std::vector<Case> cases = {
      {"all zeros", std::vector<float>(32000, 0.0f), {}, 0, -1},
      {"shorter than a frame", take({{0.029, 0.1f}}), {}, 0, -1},
      {"silence, speech, silence", take({{2.4, 0}, {0.96, 0.1f}, {1.92, 0}}), {}, 38400 - 4800, 53760 + 8000},
      {"0.21 s of silence first: nothing to cut there", take({{0.21, 0}, {0.96, 0.1f}, {1.92, 0}}), {}, 0,
       3360 + 15360 + 8000},
      {"one loud frame in silence", take({{1.2, 0}, {0.03, 0.5f}, {1.2, 0}}), {}, 0, -1},
      {"two loud frames in silence", take({{1.2, 0}, {0.06, 0.5f}, {1.2, 0}}), {}, 0, -1},
      {"a kept span under 0.5 s", take({{1.2, 0}, {0.36, 0.1f}, {1.2, 0}}), tight, 0, -1},
      {"the same span at 0.3 s kept", take({{1.2, 0}, {0.36, 0.1f}, {1.2, 0}}), [] {
         SpeechTrimmer::Parameters p;
         p.leadingPadding = 0;
         p.trailingPadding = 0;
         // The unpadded span is 5760 samples: under the 8000 of 0.5 s, so the case above keeps the
         // whole take, but over the 4800 of 0.3 s.
         p.minKeepSeconds = 0.3;
         return p;
       }(), 19200, 19200 + 5760},
      {"below the absolute floor", take({{1.2, 0}, {0.96, 0.0004f}, {1.2, 0}}), {}, 0, -1},
      {"a cut under 0.25 s at the end is not made", take({{2.4, 0}, {0.96, 0.1f}, {0.72, 0}}), {}, 38400 - 4800, -1},
      {"a steady hum is the noise floor, not speech", [] {
         auto s = take({{2.4, 0.01f}, {0.96, 0.1f}, {1.92, 0.01f}});
         return s;
       }(), {}, 38400 - 4800, 53760 + 8000},
  };
  for (const Case& c : cases) {
    const auto n = static_cast<std::int64_t>(c.samples.size());
    const auto result = SpeechTrimmer::speechRange(c.samples, rate, c.parameters);
    const std::int64_t end = c.end < 0 ? n : c.end;
    EXPECT_EQ(result.start, c.start) << c.what;
    EXPECT_EQ(result.end, end) << c.what;
    EXPECT_DOUBLE_EQ(result.leadingSeconds, static_cast<double>(c.start) / rate) << c.what;
    EXPECT_DOUBLE_EQ(result.trailingSeconds, static_cast<double>(n - end) / rate) << c.what;
    EXPECT_EQ(result.isTrimmed(), c.start > 0 || end < n) << c.what;
  }
}

TEST(SpeechTrimmerTest, AnEmptyTakeOrABadRateKeepsEverything) {
  EXPECT_EQ(SpeechTrimmer::speechRange({}, rate), (SpeechTrimmer::Result{0, 0, 0, 0}));
  const auto samples = take({{2.4, 0}, {0.96, 0.1f}, {1.92, 0}});
  const auto n = static_cast<std::int64_t>(samples.size());
  EXPECT_EQ(SpeechTrimmer::speechRange(samples, 0), (SpeechTrimmer::Result{0, n, 0, 0}));
  EXPECT_EQ(SpeechTrimmer::speechRange(samples, -16000), (SpeechTrimmer::Result{0, n, 0, 0}));
  SpeechTrimmer::Parameters zeroRun;
  zeroRun.minSpeechFrames = 0;  // counts as 1
  EXPECT_TRUE(SpeechTrimmer::speechRange(samples, rate, zeroRun).isTrimmed());
}

}  // namespace
}  // namespace tovik::speech
