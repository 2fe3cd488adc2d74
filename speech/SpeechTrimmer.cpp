/*
 * Finds the kept part of a take by measuring the RMS of each frame and searching inward from both
 * ends for the first sustained run of loud frames. The threshold comes from the take itself, so
 * the levels of all frames are computed before either search. The range is then padded, tiny cuts
 * are dropped, and any doubtful outcome gives back the whole take.
 */
#include "speech/SpeechTrimmer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "speech/tensor/Kernels.h"

namespace tovik::speech::SpeechTrimmer {

namespace {

std::int64_t truncated(double value) { return static_cast<std::int64_t>(value); }

}  // namespace

Result speechRange(std::span<const float> samples, double rate, const Parameters& p) {
  const auto n = static_cast<std::int64_t>(samples.size());
  const Result whole{0, n, 0, 0};
  const std::int64_t frameLength = std::max<std::int64_t>(1, std::llround(rate * p.frameSeconds));
  if (n < frameLength || !(rate > 0)) return whole;

  const std::int64_t frames = n / frameLength;
  std::vector<float> rms(static_cast<std::size_t>(frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    const float* frame = samples.data() + i * frameLength;
    rms[static_cast<std::size_t>(i)] =
        std::sqrt(kernels::dot(frame, frame, frameLength) / static_cast<float>(frameLength));
  }
  const float peak = *std::max_element(rms.begin(), rms.end());
  std::vector<float> sorted = rms;
  // With 100 frames this is index 10 of the sorted levels; below 10 frames it is the quietest one.
  // Only the copy is reordered, as the searches need rms in time order.
  const auto tenth = sorted.begin() + frames / 10;
  std::nth_element(sorted.begin(), tenth, sorted.end());
  const float noiseFloor = *tenth;
  // With the default factors, peak 0.2 and noise floor 0.05 give max(0.0005, 0.01, min(0.03, 0.1))
  // = 0.03. Without the cap, steady speech, whose quiet frames lie near the peak, would put the
  // threshold above the peak.
  const float threshold = std::max({p.absoluteFloor, peak * p.relativeThreshold,
                                    std::min(peak * p.maxNoiseRelativeThreshold, noiseFloor * p.noiseFloorFactor)});
  if (peak < threshold) return whole;

  const std::int64_t needed = std::max<std::int64_t>(1, p.minSpeechFrames);
  const auto loud = [&](std::int64_t i) { return rms[static_cast<std::size_t>(i)] >= threshold; };
  std::int64_t first = -1;
  for (std::int64_t i = 0, run = 0; i < frames; ++i) {
    run = loud(i) ? run + 1 : 0;
    if (run >= needed) {
      // The run is complete at its last frame, so step back: needed 3 reached at i = 42 gives
      // first = 40.
      first = i - needed + 1;
      break;
    }
  }
  std::int64_t last = -1;
  for (std::int64_t i = frames - 1, run = 0; i >= 0; --i) {
    run = loud(i) ? run + 1 : 0;
    if (run >= needed) {
      last = i + needed - 1;
      break;
    }
  }
  if (first < 0 || last < 0 || last < first) return whole;

  std::int64_t start = std::max<std::int64_t>(0, first * frameLength - truncated(rate * p.leadingPadding));
  std::int64_t end = std::min((last + 1) * frameLength + truncated(rate * p.trailingPadding), n);
  const std::int64_t minimumCut = truncated(rate * p.minTrimSeconds);
  if (start < minimumCut) start = 0;
  if (n - end < minimumCut) end = n;
  if (end - start < truncated(rate * p.minKeepSeconds)) return whole;
  return Result{start, end, static_cast<double>(start) / rate, static_cast<double>(n - end) / rate};
}

}  // namespace tovik::speech::SpeechTrimmer
