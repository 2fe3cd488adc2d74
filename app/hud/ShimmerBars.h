#pragma once

#include <memory>
#include <optional>

#include "app/hud/HUDNode.h"
#include "app/ui/MotionDriver.h"

namespace tovik::hud {

// The pill's working animation: a row of `count` thin capsules (2.5 wide, 2.5 apart, the row 18
// high) whose height and brightness ripple from left to right, a pure function of the motion
// clock's time. Redraws at most 30 times a second while shown; under reduce motion it draws one
// still frame, for the moment it was first shown. A negative count draws nothing. Accessible as
// an image named "Распознаю…".
class ShimmerBars final : public HUDNode {
 public:
  explicit ShimmerBars(int count);
  ~ShimmerBars() override;

  struct Bar {
    double height;
    double opacity;
  };
  // Bar `index` at time `t` (seconds).
  static Bar bar(int index, double t);
  // A bar at a phase of its cycle (0 ≤ phase < 1.6): raised around 0.4, resting from about 0.855.
  static Bar barAtPhase(double phase);
  // The time the bars are drawn for now.
  double shownTime() const;
  bool isAnimating() const { return frames_ != nullptr; }
  int count() const { return count_; }

  QSizeF sizeHint() const override;
  void paint(QPainter& painter) const override;
  QAccessible::Role accessibleRole() const override { return QAccessible::Graphic; }
  QString accessibleName() const override;

  static constexpr double kBarWidth = 2.5, kSpacing = 2.5, kRowHeight = 18, kMinInterval = 1.0 / 30;

 protected:
  void activityChanged() override;

 private:
  void frame();

  int count_;
  std::optional<double> appearedAt_;
  double lastRedraw_ = 0;
  std::unique_ptr<ui::MotionDriver::FrameRequest> frames_;
};

}  // namespace tovik::hud
