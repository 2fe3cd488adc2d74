#pragma once

// What the motion tests predict an animation by, computed apart from the code under test.
#include <cmath>
#include <numbers>

#include "app/ui/Motion.h"
#include "app/ui/Theme.h"

namespace tovik::ui::testing {

// The displacement of a spring (response, damping fraction below 1) released from 1 at rest,
// after `t` seconds: the textbook formula of an underdamped oscillator.
inline double textbookSpring(double response, double zeta, double t) {
  const double w = 2 * std::numbers::pi / response;
  const double wd = w * std::sqrt(1 - zeta * zeta);
  return std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
}

// How far the shared spring has carried a change after `t` seconds: 0 … 1 (a little past 1 at
// its overshoot).
inline double quickSpringShare(double t) {
  const Spring& s = Theme::quickSpring.springParameters();
  return 1 - textbookSpring(s.response, s.dampingFraction, t);
}

// How long the shared spring runs from rest over a whole change: until it is within a
// thousandth of it.
inline double quickSpringLength() { return Theme::quickSpring.springParameters().settleTime({-1, 0}, 1e-3); }

}  // namespace tovik::ui::testing
