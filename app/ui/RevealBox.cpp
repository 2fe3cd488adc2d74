#include "app/ui/RevealBox.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"

namespace tovik::ui {

RevealBox::RevealBox(QWidget* content, bool shown, QWidget* parent)
    : QWidget(parent),
      content_(content),
      shown_(shown),
      fade_(content, shown ? 1 : 0, [this] { frame(); }),
      room_(MotionDriver::current(), shown ? 1 : 0, [this] { frame(); }) {
  content_->setParent(this);
  // A layout gives it its height for the width it has. Its size hint is for the content's own
  // width, where wrapped text takes fewer lines: a fixed policy would cap the box at that hint,
  // cutting the content and spreading the difference around the box.
  QSizePolicy policy(content_->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
  if (!shown) {
    content_->setVisible(false);
    setVisible(false);
  }
}

RevealBox::~RevealBox() = default;

double RevealBox::room() const {
  const double r = room_.value();
  return std::isnan(r) ? 0 : std::clamp(r, 0.0, 1.0);
}

void RevealBox::setShown(bool shown, const std::optional<Animation>& animation) {
  shown_ = shown;
  const bool moves = animation && !reduceMotion(this);
  setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
  if (shown) {
    if (isHidden()) show();
    content_->show();
    fade_.fadeTo(1, animation);
    if (moves) {
      room_.animate(1, *animation);
    } else {
      room_.set(1);
    }
  } else {
    // Keys no longer reach what is leaving.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    fade_.fadeTo(0, animation);
    if (moves) {
      room_.animate(0, *animation);
    } else if (!animation) {
      room_.set(0);
    }
    // Under reduce motion the room closes when the fade has ended (frame()).
  }
  frame();
}

int RevealBox::contentHeight(int width) const {
  const int forWidth = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
  return std::max({forWidth >= 0 ? forWidth : content_->sizeHint().height(), content_->minimumHeight(), 0});
}

QSize RevealBox::sizeHint() const {
  const int width = std::max(content_->sizeHint().width(), content_->minimumWidth());
  return {width, heightForWidth(width)};
}

QSize RevealBox::minimumSizeHint() const { return {content_->minimumSizeHint().width(), 0}; }

int RevealBox::heightForWidth(int width) const {
  return static_cast<int>(std::lround(contentHeight(width) * room()));
}

void RevealBox::place() { content_->setGeometry(0, 0, width(), contentHeight(width())); }

void RevealBox::resizeEvent(QResizeEvent*) { place(); }

bool RevealBox::event(QEvent* event) {
  // The widget asks for other room: pass it on, so the layout around asks this box again.
  if (event->type() == QEvent::LayoutRequest) {
    place();
    updateGeometry();
  }
  return QWidget::event(event);
}

void RevealBox::frame() {
  if (!shown_ && fade_.target() == 0 && !fade_.isMoving()) {
    if (room_.target() != 0) {
      room_.set(0);  // comes back here
      return;
    }
    if (!room_.isAnimating()) finishHiding();
  }
  place();
  updateGeometry();
}

void RevealBox::finishHiding() {
  if (isHidden()) return;
  content_->hide();
  hide();
  if (onHidden_) onHidden_();
}

}  // namespace tovik::ui
