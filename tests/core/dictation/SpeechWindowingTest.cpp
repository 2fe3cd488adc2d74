/*
 * Checks how long audio is split at quiet places. Samples become one RMS energy per hop, quietest
 * picks a frame by smoothed energy, and cuts returns the end of each window, the last being the
 * end of the content. Among equal frames the latest wins, which fixes many of the expected
 * numbers.
 */
#include "core/dictation/SpeechWindowing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovik {
namespace {

using Ends = std::vector<std::int64_t>;

TEST(SpeechWindowing, FrameEnergiesAreTheRmsOfEachHopWithAShortLastFrame) {
  EXPECT_EQ(SpeechWindowing::frameEnergies(std::vector<float>(8000, 0.5f), 160).size(), 50u);
  std::vector<float> samples(8001, 0.5f);
  // Squaring removes the sign, so this single sample gives 0.25. Divided by the full hop of 160 it
  // would give about 0.02.
  samples.back() = -0.25f;
  const auto energies = SpeechWindowing::frameEnergies(samples, 160);
  // Stops the test here on a wrong size, since front() and back() need a non-empty vector.
  ASSERT_EQ(energies.size(), 51u);
  EXPECT_FLOAT_EQ(energies.front(), 0.5f);
  EXPECT_FLOAT_EQ(energies.back(), 0.25f) << "the last frame holds one sample and is divided by one";
  // RMS of (3, 4) is √12.5, not the magnitude of their mean.
  EXPECT_FLOAT_EQ(SpeechWindowing::frameEnergies(std::vector<float>{3, -4}, 2).front(), std::sqrt(12.5f));
  EXPECT_TRUE(SpeechWindowing::frameEnergies(samples, 0).empty());
  EXPECT_TRUE(SpeechWindowing::frameEnergies({}, 160).empty());
}

TEST(SpeechWindowing, CutsFallOnTheQuietestFrameOfEachRange) {
  const std::vector<float> constant(7000, 0.5f);
  std::vector<float> pause(7000, 0.5f);
  // Frames 2400 to 2440 are silent. The expected cut at 2431 shows that smoothing reaches 9 frames
  // ahead: from 2432 it would touch frame 2441, which is loud.
  std::fill(pause.begin() + 2400, pause.begin() + 2441, 0.0f);
  const std::vector<float> shortEnergies(2500, 0.5f);
  struct Case {
    const char* name;
    const std::vector<float>* energies;
    std::int64_t contentFrames;
    Ends expected;
  };
  const std::vector<float> none;
  // Each search starts 2000 frames after the previous cut and ends before 3000. With equal
  // energies the first cut is 2999, the next range is 4999 to 5998, and the 1002 frames left fit
  // in one window. With 2500 energies the second range, from 4499, has none, so the cut falls at
  // 2499 + 3000 = 5499.
  const Case cases[] = {
      {"exactly one window", &constant, 3000, {3000}},
      {"one frame over searches 2000 to 2999", &constant, 3001, {2999, 3001}},
      {"equal energies cut at the last frame of each range", &constant, 7000, {2999, 5998, 7000}},
      {"no energies cut at the longest window", &none, 7000, {3000, 6000, 7000}},
      {"the latest frame whose smoothing lies in the pause", &pause, 7000, {2431, 5430, 7000}},
      {"only frames with energies are candidates", &shortEnergies, 7000, {2499, 5499, 7000}},
      {"no content", &constant, 0, {}},
      {"negative content", &constant, -5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpeechWindowing::cuts(*c.energies, c.contentFrames, 3000, 2000), c.expected) << c.name;
  }
}

TEST(SpeechWindowing, ArgumentsOutsideTheContractAreClampedAndTheCutsStillEnd) {
  const std::vector<float> constant(100, 0.5f);
  // minFrames 0 would put a cut on its own window's start; clamped to 1 it advances.
  const auto ends = SpeechWindowing::cuts(constant, 100, 30, 0);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(ends.back(), 100);
  for (std::size_t i = 1; i < ends.size(); ++i) EXPECT_GT(ends[i], ends[i - 1]);
  EXPECT_EQ(SpeechWindowing::cuts({}, 5, 0, 0), (Ends{1, 2, 3, 4, 5})) << "both bounds clamp to one frame";
  // The longest window is raised from 10 to 40, giving 40 and 80, and the remaining 20 frames form
  // the last window.
  EXPECT_EQ(SpeechWindowing::cuts({}, 100, 10, 40), (Ends{40, 80, 100})) << "maxFrames below minFrames is minFrames";
}

TEST(SpeechWindowing, QuietestIgnoresEmptyRangesAndFramesPastTheEnergies) {
  const std::vector<float> energies = {1, 1, 1, 0, 1};
  // The end of a range is exclusive, so 3 to 3 is empty even though frame 3 is the silent one.
  EXPECT_FALSE(SpeechWindowing::quietest(energies, 3, 3));
  EXPECT_FALSE(SpeechWindowing::quietest(energies, 5, 9));
  EXPECT_FALSE(SpeechWindowing::quietest({}, 0, 9));
  // Every frame's smoothing covers the whole short list, so all are equal and the latest wins.
  EXPECT_EQ(SpeechWindowing::quietest(energies, 0, 9), 4);
}

}  // namespace
}  // namespace tovik
