#pragma once

#include <cstdint>
#include <span>

namespace tovik::speech {

// Whether audio holds voiced speech: a sustained periodic signal with a pitch in the human
// range, found by the normalised autocorrelation of overlapping frames. Frames quieter than
// a share of the loudest one are not examined and break a run. Pure functions; any thread.
namespace VoicingDetector {

struct Parameters {
  double frameSeconds = 0.04;
  double hopSeconds = 0.03;
  double minPitch = 60;
  double maxPitch = 500;
  float periodicity = 0.6f;
  float relativeFloor = 0.1f;
  float absoluteFloor = 0.0003f;
  std::int64_t minRunFrames = 5;
  bool operator==(const Parameters&) const = default;
};

bool hasVoice(std::span<const float> samples, double sampleRate, const Parameters& parameters = {});
// The longest run of consecutive voiced frames, stopping as soon as a run reaches `stopAt`.
std::int64_t longestVoicedRun(std::span<const float> samples, double sampleRate, const Parameters& parameters,
                              std::int64_t stopAt);
// The highest local maximum of the normalised autocorrelation over lags minLag … maxLag
// (0 … 1; 0 when there is none above 0). Needs 2 ≤ minLag, maxLag + 1 < frame length.
float bestPeriodicity(std::span<const float> frame, std::int64_t minLag, std::int64_t maxLag);

}  // namespace VoicingDetector
}  // namespace tovik::speech
