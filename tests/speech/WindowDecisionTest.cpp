/*
 * Checks the two judgements made on a decoded window: which temperature attempt to keep, and
 * whether the window counts as silence. No model runs here. resultOf() turns the rows of a table
 * into decode results, a callback hands them to WindowDecision::choose(), and the choice then goes
 * to isSilent() together with the audio and its duration.
 */
#include "speech/WindowDecision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tovik::speech {
namespace {

// The defaults describe a decode that passes, so a row states only what differs. Rows fill the
// fields by position, so reordering them would change the meaning of every row.
struct Decode {
  float ratio = 1.2f;
  bool budget = false;
  float logprob = -0.3f;
  float noSpeech = 0.1f;
  std::size_t tokens = 10;
};

WhisperDecodeResult resultOf(const Decode& d, float temperature) {
  WhisperDecodeResult r;
  r.compressionRatio = d.ratio;
  r.hitTokenBudget = d.budget;
  r.avgLogprob = d.logprob;
  r.noSpeechProb = d.noSpeech;
  // Only the number of tokens varies between rows, so one id is repeated.
  r.tokens.assign(d.tokens, 440);
  r.temperature = temperature;
  return r;
}

WhisperRequest request(bool fallback) {
  WhisperRequest r;
  r.temperatureFallback = fallback;
  return r;
}

TEST(WindowDecision, FallbackRetriesUntilADecodeDoesNotFail) {
  struct Case {
    const char* name;
    bool fallback;
    std::vector<Decode> decodes;  // at 0, 0.2, 0.4, 0.6, 0.8
    float chosenTemperature;
    int attempts;
    bool budgetFlag;
  };
  // With fallback on, an attempt fails if its ratio is above 2.4 or it hit the budget. In the
  // seventh row all five fail; the lowest ratio, 1.0, appears at 0.2 and again at 0.4, and the
  // earlier one stays.
  const Case cases[] = {
      {"the first decode passes", true, {{1.2f}}, 0.0f, 1, false},
      {"a ratio equal to the threshold passes", true, {{2.4f}}, 0.0f, 1, false},
      {"3.1 then 1.8", true, {{3.1f}, {1.8f}}, 0.2f, 2, false},
      {"all fail: the strictly lowest ratio", true, {{3.1f}, {2.9f}, {2.6f}, {2.9f}, {2.6f}}, 0.4f, 5, false},
      {"all fail on ties: the earlier", true, {{2.5f}, {2.5f}, {2.5f}, {2.5f}, {2.5f}}, 0.0f, 5, false},
      {"all fail: the chosen keeps its own budget flag", true,
       {{3.0f}, {1.0f, true}, {1.0f, true}, {2.0f, true}, {3.0f}}, 0.2f, 5, true},
      {"a budget hit falls back; the passing decode's flag is false", true, {{1.0f, true}, {1.1f}}, 0.2f, 2, false},
      {"without fallback the budget flag counts", false, {{1.0f, true}}, 0.0f, 1, true},
      {"without fallback a repetitive decode is kept", false, {{3.5f}}, 0.0f, 1, false},
  };
  for (const auto& c : cases) {
    std::vector<float> asked;
    const auto choice = WindowDecision::choose(request(c.fallback), [&](float temperature) {
      asked.push_back(temperature);
      // at() throws if choose() asks for more decodes than the row lists, so an extra attempt
      // fails the test rather than reading past the end.
      return resultOf(c.decodes.at(asked.size() - 1), temperature);
    });
    // Compared exactly, so the temperatures must be the very float values written in the table.
    EXPECT_EQ(choice.result.temperature, c.chosenTemperature) << c.name;
    EXPECT_EQ(choice.attempts, c.attempts) << c.name;
    EXPECT_EQ(static_cast<int>(asked.size()), c.attempts) << c.name << ": one decode per attempt";
    EXPECT_EQ(choice.hitTokenBudget, c.budgetFlag) << c.name;
  }
}

// Two seconds of a 150 Hz voice-like buzz (harmonics falling off as 1/k), and of silence.
std::vector<float> buzz(double seconds) {
  std::vector<float> s(static_cast<std::size_t>(seconds * 16000));
  for (std::size_t i = 0; i < s.size(); ++i) {
    double v = 0;
    for (int k = 1; k <= 10; ++k) v += std::sin(2 * std::numbers::pi * 150 * k * static_cast<double>(i) / 16000) / k;
    s[i] = static_cast<float>(0.2 * v);
  }
  return s;
}

TEST(WindowDecision, SilenceByLogProbabilityNoSpeechTokenRateAndVoice) {
  // At 16000 samples a second these last 2 s, 2 s and 0.1 s, matching the durations in the rows.
  const std::vector<float> voiced = buzz(2.0), quiet(32000, 0.0f), shortQuiet(1600, 0.0f);
  struct Case {
    const char* name;
    Decode decode;
    bool fallback;
    const std::vector<float>* audio;
    double duration;
    bool threshold;
    bool silent;
  };
  // Two routes lead to silence. A doubtful decode is silent at once with no-speech 0.7, but at 0.5
  // only if no voice is found. An implausible token rate also needs missing voice: 224 tokens in 2
  // s are 112 per second and 2 in 0.1 s are 20, both too many, while 30 in 2 s (15) and 1 in 0.1 s
  // (10) pass.
  const Case cases[] = {
      {"doubtful with no-speech 0.7: silent without a voicing test", {1.2f, false, -1.2f, 0.7f}, true, &voiced, 2, true, true},
      {"doubtful with no-speech 0.5 and no voice", {1.2f, false, -1.2f, 0.5f}, true, &quiet, 2, true, true},
      {"doubtful with no-speech 0.5 and voice", {1.2f, false, -1.2f, 0.5f}, true, &voiced, 2, true, false},
      {"confident with high no-speech", {1.2f, false, -0.5f, 0.9f}, true, &quiet, 2, true, false},
      {"224 tokens in 2 s without voice", {1.2f, true, -0.3f, 0.1f, 224}, false, &quiet, 2, true, true},
      {"224 tokens in 2 s with voice", {1.2f, true, -0.3f, 0.1f, 224}, false, &voiced, 2, true, false},
      {"a plausible rate without voice", {1.2f, true, -0.3f, 0.1f, 30}, false, &quiet, 2, true, false},
      {"two tokens in 0.1 s", {1.2f, true, -0.3f, 0.1f, 2}, false, &shortQuiet, 0.1, true, true},
      {"one token in 0.1 s", {1.2f, true, -0.3f, 0.1f, 1}, false, &shortQuiet, 0.1, true, false},
      {"no threshold: never silent", {1.2f, true, -1.2f, 0.9f, 224}, false, &quiet, 2, false, false},
  };
  for (const auto& c : cases) {
    WhisperRequest r = request(c.fallback);
    // Clearing the threshold switches off the token-rate route as well: the last row has 224
    // tokens over silence and is still kept.
    if (!c.threshold) r.noSpeechThreshold.reset();
    // The same decode comes back at every temperature, so whichever attempt is chosen carries the
    // row's values.
    const auto choice = WindowDecision::choose(r, [&](float t) { return resultOf(c.decode, t); });
    EXPECT_EQ(WindowDecision::isSilent(r, choice, *c.audio, c.duration), c.silent) << c.name;
  }
}

}  // namespace
}  // namespace tovik::speech
