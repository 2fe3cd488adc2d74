/*
 * Computes animated values in closed form from elapsed time, with no state stepped per frame.
 * animate() captures the current position and speed, works out the length of one run and activates
 * the value on the driver; each read then passes through poseAt(), which handles delay and
 * repetition, to runOnce(), which evaluates the spring or curve. Because animate() and set() are
 * what change the run's fields, reads may come at any time and in any number.
 */
#include "app/ui/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/MotionDriver.h"

namespace tovik::ui {
namespace {

// One axis of the cubic Bézier whose end points are 0 and 1; p1 and p2 are the control points'
// coordinates on that axis.
double bezierCoordinate(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

double bezierSlope(double t, double p1, double p2) {
  double u = 1 - t;
  return 3 * u * u * p1 + 6 * u * t * (p2 - p1) + 3 * t * t * (1 - p2);
}

// The spring's tolerance for "at rest": relative to how far and how fast it starts.
constexpr double kSettleFraction = 1e-3;

}  // namespace

// With kEaseOut, the parameter 0.5 lies at x = 0.3425 and y = 0.5, so progress(0.3425) is about
// 0.5.
double CubicBezier::progress(double x) const {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  // Newton from the identity guess; bisection when the slope is too flat to trust.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    double error = bezierCoordinate(t, x1, x2) - x;
    if (std::abs(error) < 1e-9) return bezierCoordinate(t, y1, y2);
    double slope = bezierSlope(t, x1, x2);
    if (std::abs(slope) < 1e-6) break;
    t -= error / slope;
  }
  // Halving relies on x rising with the parameter, which holds while x1 and x2 lie within 0 to 1.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    double at = bezierCoordinate(t, x1, x2);
    if (std::abs(at - x) < 1e-12) break;
    (at < x ? lo : hi) = t;
    t = (lo + hi) / 2;
  }
  return bezierCoordinate(t, y1, y2);
}

Spring::State Spring::at(State start, double t) const {
  const double omega = 2 * std::numbers::pi / response;
  const double zeta = dampingFraction;
  const double x0 = start.displacement;
  const double v0 = start.velocity;
  if (zeta < 1) {
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    // Chosen so that the derivative at t = 0 equals the starting velocity; b in the next case
    // serves the same purpose.
    const double b = (v0 + zeta * omega * x0) / wd;
    const double c = std::cos(wd * t), s = std::sin(wd * t);
    const double x = decay * (x0 * c + b * s);
    const double v = decay * ((b * wd - zeta * omega * x0) * c - (x0 * wd + zeta * omega * b) * s);
    return {x, v};
  }
  // Critical damping needs its own formula: wd above and root below would both be 0 here and end
  // up as divisors.
  if (zeta == 1) {
    const double decay = std::exp(-omega * t);
    const double b = v0 + omega * x0;
    return {decay * (x0 + b * t), decay * (b - omega * (x0 + b * t))};
  }
  const double root = std::sqrt(zeta * zeta - 1);
  const double r1 = -omega * (zeta - root), r2 = -omega * (zeta + root);
  // Solves c1 + c2 = x0 and c1 × r1 + c2 × r2 = v0, so the motion starts with the given state.
  const double c2 = (v0 - r1 * x0) / (r2 - r1), c1 = x0 - c2;
  const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
  return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
}

double Spring::settleTime(State start, double tolerance) const {
  const double omega = 2 * std::numbers::pi / response;
  auto resting = [&](State s) {
    // Displacement alone is not enough: an underdamped spring passes through its target at speed.
    return std::abs(s.displacement) <= tolerance && std::abs(s.velocity) / omega <= tolerance;
  };
  if (resting(start)) return 0;
  // Found by sampling, so the result is a multiple of the step: about 3.9 ms for a response of
  // 0.5. A spring that does not settle, such as one with no damping, ends at the 600 second cap.
  const double step = response / 128;
  for (double t = step; t < 600; t += step) {
    if (resting(at(start, t))) return t;
  }
  return 600;
}

