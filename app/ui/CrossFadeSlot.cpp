#include "app/ui/CrossFadeSlot.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"

namespace tovik::ui {
namespace {

int mix(int from, int to, double p) { return static_cast<int>(std::lround(from + (to - from) * p)); }

}  // namespace

CrossFadeSlot::CrossFadeSlot(Qt::Alignment alignment, bool fillWidth, QWidget* parent)
    : QWidget(parent), alignment_(alignment), fillWidth_(fillWidth), progress_(MotionDriver::current(), 1, [this] {
        frame();
      }) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

CrossFadeSlot::~CrossFadeSlot() {
  followPath(false);
  delete leaving_.data();
}

void CrossFadeSlot::setWidget(QWidget* next, const std::optional<Animation>& animation) {
  const bool crossFades = animation.has_value();
  // What shows now (a picture still fading out included) is what fades out; an empty slot
  // starts from nothing.
  const bool showing = widget_ || isSwapping();
  const QSize beforeSize = showing ? QSize(fillWidth_ ? width() : std::min(width(), sizeHint().width()),
                                           std::min(height(), heightForWidth(width())))
                                   : QSize(0, 0);
  const QRect beforeArea = QStyle::alignedRect(layoutDirection(), alignment_, beforeSize, rect());
  QPixmap before = crossFades && !beforeSize.isEmpty() ? pictureNow(beforeArea) : QPixmap();
  followPath(false);
  delete leaving_.data();
  progress_.set(crossFades ? 0 : 1);  // ends a swap still running
  if (QWidget* old = widget_) {
    // Later: this may run inside the old widget's own click.
    old->hide();
    old->deleteLater();
  }
  leavingSize_ = beforeSize;
  // A centred widget would be cut at both ends by a moving height.
  moves_ = !reduceMotion(this) && !(alignment_ & Qt::AlignVCenter);
  if (!before.isNull()) {
    leaving_ = new StillPicture(pictureHost_ ? pictureHost_.data() : this, std::move(before));
    leaving_->show();
    leaving_->raise();
    followPath(true);
  }
  widget_ = next;
  if (widget_) {
    widget_->setParent(this);
    if (crossFades) {
      fade_ = new QGraphicsOpacityEffect(widget_);
      setEffectOpacity(fade_, 0);
      widget_->setGraphicsEffect(fade_);
    }
    place();
    widget_->show();
    if (leaving_ && leaving_->parentWidget() == this) leaving_->raise();
  }
  if (crossFades) progress_.animate(1, *animation);
  frame();
}

QPixmap CrossFadeSlot::pictureNow(const QRect& area) {
  QPixmap now = pictureOf(this, area);
  // A picture lying on a widget around the slot is not in the slot's own rendering.
  if (leaving_ && leaving_->parentWidget() != this) {
    QPainter painter(&now);
    painter.setOpacity(leaving_->opacity());
    const QRect picture = QStyle::alignedRect(layoutDirection(), alignment_, leavingSize_, rect());
    painter.drawPixmap(QRect(picture.topLeft() - area.topLeft(), leavingSize_), leaving_->picture());
  }
  return now;
}

double CrossFadeSlot::progress() const {
  const double p = progress_.value();
  return std::isnan(p) ? 1 : std::clamp(p, 0.0, 1.0);
}

void CrossFadeSlot::frame() {
  const bool done = !progress_.isAnimating();
  if (fade_) {
    setEffectOpacity(fade_, done ? 1 : progress());
    if (done) {
      widget_->setGraphicsEffect(nullptr);
      fade_ = nullptr;
    }
  }
  if (leaving_ && done) {
    followPath(false);
    leaving_->hide();
    leaving_->deleteLater();
    leaving_ = nullptr;
  } else if (leaving_) {
    leaving_->setOpacity(1 - progress());
  }
  // Empty, the slot takes no room (nor a layout's spacing).
  const bool occupied = widget_ || !done;
  if (occupied == isHidden()) setVisible(occupied);
  place();
  update();
  askForRoom();
}

void CrossFadeSlot::askForRoom() {
  updateGeometry();
  // A parent that places by hand hears it at once (a shot is never shown, so nothing is posted).
  if (parentWidget()) {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parentWidget(), &request);
  }
}

QSize CrossFadeSlot::widgetHint() const {
  if (!widget_) return {0, 0};
  return widget_->sizeHint().expandedTo(widget_->minimumSizeHint()).expandedTo(widget_->minimumSize());
}

QSize CrossFadeSlot::widgetSize(int width) const {
  if (!widget_) return {0, 0};
  const QSize hint = widgetHint();
  const int w = fillWidth_ ? width : hint.width();
  const int forWidth = widget_->hasHeightForWidth() ? widget_->heightForWidth(w) : -1;
  return {w, forWidth >= 0 ? forWidth : hint.height()};
}

QSize CrossFadeSlot::blend(QSize to) const {
  const double p = progress();
  if (p >= 1) return to;
  // A widget of its own width is never cut at its sides: the slot is as wide as the wider one.
  const int width = fillWidth_ ? to.width() : std::max(to.width(), leavingSize_.width());
  const int height = moves_ ? mix(leavingSize_.height(), to.height(), p) : std::max(to.height(), leavingSize_.height());
  return {width, height};
}

QSize CrossFadeSlot::sizeHint() const { return blend(widgetSize(widgetHint().width())); }

QSize CrossFadeSlot::minimumSizeHint() const {
  const int width = widget_ ? widget_->minimumSizeHint().width() : 0;
  return {blend({width, 0}).width(), sizeHint().height()};
}

bool CrossFadeSlot::hasHeightForWidth() const { return true; }

int CrossFadeSlot::heightForWidth(int width) const { return blend(widgetSize(width)).height(); }

void CrossFadeSlot::place() {
  if (widget_) widget_->setGeometry(QStyle::alignedRect(layoutDirection(), alignment_, widgetSize(width()), rect()));
  placePicture();
}

void CrossFadeSlot::placePicture() {
  if (!leaving_) return;
  // Whole across; above and below, as far as the slot's room reaches.
  const QRect picture = QStyle::alignedRect(layoutDirection(), alignment_, leavingSize_, rect());
  const int top = std::max(picture.top(), 0);
  const int bottom = std::min(picture.bottom(), height() - 1);
  const QRect shown(picture.left(), top, picture.width(), std::max(0, bottom - top + 1));
  leaving_->setGeometry(QRect(mapTo(leaving_->parentWidget(), shown.topLeft()), shown.size()));
  leaving_->setOffset(picture.topLeft() - shown.topLeft());
}

void CrossFadeSlot::resizeEvent(QResizeEvent*) { place(); }

void CrossFadeSlot::followPath(bool follow) {
  if (!leaving_) return;
  for (QWidget* w = parentWidget(); w && w != leaving_->parentWidget(); w = w->parentWidget()) {
    if (follow) {
      w->installEventFilter(this);
    } else {
      w->removeEventFilter(this);
    }
  }
}

bool CrossFadeSlot::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) placePicture();
  return QWidget::eventFilter(watched, event);
}

bool CrossFadeSlot::event(QEvent* event) {
  // The widget asks for other room: pass it on, so the layout around asks this slot again.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    updateGeometry();
  }
  if (event->type() == QEvent::Move) placePicture();
  return QWidget::event(event);
}

}  // namespace tovik::ui
