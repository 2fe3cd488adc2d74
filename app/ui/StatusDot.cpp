/*
 * Paints a dot and, while it pulses, a ring whose scale and opacity both derive from one animated
 * value running from 0 to 1. Each change of that value requests a repaint, and paintEvent reads
 * the current look through ring(). Showing, hiding and switching the pulse reset the value, and
 * the animation runs only for a visible, pulsing dot.
 */
#include "app/ui/StatusDot.h"

#include <QPainter>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"

namespace tovik::ui {

StatusDot::StatusDot(Color color, bool pulsing, double size, QWidget* parent)
    : QWidget(parent), color_(color), pulsing_(pulsing), size_(size),
      pulse_(std::make_unique<AnimatedValue>(MotionDriver::current(), 0, [this] { update(); })) {
  installControlAccessibility();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Defined here because the header only forward-declares AnimatedValue, and unique_ptr needs the
// complete type to delete it.
StatusDot::~StatusDot() = default;

void StatusDot::setPulsing(bool pulsing) {
  // Setting the same state again must not throw a running cycle back to its start.
  if (pulsing_ == pulsing) return;
  pulsing_ = pulsing;
  restartPulse();
  update();
}

void StatusDot::setColor(Color color) {
  color_ = color;
  update();
}

// For a size of 10 the ring reaches 6 + 2.2 = 8.2 past the dot, so the side is 26.4, rounded up to
// 27.
QSize StatusDot::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_ + 2 * ringReach(size_)));
  return {side, side};
}

QRectF StatusDot::dotRect() const {
  const QPointF centre = QRectF(rect()).center();
  return QRectF(centre.x() - size_ / 2, centre.y() - size_ / 2, size_, size_);
}

std::optional<StatusDot::RingLook> StatusDot::ring() const {
  if (!pulsing_) return std::nullopt;
  // Halfway, at t = 0.5, the scale is 1.6 and the opacity 0.3.
  const double t = pulse_->value();
  return RingLook{1 + (kRingScale - 1) * t, kRingOpacity * (1 - t)};
}

void StatusDot::paintDot(QPainter& painter, const QRectF& rect, const QColor& color) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(rect);
}

void StatusDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = color_.resolve(this);
  const QRectF dot = dotRect();
  // The dot goes first, before setOpacity fades the painter for the ring.
  paintDot(painter, dot, color);
  if (auto look = ring(); look && look->opacity > 0) {
    // The outline of the dot, stroked on the line and scaled about the centre with its width.
    const double radius = size_ / 2 * look->scale;
    QPen pen(color, kRingWidth * look->scale, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setOpacity(look->opacity);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(dot.center(), radius, radius);
  }
}

void StatusDot::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restartPulse();
}

void StatusDot::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  pulse_->set(0);
}

// Resetting first makes each run start from 0. A pulse switched on while hidden starts nothing
// here; showEvent calls this again, when isVisible() is already true.
void StatusDot::restartPulse() {
  pulse_->set(0);
  if (pulsing_ && isVisible()) pulse_->animate(1, Animation::easeOut(kCycle).repeatForever(false));
}

}  // namespace tovik::ui
