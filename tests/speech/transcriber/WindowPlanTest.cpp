/*
 * Checks how a take of 16 kHz samples is cut into windows for mel input. The takes are synthetic,
 * and each test puts one through the planner and compares the results with each other or with
 * exact sample positions. The plan of the whole take is the reference: windows reported for a
 * growing prefix have to occur in it. The remaining tests pin which samples a window's fingerprint
 * and mel input cover, and the lengths at which a decision becomes possible.
 */
#include "speech/WindowPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/speech/transcriber/SyntheticSpeech.h"

namespace tovik::speech {
namespace {

using testing::silence;
using testing::speechLike;
const WindowPlan::Trim defaultTrim = SpeechTrimmer::Parameters{};

// `a` is taken by value and extended in place, so nested calls pass their temporary on without
// copying it.
std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WindowPlanTest, SettledWindowsReappearUnchangedInTheFinalPlanAtEveryStepOfGrowth) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const auto take = speechLike(75, seed);
    const auto plan = WindowPlan::final(take, defaultTrim);
    ASSERT_TRUE(plan.has_value());
    std::size_t settledSeen = 0;
    // 480000 samples are 30 s, and each step adds 8000, half a second, as a recording in progress
    // would.
    for (std::size_t count = 480000; count <= take.size(); count += 8000) {
      const std::span<const float> prefix(take.data(), count);
      const auto settled = WindowPlan::settled(prefix, defaultTrim);
      for (const auto& window : settled.windows) {
        EXPECT_NE(std::find(plan->begin(), plan->end(), window), plan->end())
            << "seed " << seed << ", " << count << " samples: window [" << window.begin << ", " << window.end << ")";
      }
      // A next check at or before `count` would let a caller ask again without any new audio.
      EXPECT_GT(settled.nextCheck, static_cast<std::int64_t>(count));
      settledSeen = std::max(settledSeen, settled.windows.size());
    }
    // Without this, a planner that settles nothing would pass, since the loop over its windows
    // would be empty.
    EXPECT_GE(settledSeen, 2u) << "seed " << seed;
  }
}

TEST(WindowPlanTest, FingerprintCoversExactlyTheAudioOfTheMelInput) {
  auto take = speechLike(50, 7);
  const auto plan = WindowPlan::final(take, std::nullopt);
  // Two windows are needed: the first mirrors its left context, the second reads real samples to
  // its left.
  ASSERT_TRUE(plan && plan->size() == 2);
  const auto first = plan->at(0);
  const auto second = plan->at(1);
  ASSERT_TRUE(first.reflectLeft);
  ASSERT_FALSE(second.reflectLeft);
  struct Case {
    WindowPlan::Window window;
    std::int64_t sample;
    bool changes;
  };
  // The cases sit on both sides of each border. The right context ends before `end +
  // rightContext`, so that sample must not count, while the one before it must. To the left, the
  // second window reaches exactly 200 samples back.
  const Case cases[] = {
      {first, first.begin, true},
      {first, first.end + first.rightContext - 1, true},
      {first, first.end + first.rightContext, false},
      {second, second.begin - 200, true},
      {second, second.begin - 201, false},
      {second, (second.begin + second.end) / 2, true},
      {second, second.end + second.rightContext - 1, true},
  };
  for (const auto& c : cases) {
    const auto before = WindowPlan::fingerprint(take, c.window);
    // The take is changed in place and put back, so each case starts from the same audio.
    auto& sample = take[static_cast<std::size_t>(c.sample)];
    const float original = sample;
    sample += 0.01f;
    EXPECT_EQ(WindowPlan::fingerprint(take, c.window) != before, c.changes) << "sample " << c.sample;
    sample = original;
    EXPECT_EQ(WindowPlan::fingerprint(take, c.window), before);
  }
  // The samples are the same, but a mirrored left context makes a different mel input, so the flag
  // has to be part of the fingerprint.
  auto moved = second;
  moved.reflectLeft = true;
  EXPECT_NE(WindowPlan::fingerprint(take, moved), WindowPlan::fingerprint(take, second));
}

