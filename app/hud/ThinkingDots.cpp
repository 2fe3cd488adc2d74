/*
 * Runs three looping animated values, one per dot, and maps each onto opacity and scale when
 * painting. Showing the widget restarts the loops and hiding it ends them. In snapshot mode the
 * pose comes from a fixed time instead, through a pure function that follows the same stagger,
 * duration and reversal.
 */
#include "app/hud/ThinkingDots.h"

#include <QPainter>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::hud {

ThinkingDots::ThinkingDots(QColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {
  ui::installControlAccessibility();
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (auto& value : pulse_) value = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); });
}

ThinkingDots::~ThinkingDots() = default;

void ThinkingDots::setTint(QColor tint) {
  tint_ = tint;
  update();
}

double ThinkingDots::pulse(int index) const {
  if (ui::snapshotMode(this)) return pulseAt(index, kShotSeconds);
  return pulse_.at(static_cast<std::size_t>(index))->value();
}

double ThinkingDots::opacity(int index) const { return 0.3 + 0.7 * pulse(index); }
double ThinkingDots::scale(int index) const { return 0.8 + 0.2 * pulse(index); }

double ThinkingDots::pulseAt(int index, double seconds) {
  // Counts in runs since this dot's own start. The first dot at 0.55 s has run 1, so whole is 1
  // and progress 0, and the reversed run yields 1: the full dot of a shot.
  const double run = (seconds - index * kStagger) / kDuration;
  if (run <= 0) return 0;
  const double whole = std::floor(run);
  const double progress = ui::kEaseInOut.progress(run - whole);
  // Every other run goes back: the pulse repeats with reversal.
  return static_cast<long long>(whole) % 2 == 0 ? progress : 1 - progress;
}

void ThinkingDots::startPulse() {
  for (std::size_t i = 0; i < pulse_.size(); ++i) {
    // Hiding leaves the values at their target of 1, so without this the next pulse would have no
    // way to go.
    pulse_[i]->set(0);
    pulse_[i]->animate(1, ui::Animation::easeInOut(kDuration).delayed(static_cast<double>(i) * kStagger).repeatForever(true));
  }
}

void ThinkingDots::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  phase_ = true;
  // Shown again after a hide: the pulse starts afresh (a hidden row keeps no frame timer).
  startPulse();
}

void ThinkingDots::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Setting a plain value puts an end to the endless animation.
  for (auto& value : pulse_) value->set(value->target());
}

void ThinkingDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    const double side = kDot * scale(i);
    const QPointF centre(i * (kDot + kSpacing) + kDot / 2, height() / 2.0);
    QColor color = tint_;
    // Scales the tint's own alpha: a tint at 0.5 rests at 0.15 and peaks at 0.5.
    color.setAlphaF(static_cast<float>(tint_.alphaF() * opacity(i)));
    painter.setBrush(color);
    painter.drawEllipse(centre, side / 2, side / 2);
  }
}

}  // namespace tovik::hud
