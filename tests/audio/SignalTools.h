#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace tovik::testing {

inline std::vector<float> sine(double rate, double hz, double amplitude, std::int64_t count, std::int64_t offset = 0) {
  std::vector<float> v(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i)
    v[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate));
  return v;
}

// Frequency from the upward zero crossings (linear interpolation) of a clean tone.
inline double zeroCrossingFrequency(std::span<const float> x, double rate) {
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / ((last - first) / rate);
}

struct ToneFit {
  double amplitude = 0;
  double residualRms = 0;  // what is left after the fitted tone is taken away
};

// Least-squares fit of a tone of known frequency over the whole span (use a whole number of
// periods).
inline ToneFit fitTone(std::span<const float> x, double rate, double hz, std::int64_t start = 0) {
  double s = 0;
  double c = 0;
  const auto n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(static_cast<std::int64_t>(i) + start) / rate;
    s += x[i] * std::sin(phase);
    c += x[i] * std::cos(phase);
  }
  s *= 2 / n;
  c *= 2 / n;
  double residual = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(static_cast<std::int64_t>(i) + start) / rate;
    const double e = x[i] - (s * std::sin(phase) + c * std::cos(phase));
    residual += e * e;
  }
  return ToneFit{std::hypot(s, c), std::sqrt(residual / n)};
}

}  // namespace tovik::testing
