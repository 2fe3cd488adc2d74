/*
 * Adds up the mean of each reading until a step is due, then moves the shown level part of the way
 * towards their average.
 */
#include "app/backend/LevelMeter.h"

#include <algorithm>

namespace tovik::app {

std::optional<float> LevelMeter::add(const std::vector<float>& bands, double now) {
  if (bands.empty()) return std::nullopt;
  float total = 0;
  for (const float band : bands) total += band;
  sum_ += total / static_cast<float>(bands.size());
  ++count_;
  if (lastStep_ && now - *lastStep_ < stepSeconds) return std::nullopt;
  const float average = sum_ / static_cast<float>(std::max(count_, 1));
  const float k = shown_ < average ? rising : falling;
  // From 0, a steady average of 1 shows 0.7, then 0.7 + 0.3 * 0.7 = 0.91.
  float next = shown_ + (average - shown_) * k;
  if (next < floor && average == 0) next = 0;
  shown_ = next;
  sum_ = 0;
  count_ = 0;
  lastStep_ = now;
  return shown_;
}

void LevelMeter::reset() {
  sum_ = 0;
  count_ = 0;
  shown_ = 0;
}

}  // namespace tovik::app
