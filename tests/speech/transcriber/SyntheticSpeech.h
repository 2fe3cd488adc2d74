#pragma once

// Deterministic speech-like audio for the planning and transcriber tests: voiced tone bursts
// ("words") at a pitch in the human range, separated by short pauses of faint noise.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace tovik::speech::testing {

inline std::vector<float> speechLike(double seconds, unsigned seed, float amplitude = 0.2f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> word(0.25, 0.8), pause(0.08, 0.45), pitch(110, 220);
  std::normal_distribution<float> faint(0.0f, 0.0002f);
  const auto count = static_cast<std::size_t>(seconds * 16000);
  std::vector<float> samples;
  samples.reserve(count);
  while (samples.size() < count) {
    const auto length = static_cast<std::size_t>(word(random) * 16000);
    const double f0 = pitch(random);
    for (std::size_t i = 0; i < length && samples.size() < count; ++i) {
      const double t = static_cast<double>(i) / 16000;
      const double envelope = std::sin(M_PI * static_cast<double>(i) / static_cast<double>(length));
      const double voiced = std::sin(2 * M_PI * f0 * t) + 0.5 * std::sin(4 * M_PI * f0 * t);
      samples.push_back(static_cast<float>(amplitude * envelope * voiced / 1.5));
    }
    const auto gap = static_cast<std::size_t>(pause(random) * 16000);
    for (std::size_t i = 0; i < gap && samples.size() < count; ++i) samples.push_back(faint(random));
  }
  return samples;
}

inline std::vector<float> silence(double seconds) {
  return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f);
}

}  // namespace tovik::speech::testing
