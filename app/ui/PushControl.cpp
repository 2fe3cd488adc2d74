/*
 * Turns Qt's button events into hover, pressed and keyboard-focus states for subclasses to paint.
 * Each handler also calls the QAbstractButton version, so Qt's own click and focus handling stays
 * in force. Hover and pressed changes pass through one setter each, which stores the new state,
 * calls the subclass hook and then asks for a repaint.
 */
#include "app/ui/PushControl.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::ui {

PushControl::PushControl(QWidget* parent) : QAbstractButton(parent) {
  installControlAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

bool PushControl::showsFocusRing() const { return keyboardFocus_ && hasFocus() && !snapshotMode(this); }

void PushControl::paintFocusRing(QPainter& painter, const Shape& shape, const QRectF& rect, const QColor& outer,
                                 const QColor& inner) {
  strokeInside(painter, shape, rect, 2, outer);
  // The inner ring starts where the 2-wide outer one ends, so together they take 3 from each edge.
  strokeInside(painter, shape.inset(2), rect.adjusted(2, 2, -2, -2), 1, inner);
}

QPainterPath PushControl::hitShape() const {
  QPainterPath path;
  path.addRect(QRectF(rect()));
  return path;
}

// Tests the pixel's centre: the pixel at (0, 0) is checked at (0.5, 0.5), not on the shape's edge.
bool PushControl::hitButton(const QPoint& pos) const { return hitShape().contains(QPointF(pos) + QPointF(0.5, 0.5)); }

bool PushControl::event(QEvent* event) {
  // A deferred delete destroys the control inside the call: nothing may follow it.
  if (event->type() == QEvent::DeferredDelete) return QAbstractButton::event(event);
  const bool handled = QAbstractButton::event(event);
  // Compared after the base class has handled the event, when isDown() is up to date. Since this
  // touches the control after any clicked() slot has run, such a slot must use deleteLater() and
  // not delete it directly.
  syncPressed();
  return handled;
}

void PushControl::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  setHovering(true);
}

void PushControl::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  setHovering(false);
}

bool PushControl::keyboardFocusAfterFocusIn(Qt::FocusReason reason, bool before) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
      return true;
    case Qt::ActiveWindowFocusReason:  // the window came back: keep what it had
      return before;
    default:
      return false;
  }
}

void PushControl::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = keyboardFocusAfterFocusIn(event->reason(), keyboardFocus_);
  QAbstractButton::focusInEvent(event);
  update();
}

void PushControl::focusOutEvent(QFocusEvent* event) {
  // Kept when the window loses activation, so that keyboardFocusAfterFocusIn() can bring the ring
  // back with the window.
  if (event->reason() != Qt::ActiveWindowFocusReason) keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
  update();
}

void PushControl::mousePressEvent(QMouseEvent* event) {
  // A control that already has focus gets no focus-in event from a click, so the flag is cleared
  // here.
  keyboardFocus_ = false;
  QAbstractButton::mousePressEvent(event);
  update();
}

void PushControl::setHovering(bool hovering) {
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  hoveringChanged();
  update();
}

void PushControl::syncPressed() {
  if (pressed_ == isDown()) return;
  pressed_ = isDown();
  pressedChanged();
  update();
}

}  // namespace tovik::ui
