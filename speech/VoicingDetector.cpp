/*
 * Decides whether samples hold voice by looking for enough neighbouring frames that repeat at a
 * pitch period. The samples are cut into overlapping frames, and a first pass takes the loudness
 * of every frame, because the gate depends on the loudest one. A second pass removes the mean from
 * the frames that reach the gate, scores their periodicity and counts consecutive hits. The search
 * ends early once a run is long enough for the caller.
 */
#include "speech/VoicingDetector.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "speech/tensor/Kernels.h"

namespace tovik::speech::VoicingDetector {

namespace {

std::int64_t truncated(double value) { return static_cast<std::int64_t>(value); }

}  // namespace

// Divides the product sum at a lag by the root of the two span energies, so the score does not
// depend on loudness. Lags the frame cannot hold give 0 rather than an error.
float bestPeriodicity(std::span<const float> frame, std::int64_t minLag, std::int64_t maxLag) {
  const auto n = static_cast<std::int64_t>(frame.size());
  if (minLag < 2 || maxLag < minLag || maxLag + 1 >= n) return 0;
  const float* x = frame.data();
  // Energies of the two overlapping spans of every lag from prefix sums of squares: the
  // first n − τ samples and the last n − τ samples.
  std::vector<double> prefix(static_cast<std::size_t>(n) + 1, 0.0);
  for (std::int64_t i = 0; i < n; ++i)
    prefix[static_cast<std::size_t>(i) + 1] = prefix[static_cast<std::size_t>(i)] + double{x[i]} * x[i];
  // One extra lag is computed on either side of the range so that minLag and maxLag both have
  // neighbours to be compared with. Lags 32 to 265 give first = 31 and count = 236, ending at 266.
  const std::int64_t first = minLag - 1;
  const std::int64_t count = maxLag - minLag + 3;
  std::vector<float> products(static_cast<std::size_t>(count));
  kernels::lagProducts(x, n, first, count, products.data());
  std::vector<float> r(static_cast<std::size_t>(count));
  for (std::int64_t j = 0; j < count; ++j) {
    const std::int64_t lag = first + j;
    // With n = 640 and lag = 100, e1 covers samples 0 to 539 and e2 covers 100 to 639. A silent
    // span makes the energy 0, and the score is then set to 0 instead of dividing by it.
    const double e1 = prefix[static_cast<std::size_t>(n - lag)];
    const double e2 = prefix[static_cast<std::size_t>(n)] - prefix[static_cast<std::size_t>(lag)];
    const double energy = e1 * e2;
    r[static_cast<std::size_t>(j)] = energy > 0 ? static_cast<float>(products[static_cast<std::size_t>(j)] / std::sqrt(energy)) : 0.0f;
  }
  float best = 0;
  for (std::int64_t j = 1; j + 1 < count; ++j) {
    const auto k = static_cast<std::size_t>(j);
    // A score still rising at the edge of the range is no peak and is passed over; the non-strict
    // comparisons let a flat top count.
    if (r[k - 1] <= r[k] && r[k] >= r[k + 1]) best = std::max(best, r[k]);
  }
  return std::min(best, 1.0f);  // rounding can lift a perfect correlation a hair above 1
}

std::int64_t longestVoicedRun(std::span<const float> samples, double rate, const Parameters& p, std::int64_t stopAt) {
  const std::int64_t frameLength = truncated(rate * p.frameSeconds);
  const std::int64_t hop = std::max<std::int64_t>(1, truncated(rate * p.hopSeconds));
  // At 16 kHz with the default parameters a frame is 640 samples, the hop 480, and the lags run
  // from 32 (500 Hz) to min(320, 266) - 1 = 265.
  std::int64_t shortestLag = truncated(rate / p.maxPitch);
  if (shortestLag < 3) shortestLag = 2;
  const std::int64_t longestLag = std::min(frameLength / 2, truncated(rate / p.minPitch)) - 1;
  const auto n = static_cast<std::int64_t>(samples.size());
  if (frameLength <= 0 || n < frameLength || shortestLag >= longestLag) return 0;

  std::vector<float> rms;
  for (std::int64_t start = 0; start <= n - frameLength; start += hop) {
    const float* frame = samples.data() + start;
    rms.push_back(std::sqrt(kernels::dot(frame, frame, frameLength) / static_cast<float>(frameLength)));
  }
  // The size check above guarantees at least one frame, so max_element has something to point at.
  // By default a loudest frame of 0.2 puts the gate at 0.02, while one of 0.001 leaves it at the
  // absolute floor of 0.0003.
  const float gate = std::max(p.absoluteFloor, p.relativeFloor * *std::max_element(rms.begin(), rms.end()));

  // A constant offset would correlate with itself at every lag and pass for periodicity, so each
  // examined frame is centred first. The buffer is reused between frames.
  std::vector<float> centred(static_cast<std::size_t>(frameLength));
  std::int64_t run = 0;
  std::int64_t longest = 0;
  for (std::size_t f = 0; f < rms.size(); ++f) {
    bool voiced = false;
    if (rms[f] >= gate) {
      const float* frame = samples.data() + static_cast<std::int64_t>(f) * hop;
      float sum = 0;
      for (std::int64_t i = 0; i < frameLength; ++i) sum += frame[i];
      const float mean = sum / static_cast<float>(frameLength);
      for (std::int64_t i = 0; i < frameLength; ++i) centred[static_cast<std::size_t>(i)] = frame[i] - mean;
      voiced = bestPeriodicity(centred, shortestLag, longestLag) >= p.periodicity;
    }
    run = voiced ? run + 1 : 0;
    longest = std::max(longest, run);
    if (longest >= stopAt) return longest;
  }
  return longest;
}

bool hasVoice(std::span<const float> samples, double sampleRate, const Parameters& parameters) {
  return longestVoicedRun(samples, sampleRate, parameters, parameters.minRunFrames) >= parameters.minRunFrames;
}

}  // namespace tovik::speech::VoicingDetector
