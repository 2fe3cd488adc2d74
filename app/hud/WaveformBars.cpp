/*
 * Turns raw input levels into bar heights, and those heights into each bar's opacity and vertical
 * stretch. Nothing is kept between calls. A caller makes the heights first, derives one quietness
 * for the whole row from them, then asks for the look of each bar with both.
 */
#include "app/hud/WaveformBars.h"

#include <algorithm>
#include <cmath>

namespace tovik::hud {

std::vector<double> waveformBars(std::span<const float> levels, const WaveformMetrics& metrics) {
  const std::size_t count = static_cast<std::size_t>(std::max(metrics.barCount, 0));
  const std::size_t taken = std::min(count, levels.size());
  std::vector<double> bars(count);
  const float range = metrics.ceilingLevel - metrics.floorLevel;
  for (std::size_t i = 0; i < count; ++i) {
    const bool missing = i < count - taken;
    // The newest level lands in the last bar. The unsigned sum may wrap on the way but ends in
    // range: 48 bars and 10 levels give index 0 at i = 38.
    const float v = missing ? 0.0f : levels[levels.size() - count + i];
    float t = (v - metrics.floorLevel) / range;
    if (!(t < 1.0f)) {
      t = 1.0f;
    } else if (t < 0.0f) {
      t = 0.0f;
    }
    bars[i] = metrics.minHeight + (metrics.maxHeight - metrics.minHeight) * std::pow(static_cast<double>(t), metrics.curve);
  }
  return bars;
}

double waveformQuietness(std::span<const double> bars, const WaveformMetrics& metrics) {
  if (bars.empty()) return 1;
  const double range = std::max(metrics.maxHeight - metrics.minHeight, 1.0);
  double peak = -INFINITY;
  for (std::size_t i = bars.size() - std::min<std::size_t>(6, bars.size()); i < bars.size(); ++i) {
    peak = std::max(peak, (bars[i] - metrics.minHeight) / range);
  }
  return std::max(1 - peak / 0.08, 0.0);
}

BarLook waveformBarLook(int index, double height, double quiet, std::optional<double> rippleTime,
                        const WaveformMetrics& metrics) {
  const double ripple = rippleTime ? 0.5 + 0.5 * std::sin(0.7 * index + 3.5 * *rippleTime) : 0;
  const double weight = quiet * std::max(1 - (height - metrics.minHeight) / 4, 0.0);
  const double position = 0.55 + 0.45 * (index + 1) / std::max(metrics.barCount, 1);
  BarLook look{position * (1 - 0.35 * weight * (1 - ripple)), 1};
  if (rippleTime && height > 0) {
    // At weight 1 the drawn height becomes minHeight + 3 × ripple²: a resting bar of 3 at ripple 1
    // gets scale 6 / 3 = 2.
    look.verticalScale = std::max(1 + weight * ((metrics.minHeight + 3 * ripple * ripple) / height - 1), 1.0);
  }
  return look;
}

}  // namespace tovik::hud
