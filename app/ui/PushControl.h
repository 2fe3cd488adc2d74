#pragma once

#include <QAbstractButton>
#include <QPainterPath>

#include "app/ui/Shapes.h"

namespace tovik::ui {

// The base of the design system's clickable controls (buttons, site buttons, links): a
// QAbstractButton, so Tab focus, Space, clicks, and the accessible push-button role come
// from Qt, plus the two states every look needs. `hovering` follows the pointer over the
// widget; `pressed` is the button's down state however it changed (mouse, Space, a drag out
// of the hit area). Subclasses react in hoveringChanged() / pressedChanged().
//
// The focus ring shows only after focus came from the keyboard (Tab, Shift+Tab, a shortcut);
// a click hides it, and it is drawn inside the control's bounds so its size never changes.
class PushControl : public QAbstractButton {
  Q_OBJECT

 public:
  bool isHovering() const { return hovering_; }
  bool isPressedNow() const { return pressed_; }
  bool showsFocusRing() const;

  // The keyboard focus ring: a 2-pt ring in `outer` inside the edge of `shape` at `rect`,
  // with a 1-pt ring in `inner` just inside it, so it reads on any fill, its own colour included.
  static void paintFocusRing(QPainter& painter, const Shape& shape, const QRectF& rect, const QColor& outer,
                             const QColor& inner);
  // Whether focus that came in for `reason` came from the keyboard (`before`: what the control
  // had, kept when only the window came back). Controls that are no buttons use it too.
  static bool keyboardFocusAfterFocusIn(Qt::FocusReason reason, bool before);

 protected:
  explicit PushControl(QWidget* parent);

  virtual void hoveringChanged() {}
  virtual void pressedChanged() {}
  // Where a press counts, in widget coordinates: the whole rectangle unless a look narrows it.
  virtual QPainterPath hitShape() const;

  bool hitButton(const QPoint& pos) const override;
  bool event(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void setHovering(bool hovering);
  void syncPressed();

  bool hovering_ = false;
  bool pressed_ = false;
  bool keyboardFocus_ = false;
};

}  // namespace tovik::ui