namespace {

struct Pose {
  double value;
  double velocity;
};

// One run of the animation from `from` (moving at `velocity`) to `to`, `t` seconds in.
Pose runOnce(const Animation& a, double from, double to, double velocity, double t) {
  if (a.kind() == Animation::Kind::spring) {
    Spring::State s = a.springParameters().at({from - to, velocity}, t);
    return {to + s.displacement, s.velocity};
  }
  // Also keeps a zero duration out of the division below.
  if (a.duration() <= 0 || t >= a.duration()) return {to, 0};
  const double x = t / a.duration();
  const double p = a.curveParameters().progress(x);
  const double h = 1e-6;
  // A central difference that becomes one-sided at the ends of the curve. The result is per
  // fraction of the duration, hence the later division: slope 1 over a distance of 100 in 0.2 s is
  // 500 per second.
  const double slope = (a.curveParameters().progress(std::min(1.0, x + h)) -
                        a.curveParameters().progress(std::max(0.0, x - h))) /
                       (std::min(1.0, x + h) - std::max(0.0, x - h));
  return {from + (to - from) * p, (to - from) * slope / a.duration()};
}

double runLength(const Animation& a, double from, double to, double velocity) {
  if (a.kind() == Animation::Kind::curve) return std::max(0.0, a.duration());
  // Speed divided by ω is comparable to a distance. Including it keeps the tolerance above zero
  // when a moving spring is sent to the place it is already at. From 0 to 100 at rest, the
  // tolerance is 0.1.
  const double scale = std::max(std::abs(from - to),
                                std::abs(velocity) * a.springParameters().response / (2 * std::numbers::pi));
  return a.springParameters().settleTime({from - to, velocity}, scale * kSettleFraction);
}

// `length` is one run's length (see AnimatedValue::length_).
Pose poseAt(const Animation& a, double from, double to, double velocity, double elapsed, double length) {
  const double t = elapsed - a.delay();
  // During the delay the value holds its start position with no velocity, even if a spring run was
  // given one.
  if (t < 0) return {from, 0};
  if (a.repeat() == Animation::Repeat::once) {
    // A spring's formula only approaches the target; from here on the value is exactly the target.
    if (t >= length) return {to, 0};
    return runOnce(a, from, to, velocity, t);
  }
  if (length <= 0) return {to, 0};
  const double cycle = std::floor(t / length);
  const double phase = t - cycle * length;
  // Odd cycles run back. With a length of 0.5, t = 0.7 is cycle 1 at phase 0.2, going backwards; t
  // = 1.2 is cycle 2 at the same phase, going forwards.
  const bool backwards = a.repeat() == Animation::Repeat::loopReversing && std::fmod(cycle, 2) == 1;
  return backwards ? runOnce(a, to, from, 0, phase) : runOnce(a, from, to, 0, phase);
}

}  // namespace

double AnimatedValue::valueAt(double now) const {
  if (!running_) return target_;
  return poseAt(animation_, from_, target_, startVelocity_, now - startTime_, length_).value;
}

double AnimatedValue::velocityAt(double now) const {
  if (!running_) return 0;
  return poseAt(animation_, from_, target_, startVelocity_, now - startTime_, length_).velocity;
}

bool AnimatedValue::finishedAt(double now) const {
  if (!running_) return true;
  if (animation_.repeat() != Animation::Repeat::once) return false;
  return now - startTime_ >= animation_.delay() + length_;
}

AnimatedValue::AnimatedValue(MotionDriver& driver, double initial, std::function<void()> onFrame)
    : driver_(driver), onFrame_(std::move(onFrame)), from_(initial), target_(initial) {}

// The driver is used even here, so it must outlive the value.
AnimatedValue::~AnimatedValue() { driver_.deactivate(this); }

double AnimatedValue::value() const { return valueAt(driver_.now()); }
double AnimatedValue::velocity() const { return velocityAt(driver_.now()); }
bool AnimatedValue::isAnimating() const { return running_ && !finishedAt(driver_.now()); }

void AnimatedValue::set(double value) {
  from_ = target_ = value;
  startVelocity_ = 0;
  // Cleared before frame(), so a callback that reads the value already sees the new one.
  running_ = false;
  driver_.deactivate(this);
  frame();
}

void AnimatedValue::animate(double target, const Animation& animation) {
  const double now = driver_.now();
  // Position and speed are read at one instant and before any field changes, since both are
  // computed from the run being replaced.
  const double position = valueAt(now);
  const double speed = velocityAt(now);
  from_ = position;
  target_ = target;
  startVelocity_ = animation.kind() == Animation::Kind::spring ? speed : 0;
  startTime_ = now;
  animation_ = animation;
  // Repeating runs start at rest each cycle.
  const bool repeating = animation.repeat() != Animation::Repeat::once;
  // The velocity must match what poseAt() passes to runOnce(), or the length would belong to a
  // different motion.
  length_ = runLength(animation, from_, target_, repeating ? 0 : startVelocity_);
  running_ = true;
  driver_.activate(this);
}

}  // namespace tovik::ui
