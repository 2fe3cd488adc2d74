#pragma once

#include <functional>

namespace tovik::ui {

// A timing curve from (0, 0) to (1, 1) through two control points, as CSS and the design
// tools define it: progress(x) solves the curve's x for its parameter, then returns its y.
struct CubicBezier {
  double x1, y1, x2, y2;
  double progress(double timeFraction) const;
};

inline constexpr CubicBezier kEaseOut{0, 0, 0.58, 1};
inline constexpr CubicBezier kEaseInOut{0.42, 0, 0.58, 1};

// A damped spring of the design tools: `response` is the undamped period in seconds
// (ω = 2π / response), `dampingFraction` is ζ. Solved in closed form.
struct Spring {
  double response;
  double dampingFraction;

  struct State {
    double displacement;  // from the target
    double velocity;      // per second
  };
  // Where a spring released at `start` is after `t` seconds.
  State at(State start, double t) const;
  // When a spring released at `start` has come to rest within `tolerance` of its target
  // (velocity scaled by ω alike).
  double settleTime(State start, double tolerance) const;
};

// How a value moves to a new target: a spring or a timed curve, after an optional delay,
// once or forever (with or without reversal). A plain value; AnimatedValue runs it.
class Animation {
 public:
  enum class Kind { spring, curve };
  enum class Repeat { once, loop, loopReversing };

  static constexpr Animation spring(double response, double dampingFraction) {
    Animation a;
    a.kind_ = Kind::spring;
    a.spring_ = {response, dampingFraction};
    return a;
  }
  static constexpr Animation curve(CubicBezier curve, double duration) {
    Animation a;
    a.kind_ = Kind::curve;
    a.curve_ = curve;
    a.duration_ = duration;
    return a;
  }
  static constexpr Animation easeOut(double duration) { return curve(kEaseOut, duration); }
  static constexpr Animation easeInOut(double duration) { return curve(kEaseInOut, duration); }

  constexpr Animation delayed(double seconds) const {
    Animation a = *this;
    a.delay_ = seconds;
    return a;
  }
  constexpr Animation repeatForever(bool autoreverses = true) const {
    Animation a = *this;
    a.repeat_ = autoreverses ? Repeat::loopReversing : Repeat::loop;
    return a;
  }

  constexpr Kind kind() const { return kind_; }
  constexpr const Spring& springParameters() const { return spring_; }
  constexpr const CubicBezier& curveParameters() const { return curve_; }
  constexpr double duration() const { return duration_; }
  constexpr double delay() const { return delay_; }
  constexpr Repeat repeat() const { return repeat_; }

 private:
  constexpr Animation() = default;

  Kind kind_ = Kind::curve;
  Spring spring_{0.5, 1};
  CubicBezier curve_ = kEaseInOut;
  double duration_ = 0;
  double delay_ = 0;
  Repeat repeat_ = Repeat::once;
};

class MotionDriver;

// A number that moves with an Animation on a MotionDriver's time. Reading it is a pure
// function of the driver's current time, so a frozen driver paints a still frame. While it
// moves, the driver calls `onFrame` (typically QWidget::update) once per frame.
//
// Retargeting a spring mid-flight keeps its position and velocity; retargeting a curve starts
// the new curve from the current position.
class AnimatedValue {
 public:
  AnimatedValue(MotionDriver& driver, double initial, std::function<void()> onFrame = {});
  AnimatedValue(const AnimatedValue&) = delete;
  AnimatedValue& operator=(const AnimatedValue&) = delete;
  ~AnimatedValue();

  double value() const;
  double velocity() const;
  double target() const { return target_; }
  bool isAnimating() const;

  // Jumps to `value` and stops any animation.
  void set(double value);
  void animate(double target, const Animation& animation);

 private:
  friend class MotionDriver;
  double valueAt(double now) const;
  double velocityAt(double now) const;
  bool finishedAt(double now) const;
  void frame() {
    if (onFrame_) onFrame_();
  }

  MotionDriver& driver_;
  std::function<void()> onFrame_;
  double from_;
  double target_;
  double startVelocity_ = 0;
  double startTime_ = 0;
  double length_ = 0;  // one run of the animation, its delay left out
  bool running_ = false;
  Animation animation_ = Animation::easeOut(0);
};

}  // namespace tovik::ui
