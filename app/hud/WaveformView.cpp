/*
 * Draws recent input levels as a row of bars that glide to new heights and ripple while quiet. New
 * levels become target heights and one quietness, and each bar's animated value is sent to its
 * target; painting reads the animated values, not the targets. The ripple has its own switch: a
 * frame request that exists while the view is listening, visible and free of reduce motion,
 * re-examined whenever one of these changes.
 */
#include "app/hud/WaveformView.h"

#include <QPainter>

#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/Shapes.h"

namespace tovik::hud {

WaveformView::WaveformView(WaveformMetrics metrics, QColor tint, QWidget* parent)
    : QWidget(parent), metrics_(metrics), tint_(tint) {
  ui::installControlAccessibility();
  setAccessibleName(QStringLiteral("Уровень звука"));
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // One animated value per bar is made here and none later. setLevels indexes heights_ by the size
  // of a fresh result, so metrics_.barCount must stay fixed for the life of the view.
  targets_ = waveformBars({}, metrics_);
  quiet_ = waveformQuietness(targets_, metrics_);
  for (double h : targets_) {
    heights_.push_back(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), h, [this] { update(); }));
  }
  connect(&ui::AppearanceState::shared(), &ui::AppearanceState::reduceMotionChanged, this, [this] { updateRipple(); });
}

WaveformView::~WaveformView() = default;

void WaveformView::setLevels(std::vector<float> levels) {
  levels_ = std::move(levels);
  std::vector<double> next = waveformBars(levels_, metrics_);
  quiet_ = waveformQuietness(next, metrics_);
  for (std::size_t i = 0; i < next.size(); ++i) {
    // A bar whose target stays the same is left alone, so an animation under way towards it is not
    // restarted.
    if (next[i] != heights_[i]->target()) heights_[i]->animate(next[i], ui::Animation::easeInOut(kHeightDuration));
  }
  targets_ = std::move(next);
  update();
}

void WaveformView::setListening(bool listening) {
  listening_ = listening;
  updateRipple();
  update();
}

void WaveformView::setTint(QColor tint) {
  tint_ = tint;
  update();
}

std::vector<double> WaveformView::shownHeights() const {
  std::vector<double> shown;
  for (const auto& h : heights_) shown.push_back(h->value());
  return shown;
}

void WaveformView::updateRipple() {
  const bool wanted = listening_ && !ui::reduceMotion(this) && isVisible();
  if (wanted && !frames_) {
    frames_ = std::make_unique<ui::MotionDriver::FrameRequest>(ui::MotionDriver::current(), [this] { update(); });
  } else if (!wanted) {
    frames_.reset();
  }
}

std::optional<double> WaveformView::rippleTime() const {
  // Without a time, waveformBarLook takes the ripple as 0: quiet bars are dimmed in full and not
  // stretched.
  if (!listening_ || ui::reduceMotion(this)) return std::nullopt;
  return ui::MotionDriver::current().now();
}

BarLook WaveformView::barLook(int index) const {
  return waveformBarLook(index, heights_.at(static_cast<std::size_t>(index))->value(), quiet_, rippleTime(), metrics_);
}

QSize WaveformView::sizeHint() const {
  const int n = std::max(metrics_.barCount, 0);
  // There is one gap fewer than bars: 48 bars of 2 with gaps of 2 need 96 + 94 = 190.
  const double width = n == 0 ? 0 : n * metrics_.barWidth + (n - 1) * metrics_.spacing;
  return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics_.maxHeight)));
}

void WaveformView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  updateRipple();
}

void WaveformView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Qt sends this event after hide() has cleared the visible state, so updateRipple sees
  // isVisible() false and drops the frame request.
  updateRipple();
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Read once, so the bars of one frame share one ripple phase.
  const std::optional<double> p = rippleTime();
  const double middle = height() / 2.0;
  const ui::Shape capsule = ui::Shape::capsule();
  for (int i = 0; i < static_cast<int>(heights_.size()); ++i) {
    const double h = heights_[static_cast<std::size_t>(i)]->value();
    const BarLook look = waveformBarLook(i, h, quiet_, p, metrics_);
    const double drawn = std::max(h, 0.0) * look.verticalScale;
    if (drawn <= 0 || metrics_.barWidth <= 0) continue;
    QColor color = tint_;
    color.setAlphaF(static_cast<float>(tint_.alphaF() * look.opacity));
    const QRectF bar(i * (metrics_.barWidth + metrics_.spacing), middle - drawn / 2, metrics_.barWidth, drawn);
    ui::fillShape(painter, capsule, bar, color);
  }
}

}  // namespace tovik::hud
