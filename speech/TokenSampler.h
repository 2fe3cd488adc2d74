#pragma once

#include <cstdint>
#include <random>
#include <span>

namespace tovik::speech {

// Picks the next token from logits that already carry the suppression masks (−∞ where a
// token must never be sampled). Greedy at temperature 0, else one draw from the softmax of
// logits / temperature. The generator is the sampler's own, seeded once: from the system's
// entropy in the program, from a fixed seed in tests.
class TokenSampler {
 public:
  struct Sample {
    int token = 0;
    // The token's log-probability at temperature 1, whatever the sampling temperature.
    float logprob = 0;
  };

  TokenSampler();
  explicit TokenSampler(std::uint64_t seed) : generator_(seed) {}

  // Greedy: the largest logit, the lowest index on ties. A masked token is never returned
  // while any token is unmasked.
  Sample sample(std::span<const float> maskedLogits, float temperature);

 private:
  std::mt19937_64 generator_;
};

}  // namespace tovik::speech
