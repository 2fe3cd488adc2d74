#pragma once

#include <optional>
#include <vector>

namespace tovik::app {

// The input level the HUD's waveform draws while recording: the mean of the spectrum bands,
// averaged over the readings of each step (at most 12 steps a second) and smoothed, faster
// upwards (0.7) than downwards (0.55). Silence brings it down by 0.45 per step until it falls
// below 0.01, then to exactly 0. 32-bit arithmetic; times in seconds of one monotonic clock.
class LevelMeter {
 public:
  static constexpr double stepSeconds = 1.0 / 12;
  static constexpr float rising = 0.7f;
  static constexpr float falling = 0.55f;
  static constexpr float floor = 0.01f;

  // Takes one reading; the level to show now when a step is due, else none. Empty bands
  // are no reading.
  std::optional<float> add(const std::vector<float>& bands, double now);
  // Starts again from zero (every change of state away from recording).
  void reset();
  float shown() const { return shown_; }

 private:
  float sum_ = 0;
  int count_ = 0;
  float shown_ = 0;
  std::optional<double> lastStep_;  // none: the distant past
};

}  // namespace tovik::app
