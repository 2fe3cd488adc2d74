#include "speech/TokenSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace tovik::speech {
namespace {

constexpr float kMasked = -std::numeric_limits<float>::infinity();

TEST(TokenSampler, GreedyTakesTheLargestLogitAndTheLowestIndexOnTies) {
  TokenSampler sampler(1);
  EXPECT_EQ(sampler.sample(std::vector<float>{0.5f, 2.0f, 1.0f}, 0).token, 1);
  EXPECT_EQ(sampler.sample(std::vector<float>{1.0f, 3.0f, 3.0f, 3.0f}, 0).token, 1);
  EXPECT_EQ(sampler.sample(std::vector<float>{kMasked, kMasked, -50.0f}, 0).token, 2);
  // The log-probability is that of the softmax at temperature 1.
  const auto s = sampler.sample(std::vector<float>{std::log(1.0f), std::log(3.0f)}, 0);
  EXPECT_NEAR(s.logprob, std::log(0.75f), 1e-6f);
}

TEST(TokenSampler, AVocabularySizedRowKeepsTheDoublePrecisionLogprob) {
  // Masked tokens among 51,866 logits; the reference sums every exp in double.
  std::mt19937 random(5);
  std::normal_distribution<float> normal(0.0f, 4.0f);
  std::vector<float> logits(51866);
  for (std::size_t i = 0; i < logits.size(); ++i) logits[i] = i % 7 == 3 ? kMasked : normal(random);
  const auto best = std::max_element(logits.begin(), logits.end());
  double total = 0;
  for (const float v : logits) total += std::exp(static_cast<double>(v) - *best);
  TokenSampler sampler(3);
  const auto s = sampler.sample(logits, 0);
  EXPECT_EQ(s.token, best - logits.begin());
  EXPECT_NEAR(s.logprob, -std::log(total), 1e-6);
  // A NaN among the logits shows in the log-probability, as a sum in double would show it.
  logits[100] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(sampler.sample(logits, 0).logprob));
}

// 20 000 draws at temperature 1 against the softmax: each count within five standard
// deviations of its expectation (a false alarm about once in two million runs per token),
// and never a masked token.
TEST(TokenSampler, DrawsFollowTheSoftmaxAndNeverAMaskedToken) {
  const std::vector<float> logits = {1.0f, kMasked, 0.0f, 2.0f, kMasked, -1.0f, 0.5f, kMasked};
  std::vector<double> expected(logits.size());
  double total = 0;
  for (std::size_t i = 0; i < logits.size(); ++i) total += expected[i] = std::exp(static_cast<double>(logits[i]));
  for (auto& p : expected) p /= total;

  TokenSampler sampler(20240601);
  constexpr int kDraws = 20000;
  std::vector<int> counts(logits.size());
  for (int i = 0; i < kDraws; ++i) {
    const auto s = sampler.sample(logits, 1.0f);
    ASSERT_GE(s.token, 0);
    ASSERT_LT(s.token, static_cast<int>(logits.size()));
    ++counts[static_cast<std::size_t>(s.token)];
    EXPECT_NEAR(s.logprob, std::log(expected[static_cast<std::size_t>(s.token)]), 1e-5);
  }
  for (std::size_t i = 0; i < logits.size(); ++i) {
    const double mean = kDraws * expected[i];
    const double sd = std::sqrt(kDraws * expected[i] * (1 - expected[i]));
    if (expected[i] == 0) {
      EXPECT_EQ(counts[i], 0) << "masked token " << i;
    } else {
      EXPECT_NEAR(counts[i], mean, 5 * sd) << "token " << i;
    }
  }
}

TEST(TokenSampler, TemperatureFlattensOrSharpensTheDraws) {
  const std::vector<float> logits = {0.0f, 1.0f};
  auto share = [&](float temperature) {
    TokenSampler sampler(7);
    int ones = 0;
    for (int i = 0; i < 4000; ++i) ones += sampler.sample(logits, temperature).token;
    return ones / 4000.0;
  };
  // P(1) = 1 / (1 + e^(−1/T)): 0.95 at T = 1/3, 0.73 at T = 1, 0.62 at T = 2.
  EXPECT_NEAR(share(1.0f / 3.0f), 0.953, 0.02);
  EXPECT_NEAR(share(1.0f), 0.731, 0.035);
  EXPECT_NEAR(share(2.0f), 0.622, 0.04);
  // The same seed gives the same draws.
  TokenSampler a(99), b(99);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(a.sample(logits, 1.0f).token, b.sample(logits, 1.0f).token);
}

}  // namespace
}  // namespace tovik::speech
