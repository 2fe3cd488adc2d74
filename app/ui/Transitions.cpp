/*
 * Plays opacity changes in two ways. A Fade drives a live widget's opacity effect from an
 * AnimatedValue, while fadeOutPicture() takes a still of a widget and fades that, so the widget
 * itself can go at once. In both, the animated value calls back on a change, and the callback
 * clamps it to 0…1 and applies it.
 */
#include "app/ui/Transitions.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/MotionDriver.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::ui {

bool animates(const QWidget* widget) {
  return MotionDriver::isInstalled() && widget->isVisible() && !snapshotMode(widget);
}

std::optional<Animation> animationFor(const QWidget* widget, const Animation& animation) {
  if (!animates(widget)) return std::nullopt;
  return animation;
}

void setEffectOpacity(QGraphicsOpacityEffect* effect, double opacity) {
  effect->setOpacity(opacity);
  effect->setEnabled(opacity < 1);
}

QPixmap pictureOf(QWidget* widget, const QRect& area) {
  const QRect source = area.isEmpty() ? widget->rect() : area;
  const double scale = std::max(2.0, widget->devicePixelRatioF());
  // The bitmap is larger than the area by `scale`, and the ratio set next keeps drawing in widget
  // units: 100 x 40 on a 1x screen becomes 200 x 80 pixels, which pictureSize() turns back into
  // 100 x 40.
  QPixmap pixmap(source.size() * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  widget->render(&pixmap, QPoint(), QRegion(source), QWidget::DrawChildren);
  return pixmap;
}

StillPicture::StillPicture(QWidget* parent, QPixmap picture) : QWidget(parent), picture_(std::move(picture)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

QSize StillPicture::pictureSize() const { return (QSizeF(picture_.size()) / picture_.devicePixelRatio()).toSize(); }

void StillPicture::setOpacity(double opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  update();
}

void StillPicture::setOffset(QPoint offset) {
  offset_ = offset;
  update();
}

void StillPicture::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(opacity_);
  painter.drawPixmap(QRect(offset_, pictureSize()), picture_);
}

namespace {

class FadingPicture final : public StillPicture {
 public:
  // Progress runs from 0 to 1 and the opacity is its complement. The end is handled with
  // deleteLater() because the callback comes from progress_, a member that an immediate delete
  // would destroy while it is still running.
  FadingPicture(QWidget* widget, const Animation& animation)
      : StillPicture(widget->parentWidget(), pictureOf(widget)), progress_(MotionDriver::current(), 0, [this] {
          setOpacity(1 - std::clamp(progress_.value(), 0.0, 1.0));
          if (!progress_.isAnimating()) deleteLater();
        }) {
    setGeometry(widget->geometry());
    stackUnder(widget);
    show();
    progress_.animate(1, animation);
  }

 private:
  AnimatedValue progress_;
};

}  // namespace

void fadeOutPicture(QWidget* widget, const Animation& animation) {
  if (widget->parentWidget()) new FadingPicture(widget, animation);
}

Fade::Fade(QWidget* widget, double opacity, std::function<void()> onFrame)
    : widget_(widget),
      effect_(new QGraphicsOpacityEffect(widget)),
      onFrame_(std::move(onFrame)),
      value_(MotionDriver::current(), opacity, [this] { apply(); }) {
  widget->setGraphicsEffect(effect_);
  setEffectOpacity(effect_, this->opacity());
}

Fade::~Fade() = default;

// A target equal to the current one leaves a running fade alone instead of restarting it.
void Fade::fadeTo(double opacity, const std::optional<Animation>& animation) {
  if (!animation) {
    value_.set(opacity);  // draws through apply()
  } else if (opacity != value_.target()) {
    value_.animate(opacity, *animation);
  }
}

double Fade::opacity() const {
  const double v = value_.value();
  // std::clamp would pass a NaN through, so it is turned into 0 first.
  return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}

void Fade::apply() {
  // The widget owns the effect and Qt deletes it when another replaces it; the QPointer is then
  // null.
  if (effect_) setEffectOpacity(effect_, opacity());
  if (onFrame_) onFrame_();
}

}  // namespace tovik::ui