TEST(WindowPlanTest, MelInputMirrorsTheFirstWindowsLeftContextAndPadsTheRight) {
  const auto take = speechLike(50, 9);
  const auto plan = WindowPlan::final(take, std::nullopt);
  ASSERT_TRUE(plan && plan->size() == 2);
  const auto& first = plan->front();
  ASSERT_EQ(first.begin, 0);
  const auto input = WindowPlan::melInput(take, first);
  // The 400 extra samples are 200 of context on each side.
  ASSERT_EQ(static_cast<std::int64_t>(input.size()), first.end - first.begin + 400);
  // The mirror leaves out the sample at the border: input[0] is take[200], input[199] is take[1],
  // and take[0] appears once, at index 200.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(input[static_cast<std::size_t>(i)], take[static_cast<std::size_t>(200 - i)]);
  EXPECT_EQ(input[200], take[0]);

  const auto& last = plan->back();
  // The end is rounded down to a multiple of 160, so at most 159 real samples remain as right
  // context.
  EXPECT_EQ(last.end, static_cast<std::int64_t>(take.size()) - static_cast<std::int64_t>(take.size()) % 160);
  EXPECT_LE(last.rightContext, 159);
  const auto tail = WindowPlan::melInput(take, last);
  ASSERT_EQ(static_cast<std::int64_t>(tail.size()), last.end - last.begin + 400);
  EXPECT_EQ(tail[0], take[static_cast<std::size_t>(last.begin - 200)]);
  // Zeros fill what the real right context leaves of the 200: with a `rightContext` of 40, the
  // last 160 values.
  for (auto i = tail.size() - static_cast<std::size_t>(200 - last.rightContext); i < tail.size(); ++i) {
    EXPECT_EQ(tail[i], 0.0f);
  }
}

TEST(WindowPlanTest, LeadAndFinalEdges) {
  const auto speech = speechLike(40, 11);
  // Too short to decide.
  EXPECT_EQ(WindowPlan::lead(std::span(speech.data(), 479999), defaultTrim), WindowPlan::Lead::waitUntil(480000));
  EXPECT_EQ(WindowPlan::settled(std::span(speech.data(), 479999), defaultTrim), (WindowPlan::Settled{{}, 481800}));
  EXPECT_EQ(WindowPlan::lead(std::span(speech.data(), 480000), std::nullopt), WindowPlan::Lead::start(0));
  // A silent first chunk: the second must be complete before deciding.
  const auto silentFirst = concat(silence(30), speechLike(15, 12));
  // The take lasts 45 s, or 720000 samples, and the second 30 s chunk ends at 960000.
  EXPECT_EQ(WindowPlan::lead(silentFirst, defaultTrim), WindowPlan::Lead::waitUntil(960000));
  // Silent 30 s, then speech: the plan starts shortly before the speech, on a hop.
  const auto late = concat(concat(silence(30), silence(2)), speechLike(30, 13));
  const auto start = WindowPlan::lead(late, defaultTrim);
  ASSERT_EQ(start.kind, WindowPlan::Lead::Kind::start);
  EXPECT_EQ(start.position % 160, 0);
  // Speech begins at sample 512000. The start may lie 4800 samples (0.3 s) earlier, plus one hop
  // of 160 for rounding: 507040 at the least.
  EXPECT_GE(start.position, 32 * 16000 - static_cast<std::int64_t>(0.3 * 16000) - 160);
  EXPECT_LE(start.position, 32 * 16000);
  // Speech of exactly 30 s is one piece; 30.01 s is windowed.
  EXPECT_FALSE(WindowPlan::final(std::span(speech.data(), 480000), std::nullopt).has_value());
  // 480160 samples are a single hop more than 30 s.
  const auto windowed = WindowPlan::final(std::span(speech.data(), 480160), std::nullopt);
  ASSERT_TRUE(windowed.has_value());
  EXPECT_EQ(windowed->size(), 2u);
  // 50 s of continuous speech from 0: a first window of 20 to 30 s, then the rest.
  const auto fifty = speechLike(50, 14);
  const auto plan = WindowPlan::final(fifty, std::nullopt);
  ASSERT_TRUE(plan && plan->size() == 2);
  EXPECT_TRUE(plan->at(0).reflectLeft);
  EXPECT_GE(plan->at(0).end, 20 * 16000);
  EXPECT_LE(plan->at(0).end, 30 * 16000);
  EXPECT_EQ(plan->at(0).rightContext, 200);
  EXPECT_EQ(plan->at(1).begin, plan->at(0).end);
  // While recording, the first window settles at 30.1 s after the start and not before.
  EXPECT_TRUE(WindowPlan::settled(std::span(fifty.data(), 481599), std::nullopt).windows.empty());
  // 481600 samples are 30.1 s, and the check above is one sample short of that.
  const auto settled = WindowPlan::settled(std::span(fifty.data(), 481600), std::nullopt);
  ASSERT_EQ(settled.windows.size(), 1u);
  EXPECT_EQ(settled.windows[0], plan->at(0));
}

}  // namespace
}  // namespace tovik::speech
