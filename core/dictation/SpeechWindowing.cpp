/*
 * Finds the frames at which to split a long take. frameEnergies reduces the samples to one
 * loudness value per frame, quietest smooths those values and searches a range of them, and cuts
 * repeats that search, measuring the next range from the cut it just made. No state outlives a
 * call.
 */
#include "core/dictation/SpeechWindowing.h"

#include <algorithm>
#include <cmath>

namespace tovik::SpeechWindowing {

std::vector<float> frameEnergies(std::span<const float> samples, std::int64_t hop) {
  const auto n = static_cast<std::int64_t>(samples.size());
  if (hop < 1 || n == 0) return {};
  std::vector<float> energies;
  // Rounds up to count a short tail: 400 samples at hop 160 give (400 + 159) / 160 = 3 frames, the
  // last of 80 samples.
  energies.reserve(static_cast<std::size_t>((n + hop - 1) / hop));
  for (std::int64_t begin = 0; begin < n; begin += hop) {
    const std::int64_t end = std::min(n, begin + hop);
    float sum = 0;  // single precision, in sample order
    for (std::int64_t i = begin; i < end; ++i) sum += samples[static_cast<std::size_t>(i)] * samples[static_cast<std::size_t>(i)];
    energies.push_back(std::sqrt(sum / static_cast<float>(end - begin)));
  }
  return energies;
}

std::optional<std::int64_t> quietest(std::span<const float> energies, std::int64_t begin, std::int64_t end) {
  const auto count = static_cast<std::int64_t>(energies.size());
  std::optional<std::int64_t> best;
  float bestEnergy = 0;
  for (std::int64_t i = std::max<std::int64_t>(begin, 0); i < end && i < count; ++i) {
    // Since i < count, `to` stays above `from` and the divisor is never 0.
    const std::int64_t from = std::max<std::int64_t>(0, i - smoothingFrames / 2);
    const std::int64_t to = std::min(count, i + smoothingFrames / 2);
    float sum = 0;
    for (std::int64_t j = from; j < to; ++j) sum += energies[static_cast<std::size_t>(j)];
    const float smoothed = sum / static_cast<float>(to - from);
    if (!best || smoothed <= bestEnergy) {
      best = i;
      bestEnergy = smoothed;
    }
  }
  return best;
}

std::vector<std::int64_t> cuts(std::span<const float> energies, std::int64_t contentFrames, std::int64_t maxFrames,
                               std::int64_t minFrames) {
  if (contentFrames <= 0) return {};
  minFrames = std::max<std::int64_t>(minFrames, 1);
  maxFrames = std::max(maxFrames, minFrames);
  std::vector<std::int64_t> ends;
  std::int64_t start = 0;
  // With 7000 frames and the default bounds, the first search covers 2000 to 2999; a cut at 2500
  // moves the next to 4500 to 5499, and a cut there at 5000 leaves 2000 frames as the last window.
  while (contentFrames - start > maxFrames) {
    const auto cut = quietest(energies, start + minFrames, start + maxFrames);
    // The range has no candidate when both bounds are equal or the energies end before it; the
    // window then gets its full length.
    start = cut.value_or(start + maxFrames);
    ends.push_back(start);
  }
  ends.push_back(contentFrames);
  return ends;
}

}  // namespace tovik::SpeechWindowing
