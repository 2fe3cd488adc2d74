#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace tovik::speech {

// Where speech begins and ends in a take, by the energy of non-overlapping frames, so that
// leading and trailing silence can be cut before recognition. Pure functions; any thread.
namespace SpeechTrimmer {

struct Parameters {
  double frameSeconds = 0.03;
  float relativeThreshold = 0.05f;
  float absoluteFloor = 0.0005f;
  float noiseFloorFactor = 2.0f;
  float maxNoiseRelativeThreshold = 0.15f;
  std::int64_t minSpeechFrames = 3;  // values below 1 count as 1
  double leadingPadding = 0.3;
  double trailingPadding = 0.5;
  double minTrimSeconds = 0.25;
  double minKeepSeconds = 0.5;
  bool operator==(const Parameters&) const = default;
};

struct Result {
  std::int64_t start = 0;  // the kept samples are [start, end)
  std::int64_t end = 0;
  double leadingSeconds = 0;
  double trailingSeconds = 0;
  bool isTrimmed() const { return std::max(leadingSeconds, trailingSeconds) > 0; }
  bool operator==(const Result&) const = default;
};

// The whole take ([0, N), nothing cut) when it is too short, too quiet, holds no run of
// loud frames or would keep less than minKeepSeconds.
Result speechRange(std::span<const float> samples, double sampleRate, const Parameters& parameters = {});

}  // namespace SpeechTrimmer
}  // namespace tovik::speech
