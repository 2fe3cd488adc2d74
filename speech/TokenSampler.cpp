#include "speech/TokenSampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "speech/tensor/Kernels.h"

namespace tovik::speech {

namespace {

std::uint64_t systemSeed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace

TokenSampler::TokenSampler() : generator_(systemSeed()) {}

TokenSampler::Sample TokenSampler::sample(std::span<const float> logits, float temperature) {
  const auto n = static_cast<std::int64_t>(logits.size());
  if (n == 0) return {};
  // The largest value first (sixteen running maxima written as selects, which vectorise), then
  // its first index: a running index compared element by element does not vectorise, and cost
  // a tenth of a millisecond per token over a vocabulary.
  float lanes[16];
  for (float& l : lanes) l = -std::numeric_limits<float>::infinity();
  const float* v = logits.data();
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) lanes[j] = v[i + j] > lanes[j] ? v[i + j] : lanes[j];
  }
  for (; i < n; ++i) lanes[0] = v[i] > lanes[0] ? v[i] : lanes[0];
  float largest = lanes[0];
  for (const float l : lanes) largest = l > largest ? l : largest;
  const float* first = std::find(v, v + n, largest);  // none: every value NaN
  const std::int64_t best = first < v + n ? first - v : 0;
  const double top = logits[static_cast<std::size_t>(best)];
  if (!std::isfinite(top)) return {static_cast<int>(best), -std::numeric_limits<float>::infinity()};

  // Σ exp(logit − top), the softmax at temperature 1, with the vectorised exp: 51,866 library
  // calls cost a third of a millisecond per token.
  const double total = kernels::sumExp(logits.data(), n, static_cast<float>(top));
  const double logTotal = top + std::log(total);

  std::int64_t token = best;
  if (temperature != 0) {
    // exp(−∞) is exactly 0, so a masked token has no weight and is never drawn.
    const double scale = 1.0 / static_cast<double>(temperature);
    double weights = 0;
    for (const float v : logits) weights += std::exp((static_cast<double>(v) - top) * scale);
    const double target = std::uniform_real_distribution<double>(0.0, weights)(generator_);
    double running = 0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double w = std::exp((static_cast<double>(logits[static_cast<std::size_t>(i)]) - top) * scale);
      if (w <= 0) continue;
      token = i;  // the last token with weight, should rounding leave the target past the sum
      running += w;
      if (running > target) break;
    }
  }
  return {static_cast<int>(token), static_cast<float>(logits[static_cast<std::size_t>(token)] - logTotal)};
}

}  // namespace tovik::speech
