#pragma once

#include <optional>
#include <span>
#include <vector>

// The arithmetic of the level bars, apart from any drawing.
namespace tovik::hud {

struct WaveformMetrics {
  int barCount = 48;
  double barWidth = 2;
  double spacing = 2;
  double minHeight = 3;
  double maxHeight = 20;
  float floorLevel = 0;
  float ceilingLevel = 1;
  double curve = 1;
};

// One height per bar, oldest first: the last barCount levels, zeros in front of missing
// history; t = (v − floor) / (ceiling − floor) in 32-bit float, not below 1 (not-a-number
// included) → 1, below 0 → 0; height = min + (max − min) × t^curve.
std::vector<double> waveformBars(std::span<const float> levels, const WaveformMetrics& metrics);

// 1 while the six newest bars rest at the minimum, falling to 0 once one passes 8 % of the
// range (a range under 1 pt counts as 1); 1 with no bars.
double waveformQuietness(std::span<const double> bars, const WaveformMetrics& metrics);

struct BarLook {
  double opacity;
  double verticalScale;
};
// Bar `index` of height `height`: opacity fading in from left to right, quiet bars dimmed by
// up to 35 % where the ripple is low; with a ripple time the quiet bars swell by up to 3 pt
// (never shrunk). A bar of height 0 or less is drawn unscaled.
BarLook waveformBarLook(int index, double height, double quiet, std::optional<double> rippleTime,
                        const WaveformMetrics& metrics);

}  // namespace tovik::hud
