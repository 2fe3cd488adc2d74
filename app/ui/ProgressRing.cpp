/*
 * Shows progress as an arc whose length is an AnimatedValue. setProgress() only moves that value's
 * target; the value's frame callback asks for a repaint, and paintEvent() reads the fraction
 * reached so far. progress_ keeps the number as given, while the animated fraction is the bounded
 * one.
 */
#include "app/ui/ProgressRing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

double ProgressRing::arcFraction(double progress) {
  // std::clamp would pass not-a-number through, as its comparisons with it are false.
  if (std::isnan(progress)) progress = 0;
  return std::clamp(progress, kMinimumFraction, 1.0);
}

ProgressRing::ProgressRing(double progress, double size, double lineWidth, QWidget* parent)
    : QWidget(parent), progress_(progress), size_(size), lineWidth_(lineWidth),
      fraction_(std::make_unique<AnimatedValue>(MotionDriver::current(), arcFraction(progress), [this] { update(); })) {
  installControlAccessibility();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ProgressRing::~ProgressRing() = default;

void ProgressRing::setProgress(double progress) {
  progress_ = progress;
  const double target = arcFraction(progress);
  // Compared with the target, not the shown value, so a repeated call does not restart the easing.
  // Progress 0 and 0.01 both map to 0.02 and cause no movement.
  if (target != fraction_->target()) fraction_->animate(target, Animation::easeOut(kDuration));
}

double ProgressRing::shownFraction() const { return fraction_->value(); }

QSize ProgressRing::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_ + lineWidth_));
  return {side, side};
}

QRectF ProgressRing::ringRect() const {
  const QPointF centre = QRectF(rect()).center();
  return QRectF(centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_);
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const QRectF circle = ringRect();
  painter.setPen(QPen(Color::tovikSeparator.resolve(this), lineWidth_, Qt::SolidLine, Qt::FlatCap));
  painter.drawEllipse(circle);

  const double fraction = shownFraction();
  QPen arc(Color::tovikAccent.resolve(this), lineWidth_, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(arc);
  // A closed ellipse has no ends, so no round caps overlap at the top. Below 1 the span is
  // negative to run clockwise: 0.25 gives -1440, a quarter turn.
  if (fraction >= 1) {
    painter.drawEllipse(circle);
  } else {
    // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -static_cast<int>(std::lround(fraction * 360 * 16)));
  }
}

}  // namespace tovik::ui
