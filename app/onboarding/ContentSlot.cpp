/*
 * Holds one swappable child widget and passes that child's size wishes on to the surrounding
 * layout. `setWidget` replaces the child, then announces the new size, and `resizeEvent` keeps the
 * child filling the slot.
 */
#include "app/onboarding/ContentSlot.h"

#include <QCoreApplication>
#include <QEvent>

namespace tovik::onboarding {

ContentSlot::ContentSlot(QWidget* parent) : QWidget(parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ContentSlot::setWidget(QWidget* widget) {
  delete widget_;
  widget_ = widget;
  if (widget_) {
    widget_->setParent(this);
    widget_->setGeometry(rect());
    // `setParent` hides a widget, so it has to be shown again explicitly.
    widget_->show();
  }
  updateGeometry();
  // The page's layout places by hand; tell it at once, shown or not (a shot is never shown).
  if (parentWidget()) {
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parentWidget(), &request);
  }
}

QSize ContentSlot::sizeHint() const {
  if (!widget_) return {0, 0};
  // The hint is raised to the minimum in each dimension: a hint of 100×20 with a minimum of 80×30
  // gives 100×30.
  return widget_->sizeHint().expandedTo(widget_->minimumSizeHint());
}

QSize ContentSlot::minimumSizeHint() const { return widget_ ? widget_->minimumSizeHint() : QSize(0, 0); }

bool ContentSlot::hasHeightForWidth() const { return widget_ && widget_->hasHeightForWidth(); }

int ContentSlot::heightForWidth(int width) const {
  if (!widget_) return 0;
  return widget_->hasHeightForWidth() ? widget_->heightForWidth(width) : sizeHint().height();
}

void ContentSlot::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (widget_) widget_->setGeometry(rect());
}

}  // namespace tovik::onboarding
