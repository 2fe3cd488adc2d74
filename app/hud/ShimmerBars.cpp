/*
 * Draws a rippling row of bars straight from the clock, with no animation state stored per bar. A
 * change of activity starts or drops the frame request, whose callback only decides whether a
 * repaint is due; painting then reads the time again and computes each bar from it.
 */
#include "app/hud/ShimmerBars.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/hud/HUDStyle.h"
#include "app/model/Localization.h"
#include "app/ui/Shapes.h"

namespace tovik::hud {

ShimmerBars::ShimmerBars(int count) : count_(std::max(count, 0)) {}

ShimmerBars::~ShimmerBars() = default;

ShimmerBars::Bar ShimmerBars::barAtPhase(double phase) {
  // The level peaks at 1 for phase 0.4, giving height 5.5 and opacity 0.78. At phase 0.2 or 0.6 it
  // is 0.56, and the floor at 0 holds the bar at its resting 2.5 and 0.28.
  const double level = std::max(0.0, 1 - 2.2 * std::abs(phase - 0.4));
  return {2.5 + 3 * level, 0.28 + 0.5 * level};
}

ShimmerBars::Bar ShimmerBars::bar(int index, double t) {
  // The remainder takes the dividend's sign; the motion clock's uptime keeps it positive
  // beyond the first second.
  return barAtPhase(std::fmod(1.4 * t - 0.12 * index, 1.6));
}

double ShimmerBars::shownTime() const {
  const double now = ui::MotionDriver::current().now();
  if (reduceMotion()) return appearedAt_.value_or(now);
  return now;
}

QSizeF ShimmerBars::sizeHint() const {
  // Without the case for 0, the gap count of -1 would make the width negative.
  const double width = count_ == 0 ? 0 : count_ * kBarWidth + (count_ - 1) * kSpacing;
  return {width, kRowHeight};
}

QString ShimmerBars::accessibleName() const { return QString::fromStdString(app::tr("Распознаю…")); }

void ShimmerBars::activityChanged() {
  const bool active = isActive();
  // Set on the first activation only, so the still frame stays the same when the row is shown
  // again.
  if (active && !appearedAt_) appearedAt_ = ui::MotionDriver::current().now();
  const bool wanted = active && !reduceMotion() && count_ > 0;
  if (wanted && !frames_) {
    lastRedraw_ = ui::MotionDriver::current().now();
    frames_ = std::make_unique<ui::MotionDriver::FrameRequest>(ui::MotionDriver::current(), [this] { frame(); });
  } else if (!wanted) {
    frames_.reset();
  }
}

void ShimmerBars::frame() {
  // Frames come at the display's rate; the bars move at 30 per second at most.
  const double now = ui::MotionDriver::current().now();
  // The tolerance absorbs rounding: two frames at 60 Hz should add up to 1/30 s, and a sum just
  // short of it would put the redraw off to the third frame.
  if (now - lastRedraw_ < kMinInterval - 1e-9) return;
  lastRedraw_ = now;
  update();
}

void ShimmerBars::paint(QPainter& painter) const {
  if (count_ == 0) return;
  const QRectF frame = geometry();
  const QSizeF size = sizeHint();
  const QPointF origin(frame.center().x() - size.width() / 2, frame.center().y());
  const double t = shownTime();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count_; ++i) {
    const Bar b = bar(i, t);
    const QRectF rect(origin.x() + i * (kBarWidth + kSpacing), origin.y() - b.height / 2, kBarWidth, b.height);
    ui::fillShape(painter, ui::Shape::capsule(), rect, hudWhite(b.opacity));
  }
  painter.restore();
}

}  // namespace tovik::hud
