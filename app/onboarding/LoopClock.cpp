#include "app/onboarding/LoopClock.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::onboarding {

LoopClock::LoopClock(QWidget* widget, double period, std::function<void()> repaint)
    : QObject(widget), widget_(widget), period_(period), repaint_(std::move(repaint)) {
  if (!repaint_) repaint_ = [widget] { widget->update(); };
  widget_->installEventFilter(this);
  connect(&ui::AppearanceState::shared(), &ui::AppearanceState::reduceMotionChanged, this, [this] { sync(true); });
}

LoopClock::~LoopClock() = default;

double LoopClock::loopTime(double now, double start, double period) {
  return std::fmod(std::max(now - start, 0.0), period);
}

bool LoopClock::isStill() const { return ui::reduceMotion(widget_) || ui::snapshotMode(widget_); }

std::optional<double> LoopClock::time() const {
  if (isStill()) return std::nullopt;
  const double now = ui::MotionDriver::current().now();
  return loopTime(now, start_.value_or(now), period_);
}

bool LoopClock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_) {
    switch (event->type()) {
      case QEvent::Show:
        if (!start_) start_ = ui::MotionDriver::current().now();
        sync(true);
        break;
      // A hidden widget needs no repaint; the hide of a widget being destroyed must not call
      // back into what is already gone.
      case QEvent::Hide:
        sync(false);
        break;
      // A paint is where a shot or a reduce-motion override of the tree shows itself; it draws
      // the pose that goes with it already.
      case QEvent::Paint:
        sync(false);
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}

void LoopClock::sync(bool repaint) {
  const bool wanted = widget_->isVisible() && !isStill();
  if (wanted && !frames_) {
    lastRepaint_ = ui::MotionDriver::current().now();
    frames_ = std::make_unique<ui::MotionDriver::FrameRequest>(ui::MotionDriver::current(), [this] { frame(); });
    if (repaint) repaint_();
  } else if (!wanted && frames_) {
    frames_.reset();
    if (repaint) repaint_();
  }
}

void LoopClock::frame() {
  const double now = ui::MotionDriver::current().now();
  // A frame a hair early (the driver's interval is a float step) still counts as due.
  if (now - lastRepaint_ < kMinimumRepaintInterval - 1e-9 && now >= lastRepaint_) return;
  lastRepaint_ = now;
  repaint_();
}

double smoothStep(double a, double b, double t) {
  const double s = std::clamp((t - a) / (b - a), 0.0, 1.0);
  return s * s * (3 - 2 * s);
}

}  // namespace tovik::onboarding
